#include "support/Programs.h"

#include <cstdio>

namespace testing_support {

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
    result.Output.append(buffer, count);
  }
  result.Status = pclose(pipe);
  return result;
}

std::string RunAndCapture(const std::string& command) {
  return RunCommand(command).Output;
}

std::string RenderedByChromium(const std::string& url, const std::filesystem::path& profile) {
  return RunAndCapture(
      "timeout 90 chromium --headless --no-sandbox --disable-gpu --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--disable-default-apps --user-data-dir='" +
      profile.string() + "' --virtual-time-budget=15000 --dump-dom '" + url + "' 2>/dev/null");
}

}  // namespace testing_support
