// The child-process runner against real programs (printf, sh, cat, env).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process/CommandLine.h"

using zelmcl::SplitCommandLine;
using zelmcl::TZelmCommandLine;

namespace {

std::string RunChild(const std::string& commandLine, const std::string& input = "",
                     const char* environment = nullptr) {
  TZelmCommandLine run(commandLine, input.data(), static_cast<std::int32_t>(input.size()),
                       environment);
  return run.Execute();
}

// A shell command line; the script goes in double quotes, so it must hold none.
std::string Shell(const std::string& script) {
  return "/bin/sh -c \"" + script + "\"";
}

template <class F>
double SecondsFor(F&& action) {
  auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file into which a child writes process ids ("echo $$ > file"), removed at the end.
class PidFile {
 public:
  PidFile()
      : path_(std::filesystem::path(::testing::TempDir()) /
              ("kestrix-runner-" + std::to_string(::getpid()) + "-" + std::to_string(++count_))) {}
  ~PidFile() { std::filesystem::remove(path_); }
  PidFile(const PidFile&) = delete;
  PidFile& operator=(const PidFile&) = delete;

  std::string Path() const { return path_.string(); }
  std::vector<pid_t> Pids() const {
    std::vector<pid_t> pids;
    std::ifstream in(path_);
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

 private:
  static inline int count_ = 0;
  std::filesystem::path path_;
};

bool ProcessExists(pid_t pid) {
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// A process that was killed, or ended, and whose parent may not have reaped it yet.
bool ProcessEndedOrZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(stat >> pidText >> name >> state)) return true;
  return state == "Z";
}

// Waits up to the time for the condition; whether it came true.
template <class F>
bool Eventually(F&& condition, std::chrono::milliseconds time) {
  auto deadline = std::chrono::steady_clock::now() + time;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The runner's own child is reaped: it is gone and no longer a child of this process.
bool Reaped(pid_t pid) {
  int status = 0;
  return !ProcessExists(pid) && ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

}  // namespace

TEST(SplitCommandLineTest, FollowsTheWindowsRules) {
  struct Case {
    std::string line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"", {}},
      {"prog", {"prog"}},
      {"\"C:\\a b\\php.exe\" \"C:\\x y\\s.php\"", {"C:\\a b\\php.exe", "C:\\x y\\s.php"}},
      {"\"/opt/p q/php-cgi\" \"/data/app/it's.php\"", {"/opt/p q/php-cgi", "/data/app/it's.php"}},
      {"p \"abc\" d e", {"p", "abc", "d", "e"}},
      {"p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}},
      {"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
      {"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
      {"p a\"b\"\" c d", {"p", "ab\" c d"}},
      {"p  \t a   b ", {"p", "a", "b"}},
      {"p \"\"", {"p", ""}},
      {"p \"unclosed arg", {"p", "unclosed arg"}},
      // The program knows no backslash rules and ends at its closing quote.
      {"\"C:\\dir\\\"x y", {"C:\\dir\\", "x", "y"}},
      {"\"a b\"c d", {"a b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments);
  }
}

TEST(CommandLineTest, OutputLinesDropCrAndEndWithCrLf) {
  struct Case {
    std::string printed;  // printf's format: its escapes make the bytes
    std::string expected;
  };
  const Case cases[] = {
      {"a\\r\\nb\\n\\nc", "a\r\nb\r\n\r\nc\r\n"},
      {"a\\rb\\n", "ab\r\n"},
      {"ab\\000cd\\nef\\n", "ab\r\nef\r\n"},
      {"line\\n", "line\r\n"},
      {"\\n\\n", "\r\n\r\n"},
      {"", ""},
      // Valid UTF-8 stays as it is; other bytes read one character per byte.
      {"\\303\\244 \\344\\n", "\xC3\xA4 \xC3\xA4\r\n"},
      // A last line of nothing but CR is none; one that holds a NUL byte is one.
      {"a\\n\\r\\r", "a\r\n"},
      {"a\\n\\000", "a\r\n\r\n"},
      // Characters are read from the line without its CR bytes, never across a line end.
      {"\\303\\r\\244\\n", "\xC3\xA4\r\n"},
      {"\\303\\n\\244", "\xC3\x83\r\n\xC2\xA4\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(RunChild("/usr/bin/printf \"" + c.printed + "\""), c.expected);
  }
}

TEST(CommandLineTest, OutputBytesAreKeptUnchanged) {
  TZelmCommandLine run("/usr/bin/printf \"a\\r\\nb\\000c\\377\"", nullptr, 0, nullptr);
  run.Execute();
  EXPECT_EQ(run.OutputBytes(), std::string("a\r\nb\0c\xFF", 7));
}

TEST(CommandLineTest, StandardErrorJoinsStandardOutputInOrder) {
  EXPECT_EQ(RunChild(Shell("echo one; echo two 1>&2; echo three")), "one\r\ntwo\r\nthree\r\n");
}

TEST(CommandLineTest, InputReachesTheChildAndEnds) {
  EXPECT_EQ(RunChild("/bin/cat", "abc\ndef"), "abc\r\ndef\r\n");
  EXPECT_EQ(RunChild("/bin/cat", ""), "");
  // The length counts, not a terminator.
  std::string input("x\0y", 3);
  TZelmCommandLine run("/bin/cat", input.data(), 2, nullptr);
  run.Execute();
  EXPECT_EQ(run.OutputBytes(), std::string("x\0", 2));
}

TEST(CommandLineTest, LargeInputAndOutputFlowBothWays) {
  // Far beyond a pipe buffer in both directions: cat writes back while it is fed.
  std::string input;
  for (int i = 0; input.size() < 3 * 1024 * 1024; ++i) input += "line " + std::to_string(i) + "\n";
  TZelmCommandLine run("/bin/cat", input.data(), static_cast<std::int32_t>(input.size()), nullptr);
  std::string text = run.Execute();
  EXPECT_EQ(run.OutputBytes(), input);
  EXPECT_EQ(text.size(), input.size() + std::count(input.begin(), input.end(), '\n'));
}

TEST(CommandLineTest, InputTheChildNeverReadsDoesNotHang) {
  std::string input(8 * 1024 * 1024, 'x');
  std::string text;
  double seconds =
      SecondsFor([&] { text = RunChild(Shell("echo ready; sleep 1; echo done"), input); });
  EXPECT_EQ(text, "ready\r\ndone\r\n");
  EXPECT_LT(seconds, 10);
  // One that ends at once without reading.
  EXPECT_EQ(RunChild("/bin/true", input), "");
}

TEST(CommandLineTest, ChildThatCannotStartGivesEmptyText) {
  EXPECT_EQ(RunChild("/no/such/program arg", "input"), "");
  EXPECT_EQ(RunChild("\"/no such/program\""), "");
  EXPECT_EQ(RunChild(""), "");
}

TEST(CommandLineTest, EnvironmentBlockIsTheChildsWholeEnvironment) {
  const char block[] = "A=1\0B=two words\0\0";
  EXPECT_EQ(RunChild("/usr/bin/env", "", block), "A=1\r\nB=two words\r\n");

  ::setenv("KESTRIX_RUNNER_TEST", "inherited", 1);
  std::string own = RunChild("/usr/bin/env");
  EXPECT_NE(own.find("KESTRIX_RUNNER_TEST=inherited\r\n"), std::string::npos);
}

TEST(CommandLineTest, RunEndsWithTheOutputNotWithTheChild) {
  std::string text;
  double seconds = SecondsFor([&] { text = RunChild(Shell("echo bye; exec >&- 2>&-; sleep 3")); });
  EXPECT_EQ(text, "bye\r\n");
  EXPECT_LT(seconds, 2.5);
}

TEST(CommandLineTest, ChildSeesDefaultSignalHandling) {
  // The service blocks its control signals in every thread; a child must not inherit that.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::string text = RunChild(Shell("grep SigBlk /proc/self/status"));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_EQ(text, "SigBlk:\t0000000000000000\r\n");
}

TEST(CommandLineTest, ChildInheritsNoDescriptorButItsStandardOnes) {
  // Descriptors left open across exec, as a library of the service might hold them.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 57), 57);
  std::string text = RunChild("/bin/ls -1 /proc/self/fd");
  ::close(57);
  ::close(leaked);
  // Descriptor 3 is the one through which ls reads the listing.
  EXPECT_EQ(text, "0\r\n1\r\n2\r\n3\r\n");
}

TEST(CommandLineTest, ChildThatOutlastsTheTimeLimitIsKilledAndGivesNoOutput) {
  PidFile pids;
  // The shell and a background child of its own, both holding the output open.
  TZelmCommandLine run(Shell("echo $$ > " + pids.Path() + "; sleep 30 & echo $! >> " + pids.Path() +
                             "; echo early; wait"),
                       nullptr, 0, nullptr, std::chrono::milliseconds(300));
  std::string text;
  double seconds = SecondsFor([&] { text = run.Execute(); });
  EXPECT_EQ(text, "");
  EXPECT_EQ(run.OutputBytes(), "");
  EXPECT_GE(seconds, 0.25);
  EXPECT_LT(seconds, 3);

  std::vector<pid_t> started = pids.Pids();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(Reaped(started[0]));
  // The background child was killed with the shell's process group; reaping it is up to
  // whoever adopted it.
  EXPECT_TRUE(
      Eventually([&] { return ProcessEndedOrZombie(started[1]); }, std::chrono::seconds(3)));
}

TEST(CommandLineTest, ChildThatClosesItsOutputIsReapedWhenItEnds) {
  PidFile pids;
  std::string text;
  double seconds = SecondsFor([&] {
    text = RunChild(Shell("echo $$ > " + pids.Path() + "; echo bye; exec >&- 2>&-; sleep 1"));
  });
  EXPECT_EQ(text, "bye\r\n");
  EXPECT_LT(seconds, 0.9);
  ASSERT_EQ(pids.Pids().size(), 1u);
  const pid_t child = pids.Pids()[0];
  EXPECT_TRUE(Eventually([&] { return Reaped(child); }, std::chrono::seconds(5)));
}

TEST(CommandLineTest, ChildThatClosesItsOutputIsKilledAtTheTimeLimit) {
  PidFile pids;
  TZelmCommandLine run(Shell("echo $$ > " + pids.Path() + "; echo bye; exec >&- 2>&-; sleep 30"),
                       nullptr, 0, nullptr, std::chrono::seconds(1));
  std::string text;
  double seconds = SecondsFor([&] { text = run.Execute(); });
  // The output ended within the limit, so it counts.
  EXPECT_EQ(text, "bye\r\n");
  EXPECT_LT(seconds, 0.9);
  ASSERT_EQ(pids.Pids().size(), 1u);
  const pid_t child = pids.Pids()[0];
  EXPECT_TRUE(ProcessExists(child));
  EXPECT_TRUE(Eventually([&] { return Reaped(child); }, std::chrono::seconds(3)));
}

// At the program's end a child that outlived its output is killed, not left running on
// its own, and no reaper is still at work while the program tears down.
TEST(CommandLineDeathTest, ChildThatOutlivesItsOutputEndsWithTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a new process that runs this test again; the pid file's name
  // reaches it through the environment.
  constexpr const char* kVariable = "KESTRIX_LINGERING_PID_FILE";
  if (!::getenv(kVariable)) {
    std::string path = (std::filesystem::path(::testing::TempDir()) /
                        ("kestrix-lingering-" + std::to_string(::getpid())))
                           .string();
    ::setenv(kVariable, path.c_str(), 1);
  }
  const std::string path = ::getenv(kVariable);
  EXPECT_EXIT(
      {
        RunChild(Shell("echo $$ > " + path + "; echo bye; exec >&- 2>&-; sleep 30"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  pid_t child = 0;
  in >> child;
  std::filesystem::remove(path);
  ::unsetenv(kVariable);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(Eventually([&] { return !ProcessExists(child); }, std::chrono::seconds(3)));
}
