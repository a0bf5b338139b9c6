// Mean time of one database connection as every request makes it: connect with the
// client's settings, then close. Usage: kestrix-connect-time HOST USER PASSWORD DATABASE [COUNT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/db/Db.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s HOST USER PASSWORD DATABASE [COUNT]\n", argv[0]);
    return 2;
  }
  int count = argc > 5 ? std::atoi(argv[5]) : 2000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    platform::db::Session session;
    session.RemoteHost = argv[1];
    session.RemoteUser = argv[2];
    session.RemotePassword = argv[3];
    session.RemoteDatabase = argv[4];
    session.AutoSessionName = true;
    session.SetActive(true);
  }
  std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.0f\n", elapsed.count() / count);
  return 0;
}
