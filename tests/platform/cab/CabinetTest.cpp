// Every archive made here is opened with the real cabextract, so the tests check what a
// cabinet reader sees, not what libgcab believes it wrote.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cab/Cabinet.h"
#include "support/CaseName.h"
#include "support/TestFiles.h"

namespace platform::cab {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::string_view kErrorPrefix = "Could not create cabinet file: ";
constexpr std::uint16_t kMsZip = 1;

// ---- file contents ------------------------------------------------------------------------

// Bytes that deflate cannot shrink, so the archive needs several data blocks.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Long runs and random stretches in turn, so that deflate switches between both.
std::string MixedBytes(std::size_t size) {
  std::string bytes;
  for (unsigned stretch = 0; bytes.size() < size; ++stretch) {
    bytes += stretch % 2 == 0 ? std::string(10'000 + stretch * 7, static_cast<char>(stretch))
                              : RandomBytes(20'000 + stretch * 13, stretch);
  }
  bytes.resize(size);
  return bytes;
}

std::string EveryByteValue() {
  std::string bytes;
  for (int round = 0; round < 3; ++round) {
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  }
  return bytes + std::string("\r\n\0\x1A", 4);
}

// ---- cabextract ---------------------------------------------------------------------------

struct CommandResult {
  int ExitCode = -1;
  std::string Output;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.Output.append(buffer, count);
  const int status = ::pclose(pipe);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

struct ListedFile {
  std::uint64_t Size = 0;
  std::string Name;
  bool operator==(const ListedFile&) const = default;
};

void PrintTo(const ListedFile& file, std::ostream* out) {
  *out << file.Name << " (" << file.Size << " bytes)";
}

// The files as `cabextract -l` lists them: " size | date time | name" under a rule.
std::vector<ListedFile> ListedFiles(const fs::path& archive) {
  const CommandResult listing = RunCommand("cabextract -l " + Quoted(archive));
  EXPECT_EQ(listing.ExitCode, 0) << listing.Output;
  std::vector<ListedFile> files;
  std::istringstream lines(listing.Output);
  std::string line;
  bool inTable = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("-----------+")) {
      inTable = true;
    } else if (inTable && line.empty()) {
      break;
    } else if (inTable) {
      const std::size_t bar = line.find('|');
      const std::size_t lastBar = line.rfind("| ");
      files.push_back({std::stoull(line.substr(0, bar)), line.substr(lastBar + 2)});
    }
  }
  return files;
}

std::uint16_t Uint16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

std::uint32_t Uint32At(const std::string& bytes, std::size_t at) {
  return Uint16At(bytes, at) | static_cast<std::uint32_t>(Uint16At(bytes, at + 2)) << 16;
}

// typeCompress (low four bits) of each CFFOLDER, read from the CFHEADER that precedes them.
std::vector<std::uint16_t> FolderCompressions(const std::string& archive) {
  constexpr std::size_t kHeaderSize = 36;
  constexpr std::uint16_t kReservePresent = 0x0004;
  EXPECT_EQ(archive.substr(0, 4), "MSCF");
  std::size_t at = kHeaderSize;
  std::size_t folderReserve = 0;
  if (Uint16At(archive, 30) & kReservePresent) {
    folderReserve = static_cast<unsigned char>(archive.at(38));
    at += 4 + Uint16At(archive, 36);
  }
  std::vector<std::uint16_t> compressions;
  for (int folder = 0; folder < Uint16At(archive, 26); ++folder) {
    compressions.push_back(Uint16At(archive, at + 6) & 0x0F);
    at += 8 + folderReserve;
  }
  return compressions;
}

// ---- the tests ----------------------------------------------------------------------------

struct SourceFile {
  std::string RelativePath;  // below the test's source folder
  std::string Bytes;
};

struct ArchiveCase {
  std::string Name;
  std::vector<SourceFile> Files;
};

void PrintTo(const ArchiveCase& archiveCase, std::ostream* out) {
  *out << archiveCase.Name;
}

class CabinetTest : public ::testing::Test {
 protected:
  fs::path Source(const std::string& relative) const { return folder_.Path() / "in" / relative; }
  fs::path Archive() const { return folder_.Path() / "out.cab"; }

  // What a reader finds in the archive equals what was added: names, order, bytes, MSZIP.
  void ExpectArchiveHolds(const std::vector<SourceFile>& files) const {
    std::vector<ListedFile> expected;
    for (const SourceFile& file : files) {
      expected.push_back({file.Bytes.size(), fs::path(file.RelativePath).filename().string()});
    }
    EXPECT_EQ(ListedFiles(Archive()), expected);

    const std::string archive = ReadBytes(Archive());
    EXPECT_EQ(FolderCompressions(archive), std::vector<std::uint16_t>{kMsZip});
    EXPECT_EQ(Uint32At(archive, 8), archive.size()) << "cbCabinet against the file's size";

    const fs::path extracted = folder_.Path() / "extracted";
    fs::remove_all(extracted);
    const CommandResult extraction =
        RunCommand("cabextract -q -d " + Quoted(extracted) + " " + Quoted(Archive()));
    ASSERT_EQ(extraction.ExitCode, 0) << extraction.Output;
    std::set<std::string> expectedNames;
    for (const ListedFile& file : expected) expectedNames.insert(file.Name);
    EXPECT_EQ(NamesIn(extracted), expectedNames);
    for (const SourceFile& file : files) {
      const std::string name = fs::path(file.RelativePath).filename().string();
      EXPECT_TRUE(ReadBytes(extracted / name) == file.Bytes) << name << " differs";
    }
  }

  TemporaryFolder folder_;
};

class CabinetContentTest : public CabinetTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(CabinetContentTest, ReaderFindsEveryFileUnderItsBareNameInTheOrderAdded) {
  CabFile cabinet;
  for (const SourceFile& file : GetParam().Files) {
    WriteBytes(Source(file.RelativePath), file.Bytes);
    cabinet.AddFile(Source(file.RelativePath).string());
  }
  cabinet.Compress(Archive().string());
  ExpectArchiveHolds(GetParam().Files);
}

// MSZIP compresses 32 KiB blocks, so sizes around a block's end and files that share a
// block are where a writer goes wrong.
INSTANTIATE_TEST_SUITE_P(
    Archives, CabinetContentTest,
    ::testing::Values(
        ArchiveCase{"EmptyFile", {{"empty.dat", ""}}},
        ArchiveCase{"EveryByteValue", {{"binary.bin", EveryByteValue()}}},
        ArchiveCase{"OneBlockExactly", {{"block.bin", RandomBytes(32 * 1024, 1)}}},
        ArchiveCase{"TwoBlocksExactly", {{"blocks.bin", RandomBytes(64 * 1024, 2)}}},
        ArchiveCase{"OverSixtyFourKiB", {{"large.bin", RandomBytes(64 * 1024 + 1, 3)}}},
        ArchiveCase{"SeveralMegabytes", {{"big.bin", MixedBytes(3 * 1024 * 1024 + 17)}}},
        ArchiveCase{"FilesFromSeveralFoldersNotSorted",
                    {{"z/zeta.txt", "last letter, added first"},
                     {"a/b/Alpha.bin", RandomBytes(40'000, 4)},
                     {"empty.txt", ""},
                     {"m/mid dle.dat", MixedBytes(100'000)},
                     {"a/Beta.TXT", "short"}}}),
    CaseName());

TEST_F(CabinetTest, ReplacesAnExistingFileAndReadsTheFilesAgainOnEveryCompress) {
  WriteBytes(Archive(), RandomBytes(500'000, 5));
  WriteBytes(Source("one.txt"), "one");
  CabFile cabinet;
  cabinet.AddFile(Source("one.txt").string());
  cabinet.Compress(Archive().string());
  ExpectArchiveHolds({{"one.txt", "one"}});

  WriteBytes(Source("one.txt"), "one, changed");
  WriteBytes(Source("two.txt"), "two");
  cabinet.AddFile(Source("two.txt").string());
  cabinet.Compress(Archive().string());
  ExpectArchiveHolds({{"one.txt", "one, changed"}, {"two.txt", "two"}});
}

TEST_F(CabinetTest, ReplacesTheTargetOfALink) {
  WriteBytes(folder_.Path() / "elsewhere.cab", "an archive from before");
  fs::create_symlink(folder_.Path() / "elsewhere.cab", Archive());
  WriteBytes(Source("one.txt"), "one");
  CabFile cabinet;
  cabinet.AddFile(Source("one.txt").string());
  cabinet.Compress(Archive().string());

  EXPECT_TRUE(fs::is_symlink(Archive()));
  ExpectArchiveHolds({{"one.txt", "one"}});
}

TEST_F(CabinetTest, NoFilesMakeNoArchiveAndRemoveAnOldOne) {
  WriteBytes(Archive(), "an archive from before");
  CabFile cabinet;
  cabinet.Compress(Archive().string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(Archive())));
}

// ---- failures -----------------------------------------------------------------------------

enum class Fault {
  ArchiveFolderMissing,
  FileMissing,
  FolderAddedAsFile,
  SameBareNameTwice,  // from two folders
  WriteFailsMidway,   // the disk refuses the archive's bytes
};

struct FailureCase {
  std::string Name;
  Fault What;
  bool OldArchive;  // an archive of that name is there before
};

void PrintTo(const FailureCase& failureCase, std::ostream* out) {
  *out << failureCase.Name;
}

class CabinetFailureTest : public CabinetTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  fs::path FailingArchive() const {
    return GetParam().What == Fault::ArchiveFolderMissing ? folder_.Path() / "missing" / "out.cab"
                                                          : Archive();
  }

  // Files to add that are all there, the last one too big for the write limit.
  void AddGoodFiles(CabFile& cabinet) const {
    WriteBytes(Source("a.txt"), "a");
    WriteBytes(Source("big.bin"), RandomBytes(300'000, 6));
    cabinet.AddFile(Source("a.txt").string());
    cabinet.AddFile(Source("big.bin").string());
  }
};

TEST_P(CabinetFailureTest, RaisesCabErrorAndLeavesNoArchive) {
  const FailureCase& failure = GetParam();
  if (failure.OldArchive) WriteBytes(Archive(), "an archive from before");
  CabFile cabinet;
  AddGoodFiles(cabinet);
  if (failure.What == Fault::FileMissing) cabinet.AddFile(Source("not-there.txt").string());
  if (failure.What == Fault::FolderAddedAsFile) {
    fs::create_directories(Source("folder"));
    cabinet.AddFile(Source("folder").string());
  }
  if (failure.What == Fault::SameBareNameTwice) {
    WriteBytes(Source("other/a.txt"), "another a");
    cabinet.AddFile(Source("other/a.txt").string());
  }

  std::string message;
  try {
    std::optional<FileSizeLimit> limit;
    if (failure.What == Fault::WriteFailsMidway) limit.emplace(100'000);
    cabinet.Compress(FailingArchive().string());
  } catch (const CabError& error) {
    message = error.what();
  }

  EXPECT_TRUE(message.starts_with(kErrorPrefix)) << message;
  EXPECT_GT(message.size(), kErrorPrefix.size()) << "the cause is missing";
  EXPECT_FALSE(fs::exists(fs::symlink_status(FailingArchive())));
  // No temporary file of the writer is left either.
  EXPECT_EQ(NamesIn(folder_.Path()), std::set<std::string>{"in"});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CabinetFailureTest,
    ::testing::Values(FailureCase{"ArchiveFolderMissing", Fault::ArchiveFolderMissing, false},
                      FailureCase{"FileMissing", Fault::FileMissing, false},
                      FailureCase{"FileMissingWithOldArchive", Fault::FileMissing, true},
                      FailureCase{"FolderAddedAsFile", Fault::FolderAddedAsFile, false},
                      FailureCase{"SameBareNameTwice", Fault::SameBareNameTwice, false},
                      FailureCase{"WriteFailsMidway", Fault::WriteFailsMidway, false},
                      FailureCase{"WriteFailsMidwayWithOldArchive", Fault::WriteFailsMidway, true}),
    CaseName());

}  // namespace
}  // namespace platform::cab
