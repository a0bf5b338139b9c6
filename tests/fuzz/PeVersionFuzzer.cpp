// The PE version reader: the version block of a program file, read from memory and from
// a file (which is read piece by piece), must give the same answers to every question
// the service asks of it, and the version texts built on it must read.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "convert/VersionInfo.h"
#include "fuzz/FuzzCheck.h"
#include "platform/pe/VersionResource.h"
#include "support/TestFiles.h"

using fuzz_support::Require;
using platform::pe::VersionBlock;

namespace {

const std::vector<std::string> kKeys = {"CompanyName",    "FileDescription", "FileVersion",
                                        "InternalName",   "LegalCopyright",  "OriginalFilename",
                                        "ProductVersion", "Comments"};
// Paths that name blocks or nothing rather than texts.
const std::vector<std::string> kOddPaths = {"\\", "\\StringFileInfo", "\\VarFileInfo\\Translation",
                                            "\\StringFileInfo\\\\", ""};

std::string TableOf(const platform::pe::Translation& translation) {
  char table[9];
  std::snprintf(table, sizeof table, "%04X%04X", translation.LanguageId, translation.CodePage);
  return std::string("\\StringFileInfo\\") + table + "\\";
}

// Everything the service asks of a block, as one comparable text.
std::string Everything(const std::optional<VersionBlock>& block) {
  if (!block) return "<no block>";
  std::string all;
  if (const auto fixed = block->QueryFixedFileInfo()) all += std::to_string(fixed->FileFlags);
  std::vector<std::string> tables = {"\\StringFileInfo\\040704B0\\"};
  for (const auto& translation : block->QueryTranslations()) {
    all +=
        "|" + std::to_string(translation.LanguageId) + "/" + std::to_string(translation.CodePage);
    if (tables.size() < 4) tables.push_back(TableOf(translation));
  }
  for (const std::string& table : tables) {
    for (const std::string& key : kKeys) all += "|" + block->QueryText(table + key).value_or("-");
  }
  for (const std::string& path : kOddPaths) all += "|" + block->QueryText(path).value_or("-");
  return all;
}

const std::string& ImagePath() {
  static const testing_support::TemporaryFolder folder;
  static const std::string path = (folder.Path() / "tarvik.exe").string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image = fuzz_support::AsText(data, size);
  const std::string fromMemory = Everything(platform::pe::ReadVersionBlockFromImage(image));

  testing_support::WriteBytes(ImagePath(), image);
  const std::string fromFile = Everything(platform::pe::ReadVersionBlock(ImagePath()));
  Require(fromMemory == fromFile, "a file reads as the same image held in memory");

  const VerInfo info(ImagePath());
  for (int index = 0; index <= 10; ++index) info.GetValue(index);
  return 0;
}
