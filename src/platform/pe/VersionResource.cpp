#include "platform/pe/VersionResource.h"

#include "platform/pe/ByteSource.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/ResourceDirectory.h"

namespace platform::pe {

namespace {

std::optional<VersionBlock> ReadVersionBlockFrom(ByteSource& source) {
  const std::optional<PeImage> image = PeImage::Open(source);
  if (!image) return std::nullopt;
  std::optional<std::string> bytes = ReadVersionResource(*image);
  if (!bytes) return std::nullopt;
  return VersionBlock(std::move(*bytes));
}

}  // namespace

std::optional<VersionBlock> ReadVersionBlock(const std::string& fileName) {
  FileSource source(fileName);
  if (!source.IsOpen()) return std::nullopt;
  return ReadVersionBlockFrom(source);
}

std::optional<VersionBlock> ReadVersionBlockFromImage(std::string_view image) {
  MemorySource source(image);
  return ReadVersionBlockFrom(source);
}

}  // namespace platform::pe
