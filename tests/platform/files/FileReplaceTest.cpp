// Replacing and copying files in one step: content, permissions, links and failures;
// making folders; reading a file that someone else named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/Files.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

using platform::files::CopyFile;
using platform::files::Durability;
using platform::files::FileError;
using platform::files::Readers;
using platform::files::ReplaceFile;
using testing_support::NamesIn;
using testing_support::PermissionsOf;
using testing_support::ReadBytes;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

namespace {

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
    ReplaceFile(fresh.string(), std::string("a\0b", 3), durability, Readers::AsBefore);
    EXPECT_EQ(ReadBytes(fresh), std::string("a\0b", 3));
    EXPECT_EQ(PermissionsOf(fresh), 0640u);

    const fs::path old = folder.Path() / "alt.txt";
    WriteBytes(old, "vorher");
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write);
    ReplaceFile(old.string(), "nachher", durability, Readers::AsBefore);
    EXPECT_EQ(ReadBytes(old), "nachher");
    EXPECT_EQ(PermissionsOf(old), 0600u);
  }
  EXPECT_EQ(NamesIn(folder.Path()), (std::set<std::string>{"alt.txt", "neu.bin"}));
}

TEST(FileReplace, LinkKeepsPointingWhereItDid) {
  TemporaryFolder folder;
  WriteBytes(folder.Path() / "ziel.txt", "alt");
  fs::create_symlink(folder.Path() / "ziel.txt", folder.Path() / "link.txt");
  ReplaceFile((folder.Path() / "link.txt").string(), "neu", Durability::Cached, Readers::AsBefore);
  EXPECT_TRUE(fs::is_symlink(folder.Path() / "link.txt"));
  EXPECT_EQ(ReadBytes(folder.Path() / "ziel.txt"), "neu");
}

// A link that someone else put where the file goes, to a file elsewhere (which may be
// anyone's) or to nothing: the link goes, its target stays as it was and passes neither
// its permissions nor its owner on.
TEST(FileReplace, ReplacingTheLinkItselfLeavesItsTargetAlone) {
  TemporaryFolder folder;
  const UmaskScope umask(022);
  WriteBytes(folder.Path() / "fremd.txt", "fremd");
  ::chmod((folder.Path() / "fremd.txt").c_str(), 0644);
  for (const char* target : {"fremd.txt", "nirgends.txt"}) {
    SCOPED_TRACE(target);
    const fs::path link = folder.Path() / "ausgabe.pdf";
    fs::remove(link);
    fs::create_symlink(folder.Path() / target, link);
    ReplaceFile(link.string(), "neu", Durability::Cached, Readers::Owner,
                platform::files::Links::ReplaceLink);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(link), "neu");
    EXPECT_EQ(PermissionsOf(link), 0600u);
  }
  EXPECT_EQ(ReadBytes(folder.Path() / "fremd.txt"), "fremd");
  EXPECT_EQ(PermissionsOf(folder.Path() / "fremd.txt"), 0644u);
  EXPECT_FALSE(fs::exists(folder.Path() / "nirgends.txt"));
}

TEST(FileReplace, FailureNamesTheStepAndLeavesNothingBehind) {
  TemporaryFolder folder;
  const std::string missing = (folder.Path() / "fehlt" / "datei.txt").string();
  try {
    ReplaceFile(missing, "x", Durability::Cached, Readers::AsBefore);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Step, "Anlegen von");
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }

  // A folder in the way of the rename: the old folder stays, no temporary file remains.
  fs::create_directories(folder.Path() / "ordner" / "inhalt");
  EXPECT_THROW(
      ReplaceFile((folder.Path() / "ordner").string(), "x", Durability::Cached, Readers::AsBefore),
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
           Durability::Synced, Readers::AsBefore);
  EXPECT_EQ(ReadBytes(folder.Path() / "kopie.bin"), bytes);

  try {
    CopyFile((folder.Path() / "fehlt.bin").string(), (folder.Path() / "kopie2.bin").string(),
             Durability::Cached, Readers::AsBefore);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Step, "Lesen von");
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "kopie2.bin"));
}

TEST(FileReplace, ReadersBoundTheNewAndTheReplacedFilesPermissions) {
  struct Case {
    Readers Who;
    mode_t Umask;
    mode_t NewMode;
    mode_t ReplacedMode;  // of a file that was rw-rw-rw- before
  };
  const Case cases[] = {
      {Readers::Owner, 022, 0600, 0600},    {Readers::Owner, 0, 0600, 0600},
      {Readers::Group, 022, 0640, 0640},    {Readers::Group, 077, 0600, 0640},
      {Readers::AsBefore, 022, 0644, 0666}, {Readers::AsBefore, 0, 0666, 0666},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.Who) << " umask " << c.Umask);
    const UmaskScope umask(c.Umask);
    const fs::path fresh = folder.Path() / "neu.bin";
    fs::remove(fresh);
    ReplaceFile(fresh.string(), "neu", Durability::Cached, c.Who);
    EXPECT_EQ(PermissionsOf(fresh), c.NewMode);

    const fs::path old = folder.Path() / "alt.bin";
    WriteBytes(old, "alt");
    ::chmod(old.c_str(), 0666);
    CopyFile(fresh.string(), old.string(), Durability::Cached, c.Who);
    EXPECT_EQ(PermissionsOf(old), c.ReplacedMode);
  }
}

TEST(CreateFolders, NewFoldersAreTheGroupsToReadAtMostAndOldOnesStayAsTheyAre) {
  TemporaryFolder folder;
  const UmaskScope umask(0);
  fs::create_directory(folder.Path() / "alt");
  ::chmod((folder.Path() / "alt").c_str(), 0777);
  platform::files::CreateFolders(folder.Path() / "alt" / "a" / "b");
  platform::files::CreateFolders(folder.Path() / "alt" / "a" / "b");  // there already
  EXPECT_EQ(PermissionsOf(folder.Path() / "alt"), 0777u);
  EXPECT_EQ(PermissionsOf(folder.Path() / "alt" / "a"), 0750u);
  EXPECT_EQ(PermissionsOf(folder.Path() / "alt" / "a" / "b"), 0750u);

  WriteBytes(folder.Path() / "datei", "x");
  try {
    platform::files::CreateFolders(folder.Path() / "datei" / "a");
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Step, "Anlegen von");
  }
}

TEST(RegularFile, ReadsARegularFileThroughItsLinksUpToTheBound) {
  TemporaryFolder folder;
  WriteBytes(folder.Path() / "ziel.bin", std::string(5000, 'x'));
  fs::create_symlink(folder.Path() / "ziel.bin", folder.Path() / "link.bin");
  fs::create_hard_link(folder.Path() / "ziel.bin", folder.Path() / "hart.bin");

  const platform::files::RegularFile file((folder.Path() / "link.bin").string());
  EXPECT_EQ(file.RealPath(), fs::canonical(folder.Path() / "ziel.bin"));
  EXPECT_TRUE(file.SameFileAs((folder.Path() / "hart.bin").string()));
  EXPECT_FALSE(file.SameFileAs((folder.Path() / "link.bin").string() + ".fehlt"));
  EXPECT_EQ(file.Read(5000), std::string(5000, 'x'));
  try {
    (void)file.Read(4999);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), std::errc::file_too_large);
  }
  // Nobody else may enter the test's folder, so nobody else may read the file.
  ::chmod((folder.Path() / "ziel.bin").c_str(), 0644);
  ::chmod(folder.Path().c_str(), 0700);
  EXPECT_FALSE(
      platform::files::RegularFile((folder.Path() / "ziel.bin").string()).EveryoneMayRead());
  ::chmod(folder.Path().c_str(), 0711);
  EXPECT_TRUE(
      platform::files::RegularFile((folder.Path() / "ziel.bin").string()).EveryoneMayRead());
  ::chmod((folder.Path() / "ziel.bin").c_str(), 0640);
  EXPECT_FALSE(
      platform::files::RegularFile((folder.Path() / "ziel.bin").string()).EveryoneMayRead());
  WriteBytes(folder.Path() / "leer.bin", "");
  EXPECT_EQ(platform::files::RegularFile((folder.Path() / "leer.bin").string()).Read(0), "");
}

// A FIFO nobody writes to would block an open for reading, and /dev/zero would never end:
// neither is opened for reading at all.
TEST(RegularFile, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
  TemporaryFolder folder;
  ASSERT_EQ(::mkfifo((folder.Path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder.Path() / "null-link");
  fs::create_directory(folder.Path() / "ordner");
  for (const fs::path& path :
       {folder.Path() / "fifo", folder.Path() / "null-link", fs::path("/dev/zero"),
        folder.Path() / "ordner", folder.Path() / "fehlt"}) {
    SCOPED_TRACE(path);
    try {
      const platform::files::RegularFile file(path.string());
      ADD_FAILURE() << "opened";
    } catch (const FileError& error) {
      EXPECT_EQ(error.Step, "Öffnen von");
    }
  }
}

}  // namespace
