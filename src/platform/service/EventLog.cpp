#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/service/Service.h"

namespace platform::service {

namespace {

constexpr const char* SyslogIdentifier = "KestrixServer";

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::Error:
      return LOG_ERR;
    case EventType::Warning:
      return LOG_WARNING;
    case EventType::Information:
      return LOG_INFO;
  }
  return LOG_INFO;
}

const char* TypeName(EventType type) {
  switch (type) {
    case EventType::Error:
      return "Error";
    case EventType::Warning:
      return "Warning";
    case EventType::Information:
      return "Information";
  }
  return "Information";
}

std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// An entry is one line in the copy file, whatever its message holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// systemd names the journal stream it connected in JOURNAL_STREAM ("device:inode"); it is
// standard error when the two match.
bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat standardError {};
  if (stream == nullptr || ::fstat(STDERR_FILENO, &standardError) != 0) return false;
  return std::to_string(standardError.st_dev) + ":" + std::to_string(standardError.st_ino) ==
         stream;
}

// The journal reads the priority from a "<n>" in front of the line.
void WriteToStandardError(EventType type, const std::string& line, bool toJournal) {
  const std::string text =
      (toJournal ? "<" + std::to_string(SyslogPriority(type)) + ">" : std::string()) + line;
  // One write per entry, so entries from several threads never interleave.
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

void AppendToEventLogFile(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per entry, so entries from several threads never interleave.
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

// A start that fails in the foreground says why on the terminal; under systemd the
// journal keeps standard error, and then has the entry without syslog.
void LogEvent(EventType type, const std::string& source, const std::string& message) {
  const std::string entry = std::string(TypeName(type)) + " " + source + ": " + OneLine(message);
  static const bool toJournal = StandardErrorIsJournal();
  WriteToStandardError(type, entry + "\n", toJournal);
  if (!toJournal) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog(SyslogIdentifier, LOG_PID, LOG_DAEMON); });
    syslog(SyslogPriority(type), "%s: %s", source.c_str(), message.c_str());
  }

  if (const char* path = std::getenv("KESTRIX_EVENTLOG"); path && *path) {
    AppendToEventLogFile(path, LocalTimestamp() + " " + entry + "\n");
  }
}

}  // namespace platform::service
