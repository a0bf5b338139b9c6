/*
 * Tests the reader of PE version resources. Images assembled by pe_test are read from memory with
 * ReadVersionBlockFromImage, or written to a temporary folder and read with ReadVersionBlock. The
 * VersionBlock that comes back is then queried for fixed file info, translations and string-table
 * texts. Query tests encode blocks directly and hand the bytes to the VersionBlock constructor,
 * skipping the image layer. Corruption tests patch single fields, truncate the image or replace
 * bytes, and expect either no block or a block whose every query returns without throwing.
 */
#include "platform/pe/VersionResource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pe/PeTestImage.h"
#include "support/TestFiles.h"

using platform::pe::ReadVersionBlock;
using platform::pe::ReadVersionBlockFromImage;
using platform::pe::VersionBlock;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

namespace {

// Query path prefix for the one table SampleBlock writes; appending a key such as FileVersion
// gives the full path QueryText takes.
const std::string kTable = "\\StringFileInfo\\040704B0\\";

// Everything the system asks of a block, as one comparable text.
std::string Everything(const VersionBlock& block) {
  // Fixed info adds only its FileFlags, and nothing when absent, so a missing structure still
  // yields a comparable string.
  std::string all;
  if (const auto fixed = block.QueryFixedFileInfo()) all += std::to_string(fixed->FileFlags);
  for (const auto& translation : block.QueryTranslations()) {
    all +=
        "|" + std::to_string(translation.LanguageId) + "/" + std::to_string(translation.CodePage);
  }
  for (const auto& [key, value] : pe_test::SampleStrings()) {
    all += "|" + block.QueryText(kTable + key).value_or("<none>");
  }
  return all;
}

// The parameter picks PE32+ (true) or PE32 (false), which changes the optional header's magic,
// size and data-directory offset.
class VersionResourceImage : public ::testing::TestWithParam<bool> {};

TEST_P(VersionResourceImage, ReadsFixedInfoTranslationAndStrings) {
  // Flags 0x2B go into the fileFlags word of VS_FIXEDFILEINFO and must come back unchanged.
  const std::optional<VersionBlock> block =
      ReadVersionBlockFromImage(pe_test::SampleImage(0x2B, {.Pe32Plus = GetParam()}));
  ASSERT_TRUE(block);
  ASSERT_TRUE(block->QueryFixedFileInfo());
  EXPECT_EQ(block->QueryFixedFileInfo()->FileFlags, 0x2Bu);
  ASSERT_EQ(block->QueryTranslations().size(), 1u);
  EXPECT_EQ(block->QueryTranslations()[0].LanguageId, 0x0407);
  EXPECT_EQ(block->QueryTranslations()[0].CodePage, 0x04B0);
  for (const auto& [key, value] : pe_test::SampleStrings()) {
    EXPECT_EQ(block->QueryText(kTable + key), value) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, VersionResourceImage, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

TEST(VersionResourceFile, ReadsTheSameAsFromMemory) {
  TemporaryFolder folder;
  // Flags 1 make the fixed info take part in the comparison below.
  const std::string image = pe_test::SampleImage(1);
  WriteBytes(folder.Path() / "tarvik.exe", image);
  const std::optional<VersionBlock> fromFile = ReadVersionBlock(folder.Path() / "tarvik.exe");
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(Everything(*fromFile), Everything(*ReadVersionBlockFromImage(image)));
}

TEST(VersionResourceFile, FilesWithoutVersionBlockGiveNothing) {
  TemporaryFolder folder;
  // Each file fails at a different stage: no bytes, a DOS stub too short for headers, a zero
  // resource data directory, and an RT_VERSION entry with name ID 2, which the test expects to
  // give no block.
  WriteBytes(folder.Path() / "empty.exe", "");
  WriteBytes(folder.Path() / "text.exe", "MZ but nothing else");
  WriteBytes(folder.Path() / "nores.exe", pe_test::SampleImage(0, {.WithResources = false}));
  WriteBytes(folder.Path() / "otherid.exe", pe_test::SampleImage(0, {.VersionNameId = 2}));
  for (const std::string name :
       {"missing.exe", "empty.exe", "text.exe", "nores.exe", "otherid.exe", ""}) {
    EXPECT_FALSE(ReadVersionBlock(folder.Path() / name)) << name;  // "" names the folder
  }
  // An ELF program is no PE image: the test program itself.
  EXPECT_FALSE(ReadVersionBlock("/proc/self/exe"));
}

// ---- queries on a block -----------------------------------------------------------

VersionBlock BlockWithStrings(std::vector<pe_test::VersionNode> strings,
                              std::string tableKey = "040704B0") {
  // Type 1 and no value, like StringTable; tableKey lets a test store the table key in another
  // case.
  pe_test::VersionNode table{std::move(tableKey), "", 0, 1, std::move(strings)};
  return VersionBlock(pe_test::Encode(pe_test::VersionInfo(
      pe_test::FixedFileInfo(0),
      {pe_test::StringFileInfo({table}), pe_test::VarFileInfo({{0x0407, 0x04B0}})})));
}

TEST(VersionBlockQuery, KeysCompareWithoutRegardToCase) {
  // The table key is stored in lower case, so the matches below also show that table keys compare
  // without case.
  const VersionBlock block = BlockWithStrings({pe_test::Text("FileVersion", "1.2")}, "040704b0");
  EXPECT_EQ(block.QueryText("\\StringFileInfo\\040704B0\\FileVersion"), "1.2");
  EXPECT_EQ(block.QueryText("\\STRINGFILEINFO\\040704b0\\fileversion"), "1.2");
  // A prefix of a key, another language table, and a path reaching below a text node must all give
  // nothing.
  EXPECT_FALSE(block.QueryText("\\StringFileInfo\\040704B0\\FileVersio"));
  EXPECT_FALSE(block.QueryText("\\StringFileInfo\\040904B0\\FileVersion"));
  EXPECT_FALSE(block.QueryText("\\StringFileInfo\\040704B0\\FileVersion\\More"));
}

TEST(VersionBlockQuery, TextIsReadUpToTheFirstNulWhateverTheDeclaredLength) {
  // wValueLength covers both strings, but reading stops at the first NUL, so "junk" never appears.
  const std::string withNul =
      pe_test::Utf16("1.2") + std::string(2, '\0') + pe_test::Utf16("junk") + std::string(2, '\0');
  const std::string units = pe_test::Utf16("3.4") + std::string(2, '\0');
  // "Bytes" declares 8 for the 4 units of "3.4\0"; "Binary" has type 0; both are still read as
  // text.
  const VersionBlock block = BlockWithStrings({
      {"Cut", withNul, static_cast<std::uint16_t>(withNul.size() / 2), 1, {}},
      // wValueLength in bytes, as some resource compilers write it
      {"Bytes", units, static_cast<std::uint16_t>(units.size()), 1, {}},
      // text marked as binary
      {"Binary", units, static_cast<std::uint16_t>(units.size()), 0, {}},
      {"Empty", "", 0, 1, {}},
      pe_test::Text("Blanks", " \t x \r\n"),
  });
  EXPECT_EQ(block.QueryText(kTable + "Cut"), "1.2");
  EXPECT_EQ(block.QueryText(kTable + "Bytes"), "3.4");
  EXPECT_EQ(block.QueryText(kTable + "Binary"), "3.4");
  // A text node with no value gives an empty string, not nullopt.
  EXPECT_EQ(block.QueryText(kTable + "Empty"), "");
  // Whitespace and control characters are kept; nothing is trimmed.
  EXPECT_EQ(block.QueryText(kTable + "Blanks"), " \t x \r\n");
}

TEST(VersionBlockQuery, TranslationsInOrderAndShortTablesGiveNone) {
  // Builds a block whose only child is a VarFileInfo holding the given raw Translation value.
  const auto translationsOf = [](std::string value) {
    pe_test::VersionNode var{"Translation", value, static_cast<std::uint16_t>(value.size()), 0, {}};
    pe_test::VersionNode varFileInfo{"VarFileInfo", "", 0, 1, {var}};
    return VersionBlock(
               pe_test::Encode(pe_test::VersionInfo(pe_test::FixedFileInfo(0), {varFileInfo})))
        .QueryTranslations();
  };
  // Two 4-byte entries, each read as a little-endian language word followed by a code-page word,
  // and returned in stored order.
  const std::string two = "\x09\x04\xE4\x04\x07\x04\xB0\x04";
  ASSERT_EQ(translationsOf(two).size(), 2u);
  EXPECT_EQ(translationsOf(two)[0].LanguageId, 0x0409);
  EXPECT_EQ(translationsOf(two)[0].CodePage, 0x04E4);
  EXPECT_EQ(translationsOf(two)[1].LanguageId, 0x0407);
  // Two bytes are less than one whole entry, so no translation is returned.
  EXPECT_TRUE(translationsOf(std::string("\x07\x04", 2)).empty());
  EXPECT_TRUE(translationsOf("").empty());
}

TEST(VersionBlockQuery, FixedFileInfoNeedsTheWholeStructure) {
  const auto flagsOf = [](std::string fixed) {
    const auto info = VersionBlock(pe_test::Encode(pe_test::VersionInfo(std::move(fixed), {})))
                          .QueryFixedFileInfo();
    return info ? std::optional<std::uint32_t>(info->FileFlags) : std::nullopt;
  };
  EXPECT_EQ(flagsOf(pe_test::FixedFileInfo(0x3F)), 0x3Fu);
  // VS_FIXEDFILEINFO is 13 words, 52 bytes; a value of 51 bytes gives no fixed info at all.
  EXPECT_EQ(flagsOf(pe_test::FixedFileInfo(0x3F).substr(0, 51)), std::nullopt);
  EXPECT_EQ(flagsOf(""), std::nullopt);
}

// Blocks as a corrupt file may hold them: nothing read outside, nothing thrown, no
// endless walk.
TEST(VersionBlockQuery, MalformedBlocksAreReadSafely) {
  const std::string sample = pe_test::SampleBlock(1);
  struct Case {
    std::string Name;
    std::function<std::string()> Bytes;
  };
  // Copy of the sample block with one 16-bit field overwritten.
  const auto patched = [&](std::size_t at, std::uint16_t value) {
    std::string bytes = sample;
    pe_test::PutU16(bytes, at, value);
    return bytes;
  };
  // The StringFileInfo node follows the root's header, key and 52 bytes of fixed info.
  const std::size_t stringFileInfo = 6 + 32 + 2 + 52;
  // The offset works out as 6 + 32 = 38 for header and key, padded to 40, plus 52 gives 92,
  // already 4-aligned, so the child's wLength is read there.
  const std::vector<Case> cases = {
      {"empty", [] { return std::string(); }},
      {"shorter than a header", [&] { return sample.substr(0, 5); }},
      {"root length zero", [&] { return patched(0, 0); }},
      {"root length beyond the block", [&] { return patched(0, 0xFFFF); }},
      {"child length zero", [&] { return patched(stringFileInfo, 0); }},
      {"child length below a header", [&] { return patched(stringFileInfo, 3); }},
      {"child length beyond its parent", [&] { return patched(stringFileInfo, 0xFFFF); }},
      {"value length beyond its node", [&] { return patched(2, 0xFFFF); }},
      {"key without NUL",
       [&] {
         // wLength 16 covers only the header and five UTF-16 letters, leaving no room for a
         // terminating NUL.
         return std::string(
             "\x10\x00\x00\x00\x00\x00"
             "A\0B\0C\0D\0E\0",
             16);
       }},
      {"all 0xFF", [&] { return std::string(sample.size(), '\xFF'); }},
  };
  for (const Case& c : cases) {
    // Only the absence of exceptions is checked here; the values returned may be anything.
    const VersionBlock block(c.Bytes());
    EXPECT_NO_THROW(Everything(block)) << c.Name;
  }
  // With the StringFileInfo child's length at zero, the walk cannot enter it, so its texts are not
  // found.
  EXPECT_EQ(VersionBlock(patched(stringFileInfo, 0)).QueryText(kTable + "FileVersion"),
            std::nullopt);
  // A root length past the end of the block does not hide the texts: the walk still reaches them
  // within the bytes present.
  EXPECT_EQ(VersionBlock(patched(0, 0xFFFF)).QueryText(kTable + "FileVersion"), "3.1.4.15");
}

// ---- corrupt and truncated images ----------------------------------------------------

TEST(VersionResourceImageCorruption, BrokenStructuresGiveNoBlock) {
  const pe_test::BuiltImage sample = pe_test::BuildImage(pe_test::SampleBlock());
  struct Case {
    std::string Name;
    std::size_t At;
    std::uint32_t Value;
  };
  // The COFF header follows the 4-byte signature; +2 is the section count and +16 the
  // optional-header size.
  const std::size_t fileHeader = sample.NtHeaders + 4;
  // Section headers are 40 bytes each, so this is .rsrc; +16 is the raw size and +20 the raw data
  // offset.
  const std::size_t rsrcHeader = sample.SectionTable + 40;
  // Resource offsets: +12 holds the named and ID counts of the root, +16+2*8+4 the offset field of
  // the third root entry (RT_VERSION), and +14 in the language table its ID count.
  const std::vector<Case> cases = {
      {"PE header offset past the end", 0x3C, 0x10000},
      {"PE header offset at 4 GiB", 0x3C, 0xFFFFFFFF},
      {"PE signature", sample.NtHeaders, 0x00004550 + 1},
      {"optional header magic", sample.OptionalHeader, 0x010C},
      {"optional header size too small for its magic", fileHeader + 16, 1},
      {"optional header size past the end", fileHeader + 16, 0xFFFF},
      {"data directories without the resource entry", sample.OptionalHeader + 92, 2},
      {"resource RVA outside every section", sample.OptionalHeader + 96 + 16, 0x7FFF0000},
      {"section count past the end", fileHeader + 2, 0xFFFF},
      {"resource section raw data past the end", rsrcHeader + 20, 0x7FFFFFF0},
      {"resource section raw size ending before the block", rsrcHeader + 16, 0x80},
      {"huge root table", sample.ResourceSection + 12, 0xFFFFFFFF},
      {"RT_VERSION entry not a subdirectory", sample.ResourceSection + 16 + 2 * 8 + 4, 0x38},
      {"name table pointing outside", sample.ResourceSection + 16 + 2 * 8 + 4, 0xFFFFFFFF},
      {"language entry a subdirectory (itself)", sample.LanguageDirectory + 16 + 4, 0x80000050},
      {"empty language table", sample.LanguageDirectory + 14, 0},
      {"data RVA outside every section", sample.DataEntry, 0x00500000},
      {"data RVA overflowing", sample.DataEntry, 0xFFFFFFFF},
      {"data size zero", sample.DataEntry + 4, 0},
  };
  for (const Case& c : cases) {
    std::string bytes = sample.Bytes;
    // Every case writes 32 bits, so for 16-bit fields the following two bytes are zeroed as well.
    pe_test::PutU32(bytes, c.At, c.Value);
    EXPECT_FALSE(ReadVersionBlockFromImage(bytes)) << c.Name;
  }
}

TEST(VersionResourceImageCorruption, OversizedDataEntryIsCutToTheBlockLength) {
  pe_test::BuiltImage image = pe_test::BuildImage(pe_test::SampleBlock());
  // A data size of 0xFFFFFFFF must still yield the block, bounded by the bytes actually present.
  pe_test::PutU32(image.Bytes, image.DataEntry + 4, 0xFFFFFFFF);
  const std::optional<VersionBlock> block = ReadVersionBlockFromImage(image.Bytes);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->QueryText(kTable + "FileVersion"), "3.1.4.15");
}

// A file cut anywhere gives either the whole block or none, never a part of it.
TEST(VersionResourceImageCorruption, EveryTruncationGivesTheWholeBlockOrNone) {
  const std::string image = pe_test::SampleImage(0x21);
  const std::string whole = Everything(*ReadVersionBlockFromImage(image));
  std::size_t readable = 0;
  // Every proper prefix of the image, from zero bytes up to one byte short of the whole.
  for (std::size_t length = 0; length < image.size(); ++length) {
    const std::optional<VersionBlock> block =
        ReadVersionBlockFromImage(std::string_view(image).substr(0, length));
    if (!block) continue;
    ++readable;
    EXPECT_EQ(Everything(*block), whole) << "cut at " << length;
  }
  // Only the padding behind the block may go.
  const pe_test::BuiltImage built = pe_test::BuildImage(pe_test::SampleBlock(0x21));
  // Only cuts at or after the block's end can succeed, giving image.size() minus the block-end
  // offset readable lengths; any cut inside the block or earlier gives none.
  EXPECT_EQ(readable, image.size() - (built.VersionBlock + pe_test::SampleBlock(0x21).size()));
}

// Every byte of the image replaced by a few others: whatever comes out is read safely.
TEST(VersionResourceImageCorruption, EveryByteCorruptedIsReadSafely) {
  const std::string image = pe_test::SampleImage(1);
  for (std::size_t at = 0; at < image.size(); ++at) {
    // Each byte is replaced by zero, by 0xFF and by itself with the high bit flipped, so every
    // position is tried with three values.
    for (const char replacement : {'\x00', '\xFF', static_cast<char>(image[at] ^ 0x80)}) {
      std::string bytes = image;
      bytes[at] = replacement;
      const std::optional<VersionBlock> block = ReadVersionBlockFromImage(bytes);
      if (!block) continue;
      const std::string all = Everything(*block);
      // Output bounded by four times the image size keeps a corrupted length from producing text
      // that runs far past the file's own bytes.
      EXPECT_LE(all.size(), 4 * image.size()) << "byte " << at;
    }
  }
}

}  // namespace
