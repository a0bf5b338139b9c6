// Where the PE layer's bytes come from: a file read piece by piece, or memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace platform::pe {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly `size` bytes from `offset`; nothing when the source ends before.
  virtual std::optional<std::string> Read(std::uint64_t offset, std::uint64_t size) = 0;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& fileName);
  bool IsOpen() const { return file_.is_open(); }
  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t size) override;

 private:
  std::ifstream file_;
  std::uint64_t size_ = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t size) override;

 private:
  std::string_view bytes_;
};

}  // namespace platform::pe
