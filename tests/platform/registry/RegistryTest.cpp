/*
 * Tests the reading side of Registry over a .reg file in a temporary folder: headers, encodings,
 * sections and value lines, key and value lookup without regard to case, the open-key state,
 * rereading after the file changes, and where the file's path comes from. Each test writes file
 * text through the test_files helpers, which encode it in one of the file forms. It then opens
 * keys on a fresh Registry or through OpenedAt and checks what ReadString, ReadInteger,
 * ValueExists, KeyExists and GetKeyNames report. Value reads refer to the key last opened
 * successfully. RegistryErrorOf turns a raised RegistryError into its message so tests can compare
 * it.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/registry/RegistryTestFiles.h"
#include "support/CaseName.h"
#include "support/TestFiles.h"

namespace platform::registry {
namespace {

using test_files::FileForm;
using testing_support::ReadBytes;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

// The version-5 header followed by a blank line. RefusesAFileThatIsNoRegistryFile shows that a
// file starting directly with a section is refused, so every test that wants a readable file puts
// this first.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";

// The message of the RegistryError that `action` raises; nullopt when it raises none.
std::optional<std::string> RegistryErrorOf(const std::function<void()>& action) {
  // Only RegistryError is caught, so any other exception still escapes to the test framework and
  // fails the test. A run without a throw yields nullopt, so one EXPECT_EQ can compare against
  // either an expected message or nullopt.
  try {
    action();
  } catch (const RegistryError& error) {
    return error.what();
  }
  return std::nullopt;
}

// Fixture holding a TemporaryFolder for the test. FilePath is always registry.reg inside it, so
// what WriteFile writes is what the Registry objects read.
class RegistryTest : public ::testing::Test {
 protected:
  std::string FilePath() const { return (folder_.Path() / "registry.reg").string(); }

  // Text is given with \n line breaks. The default form is UTF-8 with CRLF, so tests that pass no
  // form still exercise the Windows line ending.
  void WriteFile(std::string_view text, const FileForm& form = test_files::kUtf8Crlf) {
    WriteBytes(FilePath(), test_files::FileBytes(text, form));
  }

  // A registry over the file with `key` open; the test fails when it does not open.
  std::unique_ptr<Registry> OpenedAt(const std::string& key) {
    // Uses EXPECT rather than ASSERT, so a key that fails to open is reported and the registry is
    // still returned. Later reads on it then behave as with no key open.
    auto registry = std::make_unique<Registry>(Access::Read, FilePath());
    EXPECT_TRUE(registry->OpenKeyReadOnly(key)) << key;
    return registry;
  }

  TemporaryFolder folder_;
};

// ---- encodings ------------------------------------------------------------------

class RegistryFileFormTest : public RegistryTest, public ::testing::WithParamInterface<FileForm> {};

// The same content is read in each file form. dword:00001f99 reads as 8089 and the non-ASCII title
// must come through unchanged. GetKeyNames reports the subkey as spelled in the file, and opening
// it as MÜLLER shows that case folding covers non-ASCII letters too.
TEST_P(RegistryFileFormTest, ReadsKeysAndValuesWhateverTheEncoding) {
  WriteFile(std::string(kHeader) +
                "; the service\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Kestrix]\n"
                "\"Port\"=dword:00001f99\n"
                "\"Title\"=\"Größe – Übersicht €\"\n"
                "\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\Müller]\n"
                "\"remoteHost\"=\"db.example\"\n"
                "\n",
            GetParam());

  auto service = OpenedAt("Software\\Zelmware\\Kestrix");
  EXPECT_EQ(service->ReadInteger("Port"), 8089);
  EXPECT_EQ(service->ReadString("Title"), "Größe – Übersicht €");

  auto clients = OpenedAt("Software\\Zelmware\\MORXMailer\\clients");
  EXPECT_EQ(clients->GetKeyNames(), std::vector<std::string>{"Müller"});
  auto client = OpenedAt("Software\\Zelmware\\MORXMailer\\clients\\MÜLLER");
  EXPECT_EQ(client->ReadString("remoteHost"), "db.example");
}

INSTANTIATE_TEST_SUITE_P(AllForms, RegistryFileFormTest,
                         ::testing::ValuesIn(test_files::kAllFileForms),
                         testing_support::CaseName());

// REGEDIT4 files store hex(2) text as one byte per character, ending in a single 00. The version-5
// file in ReadsEachValueOnlyAsItsType uses two-byte pairs instead; both read as %TEMP%.
TEST_F(RegistryTest, ReadsRegedit4FilesWithTheirEightBitHexText) {
  WriteFile(
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Old]\n"
      "\"Name\"=\"value\"\n"
      "\"Path\"=hex(2):25,54,45,4d,50,25,00\n");
  auto registry = OpenedAt("Software\\Old");
  EXPECT_EQ(registry->ReadString("Name"), "value");
  EXPECT_EQ(registry->ReadString("Path"), "%TEMP%");
}

TEST_F(RegistryTest, RefusesAFileThatIsNoRegistryFile) {
  // There is no header line, so the registry raises on the first open. The test requires the
  // message to contain the file's path.
  WriteFile("[HKEY_LOCAL_MACHINE\\Software\\Kestrix]\n\"Port\"=dword:00000050\n");
  Registry registry(Access::Read, FilePath());
  const std::optional<std::string> error =
      RegistryErrorOf([&] { registry.OpenKeyReadOnly("Software\\Kestrix"); });
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(FilePath()), std::string::npos) << *error;
}

TEST_F(RegistryTest, AMissingOrEmptyFileIsAnEmptyRegistry) {
  // The file does not exist yet, and opening and KeyExists report false rather than raising. After
  // WriteFile("") the file exists but is empty, and OpenKey with true as its second argument still
  // fails. The byte check shows nothing was written.
  Registry registry(Access::All, FilePath());
  EXPECT_FALSE(registry.OpenKeyReadOnly("Software\\Zelmware\\Kestrix"));
  EXPECT_FALSE(registry.KeyExists("Software"));

  WriteFile("");
  EXPECT_FALSE(registry.OpenKey("Software\\Zelmware\\Kestrix", true));
  EXPECT_FALSE(registry.KeyExists("Software"));
  EXPECT_EQ(ReadBytes(FilePath()), "") << "nothing may be created";
}

// ---- names and paths ----------------------------------------------------------------

TEST_F(RegistryTest, KeyAndValueNamesCompareWithoutRegardToCase) {
  // The first section line is in lower case. Every spelling of key and value name must find the
  // same dword 80. The umlaut keys check that case folding is not limited to ASCII, including the
  // ß in GRÖßE.
  WriteFile(std::string(kHeader) +
            "[hkey_local_machine\\Software\\Zelmware\\Kestrix]\n"
            "\"Port\"=dword:00000050\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Ärzte\\Übersicht]\n"
            "\"Größe\"=\"groß\"\n");
  for (const char* key : {"Software\\Zelmware\\Kestrix", "SOFTWARE\\ZELMWARE\\KESTRIX",
                          "software\\zelmware\\kestrix"}) {
    auto registry = OpenedAt(key);
    for (const char* name : {"Port", "PORT", "port", "pOrT"}) {
      EXPECT_TRUE(registry->ValueExists(name)) << key << " " << name;
      EXPECT_EQ(registry->ReadInteger(name), 80) << key << " " << name;
    }
  }
  for (const char* key : {"Software\\Ärzte\\Übersicht", "software\\ÄRZTE\\übersicht"}) {
    auto registry = OpenedAt(key);
    EXPECT_EQ(registry->ReadString("GRÖßE"), "groß") << key;
    EXPECT_EQ(registry->ReadString("größe"), "groß") << key;
  }
}

TEST_F(RegistryTest, ToleratesLeadingTrailingAndDoubledSeparators) {
  // Each loop builds a fresh Registry, so the result for one spelling cannot depend on a key
  // opened under another. Empty path parts from doubled backslashes, or backslashes at either end,
  // are ignored.
  WriteFile(std::string(kHeader) +
            "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Kestrix]\n"
            "\"Port\"=dword:00000050\n");
  for (const char* key :
       {"\\Software\\Zelmware\\Kestrix", "Software\\Zelmware\\Kestrix\\",
        "Software\\\\Zelmware\\Kestrix", "\\\\Software\\Zelmware\\\\Kestrix\\\\"}) {
    Registry registry(Access::Read, FilePath());
    EXPECT_TRUE(registry.KeyExists(key)) << key;
    ASSERT_TRUE(registry.OpenKeyReadOnly(key)) << key;
    EXPECT_EQ(registry.ReadInteger("Port"), 80) << key;
  }
}

TEST_F(RegistryTest, ParentsOfAKeyExistAndListTheirChildren) {
  // Only the deepest key has a section, yet every ancestor counts as existing. "client" shows that
  // a name must match a whole path part, not a prefix of "clients", and a path below the deepest
  // section does not exist. An ancestor lists its child but has none of the child's values.
  WriteFile(std::string(kHeader) +
            "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORX\\clients\\c1]\n"
            "\"x\"=\"1\"\n");
  Registry registry(Access::Read, FilePath());
  EXPECT_TRUE(registry.KeyExists("Software"));
  EXPECT_TRUE(registry.KeyExists("Software\\Zelmware\\MORX"));
  EXPECT_FALSE(registry.KeyExists("Software\\Zelmware\\MORX\\client"));
  EXPECT_FALSE(registry.KeyExists("Software\\Zelmware\\MORX\\clients\\c1\\deeper"));

  ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Zelmware\\MORX\\clients"));
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{"c1"});
  EXPECT_FALSE(registry.ValueExists("x"));
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software"));
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{"Zelmware"});
}

TEST_F(RegistryTest, ListsSubkeysAlphabeticallyWithoutRegardToCase) {
  // Software\Other mixes case, digits, a nested key and a repeat in other case. alpha exists only
  // as the parent of below, yet it is listed. a10 precedes a9 because names compare character by
  // character ('1' before '9'), not as numbers. ZETA\again adds no second Zeta.
  WriteFile(std::string(kHeader) +
            "[HKEY_LOCAL_MACHINE\\Software\\List\\b]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\List\\A]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\List\\c]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Other\\Zeta]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Other\\alpha\\below]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Other\\Beta]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Other\\a9]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Other\\a10]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Other\\a_x]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Other\\ab]\n"
            "[HKEY_LOCAL_MACHINE\\software\\OTHER\\ZETA\\again]\n");
  // Written as b, A, c, the names come out as A, b, c: sorting ignores case rather than putting
  // capitals first.
  EXPECT_EQ(OpenedAt("Software\\List")->GetKeyNames(), (std::vector<std::string>{"A", "b", "c"}));
  // A key named twice in different case is one key, spelled as first named. Windows
  // compares the upper-case forms, so "_" comes after the letters.
  EXPECT_EQ(OpenedAt("Software\\Other")->GetKeyNames(),
            (std::vector<std::string>{"a10", "a9", "ab", "alpha", "a_x", "Beta", "Zeta"}));
}

// ---- values ----------------------------------------------------------------------

TEST_F(RegistryTest, ReadsQuotedTextWithItsEscapes) {
  struct Case {
    const char* Data;  // as written after "=" in the file
    const char* Text;
  };
  const Case cases[] = {
      {R"("C:\\Temp\\")", R"(C:\Temp\)"},
      {R"("say \"hi\"")", R"(say "hi")"},
      {R"("\\\"")", R"(\")"},
      {R"("a\nb")", R"(a\nb)"},  // other backslashes stand for themselves
      {R"("")", ""},
      {R"("  blanks kept  ")", "  blanks kept  "},
      {R"("=;[]@")", "=;[]@"},
  };
  std::string file = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Texts]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    file += "\"V" + std::to_string(i) + "\"=" + cases[i].Data + "\n";
  }
  // A value name takes the same escapes as data. @ names the default value, which is then read and
  // tested as the empty name.
  file += R"("Quote\"And\\Slash"="named with escapes")"
          "\n";
  file += R"(@="the default value")"
          "\n";
  WriteFile(file);

  auto registry = OpenedAt("Software\\Texts");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(registry->ReadString("V" + std::to_string(i)), cases[i].Text) << cases[i].Data;
  }
  EXPECT_EQ(registry->ReadString(R"(Quote"And\Slash)"), "named with escapes");
  EXPECT_TRUE(registry->ValueExists(""));
  EXPECT_EQ(registry->ReadString(""), "the default value");
}

TEST_F(RegistryTest, ReadsDwordsAsThirtyTwoBitIntegers) {
  struct Case {
    const char* Data;
    int Number;
  };
  // Values are signed 32-bit, so ffffffff wraps to -1 and 80000000 to INT_MIN. Fewer than eight
  // digits and upper-case DWORD are accepted. hex(4) gives the same number from little-endian
  // bytes: 99,1f,00,00 is 0x1f99 = 8089.
  const Case cases[] = {
      {"dword:00001f99", 8089},    {"dword:00010050", 65616},    {"dword:ffffffff", -1},
      {"dword:80000000", INT_MIN}, {"dword:7fffffff", INT_MAX},  {"dword:0", 0},
      {"DWORD:1F99", 8089},        {"hex(4):99,1f,00,00", 8089},
  };
  std::string file = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Numbers]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    file += "\"V" + std::to_string(i) + "\"=" + cases[i].Data + "\n";
  }
  WriteFile(file);

  auto registry = OpenedAt("Software\\Numbers");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(registry->ReadInteger("V" + std::to_string(i)), cases[i].Number) << cases[i].Data;
  }
}

TEST_F(RegistryTest, ReadsEachValueOnlyAsItsType) {
  // One value of each type. ReadString accepts quoted text, hex(2) and hex(1), which use two bytes
  // per character, so fc,00 is ü. ReadInteger accepts only the dword. Binary, hex(7) and hex(b)
  // values are refused by both.
  WriteFile(std::string(kHeader) +
            "[HKEY_LOCAL_MACHINE\\Software\\Types]\n"
            "\"Text\"=\"abc\"\n"
            "\"Empty\"=\"\"\n"
            "\"Number\"=dword:00000010\n"
            "\"Bytes\"=hex:01,02\n"
            "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n"
            "\"Unicode\"=hex(1):fc,00,00,00\n"
            "\"Multi\"=hex(7):61,00,00,00,00,00\n"
            "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\n");
  struct Case {
    const char* Name;
    std::optional<std::string> Text;  // nullopt: ReadString raises
    std::optional<int> Number;        // nullopt: ReadInteger raises
  };
  // Missing is the one value not in the file. ReadString gives an empty string for it, while
  // ReadInteger raises the same type-error message as for a wrong type.
  const Case cases[] = {
      {"Text", "abc", std::nullopt},         {"Empty", "", std::nullopt},
      {"Number", std::nullopt, 16},          {"Bytes", std::nullopt, std::nullopt},
      {"Expand", "%TEMP%", std::nullopt},    {"Unicode", "ü", std::nullopt},
      {"Multi", std::nullopt, std::nullopt}, {"Quad", std::nullopt, std::nullopt},
      {"Missing", "", std::nullopt},
  };
  auto registry = OpenedAt("Software\\Types");
  for (const Case& c : cases) {
    // The message text is compared exactly, so changing its wording or quoting breaks this test
    // and WithoutAnOpenKeyNoValueExists.
    const std::string typeError = std::string("Ungültiger Datentyp für '") + c.Name + "'";
    EXPECT_EQ(registry->ValueExists(c.Name), std::string_view(c.Name) != "Missing") << c.Name;
    if (c.Text) {
      EXPECT_EQ(registry->ReadString(c.Name), *c.Text) << c.Name;
    } else {
      EXPECT_EQ(RegistryErrorOf([&] { registry->ReadString(c.Name); }), typeError);
    }
    if (c.Number) {
      EXPECT_EQ(registry->ReadInteger(c.Name), *c.Number) << c.Name;
    } else {
      EXPECT_EQ(RegistryErrorOf([&] { registry->ReadInteger(c.Name); }), typeError);
    }
  }
}

TEST_F(RegistryTest, ValueLinesThatDoNotReadSetNothing) {
  // Each bad line is dropped on its own. Nine hex digits overflow a dword, and xyz is not hex. An
  // unclosed quote, or text after the closing quote, is rejected. One bad byte loses the whole hex
  // value. Parsing goes on, so Good is still read and the stray line of words is ignored.
  WriteFile(std::string(kHeader) +
            "[HKEY_LOCAL_MACHINE\\Software\\Bad]\n"
            "\"TooLong\"=dword:123456789\n"
            "\"NotHex\"=dword:xyz\n"
            "\"Open\"=\"no closing quote\n"
            "\"Trailing\"=\"text\" more\n"
            "\"BadByte\"=hex:01,zz\n"
            "\"Good\"=\"still read\"\n"
            "just some words\n");
  auto registry = OpenedAt("Software\\Bad");
  for (const char* name : {"TooLong", "NotHex", "Open", "Trailing", "BadByte"}) {
    EXPECT_FALSE(registry->ValueExists(name)) << name;
  }
  EXPECT_EQ(registry->ReadString("Good"), "still read");
}

TEST_F(RegistryTest, HexDataGoesOnOverContinuationLines) {
  // A line ending in a backslash continues the hex data on the next, indented line. The value
  // stops at the first line without one, which is why After reads as a value of its own. Expand
  // spans three lines and must join to the same bytes as written on one line.
  WriteFile(std::string(kHeader) +
            "[HKEY_LOCAL_MACHINE\\Software\\Bin]\n"
            "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n"
            "  15,16,17,18,19,1a\n"
            "\"Expand\"=hex(2):25,00,54,00,\\\n"
            "  45,00,4d,00,\\\n"
            "  50,00,25,00,00,00\n"
            "\"After\"=\"still read\"\n");
  auto registry = OpenedAt("Software\\Bin");
  // Blob is binary, which ReadString refuses, so only its existence is checked.
  EXPECT_TRUE(registry->ValueExists("Blob"));
  EXPECT_EQ(registry->ReadString("Expand"), "%TEMP%");
  EXPECT_EQ(registry->ReadString("After"), "still read");
}

// ---- what the file's lines make of the registry ----------------------------------------

TEST_F(RegistryTest, CommentsOtherRootsAndDeletionsSetNothing) {
  // Covers each line kind that must add nothing: a commented section or value, a section line
  // without its closing bracket, sections under HKEY_CURRENT_USER, and keys removed by a [-...]
  // line together with their subkeys. H and D are checked not to fall into Kept. Again is removed
  // and then named again, so only its later value F and no Sub remain. "G"=- removes G, and A's
  // later line replaces 1 with 2.
  WriteFile(std::string(kHeader) +
            "; [HKEY_LOCAL_MACHINE\\Software\\Commented]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kept]\n"
            "\"A\"=\"1\"\n"
            "  ; \"B\"=\"commented\"\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Broken\n"
            "\"H\"=\"after a broken key line\"\n"
            "[HKEY_CURRENT_USER\\Software\\Kept]\n"
            "\"B\"=\"other root\"\n"
            "[HKEY_CURRENT_USER\\Software\\OtherRootOnly]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Old\\Sub]\n"
            "\"C\"=\"gone\"\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\Old]\n"
            "\"D\"=\"after a deletion\"\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\NeverThere]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Again\\Sub]\n"
            "\"E\"=\"before\"\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\Again]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Again]\n"
            "\"F\"=\"after\"\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kept]\n"
            "\"A\"=\"2\"\n"
            "\"G\"=\"g\"\n"
            "\"G\"=-\n");
  Registry registry(Access::Read, FilePath());
  EXPECT_FALSE(registry.KeyExists("Software\\Commented"));
  EXPECT_FALSE(registry.KeyExists("Software\\OtherRootOnly"));
  EXPECT_FALSE(registry.KeyExists("Software\\Broken"));
  EXPECT_FALSE(registry.KeyExists("Software\\Old"));
  EXPECT_FALSE(registry.KeyExists("Software\\Old\\Sub"));
  EXPECT_FALSE(registry.KeyExists("Software\\NeverThere"));
  EXPECT_FALSE(registry.KeyExists("Software\\Again\\Sub"));
  // Software lists only Again and Kept. Old, Commented, Broken and the key found only under
  // HKEY_CURRENT_USER must not appear.
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software"));
  EXPECT_EQ(registry.GetKeyNames(), (std::vector<std::string>{"Again", "Kept"}));

  ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Kept"));
  EXPECT_EQ(registry.ReadString("A"), "2") << "the later line wins";
  EXPECT_FALSE(registry.ValueExists("B"));
  EXPECT_FALSE(registry.ValueExists("D"));
  EXPECT_FALSE(registry.ValueExists("G"));
  EXPECT_FALSE(registry.ValueExists("H"));
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Again"));
  EXPECT_EQ(registry.ReadString("F"), "after");
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{});
}

// ---- the open key ---------------------------------------------------------------------

TEST_F(RegistryTest, WithoutAnOpenKeyNoValueExists) {
  // The same checks run before any key is opened and after CloseKey. With nothing open, ReadString
  // gives an empty string and ReadInteger raises the type error, just as for a missing value.
  WriteFile(std::string(kHeader) +
            "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Kestrix]\n"
            "\"Port\"=dword:00000050\n");
  Registry registry(Access::All, FilePath());
  auto expectNothingOpen = [&] {
    EXPECT_FALSE(registry.ValueExists("Port"));
    EXPECT_EQ(registry.ReadString("Port"), "");
    EXPECT_EQ(RegistryErrorOf([&] { registry.ReadInteger("Port"); }),
              "Ungültiger Datentyp für 'Port'");
    EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{});
  };
  expectNothingOpen();
  ASSERT_TRUE(registry.OpenKey("Software\\Zelmware\\Kestrix", false));
  registry.CloseKey();
  expectNothingOpen();
}

TEST_F(RegistryTest, AKeyThatDoesNotOpenLeavesTheOpenKeyAsItWas) {
  WriteFile(std::string(kHeader) +
            "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Kestrix]\n"
            "\"Port\"=dword:00000050\n");
  // A failed open, read-only or with true as second argument, leaves the earlier key open, so Port
  // still reads 80. It also writes nothing that would make Missing exist.
  auto registry = OpenedAt("Software\\Zelmware\\Kestrix");
  EXPECT_FALSE(registry->OpenKeyReadOnly("Software\\Zelmware\\Missing"));
  EXPECT_FALSE(registry->OpenKey("Software\\Zelmware\\Missing", true));
  EXPECT_EQ(registry->ReadInteger("Port"), 80);
  EXPECT_FALSE(registry->KeyExists("Software\\Zelmware\\Missing")) << "never created";
}

// ---- changes of the file ----------------------------------------------------------------

TEST_F(RegistryTest, ReadsTheFileAfreshWhenItChanged) {
  // Each OpenedAt builds a new Registry over the same path, so reading 8090 after the rewrite
  // shows the earlier result of 8089 is not reused.
  const std::string before = std::string(kHeader) +
                             "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Kestrix]\n"
                             "\"Port\"=dword:00001f99\n";
  WriteFile(before);
  EXPECT_EQ(OpenedAt("Software\\Zelmware\\Kestrix")->ReadInteger("Port"), 8089);

  // Same size, same inode, modification time set back: only the change itself tells.
  const auto modified = std::filesystem::last_write_time(FilePath());
  WriteFile(text::ReplaceAll(before, "1f99", "1f9a"));
  std::filesystem::last_write_time(FilePath(), modified);
  EXPECT_EQ(OpenedAt("Software\\Zelmware\\Kestrix")->ReadInteger("Port"), 8090);

  // This Registry is built before the file changes, and its later opens see the new content. The
  // file is consulted when keys are looked up, not only when the object is made. Once the file is
  // removed, Elsewhere no longer exists, just as with a missing file.
  Registry registry(Access::Read, FilePath());
  WriteFile(std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n");
  EXPECT_FALSE(registry.OpenKeyReadOnly("Software\\Zelmware\\Kestrix"));
  EXPECT_TRUE(registry.OpenKeyReadOnly("Software\\Elsewhere"));

  std::filesystem::remove(FilePath());
  EXPECT_FALSE(registry.KeyExists("Software\\Elsewhere"));
}

// ---- the file's path ----------------------------------------------------------------

TEST(RegistryFilePathTest, ComesFromTheEnvironmentElseTheDefault) {
  // The variable's current value is saved and put back at the end, so later tests in the process
  // still see it. When it was unset, the unsetenv call leaves it unset. Without the variable,
  // RegistryFilePath falls back to a fixed path.
  const char* saved = std::getenv("KESTRIX_REGISTRY");
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;

  ::setenv("KESTRIX_REGISTRY", "/srv/kestrix/test.reg", 1);
  EXPECT_EQ(RegistryFilePath(), "/srv/kestrix/test.reg");
  ::unsetenv("KESTRIX_REGISTRY");
  EXPECT_EQ(RegistryFilePath(), "/etc/kestrix/registry.reg");

  if (previous) ::setenv("KESTRIX_REGISTRY", previous->c_str(), 1);
}

}  // namespace
}  // namespace platform::registry
