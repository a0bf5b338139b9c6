#include "platform/pe/PeImage.h"

#include "platform/pe/LittleEndian.h"

namespace platform::pe {

namespace {

constexpr std::uint64_t kDosHeaderSize = 64;
constexpr std::uint64_t kNewHeaderOffsetField = 0x3C;  // e_lfanew
constexpr std::uint64_t kFileHeaderSize = 20;          // IMAGE_FILE_HEADER
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;

struct NtHeaders {
  std::uint16_t NumberOfSections = 0;
  DataDirectory Resources;
  std::uint64_t SectionTableOffset = 0;
};

// The offset of the PE header that the DOS header names.
std::optional<std::uint64_t> ReadDosHeader(ByteSource& source) {
  const std::optional<std::string> header = source.Read(0, kDosHeaderSize);
  if (!header || header->substr(0, 2) != "MZ") return std::nullopt;
  return U32(*header, kNewHeaderOffsetField);
}

// Where the optional header keeps NumberOfRvaAndSizes and the data directories.
struct DirectoryLayout {
  std::uint64_t CountField;
  std::uint64_t FirstDirectory;
};

std::optional<DirectoryLayout> LayoutFor(std::uint16_t magic) {
  if (magic == kPe32Magic) return DirectoryLayout{92, 96};
  if (magic == kPe32PlusMagic) return DirectoryLayout{108, 112};
  return std::nullopt;
}

// The resource directory; empty when the optional header has none.
DataDirectory ResourceDirectoryIn(std::string_view optionalHeader, const DirectoryLayout& layout) {
  const std::uint64_t entry = layout.FirstDirectory + kResourceDirectoryIndex * 8;
  if (U32(optionalHeader, layout.CountField) <= kResourceDirectoryIndex ||
      !Holds(optionalHeader, entry, 8)) {
    return {};
  }
  return {U32(optionalHeader, entry), U32(optionalHeader, entry + 4)};
}

std::optional<NtHeaders> ReadNtHeaders(ByteSource& source, std::uint64_t offset) {
  const std::optional<std::string> fileHeader = source.Read(offset, 4 + kFileHeaderSize);
  if (!fileHeader || fileHeader->substr(0, 4) != std::string_view("PE\0\0", 4)) {
    return std::nullopt;
  }
  const std::uint16_t optionalHeaderSize = U16(*fileHeader, 4 + 16);
  const std::uint64_t optionalHeaderOffset = offset + 4 + kFileHeaderSize;
  const std::optional<std::string> optionalHeader =
      source.Read(optionalHeaderOffset, optionalHeaderSize);
  if (!optionalHeader) return std::nullopt;
  const std::optional<DirectoryLayout> layout = LayoutFor(U16(*optionalHeader, 0));
  if (!layout) return std::nullopt;
  return NtHeaders{U16(*fileHeader, 4 + 2), ResourceDirectoryIn(*optionalHeader, *layout),
                   optionalHeaderOffset + optionalHeaderSize};
}

std::optional<std::vector<Section>> ReadSectionTable(ByteSource& source, const NtHeaders& nt) {
  const std::optional<std::string> table =
      source.Read(nt.SectionTableOffset, nt.NumberOfSections * kSectionHeaderSize);
  if (!table) return std::nullopt;
  std::vector<Section> sections;
  for (std::uint64_t at = 0; at < table->size(); at += kSectionHeaderSize) {
    sections.push_back({U32(*table, at + 12), U32(*table, at + 16), U32(*table, at + 20)});
  }
  return sections;
}

}  // namespace

std::optional<PeImage> PeImage::Open(ByteSource& source) {
  const std::optional<std::uint64_t> ntOffset = ReadDosHeader(source);
  if (!ntOffset) return std::nullopt;
  const std::optional<NtHeaders> nt = ReadNtHeaders(source, *ntOffset);
  if (!nt) return std::nullopt;
  std::optional<std::vector<Section>> sections = ReadSectionTable(source, *nt);
  if (!sections) return std::nullopt;
  return PeImage(source, nt->Resources, std::move(*sections));
}

std::optional<std::string> PeImage::ReadAt(std::uint64_t rva, std::uint64_t size) const {
  for (const Section& section : sections_) {
    const std::uint64_t begin = section.VirtualAddress;
    const std::uint64_t end = begin + section.SizeOfRawData;
    if (rva >= begin && rva <= end && size <= end - rva) {
      return source_->Read(section.PointerToRawData + (rva - begin), size);
    }
  }
  return std::nullopt;
}

}  // namespace platform::pe
