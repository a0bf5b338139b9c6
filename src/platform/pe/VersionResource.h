// The PE layer: the version resource of a Windows program file (PE32 or PE32+), read by
// our own code from the file's bytes, as GetFileVersionInfo and VerQueryValue give it.
//
// What the system's code may rely on:
// - ReadVersionBlock gives the version block (VS_VERSIONINFO) of the resource of type
//   RT_VERSION (16) and name 1, first language; nothing when the file cannot be read, is
//   no PE image or holds no such resource;
// - a block is queried by paths of keys separated by "\" ("\" alone is the block
//   itself); keys compare without regard to case, as Windows compares them;
// - nothing is ever read outside the file or the block: a truncated or corrupt file gives
//   no block, and a corrupt block gives only the values that lie wholly inside it. No
//   operation throws for what a file contains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pe {

// The part of VS_FIXEDFILEINFO that the system reads.
struct FixedFileInfo {
  std::uint32_t FileFlags = 0;  // as stored, not masked by the flags mask
};

// One entry of "\VarFileInfo\Translation".
struct Translation {
  std::uint16_t LanguageId = 0;
  std::uint16_t CodePage = 0;
};

class VersionBlock {
 public:
  explicit VersionBlock(std::string bytes) : bytes_(std::move(bytes)) {}

  // The fixed file information (the value of "\"); nothing when it is missing or short.
  std::optional<FixedFileInfo> QueryFixedFileInfo() const;
  // The entries of "\VarFileInfo\Translation"; empty when the block has none.
  std::vector<Translation> QueryTranslations() const;
  // The text stored under a path such as "\StringFileInfo\040704B0\FileVersion", up to
  // its first NUL and otherwise exactly as stored; nothing when the path names no value.
  std::optional<std::string> QueryText(std::string_view subBlock) const;

 private:
  std::string bytes_;
};

// The version block of a PE file; the file is read piece by piece, never whole.
std::optional<VersionBlock> ReadVersionBlock(const std::string& fileName);
// The same for a PE image held in memory.
std::optional<VersionBlock> ReadVersionBlockFromImage(std::string_view image);

}  // namespace platform::pe
