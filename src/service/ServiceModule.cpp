#include <cstdlib>

#include "platform/registry/Registry.h"
#include "service/KestrixServer.h"

using platform::registry::Access;
using platform::registry::Registry;

TKestrixServer* KestrixServer = nullptr;

namespace {

constexpr unsigned DnsTimerInterval = 30 * 60 * 1000;
constexpr const char* ServiceKey = "Software\\Zelmware\\Kestrix";
constexpr const char* ReminderClientsKey = "Software\\Zelmware\\MORX\\clients";
constexpr const char* UserNetworkKey = "Software\\Zelmware\\User Network";

// Work files go to TEMP as the ERP's other programs use it; a Linux machine often
// names its temporary folder only in TMPDIR.
std::string ReadTempDir() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      std::string folder = value;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return folder;
    }
  }
  return "/tmp";
}

platform::service::ServiceDefinition KestrixServerDefinition() {
  return {"KestrixServer", "MORX Kestrix Server", {"MORX32"}};
}

}  // namespace

TKestrixServer::TKestrixServer()
    : platform::service::Service(KestrixServerDefinition()),
      dnsTimer(platform::threads::MainThreadLoop()) {
  TempDir = ReadTempDir();

  IdHTTPServer1.DefaultPort = 8089;
  IdHTTPServer1.ServerSoftware = "MORX Kestrix Server";
  IdHTTPServer1.Events.OnCommandGet = [this](auto& context, auto& request, auto& response) {
    IdHTTPServer1CommandGet(context, request, response);
  };
  IdHTTPServer1.Events.OnCommandOther = [this](auto& context, auto& request, auto& response) {
    IdHTTPServer1CommandOther(context, request, response);
  };
  IdHTTPServer1.Events.OnParseAuthentication = [this](auto& context, const auto& authType,
                                                      const auto& authData) {
    return IdHTTPServer1ParseAuthentication(context, authType, authData);
  };
  IdHTTPServer1.Events.OnCreatePostStream = [this](auto& context, const auto& headers,
                                                   auto& postStream) {
    IdHTTPServer1CreatePostStream(context, headers, postStream);
  };

  dnsTimer.OnTimer = [this] { dnsTimerTimer(); };
  OnStart = [this](bool& started) { ServiceStart(started); };
  OnStop = [this](bool& stopped) { ServiceStop(stopped); };
}

TKestrixServer::~TKestrixServer() {
  dnsTimer.SetEnabled(false);
  IdHTTPServer1.SetActive(false);
}

void TKestrixServer::ServiceStart(bool& Started) {
  {
    Registry registry(Access::Read);
    if (registry.OpenKeyReadOnly(ServiceKey) && registry.ValueExists("Port")) {
      // The port is 16 bits wide: only the value's low 16 bits count.
      IdHTTPServer1.DefaultPort = static_cast<unsigned short>(registry.ReadInteger("Port"));
    }
  }

  IdHTTPServer1.SetActive(true);

  dnsTimerTimer();
  dnsTimer.SetInterval(DnsTimerInterval);
  dnsTimer.SetEnabled(true);

  std::vector<std::string> clients;
  {
    Registry registry(Access::Read);
    if (registry.OpenKeyReadOnly(ReminderClientsKey)) clients = registry.GetKeyNames();
  }
  StartReminderModules(clients);
  Started = true;
}

// The per-client reminder modules come here, one per client name, in order; until
// they exist the service runs without sending reminders.
void TKestrixServer::StartReminderModules(const std::vector<std::string>& clients) {
  (void)clients;
}

// The reminder modules are freed here, the last created first; the HTTP server and the
// nonce list stay until the process ends.
void TKestrixServer::ServiceStop(bool& Stopped) {
  Stopped = true;
}

// The settings of the user network are read and kept nowhere: the timer only proves
// that the key is readable.
void TKestrixServer::dnsTimerTimer() {
  Registry registry(Access::All);
  if (registry.OpenKey(UserNetworkKey, false)) {
    [[maybe_unused]] std::string userName = registry.ReadString("Username");
    [[maybe_unused]] std::string password = registry.ReadString("Password");
  }
}

std::uint32_t TKestrixServer::GetServerPort() {
  std::lock_guard guard(Lock);
  platform::threads::Synchronize([this] { FetchServerPort(); });
  return ServerPort;
}

void TKestrixServer::FetchServerPort() {
  ServerPort = IdHTTPServer1.DefaultPort;
}
