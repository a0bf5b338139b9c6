// Programs that tests run: a shell command's output, and a page as headless Chromium shows
// it once its scripts are done.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

struct CommandResult {
  int Status = -1;     // as pclose gives it
  std::string Output;  // standard output
};

// The text as one word of a shell command, whatever it holds.
std::string ShellQuoted(const std::string& text);

// Runs the command through the shell.
CommandResult RunCommand(const std::string& command);
// Its standard output only.
std::string RunAndCapture(const std::string& command);

// The DOM of the page at url after up to 15 s of virtual time, rendered by headless Chromium
// with a fresh profile in the given folder.
std::string RenderedByChromium(const std::string& url, const std::filesystem::path& profile);

}  // namespace testing_support
