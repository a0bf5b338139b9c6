// The headers of a PE image (DOS header, PE header, section table) and reading by
// relative virtual address, for the PE layer's own files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pe/ByteSource.h"

namespace platform::pe {

struct DataDirectory {
  std::uint32_t VirtualAddress = 0;
  std::uint32_t Size = 0;
};

struct Section {
  std::uint32_t VirtualAddress = 0;
  std::uint32_t SizeOfRawData = 0;
  std::uint32_t PointerToRawData = 0;
};

class PeImage {
 public:
  // Nothing when the source holds no PE32 or PE32+ image.
  static std::optional<PeImage> Open(ByteSource& source);

  const DataDirectory& ResourceDirectory() const { return resourceDirectory_; }
  // The bytes at a relative virtual address; nothing unless they lie wholly in the raw
  // data of one section that the source holds.
  std::optional<std::string> ReadAt(std::uint64_t rva, std::uint64_t size) const;

 private:
  PeImage(ByteSource& source, DataDirectory resourceDirectory, std::vector<Section> sections)
      : source_(&source), resourceDirectory_(resourceDirectory), sections_(std::move(sections)) {}

  ByteSource* source_;
  DataDirectory resourceDirectory_;
  std::vector<Section> sections_;
};

}  // namespace platform::pe
