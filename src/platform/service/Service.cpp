#include "platform/service/Service.h"

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

namespace platform::service {

namespace {

const char* StatusText(ServiceStatus status) {
  switch (status) {
    case ServiceStatus::Stopped:
      return "stopped";
    case ServiceStatus::StartPending:
      return "start pending";
    case ServiceStatus::StopPending:
      return "stop pending";
    case ServiceStatus::Running:
      return "running";
    case ServiceStatus::ContinuePending:
      return "continue pending";
    case ServiceStatus::PausePending:
      return "pause pending";
    case ServiceStatus::Paused:
      return "paused";
  }
  return "";
}

// The word an event-log entry names for a failed control code.
const char* ControlWord(ControlCode code) {
  switch (code) {
    case ControlCode::Stop:
      return "stop";
    case ControlCode::Pause:
      return "Pause";
    case ControlCode::Continue:
      return "Weiter";
    case ControlCode::Interrogate:
      return "interrogate";
    case ControlCode::Shutdown:
      return "shutdown";
  }
  return "";
}

std::string ProgramFileName() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("kestrix-server") : path.filename().string();
}

// The signals that carry control codes; blocked in every thread and taken by sigwait.
sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&set, signal);
  return set;
}

}  // namespace

class Service::Impl {
 public:
  explicit Impl(Service& owner) : service(owner) {}

  void SetStatus(ServiceStatus newStatus) {
    status = newStatus;
    ReportStatus();
  }

  void ReportStatus() {
    std::string state = std::string("STATUS=") + StatusText(status);
    if (status == ServiceStatus::Running) state += "\nREADY=1";
    if (status == ServiceStatus::StopPending) state += "\nSTOPPING=1";
    sd_notify(0, state.c_str());
  }

  void ServiceThreadMain() {
    SetStatus(ServiceStatus::StartPending);
    if (!RunHandler(service.OnStart, "start")) {
      exitCode = 1;
      FinishServiceThread();
      return;
    }
    SetStatus(ServiceStatus::Running);
    serviceLoop.Run();
    FinishServiceThread();
  }

  void FinishServiceThread() {
    SetStatus(ServiceStatus::Stopped);
    threads::MainThreadLoop().Post([] { threads::MainThreadLoop().Stop(); });
  }

  // Runs OnStart or OnStop; a failure goes to the event log and counts as not done.
  bool RunHandler(const std::function<void(bool&)>& handler, const char* word) {
    bool done = true;
    try {
      if (handler) handler(done);
    } catch (const std::exception& e) {
      LogFailure(word, e.what());
      return false;
    } catch (...) {
      LogFailure(word, "");
      return false;
    }
    return done;
  }

  void LogFailure(const char* word, const std::string& message) {
    LogEvent(EventType::Error, service.definition_.Name,
             std::string("Service fehlgeschlagen bei ") + word + ":" + message);
  }

  void QueueControl(ControlCode code) {
    {
      std::lock_guard guard(suspendMutex);
      ++pendingControls;
    }
    resumed.notify_all();
    serviceLoop.Post([this, code] { HandleControl(code); });
  }

  void HandleControl(ControlCode code) {
    {
      std::lock_guard guard(suspendMutex);
      --pendingControls;
    }
    ServiceStatus previous = status;
    switch (code) {
      case ControlCode::Stop:
        SetStatus(ServiceStatus::StopPending);
        if (RunHandler(service.OnStop, ControlWord(code))) {
          serviceLoop.Stop();
        } else {
          // Only the status text goes back: systemd has been told STOPPING already.
          status = previous;
          sd_notify(0, (std::string("STATUS=") + StatusText(status)).c_str());
        }
        break;
      case ControlCode::Shutdown:
        SetStatus(ServiceStatus::StopPending);
        serviceLoop.Stop();
        break;
      case ControlCode::Pause:
        SetStatus(ServiceStatus::PausePending);
        SetStatus(ServiceStatus::Paused);
        SuspendUntilNextControl();
        break;
      case ControlCode::Continue:
        SetStatus(ServiceStatus::ContinuePending);
        SetStatus(ServiceStatus::Running);
        break;
      case ControlCode::Interrogate:
        ReportStatus();
        break;
    }
  }

  // A paused service thread does nothing until a control code arrives, whichever it is;
  // the status stays paused until continue.
  void SuspendUntilNextControl() {
    std::unique_lock guard(suspendMutex);
    resumed.wait(guard, [this] { return pendingControls > 0; });
  }

  Service& service;
  threads::EventLoop serviceLoop;
  std::atomic<ServiceStatus> status{ServiceStatus::Stopped};
  std::mutex suspendMutex;
  std::condition_variable resumed;
  int pendingControls = 0;
  int exitCode = 0;
};

std::string StateFolder() {
  // systemd names one folder per StateDirectory entry, separated by ":".
  const char* folders = std::getenv("STATE_DIRECTORY");
  if (folders == nullptr) return "";
  const std::string_view list = folders;
  return std::string(list.substr(0, list.find(':')));
}

Service::Service(ServiceDefinition definition)
    : definition_(std::move(definition)), impl_(std::make_unique<Impl>(*this)) {}

Service::~Service() = default;

ServiceStatus Service::Status() const {
  return impl_->status;
}

threads::EventLoop& Service::ServiceThreadLoop() {
  return impl_->serviceLoop;
}

void Service::Controller(ControlCode code) {
  impl_->QueueControl(code);
}

int Service::RunService() {
  // Control signals are taken by one thread with sigwait; every thread made from here
  // on inherits the blocked mask, so no other thread is interrupted by them.
  sigset_t controlSignals = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &controlSignals, nullptr);

  auto logUnhandled = [](const std::exception& e) {
    LogEvent(EventType::Error, ProgramFileName(), e.what());
  };
  threads::MainThreadLoop().OnException = logUnhandled;
  impl_->serviceLoop.OnException = logUnhandled;

  std::atomic<bool> finished{false};
  std::thread controlDispatcher([this, &controlSignals, &finished] {
    for (;;) {
      int signal = 0;
      if (sigwait(&controlSignals, &signal) != 0) continue;
      if (finished) return;
      switch (signal) {
        case SIGTERM:
        case SIGINT:
          Controller(ControlCode::Stop);
          break;
        case SIGUSR1:
          Controller(ControlCode::Pause);
          break;
        case SIGUSR2:
          Controller(ControlCode::Continue);
          break;
        case SIGHUP:
          Controller(ControlCode::Interrogate);
          break;
      }
    }
  });

  std::thread serviceThread([this] { impl_->ServiceThreadMain(); });
  threads::MainThreadLoop().Run();
  serviceThread.join();

  finished = true;
  pthread_kill(controlDispatcher.native_handle(), SIGHUP);
  controlDispatcher.join();
  return impl_->exitCode;
}

}  // namespace platform::service
