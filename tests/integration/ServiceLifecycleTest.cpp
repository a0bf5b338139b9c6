// The real binary as a service: switches, the port from the registry, control signals
// and the event log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "integration/support/RunningService.h"
#include "support/Programs.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A listening socket held by the test, to take a port away from the service.
class PortBlocker {
 public:
  explicit PortBlocker(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(fd_, 1) == 0;
  }
  ~PortBlocker() { ::close(fd_); }
  bool Bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

bool PortIsFree(unsigned short port) {
  PortBlocker probe(port);
  return probe.Bound();
}

std::string RegistryWithoutPort() {
  return "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Kestrix]\r\n";
}

std::string RegistryWithPortValue(const std::string& value) {
  return RegistryWithoutPort() + "\"Port\"=" + value + "\r\n";
}

// The settings INSTALL reads, in folder: an environment file naming the registry file and
// TEMP there; the environment of INSTALL names the file and the unit folder.
std::map<std::string, std::string> InstallSettings(const fs::path& folder,
                                                   const std::string& registryText = "") {
  WriteBytes(folder / "settings" / "registry.reg",
             "Windows Registry Editor Version 5.00\r\n\r\n" + registryText);
  WriteBytes(folder / "kestrix.env", "# as systemd reads it\n\nKESTRIX_REGISTRY=\"" +
                                         (folder / "settings" / "registry.reg").string() +
                                         "\"\nTEMP=" + (folder / "work").string() + "\n");
  return {{"KESTRIX_UNIT_DIR", folder.string()},
          {"KESTRIX_ENV_FILE", (folder / "kestrix.env").string()}};
}

TEST(ServiceLifecycle, ListensOnThePortTheRegistryNames) {
  RunningService service;
  ASSERT_TRUE(service.Start(""));
  // Without the mailer's client key the client list is empty.
  EXPECT_EQ(service.Get("/clientlist").Body, "[]");
}

TEST(ServiceLifecycle, ListensOn8089WithoutPortAnd8090WithIt) {
  for (auto [registry, port] : {std::pair{RegistryWithoutPort(), 8089},
                                std::pair{RegistryWithPortValue("dword:00001f9a"), 8090}}) {
    SCOPED_TRACE(port);
    if (!PortIsFree(port)) GTEST_SKIP() << "port " << port << " is in use on this machine";
    TemporaryFolder folder;
    ServerProcess server(folder.Path(), registry);
    ASSERT_TRUE(server.WaitUntilListening(port));
    EXPECT_EQ(server.SignalAndWait(SIGTERM), 0);
  }
}

TEST(ServiceLifecycle, OnlyTheLow16BitsOfThePortCount) {
  if (!PortIsFree(80)) GTEST_SKIP() << "port 80 cannot be bound here";
  TemporaryFolder folder;
  ServerProcess server(folder.Path(), RegistryWithPortValue("dword:00010050"));  // 65616
  EXPECT_TRUE(server.WaitUntilListening(80));
}

TEST(ServiceLifecycle, SigtermStopsTheServiceCleanly) {
  RunningService service;
  ASSERT_TRUE(service.Start(ClientWithoutDatabase("c1")));
  EXPECT_EQ(service.Server().SignalAndWait(SIGTERM), 0);
  EXPECT_FALSE(PortAnswers(service.Port()));
  EXPECT_FALSE(fs::exists(service.Server().EventLogPath()));
}

// Requests that ask the main thread for a nonce, or check one against the nonce store,
// while the service stops: it must neither hang nor crash.
TEST(ServiceLifecycle, StopsPromptlyWhileRequestsWaitForTheMainThread) {
  TestDatabase database(WithEmployeeAnna());
  RunningService service;
  ASSERT_TRUE(service.Start(database.ClientKey("C")));
  const std::string challenged = "GET /x?m=C HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string answered =
      "GET /x?m=C HTTP/1.1\r\nHost: x\r\nAuthorization: Digest username=\"anna\", "
      "realm=\"Login\", nonce=\"n\", uri=\"/x\", response=\"r\"\r\n\r\n";
  std::atomic<bool> running{true};
  std::vector<std::thread> clients;
  for (int i = 0; i < 32; ++i) {
    clients.emplace_back([&] {
      while (running) {
        try {
          RawExchange(service.Port(), challenged);
          RawExchange(service.Port(), answered);
        } catch (const std::exception&) {  // the service has gone
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Server().SignalAndWait(SIGTERM, std::chrono::seconds(30)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
  running = false;
  for (std::thread& client : clients) client.join();
}

// Threads waiting for connections and connections waiting for their request (silent,
// or with half a header) must not hold up a stop: each such connection sees its end,
// long before its read time-out.
TEST(ServiceLifecycle, StopsPromptlyWithIdleConnectionsOpen) {
  RunningService service;
  ASSERT_TRUE(service.Start(""));
  std::vector<RawConnection> idle;
  for (int i = 0; i < 40; ++i) idle.emplace_back(service.Port());
  for (int i = 0; i < 10; ++i) {
    idle.emplace_back(service.Port());
    idle.back().Send("GET /clientlist HTTP/1.1\r\nHo");
  }
  EXPECT_EQ(service.Get("/clientlist").Body, "[]");

  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Server().SignalAndWait(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
  for (RawConnection& connection : idle) {
    ASSERT_TRUE(connection.Readable(std::chrono::seconds(0)));
    EXPECT_EQ(connection.ReceiveToEnd(), "");
  }
}

TEST(ServiceLifecycle, PausedServiceKeepsAnsweringAndStillStops) {
  RunningService service;
  ASSERT_TRUE(service.Start(""));
  ServerProcess& server = service.Server();
  std::string url = service.Url("/clientlist");

  ::kill(server.Pid(), SIGUSR1);  // pause
  usleep(100 * 1000);
  EXPECT_EQ(CurlRequest("GET", url).Status, 200);
  ::kill(server.Pid(), SIGHUP);   // interrogate: the service thread runs again
  ::kill(server.Pid(), SIGUSR2);  // continue
  usleep(100 * 1000);
  EXPECT_EQ(CurlRequest("OPTIONS", url).Status, 200);
  ::kill(server.Pid(), SIGUSR1);
  // A stop arriving during a pause ends the service.
  EXPECT_EQ(server.SignalAndWait(SIGTERM), 0);
}

TEST(ServiceLifecycle, FailedStartIsWrittenToTheEventLogAndEndsTheProcess) {
  TemporaryFolder folder;
  unsigned short port = FreePort();
  PortBlocker blocker(port);
  ASSERT_TRUE(blocker.Bound());
  ServerProcess server(folder.Path(), RegistryText(port, {}));
  EXPECT_NE(server.WaitForExit(), 0);
  std::string log = ReadBytes(server.EventLogPath());
  EXPECT_NE(log.find("Error KestrixServer: Service fehlgeschlagen bei start:"), std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// In the foreground, as on a terminal or under systemd's journal, the reason is on
// standard error, and the exit status tells the start failed.
TEST(ServiceLifecycle, FailedStartsSayWhyOnStandardError) {
  TemporaryFolder folder;
  const unsigned short port = FreePort();
  PortBlocker blocker(port);
  ASSERT_TRUE(blocker.Bound());
  WriteBytes(folder.Path() / "registry.reg", RegistryText(port, {}));
  const fs::path missing = folder.Path() / "vertippt.reg";
  const struct {
    fs::path Registry;
    std::string Reason;
  } cases[] = {
      {folder.Path() / "registry.reg", "Address already in use"},
      {missing, missing.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Registry);
    const ProgramResult result = RunProgram(
        {}, {{"KESTRIX_REGISTRY", c.Registry.string()}, {"TEMP", folder.Path().string()}});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors.rfind("Error KestrixServer: Service fehlgeschlagen bei start:", 0), 0u)
        << result.Errors;
    EXPECT_NE(result.Errors.find(c.Reason), std::string::npos) << result.Errors;
    EXPECT_EQ(result.Output, "");
  }
}

// An empty registry file is a service without clients, on the default port.
TEST(ServiceLifecycle, EmptyRegistryFileRunsWithoutClients) {
  if (!PortIsFree(8089)) GTEST_SKIP() << "port 8089 is in use on this machine";
  TemporaryFolder folder;
  ServerProcess server(folder.Path(), "");
  ASSERT_TRUE(server.WaitUntilListening(8089));
  EXPECT_EQ(CurlRequest("GET", "http://127.0.0.1:8089/clientlist").Body, "[]");
  EXPECT_EQ(server.SignalAndWait(SIGTERM), 0);
}

TEST(ServiceLifecycle, PortValueThatIsNoNumberFailsTheStart) {
  TemporaryFolder folder;
  ServerProcess server(folder.Path(), RegistryWithPortValue("\"8090\""));
  EXPECT_NE(server.WaitForExit(), 0);
  EXPECT_NE(ReadBytes(server.EventLogPath()).find("Service fehlgeschlagen bei start:"),
            std::string::npos);
}

TEST(ServiceLifecycle, InstalledUnitStartsTheProgramWhateverItsPathHolds) {
  // Blanks, specifiers and variables must not change the path; quotes, backslashes and
  // control characters systemd refuses in a program path, so the shell runs it instead.
  const struct {
    const char* Folder;
    bool Direct;
  } cases[] = {
      {"plain", true},
      {"mit Leerzeichen", true},
      {"100%$HOME;x", true},
      {"Grüße=ß", true},
      {"O'Brien", false},
      {"a\"b\\c ${X}%n", false},
      {"tab\there\nline", false},
      {"latin1\xFC", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    TemporaryFolder units, programs;
    const fs::path program = programs.Path() / c.Folder / "kestrix-server";
    fs::create_directories(program.parent_path());
    fs::copy_file(KESTRIX_SERVER_BINARY, program);
    const ProgramResult installed =
        RunProgram({"-INSTALL", "-SILENT"}, InstallSettings(units.Path()), program);
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Errors;

    const fs::path unit = units.Path() / "KestrixServer.service";
    const std::string unitText = ReadBytes(unit);
    EXPECT_EQ(unitText.find("ExecStart=/bin/sh") == std::string::npos, c.Direct) << unitText;
    // verify reads the unit as systemd would and checks that the program it names exists.
    const CommandResult verified =
        RunCommand("systemd-analyze verify " + ShellQuoted(unit.string()) + " 2>&1");
    EXPECT_EQ(verified.Status, 0) << verified.Output << unitText;
    EXPECT_EQ(verified.Output, "") << unitText;
  }
}

TEST(ServiceLifecycle, InstallAndUninstallWriteAndRemoveTheUnit) {
  TemporaryFolder folder;
  const fs::path clientFolder = folder.Path() / "Mandant mit 100%";
  std::map<std::string, std::string> environment = InstallSettings(
      folder.Path(),
      "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\A]\r\n\"dbdir\"=\"/srv/"
      "morx/a\"\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\B]\r\n"
      "\"dbdir\"=\"" +
          clientFolder.string() + "\"\r\n");
  fs::path unit = folder.Path() / "KestrixServer.service";

  ProgramResult installed = RunProgram({"-INSTALL"}, environment);
  EXPECT_EQ(installed.ExitStatus, 0) << installed.Errors;
  EXPECT_EQ(installed.Output, "Service erfolgreich installiert\n");
  std::string unitText = ReadBytes(unit);
  // The database server is wanted, not required: it may run on another machine.
  const std::string folderPath = fs::canonical(folder.Path()).string();
  for (const std::string& line : std::vector<std::string>{
           "Description=MORX Kestrix Server\n", "Wants=mariadb.service network-online.target\n",
           "After=mariadb.service network-online.target\n", "Type=notify\n",
           "EnvironmentFile=" + folder.Path().string() + "/kestrix.env\n", "User=kestrix\n",
           "Group=kestrix\n", "UMask=0027\n", "StateDirectory=kestrix\n", "NoNewPrivileges=yes\n",
           "ProtectSystem=strict\n", "ProtectHome=yes\n", "PrivateTmp=yes\n",
           "ReadWritePaths=-" + folderPath + "/work\n",
           "ReadWritePaths=-" + folderPath + "/settings\n", "ReadWritePaths=-/srv/morx/a\n",
           "ReadWritePaths=\"-" + folderPath + "/Mandant mit 100%%\"\n",
           "WantedBy=multi-user.target\n"}) {
    EXPECT_NE(unitText.find(line), std::string::npos) << line << unitText;
  }
  EXPECT_EQ(unitText.find("Requires="), std::string::npos) << unitText;
  const CommandResult verified =
      RunCommand("systemd-analyze verify " + ShellQuoted(unit.string()) + " 2>&1");
  EXPECT_EQ(verified.Status, 0) << verified.Output << unitText;
  EXPECT_EQ(verified.Output, "") << unitText;
  EXPECT_NE(unitText.find("ExecStart=" + fs::canonical(KESTRIX_SERVER_BINARY).string() + "\n"),
            std::string::npos)
      << unitText;
  EXPECT_TRUE(fs::is_symlink(folder.Path() / "multi-user.target.wants" / "KestrixServer.service"));

  ProgramResult again = RunProgram({"/install", "-silent"}, environment);
  EXPECT_EQ(again.ExitStatus, 1);
  EXPECT_EQ(again.Output, "");
  EXPECT_EQ(again.Errors.rfind(
                "Service \"MORX Kestrix Server\" konnte nicht installiert werden; Fehler: \"", 0),
            0u)
      << again.Errors;

  ProgramResult removed = RunProgram({"/uninstall"}, environment);
  EXPECT_EQ(removed.ExitStatus, 0);
  EXPECT_EQ(removed.Output, "Service erfolgreich deinstalliert\n");
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_FALSE(fs::exists(folder.Path() / "multi-user.target.wants" / "KestrixServer.service"));

  for (auto arguments : {std::vector<std::string>{"/uninstall"},
                         std::vector<std::string>{"/uninstall", "/SILENT"}}) {
    ProgramResult missing = RunProgram(arguments, environment);
    EXPECT_EQ(missing.ExitStatus, 1);
    EXPECT_EQ(missing.Output, "");
    EXPECT_EQ(missing.Errors.rfind("Service \"MORX Kestrix Server\" konnte nicht deinstalliert "
                                   "werden; Fehler: \"",
                                   0),
              0u)
        << missing.Errors;
  }
}

// The unit's folders and settings come from the environment file, so without it there is
// no unit.
TEST(ServiceLifecycle, InstallWithoutEnvironmentFileFailsNamingIt) {
  TemporaryFolder folder;
  const fs::path missing = folder.Path() / "kestrix.env";
  const ProgramResult result = RunProgram(
      {"-INSTALL"},
      {{"KESTRIX_UNIT_DIR", folder.Path().string()}, {"KESTRIX_ENV_FILE", missing.string()}});
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_NE(result.Errors.find(missing.string()), std::string::npos) << result.Errors;
  EXPECT_FALSE(fs::exists(folder.Path() / "KestrixServer.service"));
}

TEST(ServiceLifecycle, SilentInstallShowsNothing) {
  TemporaryFolder folder;
  ProgramResult result = RunProgram({"-INSTALL", "-SILENT"}, InstallSettings(folder.Path()));
  EXPECT_EQ(result.ExitStatus, 0);
  EXPECT_EQ(result.Output, "");
  EXPECT_EQ(result.Errors, "");
  EXPECT_TRUE(fs::exists(folder.Path() / "KestrixServer.service"));
}

}  // namespace
