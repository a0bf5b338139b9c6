/*
 * Tests VerInfo, which reads the version block of a program file named by path and answers with
 * ten texts by index plus a Flags text built from the fixed file flags word. Each test builds a PE
 * image with the pe_test helpers and writes it into the fixture's temporary folder. It then
 * constructs VerInfo from that path and compares the eleven fields at once through AllFields. The
 * cases cover index fallback, flag words, unusable names, files without a version resource, the
 * choice of translation, NUL-ended values and truncated files.
 */
#include "convert/VersionInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/ProgramVersion.h"
#include "platform/pe/PeTestImage.h"
#include "support/TestFiles.h"

using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

namespace {

// The ten texts by index, Flags last.
std::vector<std::string> AllFields(const VerInfo& info) {
  std::vector<std::string> fields;
  // Indices stop at 9 because index 10 gives no Flags text: any index outside 0 to 9 answers with
  // FileVersion, as the index test shows.
  for (int index = 0; index < 10; ++index) fields.push_back(info.GetValue(index));
  fields.push_back(info.Flags());
  return fields;
}

std::vector<std::string> SampleFields(const std::string& flags) {
  std::vector<std::string> fields;
  // This matches AllFields only while SampleStrings lists its ten values in GetValue's index
  // order, with FileVersion third.
  for (const auto& [key, value] : pe_test::SampleStrings()) fields.push_back(value);
  fields.push_back(flags);
  return fields;
}

// Eleven empty texts, Flags included, are what a readable file without a matching version block
// gives.
const std::vector<std::string> kNoFields(11);

class VerInfoTest : public ::testing::Test {
 protected:
  // The same name written twice replaces the earlier file, so the flags loop can reuse one name.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = folder_.Path() / name;
    WriteBytes(path, bytes);
    return path.string();
  }
  // Encodes the given node tree and wraps it in a built image, so a test can shape the version
  // block freely.
  std::string WriteBlock(const pe_test::VersionNode& root) {
    return Write("custom.exe", pe_test::BuildImage(pe_test::Encode(root)).Bytes);
  }

  TemporaryFolder folder_;
};

TEST_F(VerInfoTest, ReadsEveryFieldOfAFile) {
  const VerInfo info(Write("tarvik.exe", pe_test::SampleImage(0x3)));
  // FileFlags 0x3 sets the debug and beta bits, and each flag word comes with a leading space.
  EXPECT_EQ(AllFields(info), SampleFields(" debug beta"));
  EXPECT_EQ(info.CompanyName(), "Zelmware GmbH");
  EXPECT_EQ(info.FileVersion(), "3.1.4.15");
  EXPECT_EQ(info.Comments(), "  kept as stored  ");
}

TEST_F(VerInfoTest, IndexesOutsideTheFieldsGiveFileVersion) {
  const VerInfo info(Write("tarvik.exe", pe_test::SampleImage(0x1)));
  EXPECT_EQ(info.GetValue(0), "Zelmware GmbH");
  EXPECT_EQ(info.GetValue(9), "  kept as stored  ");
  // Index 2 is FileVersion itself; 10, 11, negatives and the int extremes all fall back to it.
  for (int index : {2, 10, 11, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(info.GetValue(index), "3.1.4.15") << index;
  }
}

TEST_F(VerInfoTest, FlagsFollowTheFileFlagsWord) {
  struct Case {
    std::uint32_t FileFlags;
    std::string Flags;
  };
  // The words always keep the order debug, beta, private, special. 0x28 sets two bits and gives
  // both later words. 0x14 sets two bits that add nothing, and all bits set give all four words.
  const std::vector<Case> cases = {
      {0x00, ""},
      {0x01, " debug"},
      {0x02, " beta"},
      {0x03, " debug beta"},
      {0x14, ""},  // patched and info-inferred add nothing
      {0x28, " private special"},
      {0xFFFFFFFF, " debug beta private special"},
  };
  for (const Case& c : cases) {
    // The fixture's flags mask is 0: the word counts unmasked.
    EXPECT_EQ(VerInfo(Write("flags.exe", pe_test::SampleImage(c.FileFlags))).Flags(), c.Flags)
        << std::hex << c.FileFlags;
  }
}

TEST_F(VerInfoTest, NoUsableFileNameGivesTheProgramsOwnTexts) {
  const std::vector<std::string> own = {program_version::CompanyName,
                                        program_version::FileDescription,
                                        program_version::FileVersion,
                                        program_version::InternalName,
                                        program_version::LegalCopyright,
                                        program_version::LegalTrademarks,
                                        program_version::OriginalFilename,
                                        program_version::ProductName,
                                        program_version::ProductVersion,
                                        program_version::Comments,
                                        program_version::Flags};
  // Without a non-empty own FileVersion, this fallback could not be told apart from the empty
  // texts of an unreadable file.
  ASSERT_FALSE(own[2].empty());
  const std::string missing = (folder_.Path() / "missing.exe").string();
  // Empty or blank-only names, a missing file and a directory all count as no usable file name.
  for (const std::string& name : {std::string(), std::string("   "), std::string(" \t\r\n "),
                                  missing, folder_.Path().string()}) {
    EXPECT_EQ(AllFields(VerInfo(name)), own) << "'" << name << "'";
  }
}

TEST_F(VerInfoTest, FilesWithoutVersionResourceGiveEmptyTexts) {
  // Unlike a missing name, each of these files exists, so the result is empty texts rather than
  // the program's own. This holds for bytes that are no image, an image without resources, and a
  // version resource under id 7.
  const std::vector<std::string> files = {
      Write("empty.exe", ""),
      Write("script.exe", "#!/bin/sh\necho hello\n"),
      Write("nores.exe", pe_test::SampleImage(1, {.WithResources = false})),
      Write("otherid.exe", pe_test::SampleImage(1, {.VersionNameId = 7})),
  };
  for (const std::string& file : files) EXPECT_EQ(AllFields(VerInfo(file)), kNoFields) << file;
}

TEST_F(VerInfoTest, TheUntrimmedNameIsRead) {
  // Blank-only names count as none, but a name with real characters is opened with its spaces
  // kept.
  const std::string padded = Write(" tarvik.exe ", pe_test::SampleImage(0));
  EXPECT_EQ(VerInfo(padded).GetValue(2), "3.1.4.15");
}

TEST_F(VerInfoTest, LinksAreFollowed) {
  const std::string target = Write("tarvik.exe", pe_test::SampleImage(0));
  std::filesystem::create_symlink(target, folder_.Path() / "link.exe");
  EXPECT_EQ(VerInfo((folder_.Path() / "link.exe").string()).GetValue(2), "3.1.4.15");
}

TEST_F(VerInfoTest, OnlyTheFirstTranslationCounts) {
  const auto strings = [](const std::string& version) {
    return std::vector<std::pair<std::string, std::string>>{{"FileVersion", version}};
  };
  // The Translation list names 0409/04E4 first, so the English table is read although the German
  // table is stored first.
  const VerInfo info(WriteBlock(pe_test::VersionInfo(
      pe_test::FixedFileInfo(0),
      {pe_test::StringFileInfo({pe_test::StringTable("040704B0", strings("german")),
                                pe_test::StringTable("040904E4", strings("english"))}),
       pe_test::VarFileInfo({{0x0409, 0x04E4}, {0x0407, 0x04B0}})})));
  EXPECT_EQ(info.GetValue(2), "english");
}

TEST_F(VerInfoTest, AStringTableInLowerCaseIsFound) {
  // The table key is matched regardless of the case of its hex digits.
  const VerInfo info(WriteBlock(pe_test::VersionInfo(
      pe_test::FixedFileInfo(0),
      {pe_test::StringFileInfo({pe_test::StringTable("040704b0", pe_test::SampleStrings())}),
       pe_test::VarFileInfo({{0x0407, 0x04B0}})})));
  EXPECT_EQ(AllFields(info), SampleFields(""));
}

TEST_F(VerInfoTest, StringsForAnotherLanguageOrWithoutTranslationStayEmpty) {
  const auto onlyFlags = [] {
    // Only Flags survives here, because the fixed info is read even when no string table matches a
    // translation.
    std::vector<std::string> fields(11);
    fields[10] = " debug";
    return fields;
  }();
  const auto table =
      pe_test::StringFileInfo({pe_test::StringTable("040704B0", pe_test::SampleStrings())});
  const VerInfo otherLanguage(WriteBlock(pe_test::VersionInfo(
      pe_test::FixedFileInfo(1), {table, pe_test::VarFileInfo({{0x0409, 0x04B0}})})));
  EXPECT_EQ(AllFields(otherLanguage), onlyFlags);
  const VerInfo otherCodePage(WriteBlock(pe_test::VersionInfo(
      pe_test::FixedFileInfo(1), {table, pe_test::VarFileInfo({{0x0407, 0x04E4}})})));
  EXPECT_EQ(AllFields(otherCodePage), onlyFlags);
  const VerInfo noTranslation(WriteBlock(pe_test::VersionInfo(pe_test::FixedFileInfo(1), {table})));
  EXPECT_EQ(AllFields(noTranslation), onlyFlags);
  const VerInfo emptyTranslation(WriteBlock(
      pe_test::VersionInfo(pe_test::FixedFileInfo(1), {table, pe_test::VarFileInfo({})})));
  EXPECT_EQ(AllFields(emptyTranslation), onlyFlags);
}

TEST_F(VerInfoTest, MissingKeysAndFixedInfoLeaveTheirFieldsEmpty) {
  // An empty fixed info gives empty Flags, and the key "Unknown" fills no field.
  const VerInfo info(WriteBlock(pe_test::VersionInfo(
      "", {pe_test::StringFileInfo({pe_test::StringTable(
               "040704B0", {{"FileVersion", "2.0"}, {"Comments", "x"}, {"Unknown", "y"}})}),
           pe_test::VarFileInfo({{0x0407, 0x04B0}})})));
  std::vector<std::string> expected(11);
  expected[2] = "2.0";
  expected[9] = "x";
  EXPECT_EQ(AllFields(info), expected);
}

TEST_F(VerInfoTest, ValuesAreKeptAsStoredUpToTheFirstNul) {
  // The value holds a NUL and then "hidden"; its length counts both parts in UTF-16 units.
  const std::string units = pe_test::Utf16(" 1.0 beta ") + std::string(2, '\0') +
                            pe_test::Utf16("hidden") + std::string(2, '\0');
  pe_test::VersionNode version{
      "FileVersion", units, static_cast<std::uint16_t>(units.size() / 2), 1, {}};
  const VerInfo info(WriteBlock(pe_test::VersionInfo(
      pe_test::FixedFileInfo(0), {pe_test::StringFileInfo({{"040704B0", "", 0, 1, {version}}}),
                                  pe_test::VarFileInfo({{0x0407, 0x04B0}})})));
  // Reading stops at the first NUL, and the leading and trailing spaces stay.
  EXPECT_EQ(info.GetValue(2), " 1.0 beta ");
}

// A truncated file reads like one without version information, unless only the padding
// behind the block went.
TEST_F(VerInfoTest, TruncatedFilesGiveAllTextsOrNone) {
  const std::string image = pe_test::SampleImage(0x1);
  const std::vector<std::string> whole = SampleFields(" debug");
  // Cutting in steps of 7 bytes checks many ends; each cut must give the whole sample or nothing,
  // never a part.
  for (std::size_t length = 0; length < image.size(); length += 7) {
    const std::vector<std::string> fields =
        AllFields(VerInfo(Write("cut.exe", image.substr(0, length))));
    EXPECT_TRUE(fields == whole || fields == kNoFields) << "cut at " << length;
  }
}

// The call that hands a sibling program's version on.
TEST_F(VerInfoTest, FileVersionOfASiblingProgram) {
  // The file sits two folders down, so the path handed to VerInfo has separators in it.
  std::filesystem::create_directories(folder_.Path() / "system" / "clients");
  const std::string file = Write("system/clients/tarvik.exe", pe_test::SampleImage(0));
  EXPECT_EQ(VerInfo(file).GetValue(2), "3.1.4.15");
}

}  // namespace
