// The service layer: the program as a systemd service.
//
// What the system's code may rely on:
// - RunServiceApplication handles the switches INSTALL, UNINSTALL and SILENT (after "-"
//   or "/", any case): the unit file KestrixServer.service is written to or removed from
//   KESTRIX_UNIT_DIR (default /etc/systemd/system), with the German messages;
// - without switches the service runs in the foreground: OnStart runs once on the
//   service thread before the service counts as running; the service thread then waits
//   for control codes and OnStop runs on it; timers of ServiceThreadLoop tick there;
// - control codes arrive as signals: SIGTERM/SIGINT stop, SIGUSR1 pause, SIGUSR2
//   continue, SIGHUP interrogate; a pause holds the service thread until any control
//   code arrives; the status goes to systemd through sd_notify;
// - LogEvent writes to syslog (identifier KestrixServer) and, when KESTRIX_EVENTLOG names
//   a file, appends the entry to it as one line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads/Threads.h"

namespace platform::service {

enum class ControlCode { Stop, Pause, Continue, Interrogate, Shutdown };
enum class ServiceStatus {
  Stopped,
  StartPending,
  StopPending,
  Running,
  ContinuePending,
  PausePending,
  Paused
};

enum class EventType { Error, Warning, Information };
// One event-log entry.
void LogEvent(EventType type, const std::string& source, const std::string& message);

struct ServiceDefinition {
  std::string Name;         // "KestrixServer"
  std::string DisplayName;  // "MORX Kestrix Server"
  std::vector<std::string> Dependencies;
};

class Service {
 public:
  explicit Service(ServiceDefinition definition);
  virtual ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const ServiceDefinition& Definition() const { return definition_; }
  ServiceStatus Status() const;

  // Bound by the derived module; run on the service thread.
  std::function<void(bool& started)> OnStart;
  std::function<void(bool& stopped)> OnStop;

  // The service thread's loop: what the service thread owns ticks here.
  threads::EventLoop& ServiceThreadLoop();

  // Hands a control code to the service thread; resumes it when it is paused.
  void Controller(ControlCode code);

  // Runs the service: the service thread starts, the calling (main) thread runs the main
  // loop until the service has stopped. Returns 0 after a clean stop, 1 after a failed start.
  int RunService();

 private:
  class Impl;
  ServiceDefinition definition_;
  std::unique_ptr<Impl> impl_;
};

// The program's entry for a service: switches or RunService. Returns the exit status.
int RunServiceApplication(int argc, char** argv, Service& service);

}  // namespace platform::service
