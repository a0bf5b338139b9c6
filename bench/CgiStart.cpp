// The floor under every bridged script: a program started again and again the way a CGI
// bridge must start it (standard input and output on fresh pipes, standard error joined
// to output, an environment of its own, every output byte read, the child reaped), in
// PARALLEL loops for SECONDS. Prints the runs per second.
//   direct: posix_spawn and a blocking read, nothing else;
//   runner: the service's own child-process runner, as the CGI bridge calls it.
// Usage: kestrix-cgi-start direct|runner SECONDS PARALLEL ENVIRONMENT_FILE PROGRAM [ARGUMENT]
// ENVIRONMENT_FILE holds the child's whole environment, one "name=value" a line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process/CommandLine.h"

namespace {

using Clock = std::chrono::steady_clock;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = std::make_unique<Descriptor>(ends[0]);
    write = std::make_unique<Descriptor>(ends[1]);
  }
  std::unique_ptr<Descriptor> read, write;
};

class SpawnActions {
 public:
  SpawnActions(int input, int output) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, output, STDERR_FILENO);
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::vector<std::string> LinesOf(const char* file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) throw std::runtime_error(std::string("no environment in ") + file);
  return lines;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One run with nothing but what any bridge must do; false when the child did not start
// or did not end well.
bool RunDirectly(char* const* argv, char* const* envp) {
  Pipe input, output;
  pid_t pid = -1;
  {
    SpawnActions actions(input.read->Get(), output.write->Get());
    if (posix_spawn(&pid, argv[0], actions.Get(), nullptr, argv, envp) != 0) return false;
  }
  input.read->Close();
  input.write->Close();
  output.write->Close();
  char piece[64 * 1024];
  while (::read(output.read->Get(), piece, sizeof piece) > 0) {
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The environment as the runner takes it: entries each ended by a NUL, one more at the end.
std::string EnvironmentBlock(const std::vector<std::string>& entries) {
  std::string block;
  for (const std::string& entry : entries) block += entry + '\0';
  return block + '\0';
}

std::string CommandLineOf(char* const* argv) {
  std::string line;
  for (; *argv; ++argv) line += (line.empty() ? "\"" : " \"") + std::string(*argv) + "\"";
  return line;
}

// Runs `once` in `parallel` loops until the time is up; runs per second, or -1 when a
// run failed.
double RunsPerSecond(std::chrono::duration<double> seconds, int parallel,
                     const std::function<bool()>& once) {
  std::atomic<long> runs{0};
  std::atomic<bool> failed{false};
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(seconds);
  std::vector<std::thread> loops;
  for (int i = 0; i < parallel; ++i) {
    loops.emplace_back([&] {
      while (!failed && Clock::now() < end) {
        if (!once()) failed = true;
        ++runs;
      }
    });
  }
  for (auto& loop : loops) loop.join();
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return failed ? -1 : static_cast<double>(runs) / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: %s direct|runner SECONDS PARALLEL ENVIRONMENT_FILE PROGRAM [ARGUMENT]\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::chrono::duration<double> seconds(std::atof(argv[2]));
  const int parallel = std::atoi(argv[3]);
  std::vector<std::string> environment = LinesOf(argv[4]);
  std::vector<char*> envp = PointersTo(environment);
  char* const* childArgv = argv + 5;
  const std::string block = EnvironmentBlock(environment);
  const std::string commandLine = CommandLineOf(childArgv);

  std::function<bool()> once;
  if (mode == "direct") {
    once = [&] { return RunDirectly(childArgv, envp.data()); };
  } else if (mode == "runner") {
    once = [&] {
      zelmcl::TZelmCommandLine run(commandLine, "", 0, block.data());
      return !run.Execute().empty();
    };
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  const double rate = RunsPerSecond(seconds, parallel, once);
  if (rate < 0) {
    std::fprintf(stderr, "%s did not run well\n", commandLine.c_str());
    return 1;
  }
  std::printf("%.2f\n", rate);
  return 0;
}
