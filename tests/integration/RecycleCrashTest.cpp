// Recycling when the service dies: the real binary killed (SIGKILL) at random moments while
// it recycles a message with large attachments, and started again. No row may ever be
// gone from the database without being in a placed recycle-bin entry. And what a process
// that died left in its folders is removed at the next start, and logged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/RunningService.h"
#include "support/RecycleBinEntry.h"
#include "support/TestDatabase.h"

namespace fs = std::filesystem;

using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

const char* const Login = "m=C&u=anna&p=geheim";

constexpr int kKills = 55;
constexpr int kAttachments = 30;
constexpr int kAttachmentBytes = 256 * 1024;

const std::vector<std::string> Schema = {
    "CREATE TABLE Synchronisation (RecId INT AUTO_INCREMENT PRIMARY KEY, Datensatz VARCHAR(60), "
    "Datentyp VARCHAR(60), Loeschdatum DATETIME)",
    "CREATE TABLE Nachrichten (RecId INT AUTO_INCREMENT PRIMARY KEY, Betreff VARCHAR(100))",
    "CREATE TABLE NachrichtenAnhaenge (RecId INT AUTO_INCREMENT PRIMARY KEY, Mail INT, "
    "ExternalFile VARCHAR(255), Daten LONGBLOB)",
};

class RecycleCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = std::make_unique<TestDatabase>(WithEmployeeAnna(Schema));
    service = std::make_unique<RunningService>();
  }

  fs::path DataDir() const { return service->Folder() / "data"; }
  fs::path Temp() const { return service->Folder() / "temp"; }
  fs::path Bin() const { return DataDir() / "RecycleBin" / "1"; }
  bool Start() { return service->Start(database->ClientKey("C", DataDir().string())); }

  // A message with its attachments; the RecIds of all its rows.
  std::set<std::string> AddMessage(int message) {
    const std::string id = std::to_string(message);
    database->Execute("INSERT INTO Nachrichten VALUES (" + id + ", 'Nachricht " + id + "')");
    database->Execute("INSERT INTO NachrichtenAnhaenge (Mail, ExternalFile, Daten) SELECT " + id +
                      ", CONCAT('/daten/', seq, '.pdf'), REPEAT(CHAR(65 + seq % 26), " +
                      std::to_string(kAttachmentBytes) + ") FROM seq_1_to_" +
                      std::to_string(kAttachments));
    return RowsInDatabase(message);
  }

  std::set<std::string> RowsInDatabase(int message) {
    const std::string id = std::to_string(message);
    std::set<std::string> rows;
    if (database->Scalar("SELECT COUNT(*) FROM Nachrichten WHERE RecId = " + id) == "1") {
      rows.insert("Nachrichten " + id);
    }
    std::istringstream attachments(
        database->Scalar("SELECT GROUP_CONCAT(RecId) FROM NachrichtenAnhaenge WHERE Mail = " + id));
    for (std::string recId; std::getline(attachments, recId, ',');) {
      rows.insert("NachrichtenAnhaenge " + recId);
    }
    return rows;
  }

  // The rows that the placed entries of the message hold.
  std::set<std::string> RowsInEntries(int message) {
    std::set<std::string> rows;
    for (const fs::path& description : FilesEndingWith(Bin(), ".inf")) {
      if (IniValue(ReadIni(description), "Dataset", "Number") != std::to_string(message)) continue;
      fs::path cabinet = description;
      cabinet.replace_extension(".bin");
      const fs::path extracted = service->Folder() / "extracted";
      fs::remove_all(extracted);
      for (const StoredFile& file : ExtractResults(cabinet, extracted)) {
        const std::string table =
            file.Name.ends_with("_0.dat") ? "Nachrichten " : "NachrichtenAnhaenge ";
        for (const auto& row : file.Result.Rows) rows.insert(table + row.at(0).value_or("?"));
      }
    }
    return rows;
  }

  std::future<HttpAnswer> RecycleInBackground(int message) {
    const std::string url = service->Url("/recyclemessage?" + std::string(Login) +
                                         "&records[]=" + std::to_string(message));
    return std::async(std::launch::async, [url] { return CurlRequest("GET", url); });
  }

  std::unique_ptr<TestDatabase> database;
  std::unique_ptr<RunningService> service;
};

TEST_F(RecycleCrashTest, KilledRecyclingNeverLosesARow) {
  ASSERT_TRUE(Start());
  // One recycling that runs to its end tells how long one takes.
  const std::set<std::string> first = AddMessage(1);
  const Clock::time_point started = Clock::now();
  ASSERT_EQ(RecycleInBackground(1).get().Status, 200);
  const auto duration = Clock::now() - started;
  EXPECT_EQ(RowsInEntries(1), first);
  EXPECT_TRUE(RowsInDatabase(1).empty());

  std::mt19937 random(20261213);
  std::uniform_int_distribution<long long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count() * 3 / 2);
  int untouched = 0, moved = 0, copiedAndKept = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const int message = 100 + kill;
    const std::set<std::string> rows = AddMessage(message);
    auto answer = RecycleInBackground(message);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    service->Server().SignalAndWait(SIGKILL);
    answer.wait();

    const std::set<std::string> left = RowsInDatabase(message);
    const std::set<std::string> saved = RowsInEntries(message);
    for (const std::string& row : rows) {
      EXPECT_TRUE(left.count(row) || saved.count(row)) << row << " lost at kill " << kill;
    }
    if (saved.empty()) {
      EXPECT_EQ(left, rows) << "kill " << kill;
      ++untouched;
    } else {
      EXPECT_EQ(saved, rows) << "kill " << kill;
      left.empty() ? ++moved : ++copiedAndKept;
      EXPECT_TRUE(left.empty() || left == rows) << "kill " << kill;
    }
    // The rows that stayed go, so that every recycling reads a table of the same size.
    database->Execute("DELETE FROM NachrichtenAnhaenge WHERE Mail = " + std::to_string(message));
    database->Execute("DELETE FROM Nachrichten WHERE RecId = " + std::to_string(message));
    ASSERT_TRUE(Start()) << "kill " << kill;
    // What the dead process left in its work folder went at the start.
    EXPECT_TRUE(fs::is_empty(Temp())) << "kill " << kill;
  }
  std::cout << kKills << " kills: " << untouched << " before anything was deleted, " << moved
            << " after the commit, " << copiedAndKept << " between the placing and the commit\n";
}

// A process that is known to have ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(RecycleCrashTest, LeftoversOfADeadProcessAreRemovedAtTheStart) {
  const std::string dead = ".kestrix-" + std::to_string(EndedProcess());
  const std::string alive = ".kestrix-" + std::to_string(::getpid());
  const std::string guid = "0F8A2C6E-1B3D-4E5F-9A7B-8C6D5E4F3A2B";
  const fs::path inbox = DataDir() / "incoming" / "documents" / "1";
  fs::create_directories(inbox);
  fs::create_directories(Bin());
  fs::create_directories(Temp() / (dead + "-4.recycle"));

  const std::vector<fs::path> leftovers = {
      Temp() / (dead + "-3.tmp"),
      Temp() / (dead + "-4.recycle"),
      service->Folder() / (dead + "-5.tmp"),  // beside the registry file
      inbox / (dead + "-6.tmp"),
      Bin() / (dead + "-7.tmp"),
  };
  const std::vector<fs::path> others = {
      Temp() / (alive + "-8.tmp"),  // a process that runs
      Temp() / (guid + "_0.dat"),   // an earlier version's, perhaps the only copy
      Temp() / (guid + ".bin"),       Temp() / (guid + ".inf"), Temp() / ".kestrix-x-1.tmp",
      Temp() / (dead + "-9.tmpx"),    Temp() / "bericht.tmp",   inbox / "brief.pdf",
      Bin() / (guid + ".bin"),
      DataDir() / (dead + "-10.tmp"),  // no place of the service's temporary files
  };
  WriteBytes(Temp() / (dead + "-4.recycle") / (guid + "_0.dat"), "Zeilen");
  for (const fs::path& file : leftovers) {
    if (!fs::exists(file)) WriteBytes(file, "halb");
  }
  for (const fs::path& file : others) WriteBytes(file, "bleibt");

  ASSERT_TRUE(Start());
  std::ifstream logFile(service->Server().EventLogPath());
  const std::string log((std::istreambuf_iterator<char>(logFile)),
                        std::istreambuf_iterator<char>());
  for (const fs::path& file : leftovers) {
    EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_NE(log.find("entfernt: " + file.string()), std::string::npos) << file << "\n" << log;
  }
  for (const fs::path& file : others) {
    EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(log.find("entfernt: " + file.string()), std::string::npos) << file;
  }
  // The earlier version's files are named, for someone to take care of them.
  EXPECT_NE(log.find("bleibt in " + Temp().string() +
                     " (womöglich die einzige Kopie gelöschter "
                     "Datensätze): " +
                     (Temp() / (guid + "_0.dat")).string()),
            std::string::npos)
      << log;
}

}  // namespace
