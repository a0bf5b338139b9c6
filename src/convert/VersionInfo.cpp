/*
 * Fills the version fields either from the texts compiled into the program or from a file's
 * version resource. A blank name, or one naming no existing file, takes the compiled texts.
 * Otherwise the flags come from the fixed file info and the ten string fields from the string
 * table of the file's first translation. GetValue then reads the fields by index.
 */
#include "convert/VersionInfo.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "convert/ProgramVersion.h"
#include "platform/files/Files.h"
#include "platform/pe/VersionResource.h"
#include "platform/text/Text.h"

namespace {

constexpr int kFileVersionIndex = 2;
constexpr int kFlagsIndex = 10;

// The version-resource key of every field but Flags, in index order.
constexpr std::array<const char*, 10> kKeys = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

struct FlagText {
  std::uint32_t Bit;
  const char* Text;
};
constexpr std::array<FlagText, 4> kFlagTexts = {
    {{0x1, " debug"}, {0x2, " beta"}, {0x8, " private"}, {0x20, " special"}}};

// Collects the text of each known bit in table order: 0x9 gives " debug private", while bits
// outside the table such as 0x4 add nothing.
std::string FlagsText(std::uint32_t fileFlags) {
  std::string flags;
  for (const FlagText& flag : kFlagTexts) {
    if (fileFlags & flag.Bit) flags += flag.Text;
  }
  return flags;
}

// "\StringFileInfo\" and the language and code page as four upper-case hex digits each.
std::string StringTablePrefix(const platform::pe::Translation& translation) {
  // Eight hex digits plus the terminator: language 0x0407 with code page 0x04B0 gives "040704B0".
  char table[9];
  std::snprintf(table, sizeof table, "%04X%04X", translation.LanguageId, translation.CodePage);
  return std::string("\\StringFileInfo\\") + table;
}

}  // namespace

VerInfo::VerInfo(const std::string& fileName) {
  // The program's own file is no PE image here; its texts are compiled in.
  if (platform::text::Trim(fileName).empty() || !platform::files::FileExists(fileName)) {
    ReadOwnVersion();
  } else {
    ReadFileVersion(fileName);
  }
}

std::string VerInfo::GetValue(int index) const {
  // Index 10 (Flags) is outside the range too, so any index outside 0 to 9 gives the file version
  // field.
  if (index < 0 || index >= kFlagsIndex) return fields_[kFileVersionIndex];
  return fields_[index];
}

void VerInfo::ReadOwnVersion() {
  namespace own = program_version;
  fields_ = {own::CompanyName,
             own::FileDescription,
             own::FileVersion,
             own::InternalName,
             own::LegalCopyright,
             own::LegalTrademarks,
             own::OriginalFilename,
             own::ProductName,
             own::ProductVersion,
             own::Comments,
             own::Flags};
}

void VerInfo::ReadFileVersion(const std::string& fileName) {
  const std::optional<platform::pe::VersionBlock> block = platform::pe::ReadVersionBlock(fileName);
  // Without a version block the fields keep whatever they held before.
  if (!block) return;
  if (const auto fixed = block->QueryFixedFileInfo()) {
    fields_[kFlagsIndex] = FlagsText(fixed->FileFlags);
  }
  const std::vector<platform::pe::Translation> translations = block->QueryTranslations();
  // Only the first translation's table is read; any further languages are ignored.
  if (translations.empty()) return;
  const std::string keyPrefix = StringTablePrefix(translations.front());
  for (std::size_t index = 0; index < kKeys.size(); ++index) {
    fields_[index] = QueryString(*block, keyPrefix, kKeys[index]);
  }
}

std::string VerInfo::QueryString(const platform::pe::VersionBlock& block,
                                 const std::string& keyPrefix, const std::string& key) {
  // A key the table lacks reads as an empty text.
  return block.QueryText(keyPrefix + "\\" + key).value_or(std::string());
}
