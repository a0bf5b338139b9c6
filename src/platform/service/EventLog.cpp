#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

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

void AppendToEventLogFile(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per entry, so entries from several threads never interleave.
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

void LogEvent(EventType type, const std::string& source, const std::string& message) {
  static std::once_flag opened;
  std::call_once(opened, [] { openlog(SyslogIdentifier, LOG_PID, LOG_DAEMON); });
  syslog(SyslogPriority(type), "%s: %s", source.c_str(), message.c_str());

  if (const char* path = std::getenv("KESTRIX_EVENTLOG"); path && *path) {
    AppendToEventLogFile(path, LocalTimestamp() + " " + TypeName(type) + " " + source + ": " +
                                   OneLine(message) + "\n");
  }
}

}  // namespace platform::service
