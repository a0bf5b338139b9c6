/* The database's own rate for the REST record read: each of THREADS threads connects as
   the service does for every request (utf8mb4, the same client flag), runs the service's
   login statement and the record's SELECT for a random id, reads both results and closes,
   over and over for SECONDS. No HTTP, no threads handing work on: what is left when the
   service costs nothing. Prints requests per second and the 99th percentile in ms.
   Usage: kestrix-record-loop HOST PORT SOCKET USER PASSWORD DATABASE THREADS SECONDS IDS
   (HOST "-" for the socket; IDS a file of record ids, one per line) */
#include <mysql.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxSamples = 1 << 22 };

struct Settings {
  const char *host, *socket, *user, *password, *database;
  unsigned port;
  double seconds;
  long* ids;
  size_t idCount;
};

struct Worker {
  pthread_t thread;
  const struct Settings* settings;
  unsigned seed;
  long requests, failures;
  double* latencies; /* ms of each request, up to kMaxSamples / THREADS */
  long capacity;
};

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int RunAndRead(MYSQL* mysql, const char* statement) {
  if (mysql_real_query(mysql, statement, strlen(statement)) != 0) return 0;
  MYSQL_RES* result = mysql_store_result(mysql);
  if (!result) return 0;
  while (mysql_fetch_row(result)) {
  }
  mysql_free_result(result);
  return 1;
}

static int OneRequest(const struct Settings* s, unsigned* seed) {
  MYSQL* mysql = mysql_init(NULL);
  if (!mysql) return 0;
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  int ok = mysql_real_connect(mysql, s->host, s->user, s->password, s->database, s->port, s->socket,
                              CLIENT_FOUND_ROWS) != NULL;
  char record[128];
  snprintf(record, sizeof record, "SELECT * FROM `Kunden` WHERE RecId = %ld",
           s->ids[rand_r(seed) % s->idCount]);
  ok = ok &&
       RunAndRead(mysql,
                  "SELECT RecId, Nummer, Anmeldename, Passwort FROM Mitarbeiter WHERE "
                  "UPPER(Anmeldename) = UPPER('anna') AND UPPER(Passwort) = UPPER('geheim')") &&
       RunAndRead(mysql, record);
  mysql_close(mysql);
  return ok;
}

static void* Run(void* argument) {
  struct Worker* w = argument;
  mysql_thread_init();
  const double end = Now() + w->settings->seconds;
  for (double start = Now(); start < end;) {
    const int ok = OneRequest(w->settings, &w->seed);
    const double done = Now();
    if (ok) {
      if (w->requests < w->capacity) w->latencies[w->requests] = (done - start) * 1000;
      ++w->requests;
    } else {
      ++w->failures;
    }
    start = done;
  }
  mysql_thread_end();
  return NULL;
}

static int ByValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static long* ReadIds(const char* path, size_t* count) {
  FILE* file = fopen(path, "r");
  if (!file) return NULL;
  size_t capacity = 1024;
  long* ids = malloc(capacity * sizeof *ids);
  *count = 0;
  long id;
  while (ids && fscanf(file, "%ld", &id) == 1) {
    if (*count == capacity) {
      long* grown = realloc(ids, (capacity *= 2) * sizeof *ids);
      if (!grown) {
        free(ids);
        ids = NULL;
        break;
      }
      ids = grown;
    }
    ids[(*count)++] = id;
  }
  fclose(file);
  return ids;
}

int main(int argc, char** argv) {
  if (argc != 10) {
    fprintf(stderr, "usage: %s HOST PORT SOCKET USER PASSWORD DATABASE THREADS SECONDS IDS\n",
            argv[0]);
    return 2;
  }
  struct Settings s = {strcmp(argv[1], "-") == 0 ? NULL : argv[1],
                       strcmp(argv[3], "-") == 0 ? NULL : argv[3],
                       argv[4],
                       argv[5],
                       argv[6],
                       (unsigned)atoi(argv[2]),
                       atof(argv[8]),
                       NULL,
                       0};
  const int threads = atoi(argv[7]);
  s.ids = ReadIds(argv[9], &s.idCount);
  if (threads <= 0 || s.seconds <= 0 || !s.ids || s.idCount == 0) {
    fprintf(stderr, "%s: bad thread count, duration or id file\n", argv[0]);
    return 2;
  }
  if (mysql_library_init(0, NULL, NULL) != 0) return 1;
  struct Worker* workers = calloc((size_t)threads, sizeof *workers);
  const long capacity = kMaxSamples / threads;
  double* samples = malloc((size_t)kMaxSamples * sizeof *samples);
  if (!workers || !samples) return 1;
  for (int i = 0; i < threads; ++i) {
    workers[i] = (struct Worker){
        0, &s, (unsigned)i * 7919u + 1, 0, 0, samples + (size_t)i * capacity, capacity};
    pthread_create(&workers[i].thread, NULL, Run, &workers[i]);
  }
  long requests = 0, failures = 0, kept = 0;
  for (int i = 0; i < threads; ++i) {
    pthread_join(workers[i].thread, NULL);
    requests += workers[i].requests;
    failures += workers[i].failures;
    const long n = workers[i].requests < capacity ? workers[i].requests : capacity;
    memmove(samples + kept, workers[i].latencies, (size_t)n * sizeof *samples);
    kept += n;
  }
  qsort(samples, (size_t)kept, sizeof *samples, ByValue);
  printf("%.0f %.2f %ld\n", requests / s.seconds, kept ? samples[(long)(kept * 0.99)] : 0.0,
         failures);
  free(samples);
  free(workers);
  free(s.ids);
  mysql_library_end();
  return failures ? 1 : 0;
}
