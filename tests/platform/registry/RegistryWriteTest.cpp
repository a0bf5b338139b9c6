/*
 * Tests how Registry::WriteString changes the .reg file. The edit touches only the line of the
 * value written and keeps the file's mark, charset and line endings. Text is escaped so it reads
 * back unchanged, and names or states that cannot be written are refused. Each test writes kPhones
 * or its own text through the test_files helpers, opens a key with OpenKey on an Access::All
 * registry and writes. It then compares the raw bytes with the expected text encoded in the same
 * form, or reads values back through a fresh Registry. Further tests cover concurrent changes by
 * others, replacement by rename, symbolic links and several writing threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTestFiles.h"
#include "support/CaseName.h"
#include "support/TestFiles.h"

namespace platform::registry {
namespace {

using test_files::FileForm;
using testing_support::NamesIn;
using testing_support::ReadBytes;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

// Spelled Software while the file says SOFTWARE, so every write to this key also relies on lookup
// without regard to case.
constexpr const char* kPhone = "Software\\Zelmware\\Smartphones\\4711";

// Sample file with a value continued over two lines (Blob), a section with no values (Bare), and
// an HKEY_CURRENT_USER section of the same path that writes must leave alone. Its last line is
// under HKEY_CURRENT_USER, so a section added for HKEY_LOCAL_MACHINE lands after it.
const std::string kPhones =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; phones registered for push notices\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelmware\\Smartphones\\4711]\n"
    "\"Mandant\"=\"Müller GmbH\"\n"
    "\"UserId\"=dword:0000002a\n"
    "\"PushId\"=\"old-id\"\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03,04\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelmware\\Smartphones\\0815]\n"
    "\"Mandant\"=\"Other\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelmware\\Smartphones\\Bare]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Zelmware\\Smartphones\\4711]\n"
    "\"PushId\"=\"other root\"\n";

// `text` with its one occurrence of `from` replaced by `to`.
std::string ReplacedOnce(const std::string& text, const std::string& from, const std::string& to) {
  // The two EXPECTs make a `from` that is missing or occurs twice fail the test, so the expected
  // text differs from kPhones in exactly the place meant.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

// The text written is always "value", so only the name and the registry's state decide whether it
// raises. nullopt means the write went through.
std::optional<std::string> WriteErrorOf(Registry& registry, const std::string& name) {
  try {
    registry.WriteString(name, "value");
  } catch (const RegistryError& error) {
    return error.what();
  }
  return std::nullopt;
}

class RegistryWriteTest : public ::testing::Test {
 protected:
  std::string FilePath() const { return (folder_.Path() / "registry.reg").string(); }

  void WriteFile(std::string_view text, const FileForm& form = test_files::kUtf8Crlf) {
    WriteBytes(FilePath(), test_files::FileBytes(text, form));
  }

  std::string FileBytes() const { return ReadBytes(FilePath()); }

  // A new read-only Registry, so the value comes from the file as written rather than from the
  // writing object.
  std::string ReadWithNewRegistry(const std::string& key, const std::string& name) const {
    Registry registry(Access::Read, FilePath());
    EXPECT_TRUE(registry.OpenKeyReadOnly(key)) << key;
    return registry.ReadString(name);
  }

  TemporaryFolder folder_;
};

// ---- what a write changes, in every file form --------------------------------------------

class RegistryWriteFormTest : public RegistryWriteTest,
                              public ::testing::WithParamInterface<FileForm> {};

TEST_P(RegistryWriteFormTest, ChangesOnlyTheValuesLineAndKeepsTheFilesForm) {
  // Before is a piece of kPhones that occurs exactly once, and After is its replacement. The whole
  // file must equal kPhones with that one change, encoded in the same form, so no other byte may
  // move.
  struct Case {
    const char* Key;
    const char* Name;
    const char* Value;
    std::string Before;  // the file's text that the write changes
    std::string After;
  };
  const Case cases[] = {
      {kPhone, "PushId", "new-id", "\"PushId\"=\"old-id\"\n", "\"PushId\"=\"new-id\"\n"},
      // An existing value keeps the name's spelling in the file.
      {kPhone, "pushID", "Grüße €", "\"PushId\"=\"old-id\"\n", "\"PushId\"=\"Grüße €\"\n"},
      {kPhone, "PushKind", "fcm", "  03,04\n", "  03,04\n\"PushKind\"=\"fcm\"\n"},
      {kPhone, "Path", R"(C:\Temp\ "x")", "  03,04\n",
       "  03,04\n"
       R"("Path"="C:\\Temp\\ \"x\"")"
       "\n"},
      {kPhone, "Blob", "text now", "\"Blob\"=hex:01,02,\\\n  03,04\n", "\"Blob\"=\"text now\"\n"},
      {"software\\zelmware\\smartphones\\0815", "PushId", "x", "\"Mandant\"=\"Other\"\n",
       "\"Mandant\"=\"Other\"\n\"PushId\"=\"x\"\n"},
      {"Software\\Zelmware\\Smartphones\\Bare", "PushId", "",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelmware\\Smartphones\\Bare]\n",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelmware\\Smartphones\\Bare]\n\"PushId\"=\"\"\n"},
      // A key that exists only as a parent gets a section of its own.
      {"Software\\Zelmware\\Smartphones", "Note", "n", "\"PushId\"=\"other root\"\n",
       "\"PushId\"=\"other root\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelmware\\Smartphones]\n"
       "\"Note\"=\"n\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + " " + c.Name);
    // The file is rewritten before each case, so every case starts from kPhones and no case can
    // affect another.
    WriteFile(kPhones, GetParam());
    Registry registry(Access::All, FilePath());
    ASSERT_TRUE(registry.OpenKey(c.Key, false));

    registry.WriteString(c.Name, c.Value);

    // Checks the bytes, then the value through the writer and through a fresh reader. A write that
    // only changes what the writer itself reports would fail.
    const std::string expected = ReplacedOnce(kPhones, c.Before, c.After);
    EXPECT_EQ(FileBytes(), test_files::FileBytes(expected, GetParam()));
    EXPECT_EQ(registry.ReadString(c.Name), c.Value);
    EXPECT_EQ(ReadWithNewRegistry(c.Key, c.Name), c.Value);
  }
}

TEST_P(RegistryWriteFormTest, GivesALastLineWithoutEndingOneBeforeAddingAfterIt) {
  // The file ends with "A"="1" and no line break. The write must add one, in the file's line
  // ending, before the new line, or B would join A's line.
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\K]\n"
      "\"A\"=\"1\"";
  WriteFile(text, GetParam());
  Registry registry(Access::All, FilePath());
  ASSERT_TRUE(registry.OpenKey("Software\\K", false));
  registry.WriteString("B", "2");
  EXPECT_EQ(FileBytes(), test_files::FileBytes(text + "\n\"B\"=\"2\"\n", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(AllForms, RegistryWriteFormTest,
                         ::testing::ValuesIn(test_files::kAllFileForms),
                         testing_support::CaseName());

// ---- what a written value reads as -----------------------------------------------------

TEST_F(RegistryWriteTest, TextWithLineBreaksReadsBackAsWritten) {
  // Uses one CRLF form and one LF form. The value holds CR LF, a lone LF, quotes and ü. After,
  // written next, must still read as a value of its own, so the written Note must not swallow the
  // line that follows.
  for (const FileForm& form : {test_files::kUtf16Crlf, test_files::kUtf8Lf}) {
    SCOPED_TRACE(form.Name);
    WriteFile(kPhones, form);
    Registry registry(Access::All, FilePath());
    ASSERT_TRUE(registry.OpenKey(kPhone, false));
    registry.WriteString("Note", "first line\r\nsecond \"line\"\nü");
    registry.WriteString("After", "plain");

    EXPECT_EQ(ReadWithNewRegistry(kPhone, "Note"), "first line\r\nsecond \"line\"\nü");
    EXPECT_EQ(ReadWithNewRegistry(kPhone, "After"), "plain");
    EXPECT_EQ(ReadWithNewRegistry(kPhone, "Mandant"), "Müller GmbH");
  }
}

TEST_F(RegistryWriteTest, EveryTextAPhoneMaySendReadsBackAndLeavesTheOtherValues) {
  // Texts that could clash with the file's syntax: quotes, backslashes including a UNC-like path,
  // lone CR and LF, a character outside the Basic Multilingual Plane, empty and blank text, the
  // characters that mark sections and defaults, and text shaped like continued hex data.
  const std::string texts[] = {"plain",
                               "a\"b\"",
                               R"(C:\Temp\)",
                               "\\\\server\\share",
                               "line\r\nbreak",
                               "\n",
                               "\r",
                               "ü€😀",
                               "",
                               " blanks ",
                               "=;[]@",
                               "\t",
                               "\"quoted\"\r\n",
                               "hex:01,\\"};
  // Every form is tried with every text, each on a fresh copy of kPhones. PushId replaces an
  // existing value and PushKind adds one. The dword, the continued Blob and the other phone's
  // section must still read as before.
  for (const FileForm& form : test_files::kAllFileForms) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(form.Name + " " + text);
      WriteFile(kPhones, form);
      Registry registry(Access::All, FilePath());
      ASSERT_TRUE(registry.OpenKey(kPhone, false));
      registry.WriteString("PushId", text);
      registry.WriteString("PushKind", text);

      EXPECT_EQ(ReadWithNewRegistry(kPhone, "PushId"), text);
      EXPECT_EQ(ReadWithNewRegistry(kPhone, "PushKind"), text);
      EXPECT_EQ(ReadWithNewRegistry(kPhone, "Mandant"), "Müller GmbH");
      Registry reader(Access::Read, FilePath());
      ASSERT_TRUE(reader.OpenKeyReadOnly(kPhone));
      EXPECT_EQ(reader.ReadInteger("UserId"), 42);
      EXPECT_TRUE(reader.ValueExists("Blob"));
      EXPECT_EQ(ReadWithNewRegistry("Software\\Zelmware\\Smartphones\\0815", "Mandant"), "Other");
    }
  }
}

TEST_F(RegistryWriteTest, AValueAfterHexDataContinuedPastTheFilesEndStandsOnItsOwn) {
  // regedit's hex text of "AB"; the file ends inside the continued data.
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\K]\n"
      "\"Note\"=hex(1):41,00,42,00,\\\n  00,00,\\";
  // The last line ends with a backslash, so a line appended right after it could be taken as more
  // hex data. PushId must read as its own value while Note still reads AB.
  for (const FileForm& form : test_files::kAllFileForms) {
    SCOPED_TRACE(form.Name);
    WriteFile(text, form);
    EXPECT_EQ(ReadWithNewRegistry("Software\\K", "Note"), "AB");
    Registry registry(Access::All, FilePath());
    ASSERT_TRUE(registry.OpenKey("Software\\K", false));
    registry.WriteString("PushId", "neu");
    EXPECT_EQ(ReadWithNewRegistry("Software\\K", "PushId"), "neu");
    EXPECT_EQ(ReadWithNewRegistry("Software\\K", "Note"), "AB");
  }
}

TEST_F(RegistryWriteTest, HexDataEndingInABackslashAfterTheContinuationGoesOnOnlyOnce) {
  // The first Bin line ends in backslash, space, backslash. The blank line after it is its one
  // continuation, so the [Software\B] section that follows still reads. The L section ends the
  // file the same way, without a line break. The value written there must read back, and B's value
  // must stay.
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\K]\n"
      "\"Bin\"=hex:01,02,\\ \\\n\n[HKEY_LOCAL_MACHINE\\Software\\B]\n\"X\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\L]\n\"Bin\"=hex:01,02,\\ \\";
  WriteFile(text);
  EXPECT_EQ(ReadWithNewRegistry("Software\\B", "X"), "1");
  Registry registry(Access::All, FilePath());
  ASSERT_TRUE(registry.OpenKey("Software\\L", false));
  registry.WriteString("PushId", "neu");
  EXPECT_EQ(ReadWithNewRegistry("Software\\L", "PushId"), "neu");
  EXPECT_EQ(ReadWithNewRegistry("Software\\B", "X"), "1");
}

TEST_F(RegistryWriteTest, AUtf16FileOfOddLengthKeepsLaterLinesInStep) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\K]\n"
      "\"A\"=\"1\"";
  // A single extra byte after the UTF-16 text leaves the file one byte short of a whole character.
  // The expected bytes are the text plus B and C in UTF-16 without that byte. After two writes,
  // each new line therefore starts on a two-byte boundary, and A and C still read.
  WriteBytes(FilePath(), test_files::FileBytes(text, test_files::kUtf16Crlf) + "\x41");
  Registry registry(Access::All, FilePath());
  ASSERT_TRUE(registry.OpenKey("Software\\K", false));
  registry.WriteString("B", "2");
  registry.WriteString("C", "3");
  EXPECT_EQ(FileBytes(),
            test_files::FileBytes(text + "\n\"B\"=\"2\"\n\"C\"=\"3\"\n", test_files::kUtf16Crlf));
  EXPECT_EQ(ReadWithNewRegistry("Software\\K", "A"), "1");
  EXPECT_EQ(ReadWithNewRegistry("Software\\K", "C"), "3");
}

TEST_F(RegistryWriteTest, ANameWithALineBreakIsRefusedAndTheFileKept) {
  // Names containing CR or LF raise RegistryError, and the file stays byte for byte as kPhones in
  // the default form.
  WriteFile(kPhones);
  Registry registry(Access::All, FilePath());
  ASSERT_TRUE(registry.OpenKey(kPhone, false));
  for (const char* name : {"Push\nId", "Push\rId"}) {
    EXPECT_THROW(registry.WriteString(name, "x"), RegistryError) << name;
  }
  EXPECT_EQ(FileBytes(), test_files::FileBytes(kPhones, test_files::kUtf8Crlf));
}

TEST_F(RegistryWriteTest, KeepsWhatOthersWroteSinceTheKeyWasOpened) {
  // The file is changed after OpenKey and before the write. The write must build on the current
  // file, so 0815's Changed survives next to the new PushId.
  WriteFile(kPhones);
  Registry registry(Access::All, FilePath());
  ASSERT_TRUE(registry.OpenKey(kPhone, false));
  WriteFile(ReplacedOnce(kPhones, "\"Mandant\"=\"Other\"\n", "\"Mandant\"=\"Changed\"\n"));

  registry.WriteString("PushId", "new-id");

  EXPECT_EQ(ReadWithNewRegistry("Software\\Zelmware\\Smartphones\\0815", "Mandant"), "Changed");
  EXPECT_EQ(ReadWithNewRegistry(kPhone, "PushId"), "new-id");
}

// ---- refusals ---------------------------------------------------------------------------

TEST_F(RegistryWriteTest, RefusesToWriteWithoutAKeyOpenForWriting) {
  WriteFile(kPhones);
  // Four registries that must refuse: one made with Access::Read although OpenKey succeeded, one
  // whose key was opened read-only, one with no key opened, and one whose key was closed. Each
  // error starts with the same message prefix naming the value, and the file stays as it was.
  const std::string original = FileBytes();
  Registry readOnlyObject(Access::Read, FilePath());
  ASSERT_TRUE(readOnlyObject.OpenKey(kPhone, false));
  Registry readOnlyKey(Access::All, FilePath());
  ASSERT_TRUE(readOnlyKey.OpenKeyReadOnly(kPhone));
  Registry noKey(Access::All, FilePath());
  Registry closedKey(Access::All, FilePath());
  ASSERT_TRUE(closedKey.OpenKey(kPhone, false));
  closedKey.CloseKey();

  for (Registry* registry : {&readOnlyObject, &readOnlyKey, &noKey, &closedKey}) {
    const std::optional<std::string> error = WriteErrorOf(*registry, "PushId");
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("Fehler beim Setzen der Daten für 'PushId'")) << *error;
  }
  EXPECT_EQ(FileBytes(), original);
}

TEST_F(RegistryWriteTest, DoesNotCreateAKeyThatWentAwayAfterItWasOpened) {
  // OpenKey, with true as second argument, succeeds while 4711 exists. The file then loses that
  // section, and the write must raise instead of adding the key back, leaving the file exactly as
  // rewritten.
  WriteFile(kPhones);
  Registry registry(Access::All, FilePath());
  ASSERT_TRUE(registry.OpenKey(kPhone, true));
  const std::string withoutPhone =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelmware\\Smartphones\\0815]\n"
      "\"Mandant\"=\"Other\"\n";
  WriteFile(withoutPhone);

  EXPECT_TRUE(WriteErrorOf(registry, "PushId").has_value());
  EXPECT_EQ(FileBytes(), test_files::FileBytes(withoutPhone, test_files::kUtf8Crlf));
}

// ---- how the file is replaced ---------------------------------------------------------------

TEST_F(RegistryWriteTest, ReplacesTheFileByRenameKeepingItsPermissions) {
  // The file gets mode 0640 first. After the write, the path has a new inode, so a new file was
  // renamed over the old one, yet its permission bits are still 0640 and the folder holds no
  // leftover file.
  WriteFile(kPhones);
  std::filesystem::permissions(FilePath(), std::filesystem::perms(0640));
  struct stat before {};
  ASSERT_EQ(::stat(FilePath().c_str(), &before), 0);

  Registry registry(Access::All, FilePath());
  ASSERT_TRUE(registry.OpenKey(kPhone, false));
  registry.WriteString("PushId", "new-id");

  struct stat after {};
  ASSERT_EQ(::stat(FilePath().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(NamesIn(folder_.Path()), std::set<std::string>{"registry.reg"})
      << "no temporary file left";
}

TEST_F(RegistryWriteTest, WritesThroughASymbolicLinkIntoItsTarget) {
  // registry.reg is a symbolic link to real/phones.reg. After the write, the link is still a link,
  // the new value reads through it, and neither folder holds anything beyond its original entries.
  const std::filesystem::path realFolder = folder_.Path() / "real";
  std::filesystem::create_directory(realFolder);
  WriteBytes(realFolder / "phones.reg", test_files::FileBytes(kPhones, test_files::kUtf8Lf));
  std::filesystem::create_symlink(realFolder / "phones.reg", FilePath());

  Registry registry(Access::All, FilePath());
  ASSERT_TRUE(registry.OpenKey(kPhone, false));
  registry.WriteString("PushId", "new-id");

  EXPECT_TRUE(std::filesystem::is_symlink(FilePath()));
  EXPECT_EQ(ReadWithNewRegistry(kPhone, "PushId"), "new-id");
  EXPECT_EQ(NamesIn(folder_.Path()), (std::set<std::string>{"real", "registry.reg"}));
  EXPECT_EQ(NamesIn(realFolder), std::set<std::string>{"phones.reg"});
}

TEST_F(RegistryWriteTest, WritersAtTheSameTimeLoseNoValue) {
  // Eight threads each open their own Registry and write ten distinct values to the UTF-16 file,
  // 80 in all. All 80 must be present afterwards with Mandant intact, so no writer may replace the
  // file from a read that misses another's value. A thread that fails to open returns early, and
  // its ten values then fail the checks below.
  WriteFile(kPhones, test_files::kUtf16Crlf);
  constexpr int kWriters = 8;
  constexpr int kValuesEach = 10;
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([this, writer] {
      Registry registry(Access::All, FilePath());
      if (!registry.OpenKey(kPhone, false)) return;
      for (int i = 0; i < kValuesEach; ++i) {
        const std::string name = "V" + std::to_string(writer) + "_" + std::to_string(i);
        registry.WriteString(name, name + " written");
      }
    });
  }
  for (std::thread& writer : writers) writer.join();

  Registry registry(Access::Read, FilePath());
  ASSERT_TRUE(registry.OpenKeyReadOnly(kPhone));
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kValuesEach; ++i) {
      const std::string name = "V" + std::to_string(writer) + "_" + std::to_string(i);
      EXPECT_EQ(registry.ReadString(name), name + " written");
    }
  }
  EXPECT_EQ(registry.ReadString("Mandant"), "Müller GmbH");
  EXPECT_EQ(NamesIn(folder_.Path()), std::set<std::string>{"registry.reg"});
}

}  // namespace
}  // namespace platform::registry
