// The throwaway MariaDB server of the tests and the demo (scripts/mariadb-start), as the
// test run started it: no local user may reach its administrator over TCP, the server
// holds no root rights, and its file import and export stay in a folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/Db.h"
#include "support/Programs.h"
#include "support/TestDatabase.h"
#include "support/TestFiles.h"

using namespace platform::db;
using testing_support::AdminUser;
using testing_support::CommandResult;
using testing_support::MariaDbFolder;
using testing_support::MariaDbSocket;
using testing_support::ReadBytes;
using testing_support::RunCommand;
using testing_support::ShellQuoted;

namespace fs = std::filesystem;

namespace {

// Where the server keeps its files: the test run's folder, or the folder in /tmp that its
// socket points into when the server's user cannot reach that one.
fs::path ServerFolder() {
  return fs::canonical(MariaDbSocket()).parent_path();
}

unsigned ServerPort() {
  return static_cast<unsigned>(std::stoul(ReadBytes(fs::path(MariaDbFolder()) / "port")));
}

// Connects over loopback TCP; throws DbError with the server's text when refused.
void ConnectOverTcp(const std::string& user, const std::string& password) {
  Session session;
  session.RemoteHost = "127.0.0.1";
  session.RemotePort = ServerPort();
  session.RemoteUser = user;
  session.RemotePassword = password;
  session.SetActive(true);
}

// A statement of the administrator through the socket, with the first column of the
// first row of its result ("NULL" for NULL) when it has one.
std::string AdminRun(const std::string& statement, bool withResult = true) {
  Session session;
  session.RemoteHost = MariaDbSocket();
  session.RemoteUser = AdminUser();
  Database database(session);
  Query query(database);
  if (!withResult) {
    ExecSQL(query, statement);
    return "";
  }
  OpenSQL(query, statement);
  return query.Fields(0).IsNull() ? "NULL" : query.Fields(0).AsString();
}

// The real, effective, saved and file-system user ids of the server process.
std::vector<uid_t> ServerUids() {
  const std::string pid = ReadBytes(fs::path(MariaDbFolder()) / "mysqld.pid");
  std::ifstream status("/proc/" + pid.substr(0, pid.find('\n')) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::vector<uid_t> uids;
    for (uid_t uid; fields >> uid;) uids.push_back(uid);
    return uids;
  }
  ADD_FAILURE() << "no server process for the pid file's " << pid;
  return {0};
}

uid_t OwnerOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ADD_FAILURE() << "cannot stat " << path;
  return info.st_uid;
}

TEST(MariaDbStartTest, NoAdministratorGetsInOverTcp) {
  struct Case {
    std::string User;
    std::string Password;
  };
  const std::vector<Case> cases = {
      {"root", ""}, {"root", "root"}, {AdminUser(), ""}, {AdminUser(), AdminUser()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User + " with password '" + c.Password + "'");
    try {
      ConnectOverTcp(c.User, c.Password);
      ADD_FAILURE() << "the server let the administrator in over TCP";
    } catch (const DbError& error) {
      EXPECT_NE(std::string(error.what()).find("Access denied"), std::string::npos) << error.what();
    }
  }
  // The port is the server's: its service user does get in.
  EXPECT_NO_THROW(ConnectOverTcp("kestrix", "kestrix"));
}

TEST(MariaDbStartTest, OnlyTheServiceUserHasAnAccountBeyondTheSocket) {
  EXPECT_EQ(AdminRun("SELECT GROUP_CONCAT(CONCAT(User, '@', Host) ORDER BY User, Host) "
                     "FROM mysql.user WHERE Host <> 'localhost' AND User <> 'kestrix'"),
            "NULL");
}

// Through the socket the administrator's accounts let in their OS user alone, with or
// without a password: another local user is refused. It tries the server's own socket,
// since the test run's folder, which points to it, may be closed to that user.
TEST(MariaDbStartTest, AnotherOsUserIsRefusedAsAdministratorThroughTheSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can try it as another OS user";
  for (const std::string& user : {std::string("root"), AdminUser()}) {
    for (const char* password : {"", "invalid"}) {
      SCOPED_TRACE(user + " with password '" + std::string(password) + "'");
      const CommandResult result = RunCommand(
          "setpriv --reuid=nobody --regid=nogroup --clear-groups -- mariadb --no-defaults "
          "--protocol=socket --socket=" +
          ShellQuoted((ServerFolder() / "mysqld.sock").string()) + " --user=" + ShellQuoted(user) +
          " --password=" + ShellQuoted(password) + " -e 'SELECT 1' 2>&1");
      EXPECT_NE(result.Status, 0);
      EXPECT_NE(result.Output.find("Access denied"), std::string::npos) << result.Output;
    }
  }
}

TEST(MariaDbStartTest, AdministratorGetsInThroughTheSocket) {
  EXPECT_EQ(AdminRun("SELECT CURRENT_USER()"), AdminUser() + "@localhost");
}

TEST(MariaDbStartTest, ServerRunsWithoutRootRightsInFoldersOfItsOwn) {
  const std::vector<uid_t> uids = ServerUids();
  for (uid_t uid : uids) EXPECT_NE(uid, 0u);
  const fs::path folder = ServerFolder();
  for (const fs::path& owned : {folder, folder / "data", folder / "tmp", folder / "files"}) {
    EXPECT_EQ(OwnerOf(owned), uids.front()) << owned;
  }
}

TEST(MariaDbStartTest, FileImportAndExportStayInTheServersOwnFolder) {
  const fs::path files = ServerFolder() / "files";
  EXPECT_EQ(AdminRun("SELECT @@secure_file_priv"), files.string() + "/");

  const fs::path outside =
      fs::temp_directory_path() / ("kestrix-outfile-" + std::to_string(::getpid()) + ".txt");
  EXPECT_THROW(AdminRun("SELECT 'written' INTO OUTFILE " + QuotedSQLStr(outside.string()), false),
               DbError);
  EXPECT_FALSE(fs::exists(outside));
  std::error_code ignored;
  fs::remove(outside, ignored);
  EXPECT_EQ(AdminRun("SELECT LOAD_FILE('/etc/passwd') IS NULL"), "1");
}

}  // namespace
