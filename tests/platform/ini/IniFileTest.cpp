#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"
#include "support/CaseName.h"
#include "support/TestFiles.h"

namespace platform::ini {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string WriteErrorOf(IniFile& ini) {
  try {
    ini.UpdateFile();
  } catch (const IniError& error) {
    return error.what();
  }
  return "no IniError";
}

class IniFileTest : public ::testing::Test {
 protected:
  fs::path FilePath() const { return folder_.Path() / "settings.ini"; }

  TemporaryFolder folder_;
};

// ---- what the file holds after writes ------------------------------------------------------

struct Write {
  std::string Section, Key, Value;
};

struct FileCase {
  std::string Name;
  std::optional<std::string> OldFile;  // the file's bytes before, when there is one
  std::vector<Write> Writes;
  std::string Expected;
};

void PrintTo(const FileCase& fileCase, std::ostream* out) {
  *out << fileCase.Name;
}

class IniFileContentTest : public IniFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(IniFileContentTest, WritesTheFileAsWindowsWould) {
  if (GetParam().OldFile) WriteBytes(FilePath(), *GetParam().OldFile);
  IniFile ini(FilePath().string());
  for (const Write& write : GetParam().Writes)
    ini.WriteString(write.Section, write.Key, write.Value);
  ini.UpdateFile();

  EXPECT_EQ(ReadBytes(FilePath()), GetParam().Expected);
  EXPECT_EQ(NamesIn(folder_.Path()), std::set<std::string>{"settings.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniFileContentTest,
    ::testing::Values(
        FileCase{"NewFile",
                 std::nullopt,
                 {{"Main", "Server", "db1"}, {"Main", "Port", "3306"}},
                 "[Main]\r\nServer=db1\r\nPort=3306\r\n"},
        FileCase{
            "NewKeyGoesToTheEndOfItsSectionNewSectionToTheEndOfTheFile",
            std::nullopt,
            {{"First", "a", "1"}, {"Second", "b", "2"}, {"First", "c", "3"}, {"Third", "d", "4"}},
            "[First]\r\na=1\r\nc=3\r\n[Second]\r\nb=2\r\n[Third]\r\nd=4\r\n"},
        FileCase{"ExistingKeyKeepsItsPlaceAndItsSpelling",
                 "[Main]\r\nServer=db1\r\nPort=3306\r\nUser=sa\r\n",
                 {{"MAIN", "port", "3307"}, {"main", "SERVER", "db2"}},
                 "[Main]\r\nServer=db2\r\nPort=3307\r\nUser=sa\r\n"},
        FileCase{"SameNameInAnotherSectionIsAnotherKey",
                 "[A]\r\nx=1\r\n[B]\r\nx=2\r\n",
                 {{"b", "X", "3"}},
                 "[A]\r\nx=1\r\n[B]\r\nx=3\r\n"},
        FileCase{"FirstOfTwoSectionsOfOneNameIsChanged",
                 "[A]\r\nx=1\r\n[B]\r\ny=1\r\n[a]\r\nx=2\r\n",
                 {{"A", "x", "3"}, {"A", "z", "4"}},
                 "[A]\r\nx=3\r\nz=4\r\n[B]\r\ny=1\r\n[a]\r\nx=2\r\n"},
        FileCase{"OldFileKeptWithItsCommentsAndOtherLines",
                 "; written by hand\n"
                 "top=before any section\n"
                 "\n"
                 "[Paths]\n"
                 "  Export = /srv/export  \n"
                 "; a comment\n"
                 "flag\n"
                 "\n"
                 "[Gr\xC3\xB6\xC3\x9F"
                 "e]\n"
                 "Name=M\xC3\xBCller GmbH\n",
                 {{"paths", "Import", "/srv/import"}},
                 "; written by hand\r\n"
                 "top=before any section\r\n"
                 "[Paths]\r\n"
                 "Export=/srv/export\r\n"
                 "; a comment\r\n"
                 "flag\r\n"
                 "Import=/srv/import\r\n"
                 "[Gr\xC3\xB6\xC3\x9F"
                 "e]\r\n"
                 "Name=M\xC3\xBCller GmbH\r\n"},
        FileCase{"LineWithoutValueTakesOne",
                 "[A]\r\nflag\r\n",
                 {{"A", "FLAG", "on"}},
                 "[A]\r\nflag=on\r\n"},
        FileCase{"OldLineEndsOfEveryKind",
                 "[A]\rx=1\r\ny=2\nz=3",
                 {{"A", "y", "new"}},
                 "[A]\r\nx=1\r\ny=new\r\nz=3\r\n"},
        FileCase{"ByteOrderMarkKept",
                 "\xEF\xBB\xBF[A]\r\nx=1\r\n",
                 {{"a", "x", "2"}},
                 "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
        FileCase{"BlanksAroundNamesDoNotMakeAnotherName",
                 "[ Main ]\r\n Port =1\r\n",
                 {{"Main ", " port", "2"}},
                 "[Main]\r\nPort=2\r\n"},
        FileCase{"EachLineBreakInAValueBecomesOneBlank",
                 std::nullopt,
                 {{"A", "crlf", "one\r\ntwo"},
                  {"A", "lf", "one\ntwo"},
                  {"A", "cr", "one\rtwo"},
                  {"A", "lfcr", "one\n\rtwo"},
                  {"A", "ends", "\r\nmiddle\n"}},
                 "[A]\r\ncrlf=one two\r\nlf=one two\r\ncr=one two\r\nlfcr=one  two\r\n"
                 "ends= middle \r\n"},
        FileCase{"ValueCannotStartASectionOrAKey",
                 "[A]\r\nx=1\r\n[B]\r\ny=1\r\n",
                 {{"A", "x", "evil\r\n[B]\r\ny=2"}, {"B", "y", "3"}},
                 "[A]\r\nx=evil [B] y=2\r\n[B]\r\ny=3\r\n"},
        FileCase{"EmptyValue", std::nullopt, {{"A", "x", ""}}, "[A]\r\nx=\r\n"}),
    CaseName());

TEST_F(IniFileTest, WhatOneIniFileWroteAnotherReadsAndKeeps) {
  IniFile first(FilePath().string());
  first.WriteString("A", "x", "line one\r\n[B]");
  first.WriteString("A", "y", "2");
  first.UpdateFile();

  IniFile second(FilePath().string());
  second.WriteString("B", "z", "3");
  second.WriteString("a", "Y", "4");
  second.UpdateFile();
  EXPECT_EQ(ReadBytes(FilePath()), "[A]\r\nx=line one [B]\r\ny=4\r\n[B]\r\nz=3\r\n");
}

struct DateTimeCase {
  std::string Name;
  text::TDateTime Value;
  std::string Expected;
};

void PrintTo(const DateTimeCase& dateTimeCase, std::ostream* out) {
  *out << dateTimeCase.Name;
}

class IniFileDateTimeTest : public IniFileTest,
                            public ::testing::WithParamInterface<DateTimeCase> {};

TEST_P(IniFileDateTimeTest, WritesTheDateTimeInTheRegionalForm) {
  IniFile ini(FilePath().string());
  ini.WriteDateTime("Sync", "Last", GetParam().Value);
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(FilePath()), "[Sync]\r\nLast=" + GetParam().Expected + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    DateTimes, IniFileDateTimeTest,
    ::testing::Values(DateTimeCase{"Midnight", text::EncodeDate(2024, 2, 29), "29.02.2024"},
                      DateTimeCase{"Afternoon", text::EncodeDateTime(2023, 12, 24, 13, 5, 9, 0),
                                   "24.12.2023 13:05:09"},
                      DateTimeCase{"OneSecondAfterMidnight",
                                   text::EncodeDateTime(2024, 1, 1, 0, 0, 1, 0),
                                   "01.01.2024 00:00:01"}),
    CaseName());

// ---- the file on disk -----------------------------------------------------------------------

TEST_F(IniFileTest, NothingReachesTheDiskBeforeUpdateFile) {
  IniFile ini(FilePath().string());
  ini.WriteString("A", "x", "1");
  EXPECT_FALSE(fs::exists(FilePath()));
}

TEST_F(IniFileTest, ReplacingTheFileKeepsItsPermissionsAndLinks) {
  const fs::path target = folder_.Path() / "real.ini";
  WriteBytes(target, "[A]\r\nx=1\r\n");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, FilePath());

  IniFile ini(FilePath().string());
  ini.WriteString("A", "x", "2");
  ini.UpdateFile();

  EXPECT_TRUE(fs::is_symlink(FilePath()));
  EXPECT_EQ(ReadBytes(target), "[A]\r\nx=2\r\n");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(NamesIn(folder_.Path()), (std::set<std::string>{"real.ini", "settings.ini"}));
}

TEST_F(IniFileTest, PathInAMissingFolderCannotBeWritten) {
  const std::string path = (folder_.Path() / "missing" / "settings.ini").string();
  IniFile ini(path);
  ini.WriteString("A", "x", "1");
  EXPECT_EQ(WriteErrorOf(ini), "In " + path + " kann nicht geschrieben werden");
  EXPECT_TRUE(NamesIn(folder_.Path()).empty());
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileWholeAndNothingElse) {
  const std::string old = "[A]\r\nx=1\r\n";
  WriteBytes(FilePath(), old);
  IniFile ini(FilePath().string());
  ini.WriteString("A", "x", std::string(10'000, 'v'));
  {
    const FileSizeLimit limit(4'096);
    EXPECT_EQ(WriteErrorOf(ini), "In " + FilePath().string() + " kann nicht geschrieben werden");
  }
  EXPECT_EQ(ReadBytes(FilePath()), old);
  EXPECT_EQ(NamesIn(folder_.Path()), std::set<std::string>{"settings.ini"});
}

TEST_F(IniFileTest, FileThatExistsButCannotBeReadIsNotStartedAfresh) {
  fs::create_directory(FilePath());
  EXPECT_THROW(IniFile ini(FilePath().string()), IniError);
}

}  // namespace
}  // namespace platform::ini
