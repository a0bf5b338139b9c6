// The child-process runner: starts one program with a block of bytes on its standard
// input and an environment block of its own, and collects what it writes to standard
// output and standard error (joined) as text lines.
//
// The command line is one text split into arguments by the rules Windows programs use
// (SplitCommandLine), so callers build it as they would for CreateProcess.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The runner's own names; "pipe" would otherwise meet the C library's function.
namespace zelmcl {

// A run that outlasts its time limit, this one unless the caller gives another, is ended:
// its child is killed and the run yields no output.
inline constexpr std::chrono::minutes RunTimeLimit{5};

// A command line split into its arguments: blanks and tabs separate them, double quotes
// group, and backslashes count only before a double quote (2n backslashes and a quote
// give n backslashes and a grouping quote, 2n+1 give n backslashes and a literal quote;
// inside quotes a doubled quote is a literal one). The first argument, the program,
// ends at its closing quote or first blank and knows no backslash rules.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// One anonymous pipe; both ends belong to it and are closed with it. The ends are
// close-on-exec, so no child inherits them unless a run hands them over explicitly.
class pipe {
 public:
  pipe();
  ~pipe();
  pipe(const pipe&) = delete;
  pipe& operator=(const pipe&) = delete;

  // End 0 is the read end, end 1 the write end; any other number does nothing.
  void Close(int end);
  // The end's descriptor, -1 when it is closed or the number is no end.
  int Handle(int end) const;

 private:
  int ReadHandle = -1;
  int WriteHandle = -1;
};

// The mechanics of one run.
class mySystem {
 public:
  mySystem() = default;
  mySystem(const mySystem&) = delete;
  mySystem& operator=(const mySystem&) = delete;

  // Runs the command line to the end of its output; environment is a block of
  // "name=value" entries each ended by a NUL byte and the block by one more, or null for
  // the service's own environment.
  void Run(const std::string& commandLine, const char* input, std::int64_t inputLength,
           const char* environment, std::chrono::milliseconds timeLimit = RunTimeLimit);
  // The bytes of the last run exactly as the child wrote them, handed over: the object
  // keeps none of them.
  std::string TakeOutputBytes() { return std::move(OutputBytes); }

 private:
  // Starts the child with its standard input and output on the given descriptors;
  // -1 when it cannot be started.
  pid_t StartProcess(const std::string& commandLine, int output, int input,
                     const char* environment);
  // Writes the input while reading the output, so that neither side can block the other;
  // false when the time limit ran out.
  bool ExchangeWithChild(pipe& inputPipe, int outputEnd, const char* input, std::int64_t length,
                         std::chrono::steady_clock::time_point deadline);

  std::string OutputBytes;
};

// Output bytes read as the runner's text lines: CR bytes dropped, split at LF (an empty
// last line is none), each line up to a NUL byte in it, read as UTF-8 where it is valid
// and one character per byte elsewhere, and followed by CR LF. The text of a whole output
// is the text of its LF-ended pieces, one after the other.
std::string OutputText(std::string_view outputBytes);

// One run as the caller describes it. Input and Environment stay the caller's and must
// live until Execute returns.
class TZelmCommandLine {
 public:
  TZelmCommandLine(std::string commandLine, const char* input, std::int32_t inputLength,
                   const char* environment, std::chrono::milliseconds timeLimit = RunTimeLimit);

  // Runs the child once; its output is then in OutputBytes, empty when the child wrote
  // nothing, could not start or ran out of time.
  void Run();
  // Runs the child once and returns the OutputText of its output.
  std::string Execute();
  // The bytes of the last run exactly as the child wrote them, for callers that must pass
  // binary output on unchanged or read only part of it as text.
  const std::string& OutputBytes() const { return outputBytes_; }

 private:
  std::string CommandLine;
  const char* Input;
  std::int64_t InputLength;
  const char* Environment;
  std::chrono::milliseconds TimeLimit;
  std::string outputBytes_;
};

}  // namespace zelmcl
