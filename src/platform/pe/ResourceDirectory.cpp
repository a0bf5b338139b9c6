#include "platform/pe/ResourceDirectory.h"

#include <algorithm>
#include <vector>

#include "platform/pe/LittleEndian.h"

namespace platform::pe {

namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVsVersionInfo = 1;
constexpr std::uint64_t kDirectoryHeaderSize = 16;  // IMAGE_RESOURCE_DIRECTORY
constexpr std::uint64_t kEntrySize = 8;             // IMAGE_RESOURCE_DIRECTORY_ENTRY
constexpr std::uint64_t kDataEntrySize = 16;        // IMAGE_RESOURCE_DATA_ENTRY
// The high bit marks a named entry in the name field and a subdirectory in the offset.
constexpr std::uint32_t kHighBit = 0x80000000;

struct DirectoryEntry {
  std::uint32_t Name;
  std::uint32_t OffsetToData;

  bool HasId(std::uint32_t id) const { return (Name & kHighBit) == 0 && Name == id; }
  bool IsSubdirectory() const { return (OffsetToData & kHighBit) != 0; }
  std::uint32_t Offset() const { return OffsetToData & ~kHighBit; }
};

// The resource directory: offsets inside it count from its start.
class ResourceTree {
 public:
  ResourceTree(const PeImage& image, std::uint64_t rootRva) : image_(image), rootRva_(rootRva) {}

  // The entries of the table at `offset`, named ones and those with an id.
  std::optional<std::vector<DirectoryEntry>> EntriesAt(std::uint64_t offset) const {
    const std::optional<std::string> header =
        image_.ReadAt(rootRva_ + offset, kDirectoryHeaderSize);
    if (!header) return std::nullopt;
    const std::uint64_t count = std::uint64_t{U16(*header, 12)} + U16(*header, 14);
    const std::optional<std::string> table =
        image_.ReadAt(rootRva_ + offset + kDirectoryHeaderSize, count * kEntrySize);
    if (!table) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    for (std::uint64_t at = 0; at < table->size(); at += kEntrySize) {
      entries.push_back({U32(*table, at), U32(*table, at + 4)});
    }
    return entries;
  }

  // The offset of the subdirectory that the table at `offset` keeps under `id`.
  std::optional<std::uint64_t> SubdirectoryFor(std::uint64_t offset, std::uint32_t id) const {
    const std::optional<std::vector<DirectoryEntry>> entries = EntriesAt(offset);
    if (!entries) return std::nullopt;
    const auto entry = std::find_if(entries->begin(), entries->end(),
                                    [id](const DirectoryEntry& e) { return e.HasId(id); });
    if (entry == entries->end() || !entry->IsSubdirectory()) return std::nullopt;
    return entry->Offset();
  }

  // The data entry (RVA and size) of the first language in the table at `offset`.
  std::optional<DataDirectory> FirstDataAt(std::uint64_t offset) const {
    const std::optional<std::vector<DirectoryEntry>> entries = EntriesAt(offset);
    if (!entries || entries->empty() || entries->front().IsSubdirectory()) return std::nullopt;
    const std::optional<std::string> data =
        image_.ReadAt(rootRva_ + entries->front().Offset(), kDataEntrySize);
    if (!data) return std::nullopt;
    return DataDirectory{U32(*data, 0), U32(*data, 4)};
  }

 private:
  const PeImage& image_;
  std::uint64_t rootRva_;
};

// The block itself, no longer than its header's wLength says.
std::optional<std::string> ReadBlock(const PeImage& image, const DataDirectory& data) {
  const std::optional<std::string> length = image.ReadAt(data.VirtualAddress, 2);
  if (!length) return std::nullopt;
  const std::uint64_t size = std::min<std::uint64_t>(data.Size, U16(*length, 0));
  if (size == 0) return std::nullopt;
  return image.ReadAt(data.VirtualAddress, size);
}

}  // namespace

std::optional<std::string> ReadVersionResource(const PeImage& image) {
  const DataDirectory& root = image.ResourceDirectory();
  if (root.VirtualAddress == 0 || root.Size == 0) return std::nullopt;
  const ResourceTree tree(image, root.VirtualAddress);
  const std::optional<std::uint64_t> names = tree.SubdirectoryFor(0, kRtVersion);
  if (!names) return std::nullopt;
  const std::optional<std::uint64_t> languages = tree.SubdirectoryFor(*names, kVsVersionInfo);
  if (!languages) return std::nullopt;
  const std::optional<DataDirectory> data = tree.FirstDataAt(*languages);
  if (!data) return std::nullopt;
  return ReadBlock(image, *data);
}

}  // namespace platform::pe
