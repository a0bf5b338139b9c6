// Minimal PE images with a version resource, assembled byte by byte for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/Text.h"

namespace pe_test {

inline void AppendU16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void AppendU32(std::string& out, std::uint32_t value) {
  AppendU16(out, value & 0xFFFF);
  AppendU16(out, value >> 16);
}

inline void PutU16(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  PutU16(bytes, at, value & 0xFFFF);
  PutU16(bytes, at + 2, value >> 16);
}

inline void PadTo(std::string& bytes, std::size_t alignment) {
  while (bytes.size() % alignment != 0) bytes += '\0';
}

inline std::string Utf16(std::string_view text) {
  return platform::text::TextToBytes(text, "UTF-16LE");
}

// One node of a version block: wLength, wValueLength, wType, key, value, children.
struct VersionNode {
  std::string Key;
  std::string Value;  // the bytes as stored
  std::uint16_t ValueLength = 0;
  std::uint16_t Type = 0;  // 1 for text
  std::vector<VersionNode> Children;
};

inline std::string Encode(const VersionNode& node) {
  std::string out;
  AppendU16(out, 0);  // wLength, filled in below
  AppendU16(out, node.ValueLength);
  AppendU16(out, node.Type);
  out += Utf16(node.Key) + std::string(2, '\0');
  PadTo(out, 4);
  out += node.Value;
  for (const VersionNode& child : node.Children) {
    PadTo(out, 4);
    out += Encode(child);
  }
  PutU16(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

// A String with its text NUL-terminated and wValueLength in UTF-16 units, NUL included.
inline VersionNode Text(std::string key, std::string_view value) {
  const std::string units = Utf16(value) + std::string(2, '\0');
  return {std::move(key), units, static_cast<std::uint16_t>(units.size() / 2), 1, {}};
}

inline VersionNode StringTable(std::string key,
                               const std::vector<std::pair<std::string, std::string>>& strings) {
  VersionNode table{std::move(key), "", 0, 1, {}};
  for (const auto& [name, value] : strings) table.Children.push_back(Text(name, value));
  return table;
}

inline VersionNode StringFileInfo(std::vector<VersionNode> tables) {
  return {"StringFileInfo", "", 0, 1, std::move(tables)};
}

inline VersionNode VarFileInfo(
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries) {
  std::string value;
  for (const auto& [language, codePage] : entries) {
    AppendU16(value, language);
    AppendU16(value, codePage);
  }
  VersionNode translation{"Translation", value, static_cast<std::uint16_t>(value.size()), 0, {}};
  return {"VarFileInfo", "", 0, 1, {translation}};
}

// VS_FIXEDFILEINFO for version 3.1.4.15 with the given flags and a zero flags mask.
inline std::string FixedFileInfo(std::uint32_t fileFlags) {
  std::string info;
  for (std::uint32_t value : {0xFEEF04BDu, 0x00010000u, 0x00030001u, 0x0004000Fu, 0x00030001u,
                              0x0004000Fu, 0u, fileFlags, 0x00040004u, 1u, 0u, 0u, 0u}) {
    AppendU32(info, value);
  }
  return info;
}

inline VersionNode VersionInfo(std::string fixedFileInfo, std::vector<VersionNode> children) {
  const auto length = static_cast<std::uint16_t>(fixedFileInfo.size());
  return {"VS_VERSION_INFO", std::move(fixedFileInfo), length, 0, std::move(children)};
}

// The texts of the standard fixture, as its string table 040704B0 holds them.
inline const std::vector<std::pair<std::string, std::string>>& SampleStrings() {
  static const std::vector<std::pair<std::string, std::string>> strings = {
      {"CompanyName", "Zelmware GmbH"},
      {"FileDescription", "Tarvik Client"},
      {"FileVersion", "3.1.4.15"},
      {"InternalName", "tarvik"},
      {"LegalCopyright", "\xC2\xA9 2024 Zelmware, K\xC3\xB6ln"},
      {"LegalTrademarks", "Tarvik\xE2\x84\xA2"},
      {"OriginalFilename", "tarvik.exe"},
      {"ProductName", "MORX"},
      {"ProductVersion", "3.1"},
      {"Comments", "  kept as stored  "},
  };
  return strings;
}

// The standard block: fixed info with the given flags, translation 0407/04B0 and the
// sample strings under 040704B0.
inline std::string SampleBlock(std::uint32_t fileFlags = 0) {
  return Encode(VersionInfo(FixedFileInfo(fileFlags),
                            {StringFileInfo({StringTable("040704B0", SampleStrings())}),
                             VarFileInfo({{0x0407, 0x04B0}})}));
}

struct ImageOptions {
  bool Pe32Plus = false;
  bool WithResources = true;
  std::uint32_t VersionNameId = 1;
};

// Where the parts of a built image lie, for tests that corrupt one of them.
struct BuiltImage {
  std::string Bytes;
  std::size_t NtHeaders = 0;  // "PE\0\0"
  std::size_t OptionalHeader = 0;
  std::size_t SectionTable = 0;       // .text, then .rsrc
  std::size_t ResourceSection = 0;    // file offset of .rsrc (RVA kResourceRva)
  std::size_t LanguageDirectory = 0;  // file offset of the language table
  std::size_t DataEntry = 0;          // file offset of the IMAGE_RESOURCE_DATA_ENTRY
  std::size_t VersionBlock = 0;       // file offset of the block
};

inline constexpr std::uint32_t kTextRva = 0x1000;
inline constexpr std::uint32_t kResourceRva = 0x2000;
inline constexpr std::size_t kFileAlignment = 0x200;

// The resource section: a root with a named type and RT_ICON (both empty) before
// RT_VERSION, then name, language and data entry down to the block.
inline std::string ResourceSection(const std::string& block, std::uint32_t versionNameId) {
  constexpr std::uint32_t kSubdirectory = 0x80000000;
  constexpr std::uint32_t kEmpty = 0x28, kNames = 0x38, kLanguages = 0x50, kData = 0x68,
                          kTypeName = 0x78, kBlock = 0x88;
  std::string rsrc;
  const auto directory = [&](std::uint16_t named, std::uint16_t ids) {
    AppendU32(rsrc, 0);
    AppendU32(rsrc, 0);
    AppendU32(rsrc, 4);
    AppendU16(rsrc, named);
    AppendU16(rsrc, ids);
  };
  const auto entry = [&](std::uint32_t name, std::uint32_t offset) {
    AppendU32(rsrc, name);
    AppendU32(rsrc, offset);
  };
  directory(1, 2);
  entry(kSubdirectory | kTypeName, kSubdirectory | kEmpty);
  entry(3, kSubdirectory | kEmpty);
  entry(16, kSubdirectory | kNames);
  directory(0, 0);  // kEmpty
  directory(0, 1);  // kNames
  entry(versionNameId, kSubdirectory | kLanguages);
  directory(0, 1);  // kLanguages
  entry(0x0407, kData);
  AppendU32(rsrc, kResourceRva + kBlock);  // kData
  AppendU32(rsrc, static_cast<std::uint32_t>(block.size()));
  AppendU32(rsrc, 0);
  AppendU32(rsrc, 0);
  AppendU16(rsrc, 6);  // kTypeName
  rsrc += Utf16("MYDATA");
  PadTo(rsrc, 4);
  rsrc += block;
  return rsrc;
}

inline void AppendSectionHeader(std::string& out, std::string_view name, std::uint32_t virtualSize,
                                std::uint32_t rva, std::uint32_t rawSize, std::uint32_t rawOffset,
                                std::uint32_t characteristics) {
  out += std::string(name) + std::string(8 - name.size(), '\0');
  AppendU32(out, virtualSize);
  AppendU32(out, rva);
  AppendU32(out, rawSize);
  AppendU32(out, rawOffset);
  out += std::string(12, '\0');  // relocations, line numbers
  AppendU32(out, characteristics);
}

// A PE32 (or PE32+) image with a .text section and a .rsrc section holding the block.
inline BuiltImage BuildImage(const std::string& block, ImageOptions options = {}) {
  BuiltImage image;
  std::string& out = image.Bytes;
  out = "MZ" + std::string(62, '\0');
  PutU32(out, 0x3C, 0x80);
  out.resize(0x80, '\0');

  image.NtHeaders = out.size();
  out += std::string("PE\0\0", 4);
  const std::uint16_t optionalSize = options.Pe32Plus ? 240 : 224;
  AppendU16(out, options.Pe32Plus ? 0x8664 : 0x14C);
  AppendU16(out, 2);  // sections
  AppendU32(out, 0);
  AppendU32(out, 0);
  AppendU32(out, 0);
  AppendU16(out, optionalSize);
  AppendU16(out, options.Pe32Plus ? 0x0022 : 0x0102);

  const std::string rsrc = ResourceSection(block, options.VersionNameId);
  const auto rsrcRawSize = static_cast<std::uint32_t>((rsrc.size() + kFileAlignment - 1) /
                                                      kFileAlignment * kFileAlignment);

  image.OptionalHeader = out.size();
  std::string optional(optionalSize, '\0');
  PutU16(optional, 0, options.Pe32Plus ? 0x20B : 0x10B);
  PutU32(optional, 16, kTextRva);        // AddressOfEntryPoint
  PutU32(optional, 32, 0x1000);          // SectionAlignment
  PutU32(optional, 36, kFileAlignment);  // FileAlignment
  PutU16(optional, 48, 4);               // MajorSubsystemVersion
  PutU32(optional, 56, kResourceRva + 0x1000 * ((rsrc.size() + 0xFFF) / 0x1000));  // SizeOfImage
  PutU32(optional, 60, kFileAlignment);                                            // SizeOfHeaders
  PutU16(optional, 68, 2);  // Subsystem: Windows GUI
  const std::size_t directories = options.Pe32Plus ? 112 : 96;
  PutU32(optional, directories - 4, 16);  // NumberOfRvaAndSizes
  if (options.WithResources) {
    PutU32(optional, directories + 2 * 8, kResourceRva);
    PutU32(optional, directories + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
  }
  out += optional;

  image.SectionTable = out.size();
  AppendSectionHeader(out, ".text", 1, kTextRva, kFileAlignment, kFileAlignment, 0x60000020);
  AppendSectionHeader(out, ".rsrc", static_cast<std::uint32_t>(rsrc.size()), kResourceRva,
                      rsrcRawSize, 2 * kFileAlignment, 0x40000040);
  out.resize(kFileAlignment, '\0');

  out += '\xC3';  // ret
  out.resize(2 * kFileAlignment, '\0');

  image.ResourceSection = out.size();
  image.LanguageDirectory = image.ResourceSection + 0x50;
  image.DataEntry = image.ResourceSection + 0x68;
  image.VersionBlock = image.ResourceSection + 0x88;
  out += rsrc;
  out.resize(2 * kFileAlignment + rsrcRawSize, '\0');
  return image;
}

inline std::string SampleImage(std::uint32_t fileFlags = 0, ImageOptions options = {}) {
  return BuildImage(SampleBlock(fileFlags), options).Bytes;
}

}  // namespace pe_test
