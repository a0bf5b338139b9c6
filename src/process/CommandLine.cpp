#include "process/CommandLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/text/Text.h"

extern char** environ;

namespace zelmcl {

namespace {

using Clock = std::chrono::steady_clock;

// Output is read and input written in pieces of this size.
constexpr std::size_t PieceSize = 64 * 1024;
// How long a child whose output has ended may take to exit before the reaper thread
// takes it over, so that the request does not wait for it.
constexpr std::chrono::milliseconds ExitGrace{200};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The program: up to the closing quote when it starts with one, else up to a blank.
std::size_t ReadProgram(const std::string& line, std::string& program) {
  std::size_t at = 0;
  if (at < line.size() && line[at] == '"') {
    std::size_t close = line.find('"', at + 1);
    std::size_t end = close == std::string::npos ? line.size() : close;
    program = line.substr(at + 1, end - at - 1);
    return close == std::string::npos ? line.size() : close + 1;
  }
  while (at < line.size() && !IsBlank(line[at])) program += line[at++];
  return at;
}

// Milliseconds left until the deadline, for poll (0 when it has passed).
int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60 * 60 * 1000));
}

// Whether the process ended within the time; reaps it when it did.
bool WaitForExit(pid_t pid, int pidfd, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno != EINTR)) return true;
    if (reaped == 0 && Clock::now() >= deadline) return false;
    if (pidfd >= 0) {
      pollfd wait{pidfd, POLLIN, 0};
      ::poll(&wait, 1, MillisecondsUntil(deadline));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
// (Called through syscall: glibc 2.36 declares pidfd_open without C linkage.)
int OpenProcessDescriptor(pid_t pid) {
  return pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
}

// The child leads a process group of its own, so whatever it started ends with it.
void KillAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Children that outlived their output: one thread reaps each as it ends and kills it at
// its run's deadline. At the program's end the rest are killed and the thread is joined,
// so that no reaper runs while the process tears down and no child stays behind.
class LingeringChildren {
 public:
  static LingeringChildren& Instance() {
    static LingeringChildren children;
    return children;
  }
  ~LingeringChildren() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (reaper_.joinable()) reaper_.join();
  }
  LingeringChildren(const LingeringChildren&) = delete;
  LingeringChildren& operator=(const LingeringChildren&) = delete;

  // Takes the child over; when no reaper can run, the child is killed at once.
  void Add(pid_t pid, Clock::time_point deadline) {
    std::lock_guard guard(mutex_);
    if (!reaper_.joinable() && !StartReaper()) {
      KillAndReap(pid);
      return;
    }
    children_.push_back({pid, deadline});
    changed_.notify_one();
  }

 private:
  struct Lingering {
    pid_t pid;
    Clock::time_point deadline;
  };
  // How often the reaper looks at its children while there are any: a zombie lives
  // at most this long.
  static constexpr std::chrono::milliseconds LookInterval{20};

  LingeringChildren() = default;

  bool StartReaper() {
    try {
      reaper_ = std::thread([this] { Reap(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void Reap() {
    std::unique_lock guard(mutex_);
    while (!stopping_) {
      std::erase_if(children_, [](const Lingering& child) { return ReapedOrOverdue(child); });
      if (children_.empty()) {
        changed_.wait(guard);
      } else {
        changed_.wait_for(guard, LookInterval);
      }
    }
    for (const Lingering& child : children_) KillAndReap(child.pid);
    children_.clear();
  }

  static bool ReapedOrOverdue(const Lingering& child) {
    int status = 0;
    pid_t reaped = ::waitpid(child.pid, &status, WNOHANG);
    if (reaped == child.pid || (reaped < 0 && errno != EINTR)) return true;
    if (Clock::now() < child.deadline) return false;
    KillAndReap(child.pid);
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Lingering> children_;
  bool stopping_ = false;
  std::thread reaper_;
};

// The started child: always reaped. One that outlives its output is handed to the
// lingering children until the run's time limit, then it is killed.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid), pidfd_(OpenProcessDescriptor(pid)) {}
  ~Child() {
    if (pid_ > 0) KillAndReap(pid_);
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }

  void Release(Clock::time_point deadline) {
    if (pid_ <= 0) return;
    if (!WaitForExit(pid_, pidfd_, std::min(deadline, Clock::now() + ExitGrace))) {
      LingeringChildren::Instance().Add(pid_, deadline);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_;
  int pidfd_;
};

// A child that stopped reading would raise SIGPIPE in the service on the next write;
// the signal is held back on this thread for the run and a pending one dropped.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    wasPending_ = IsPending();
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  ~SigpipeHeldBack() {
    if (!wasPending_ && IsPending()) {
      timespec none{};
      sigtimedwait(&sigpipe_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

 private:
  bool IsPending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
  }
  sigset_t sigpipe_;
  sigset_t previous_;
  bool wasPending_ = false;
};

// The output's lines, still as bytes: CR bytes dropped, split at LF, each line up to its
// first NUL byte and followed by CR LF; a last line with nothing but CR bytes is none.
// One pass over the bytes, as script output often comes in many short lines.
std::string LinesWithCrLf(std::string_view output) {
  const auto lineEnds = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
  std::string lines(output.size() + lineEnds + 2, '\0');
  char* out = lines.data();
  bool cutAtNul = false;     // the rest of this line is dropped
  bool lineHasText = false;  // this line holds a byte other than CR
  for (const char byte : output) {
    if (byte == '\n') {
      *out++ = '\r';
      *out++ = '\n';
      cutAtNul = lineHasText = false;
      continue;
    }
    if (byte == '\r') continue;
    lineHasText = true;
    if (byte == '\0') cutAtNul = true;
    if (!cutAtNul) *out++ = byte;
  }
  if (lineHasText) {
    *out++ = '\r';
    *out++ = '\n';
  }
  lines.resize(static_cast<std::size_t>(out - lines.data()));
  return lines;
}

// The entries of an environment block, or the service's own environment for none.
std::vector<std::string> EnvironmentEntries(const char* block) {
  std::vector<std::string> entries;
  if (!block) {
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    return entries;
  }
  for (const char* entry = block; *entry; entry += entries.back().size() + 1) {
    entries.emplace_back(entry);
  }
  return entries;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child starts with default signal handling and no blocked signals, whatever the
// service's threads block or ignore, as the leader of a new process group.
class SpawnSettings {
 public:
  SpawnSettings(int output, int input) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    // Nothing else of the service reaches the child: not its listening socket, not the
    // connections of other requests, not their database connections.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  if (commandLine.empty()) return arguments;
  std::string program;
  std::size_t at = ReadProgram(commandLine, program);
  arguments.push_back(program);
  while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
  if (at >= commandLine.size()) return arguments;

  std::string argument;
  bool quoted = false;
  while (at < commandLine.size()) {
    char c = commandLine[at];
    if (IsBlank(c) && !quoted) {
      arguments.push_back(std::move(argument));
      argument.clear();
      while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
      if (at == commandLine.size()) return arguments;
      continue;
    }
    if (c == '\\') {
      std::size_t backslashes = 0;
      while (at < commandLine.size() && commandLine[at] == '\\') ++backslashes, ++at;
      bool beforeQuote = at < commandLine.size() && commandLine[at] == '"';
      argument.append(beforeQuote ? backslashes / 2 : backslashes, '\\');
      if (beforeQuote && backslashes % 2 == 1) {
        argument += '"';
        ++at;
      }
      continue;
    }
    if (c == '"') {
      // Inside quotes, a doubled quote is a literal one and the quotes stay open.
      if (quoted && at + 1 < commandLine.size() && commandLine[at + 1] == '"') {
        argument += '"';
        at += 2;
        continue;
      }
      quoted = !quoted;
      ++at;
      continue;
    }
    argument += c;
    ++at;
  }
  arguments.push_back(std::move(argument));
  return arguments;
}

std::string OutputText(std::string_view outputBytes) {
  // Valid UTF-8 never holds a CR, LF or NUL byte, so the lines read as one text read as
  // each line on its own would.
  return platform::text::BytesToTextAuto(LinesWithCrLf(outputBytes));
}

// ---- pipe ----

pipe::pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) == 0) {
    ReadHandle = ends[0];
    WriteHandle = ends[1];
  }
}

pipe::~pipe() {
  Close(0);
  Close(1);
}

void pipe::Close(int end) {
  int* slot = end == 0 ? &ReadHandle : end == 1 ? &WriteHandle : nullptr;
  if (!slot || *slot < 0) return;
  ::close(*slot);
  *slot = -1;
}

int pipe::Handle(int end) const {
  return end == 0 ? ReadHandle : end == 1 ? WriteHandle : -1;
}

// ---- mySystem ----

void mySystem::Run(const std::string& commandLine, const char* input, std::int64_t inputLength,
                   const char* environment, std::chrono::milliseconds timeLimit) {
  OutputBytes.clear();
  const Clock::time_point deadline = Clock::now() + timeLimit;
  SigpipeHeldBack quietWrites;

  pipe outputPipe;
  pipe inputPipe;
  if (outputPipe.Handle(0) < 0 || inputPipe.Handle(0) < 0) return;
  Child child(StartProcess(commandLine, outputPipe.Handle(1), inputPipe.Handle(0), environment));
  // From here the service holds only its own ends: the output ends with the child's.
  inputPipe.Close(0);
  outputPipe.Close(1);
  if (!child.Started()) return;

  if (!ExchangeWithChild(inputPipe, outputPipe.Handle(0), input, inputLength, deadline)) {
    // Out of time: the child is killed with its Child and the run counts as silent.
    OutputBytes.clear();
    return;
  }
  child.Release(deadline);
}

pid_t mySystem::StartProcess(const std::string& commandLine, int output, int input,
                             const char* environment) {
  std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty() || arguments[0].empty()) return -1;
  std::vector<std::string> entries = EnvironmentEntries(environment);
  std::vector<char*> argv = PointersTo(arguments);
  std::vector<char*> envp = PointersTo(entries);
  SpawnSettings settings(output, input);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &settings.actions, &settings.attributes, argv.data(),
                   envp.data()) != 0) {
    return -1;
  }
  return pid;
}

bool mySystem::ExchangeWithChild(pipe& inputPipe, int outputEnd, const char* input,
                                 std::int64_t length, Clock::time_point deadline) {
  std::size_t left = length > 0 && input ? static_cast<std::size_t>(length) : 0;
  if (left == 0) inputPipe.Close(1);
  if (inputPipe.Handle(1) >= 0) ::fcntl(inputPipe.Handle(1), F_SETFL, O_NONBLOCK);
  std::vector<char> piece(PieceSize);

  for (;;) {
    int inputEnd = inputPipe.Handle(1);
    pollfd ends[2] = {{outputEnd, POLLIN, 0}, {inputEnd, POLLOUT, 0}};
    int timeout = MillisecondsUntil(deadline);
    if (timeout == 0) return false;
    if (::poll(ends, inputEnd >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) return true;

    if (inputEnd >= 0 && ends[1].revents) {
      ssize_t written = ::write(inputEnd, input, std::min(left, PieceSize));
      if (written > 0) {
        input += written;
        left -= static_cast<std::size_t>(written);
      }
      // A child that stopped reading gets no more.
      if (left == 0 || (written < 0 && errno != EAGAIN && errno != EINTR)) inputPipe.Close(1);
    }
    if (ends[0].revents) {
      ssize_t count = ::read(outputEnd, piece.data(), piece.size());
      if (count > 0) {
        OutputBytes.append(piece.data(), static_cast<std::size_t>(count));
      } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        return true;
      }
    }
  }
}

// ---- TZelmCommandLine ----

TZelmCommandLine::TZelmCommandLine(std::string commandLine, const char* input,
                                   std::int32_t inputLength, const char* environment,
                                   std::chrono::milliseconds timeLimit)
    : CommandLine(std::move(commandLine)),
      Input(input),
      InputLength(inputLength),
      Environment(environment),
      TimeLimit(timeLimit) {}

void TZelmCommandLine::Run() {
  mySystem system;
  system.Run(CommandLine, Input, InputLength, Environment, TimeLimit);
  outputBytes_ = system.TakeOutputBytes();
}

std::string TZelmCommandLine::Execute() {
  Run();
  return OutputText(outputBytes_);
}

}  // namespace zelmcl
