#include "platform/pe/ByteSource.h"

#include <filesystem>
#include <system_error>

#include "platform/pe/LittleEndian.h"

namespace platform::pe {

FileSource::FileSource(const std::string& fileName) {
  std::error_code error;
  // A folder opens as a stream on Linux; it is no file to read.
  if (!std::filesystem::is_regular_file(fileName, error)) return;
  const std::uintmax_t size = std::filesystem::file_size(fileName, error);
  if (error) return;
  file_.open(fileName, std::ios::binary);
  size_ = size;
}

std::optional<std::string> FileSource::Read(std::uint64_t offset, std::uint64_t size) {
  // Checked against the file's size first, so a bogus size never allocates.
  if (!file_.is_open() || offset > size_ || size > size_ - offset) return std::nullopt;
  std::string bytes(size, '\0');
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(offset));
  file_.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(file_.gcount()) != size) return std::nullopt;
  return bytes;
}

std::optional<std::string> MemorySource::Read(std::uint64_t offset, std::uint64_t size) {
  if (!Holds(bytes_, offset, size)) return std::nullopt;
  return std::string(bytes_.substr(offset, size));
}

}  // namespace platform::pe
