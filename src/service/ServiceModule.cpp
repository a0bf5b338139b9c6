#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/files/Files.h"
#include "platform/registry/Registry.h"
#include "service/KestrixServer.h"
#include "service/SchedulerDatabase.h"

using platform::registry::Access;
using platform::registry::Registry;

TKestrixServer* KestrixServer = nullptr;

namespace {

constexpr unsigned DnsTimerInterval = 30 * 60 * 1000;
constexpr const char* ServiceKey = "Software\\Zelmware\\Kestrix";
constexpr const char* ReminderClientsKey = "Software\\Zelmware\\MORX\\clients";
constexpr const char* UserNetworkKey = "Software\\Zelmware\\User Network";
constexpr const char* AppointmentTableName = "Termine";
// Everyone's appointments remind nobody in particular.
constexpr const char* ReminderTableFilter = "Mitarbeiter <> -1";
// The custom fields of the appointment list's storage, in this order.
const std::vector<std::string> UserStorageCustomFields = {
    "Gruppe",    "Mitarbeiter",      "Pfad",    "Projekt", "OutlookID", "Erinnerung",
    "FaelligAm", "Datenbankeintrag", "Kontakt", "Makro",   "SaveGuid"};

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

// What the service writes: its work files, the clients' data folders (uploads, the
// recycle bin) and the registry file, which a phone's key rewrites next to itself.
std::vector<std::string> WrittenFolders() {
  std::vector<std::string> folders = {ReadTempDir()};
  std::error_code error;
  const std::filesystem::path registryFile =
      std::filesystem::weakly_canonical(platform::registry::RegistryFilePath(), error);
  folders.push_back(registryFile.parent_path().string());
  Registry registry(Access::Read);
  if (!registry.OpenKeyReadOnly(MailerClientsKey)) return folders;
  for (const std::string& client : registry.GetKeyNames()) {
    Registry key(Access::Read);
    if (key.OpenKeyReadOnly(MailerClientsKey + client)) folders.push_back(key.ReadString("dbdir"));
  }
  return folders;
}

// The ERP's own service is, on this platform, the database server: wanted, not required,
// since a client's database may as well run on another machine.
platform::service::ServiceDefinition KestrixServerDefinition() {
  return {"KestrixServer", "MORX Kestrix Server",      {"mariadb.service", "network-online.target"},
          "kestrix",       "/etc/kestrix/kestrix.env", WrittenFolders};
}

}  // namespace

TKestrixServer::TKestrixServer()
    : platform::service::Service(KestrixServerDefinition()),
      dnsTimer(platform::threads::MainThreadLoop()) {
  TempDir = ReadTempDir();

  IdHTTPServer1.DefaultPort = 8089;
  FetchServerPort();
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

  cxSchedulerUserStorage.FieldNames = AppointmentFieldMapping();
  cxSchedulerUserStorage.CustomFields = UserStorageCustomFields;
  cxSchedulerUserStorage.UseActualTimeRange = true;

  dnsTimer.OnTimer = [this] { dnsTimerTimer(); };
  OnStart = [this](bool& started) { ServiceStart(started); };
  OnStop = [this](bool& stopped) { ServiceStop(stopped); };
}

TKestrixServer::~TKestrixServer() {
  dnsTimer.SetEnabled(false);
  IdHTTPServer1.SetActive(false);
}

void TKestrixServer::ServiceStart(bool& Started) {
  // A mistyped registry path would give a service without clients and no word of it; an
  // empty file is how to run without clients.
  const std::string registryFile = platform::registry::RegistryFilePath();
  if (!platform::files::FileExists(registryFile)) {
    throw std::runtime_error("die Registry-Datei " + registryFile + " existiert nicht");
  }
  // Before anything of this process is written, so that all there is was left before.
  RemoveLeftovers();
  {
    Registry registry(Access::Read);
    if (registry.OpenKeyReadOnly(ServiceKey) && registry.ValueExists("Port")) {
      // The port is 16 bits wide: only the value's low 16 bits count.
      IdHTTPServer1.DefaultPort = static_cast<unsigned short>(registry.ReadInteger("Port"));
    }
  }

  FetchServerPort();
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

// One module per client name, in order; a client without a connection key gets a module
// without database, which sends no reminders.
void TKestrixServer::StartReminderModules(const std::vector<std::string>& clients) {
  Registry registry(Access::Read);
  for (const std::string& client : clients) {
    TSchedulerDatabase& module =
        *SchedulerDatabases.emplace_back(std::make_unique<TSchedulerDatabase>(ServiceThreadLoop()));
    registry.CloseKey();
    if (!registry.OpenKeyReadOnly(MailerClientsKey + client)) continue;
    ConnectReminderModule(module, registry, client);
  }
}

// The module's own session on the client's appointment table, watched by an alerting
// storage. A database that cannot be reached ends the service's start.
void TKestrixServer::ConnectReminderModule(TSchedulerDatabase& module, Registry& key,
                                           const std::string& clientName) {
  module.Session = std::make_unique<platform::db::Session>();
  module.Database = std::make_unique<platform::db::Database>(*module.Session);
  ConnectClient(key, *module.Session, *module.Database);
  module.ClientName = clientName;

  module.AppointmentTable = std::make_unique<platform::db::Table>(*module.Database);
  module.AppointmentTable->TableName = AppointmentTableName;
  module.AppointmentTable->Filter = ReminderTableFilter;
  module.AppointmentTable->Filtered = true;
  module.AppointmentTable->Open();
  module.Query = std::make_unique<platform::db::Query>(*module.Database);

  module.Storage = std::make_unique<platform::scheduler::SchedulerStorage>(&ServiceThreadLoop());
  module.Storage->FieldNames = AppointmentFieldMapping();
  // "Pushed" spares the database a question for every reminder pushed long ago.
  module.Storage->CustomFields = {"Mitarbeiter", "Pushed"};
  module.Storage->SetDataSource(module.AppointmentTable.get());
  module.Storage->OnAlertReminder = [&module](const platform::scheduler::Event& event,
                                              bool& handled) {
    module.cxSchedulerDBStorage1RemindersAlertReminder(event, handled);
  };
  module.Storage->SetRemindersActive(true);
}

void TKestrixServer::ConnectClient(Registry& key, platform::db::Session& session,
                                   platform::db::Database& database) {
  session.RemoteHost = key.ReadString("remoteHost");
  session.RemoteUser = key.ReadString("remoteUser");
  session.RemotePassword = key.ReadString("remotePassword");
  session.AutoSessionName = true;
  if (key.ValueExists("remotePort")) {
    session.RemotePort = static_cast<unsigned>(key.ReadInteger("remotePort"));
  }
  // The connection opens with the client's database, which spares a round trip.
  session.RemoteDatabase = key.ReadString("remoteDatabase");
  session.SetActive(true);
  database.RemoteDatabase = session.RemoteDatabase;
  database.DatabaseName = "db_" + session.SessionName;
}

// The reminder modules go, the last created first; the HTTP server and the nonce list
// stay until the process ends.
void TKestrixServer::ServiceStop(bool& Stopped) {
  while (!SchedulerDatabases.empty()) SchedulerDatabases.pop_back();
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

// The port is the setting the service started with: fetched on the main thread before
// the server takes its first connection, and unchanged until every connection thread has
// ended at the stop, so a request reads it without the lock or a wait for the main thread.
std::uint32_t TKestrixServer::GetServerPort() {
  return ServerPort;
}

std::string TKestrixServer::FixedOutputFolder() {
  const std::string stateFolder = platform::service::StateFolder();
  return stateFolder.empty() ? platform::files::ProgramFolder() : stateFolder;
}

void TKestrixServer::FetchServerPort() {
  ServerPort = IdHTTPServer1.DefaultPort;
}
