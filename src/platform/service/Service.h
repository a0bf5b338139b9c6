// The service layer: the program as a systemd service.
//
// What the system's code may rely on:
// - RunServiceApplication handles the switches INSTALL, UNINSTALL and SILENT (after "-"
//   or "/", any case): the unit file KestrixServer.service is written to or removed from
//   KESTRIX_UNIT_DIR (default /etc/systemd/system), with the German messages. The unit
//   wants its dependencies and starts after them without requiring them, takes its
//   settings from the environment file (KESTRIX_ENV_FILE, default the definition's),
//   runs as the definition's account with systemd's hardening, and may write only its
//   state folder /var/lib/<account> and the folders WrittenFolders names, asked with the
//   environment file's settings in the environment. INSTALL run by root makes the account
//   (a system user and group, no login, home the state folder) when it is missing;
// - without switches the service runs in the foreground: OnStart runs once on the
//   service thread before the service counts as running; the service thread then waits
//   for control codes and OnStop runs on it; timers of ServiceThreadLoop tick there;
// - control codes arrive as signals: SIGTERM/SIGINT stop, SIGUSR1 pause, SIGUSR2
//   continue, SIGHUP interrogate; a pause holds the service thread until any control
//   code arrives; the status goes to systemd through sd_notify;
// - LogEvent writes each entry to standard error as one line (with the journal's priority
//   prefix when standard error is the journal), to syslog (identifier KestrixServer)
//   unless the journal has it already, and, when KESTRIX_EVENTLOG names a file, appends it
//   there as one line;
// - StateFolder is the service's state folder while it runs under its unit
//   ($STATE_DIRECTORY), else empty.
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
  // Units the service wants and starts after, each with its suffix ("mariadb.service").
  std::vector<std::string> Dependencies;
  // The system user and group the service runs as; its state folder is /var/lib/<Account>.
  std::string Account;
  // The service's settings as NAME=value lines, read by systemd at every start.
  std::string EnvironmentFile;
  // The folders the service writes besides its state folder, for the settings in the
  // environment.
  std::function<std::vector<std::string>()> WrittenFolders;
};

// The state folder systemd made for the running service; empty when it runs otherwise.
std::string StateFolder();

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
