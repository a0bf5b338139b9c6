// The service installed as on a server: INSTALL writes the unit (and makes the service's
// system user when it is missing), and the installed program, started as that user the way
// the unit starts it, with the settings of its environment file, serves the demo database,
// writes what it must and reads nothing of root's. Needs root (to make the user and to
// start a program as another user); skipped otherwise.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "integration/support/RunningService.h"
#include "support/Programs.h"
#include "support/TestDatabase.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAccount = "kestrix";
constexpr const char* kLogin = "m=Demo&u=anna&p=geheim";

void GiveTo(const fs::path& path, const passwd& user) {
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user.pw_uid, user.pw_gid), 0) << entry.path();
  }
  ASSERT_EQ(::lchown(path.c_str(), user.pw_uid, user.pw_gid), 0) << path;
}

// The NAME=value lines of an environment file.
std::map<std::string, std::string> Settings(const fs::path& file) {
  std::map<std::string, std::string> settings;
  std::ifstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (!line.empty() && line[0] != '#' && equals != std::string::npos) {
      settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return settings;
}

// Under the sanitizers, the service's user can neither read the run's suppressions nor
// write where the run collects their reports (folders of root's): it reads a copy of the
// suppressions and writes its reports in a folder of its own, and they are handed on to
// where they are collected when the test ends.
class SanitizerReports {
 public:
  SanitizerReports(const fs::path& folder, std::map<std::string, std::string>& environment)
      : folder_(folder) {
    for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      const char* options = std::getenv(variable);
      if (options == nullptr) continue;
      std::string text = options;
      if (const auto logPath = ReplaceValue(text, "log_path=")) {
        prefixes_.emplace_back(logPath->parent_path(), logPath->filename().string());
      }
      if (const auto suppressions = ReplaceValue(text, "suppressions=")) {
        fs::copy_file(*suppressions, folder_ / suppressions->filename(),
                      fs::copy_options::overwrite_existing);
      }
      environment[variable] = text;
    }
  }
  ~SanitizerReports() {
    for (const auto& [collected, prefix] : prefixes_) {
      for (const auto& report : fs::directory_iterator(folder_)) {
        if (report.path().filename().string().rfind(prefix, 0) != 0) continue;
        std::error_code ignored;
        fs::copy_file(report.path(), collected / report.path().filename(), ignored);
      }
    }
  }
  SanitizerReports(const SanitizerReports&) = delete;
  SanitizerReports& operator=(const SanitizerReports&) = delete;

 private:
  // Points the option's path into the folder (same file name); the path it had.
  std::optional<fs::path> ReplaceValue(std::string& options, const std::string& option) const {
    const std::size_t at = options.find(option);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + option.size();
    const std::size_t end = std::min(options.find(':', start), options.size());
    const fs::path original = options.substr(start, end - start);
    options.replace(start, end - start, (folder_ / original.filename()).string());
    return original;
  }

  fs::path folder_;
  std::vector<std::pair<fs::path, std::string>> prefixes_;
};

uid_t ProcessUid(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
  }
  return static_cast<uid_t>(-1);
}

uid_t OwnerOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

TEST(InstalledService, RunsAsItsOwnUserWritesItsPlacesAndReadsNothingOfRoots) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the service's user and become it";
  TestDatabase database;
  database.LoadDemoData();
  TemporaryFolder top;
  // The service's user must reach what it is given below the test's own folder.
  fs::permissions(top.Path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path settings = top.Path() / "etc", data = top.Path() / "data",
                 state = top.Path() / "state", units = top.Path() / "units",
                 program = top.Path() / "program" / "kestrix-server";
  fs::create_directories(units);
  fs::create_directories(program.parent_path() / "system/php");
  fs::copy_file(KESTRIX_SERVER_BINARY, program);
  fs::create_symlink("/usr/bin/php-cgi", program.parent_path() / "system/php/php-cgi");
  fs::copy(fs::path(KESTRIX_SOURCE_DIR) / "demo/data", data, fs::copy_options::recursive);
  WriteBytes(data / "app/wer.php",
             "<?php echo posix_geteuid(), ' ', @file_get_contents('/etc/shadow') === false ? "
             "'shadow nein' : 'shadow ja', ' ', @file_get_contents('" +
                 (top.Path() / "root-only/geheim.txt").string() +
                 "') === false ? 'geheim nein' : 'geheim ja';\n");
  // root's own: a file in a folder only root may enter.
  WriteBytes(top.Path() / "root-only/geheim.txt", "nur für root");
  fs::permissions(top.Path() / "root-only", fs::perms::owner_all);
  const unsigned short port = FreePort();
  WriteBytes(settings / "registry.reg",
             RegistryText(port, {}) + database.ClientKey("Demo", data.string()));
  WriteBytes(settings / "kestrix.env",
             "# the example's settings, in the test's folders\nKESTRIX_REGISTRY=" +
                 (settings / "registry.reg").string() + "\nTEMP=" + state.string() + "\n");

  const ProgramResult installed =
      RunProgram({"-INSTALL"},
                 {{"KESTRIX_UNIT_DIR", units.string()},
                  {"KESTRIX_ENV_FILE", (settings / "kestrix.env").string()}},
                 program);
  ASSERT_EQ(installed.ExitStatus, 0) << installed.Errors;
  const passwd* account = ::getpwnam(kAccount);
  ASSERT_NE(account, nullptr) << "INSTALL did not make the user " << kAccount;
  EXPECT_NE(account->pw_uid, 0u);
  EXPECT_EQ(std::string(account->pw_dir), "/var/lib/kestrix");
  EXPECT_EQ(std::string(account->pw_shell), "/usr/sbin/nologin");
  const fs::path unit = units / "KestrixServer.service";
  const std::string unitText = ReadBytes(unit);
  for (const std::string& line :
       {std::string("User=kestrix\n"), "ReadWritePaths=-" + fs::canonical(data).string() + "\n",
        "ReadWritePaths=-" + fs::canonical(settings).string() + "\n"}) {
    EXPECT_NE(unitText.find(line), std::string::npos) << line << unitText;
  }
  const CommandResult verified =
      RunCommand("systemd-analyze verify " + ShellQuoted(unit.string()) + " 2>&1");
  EXPECT_EQ(verified.Status, 0) << verified.Output;

  // What the unit gives the service: its folders, and the state folder as systemd names it.
  fs::create_directories(state);
  GiveTo(settings, *account);
  GiveTo(data, *account);
  GiveTo(state, *account);
  const fs::path asAccount = top.Path() / "as-account";
  WriteBytes(asAccount, "#!/bin/sh\nexec setpriv --reuid=" + std::string(kAccount) +
                            " --regid=" + kAccount + " --init-groups --no-new-privs " +
                            ShellQuoted(program.string()) + "\n");
  fs::permissions(asAccount, fs::perms::owner_all);
  std::map<std::string, std::string> environment = Settings(settings / "kestrix.env");
  environment["STATE_DIRECTORY"] = state.string();
  fs::create_directories(top.Path() / "sanitizer-reports");
  GiveTo(top.Path() / "sanitizer-reports", *account);
  const SanitizerReports reports(top.Path() / "sanitizer-reports", environment);
  environment["KESTRIX_EVENTLOG"] = (state / "eventlog.txt").string();
  ServerProcess server(top.Path() / "unused", "", environment, asAccount);
  ASSERT_TRUE(server.WaitUntilListening(port)) << ReadBytes(state / "eventlog.txt");
  EXPECT_EQ(ProcessUid(server.Pid()), account->pw_uid);

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const HttpAnswer customers =
      CurlRequest("GET", base + "/jsonsql?" + kLogin +
                             "&sql=SELECT+Firma+FROM+Kunden+WHERE+Kundennummer=10002");
  EXPECT_NE(customers.Body.find("Müller & Söhne Bau KG"), std::string::npos) << customers.Body;

  EXPECT_EQ(
      CurlRequest("GET", base + "/recyclerecord?" + kLogin + "&table=Kunden&records[]=10001").Body,
      "callback({\"succeed\": true})");
  EXPECT_EQ(CurlRequest("POST", base + "/senddocument?" + kLogin,
                        {"Content-Type: multipart/form-data; boundary=XyZ"},
                        "--XyZ\r\nContent-Disposition: form-data; name=\"datei\"; "
                        "filename=\"notiz.txt\"\r\n\r\nHallo\r\n--XyZ--\r\n")
                .Body,
            "callback({\"succeed\": true})");
  const HttpAnswer pdf =
      CurlRequest("GET", base + "/getprocesspdf?" + kLogin + "&docname=Kundenliste.fr3");
  EXPECT_EQ(pdf.Body.substr(0, 5), "%PDF-");

  const fs::path bin = data / "RecycleBin" / "1", upload = data / "incoming/documents/1/notiz.txt";
  ASSERT_TRUE(fs::is_directory(bin));
  EXPECT_EQ(NamesIn(bin).size(), 2u);
  for (const fs::path& written : {bin / *NamesIn(bin).begin(), upload, state / "export.pdf"}) {
    SCOPED_TRACE(written);
    EXPECT_EQ(OwnerOf(written), account->pw_uid);
    EXPECT_EQ(fs::status(written).permissions() & (fs::perms::others_all | fs::perms::group_write),
              fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(program.parent_path() / "export.pdf"));

  const std::string who = CurlRequest("GET", base + "/app/Demo/anna/geheim/wer.php").Body;
  EXPECT_EQ(who.rfind(std::to_string(account->pw_uid) + " shadow nein geheim nein", 0), 0u) << who;
  EXPECT_EQ(server.SignalAndWait(SIGTERM), 0);
}

}  // namespace
