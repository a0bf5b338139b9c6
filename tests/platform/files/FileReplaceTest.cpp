// Replacing and copying files in one step: content, permissions, links and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files/Files.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

using platform::files::CopyFile;
using platform::files::Durability;
using platform::files::FileError;
using platform::files::ReplaceFile;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

namespace {

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Sets the process's umask for one test and puts the old one back.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t old_;
};

TEST(FileReplace, NewFileTakesTheUmaskAndAnOldFileKeepsItsPermissions) {
  TemporaryFolder folder;
  const UmaskScope umask(027);
  for (const Durability durability : {Durability::Cached, Durability::Synced}) {
    const fs::path fresh = folder.Path() / "neu.bin";
    fs::remove(fresh);
    ReplaceFile(fresh.string(), std::string("a\0b", 3), durability);
    EXPECT_EQ(ReadBytes(fresh), std::string("a\0b", 3));
    EXPECT_EQ(ModeOf(fresh), 0640u);

    const fs::path old = folder.Path() / "alt.txt";
    WriteBytes(old, "vorher");
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write);
    ReplaceFile(old.string(), "nachher", durability);
    EXPECT_EQ(ReadBytes(old), "nachher");
    EXPECT_EQ(ModeOf(old), 0600u);
  }
  EXPECT_EQ(NamesIn(folder.Path()), (std::set<std::string>{"alt.txt", "neu.bin"}));
}

TEST(FileReplace, LinkKeepsPointingWhereItDid) {
  TemporaryFolder folder;
  WriteBytes(folder.Path() / "ziel.txt", "alt");
  fs::create_symlink(folder.Path() / "ziel.txt", folder.Path() / "link.txt");
  ReplaceFile((folder.Path() / "link.txt").string(), "neu", Durability::Cached);
  EXPECT_TRUE(fs::is_symlink(folder.Path() / "link.txt"));
  EXPECT_EQ(ReadBytes(folder.Path() / "ziel.txt"), "neu");
}

TEST(FileReplace, FailureNamesTheStepAndLeavesNothingBehind) {
  TemporaryFolder folder;
  const std::string missing = (folder.Path() / "fehlt" / "datei.txt").string();
  try {
    ReplaceFile(missing, "x", Durability::Cached);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Step, "Anlegen von");
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }

  // A folder in the way of the rename: the old folder stays, no temporary file remains.
  fs::create_directories(folder.Path() / "ordner" / "inhalt");
  EXPECT_THROW(ReplaceFile((folder.Path() / "ordner").string(), "x", Durability::Cached),
               FileError);
  EXPECT_TRUE(fs::is_directory(folder.Path() / "ordner" / "inhalt"));
  EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"ordner"});
}

TEST(FileReplace, CopyTakesTheSourceBytesAndFailsForAMissingSource) {
  TemporaryFolder folder;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
  WriteBytes(folder.Path() / "quelle.bin", bytes);
  CopyFile((folder.Path() / "quelle.bin").string(), (folder.Path() / "kopie.bin").string(),
           Durability::Synced);
  EXPECT_EQ(ReadBytes(folder.Path() / "kopie.bin"), bytes);

  try {
    CopyFile((folder.Path() / "fehlt.bin").string(), (folder.Path() / "kopie2.bin").string(),
             Durability::Cached);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Step, "Lesen von");
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "kopie2.bin"));
}

}  // namespace
