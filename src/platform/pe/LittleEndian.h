// Little-endian numbers inside a byte buffer, shared by the PE layer's own files.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::pe {

// Whether `size` bytes from `at` lie inside `bytes`; safe against overflow.
inline bool Holds(std::string_view bytes, std::uint64_t at, std::uint64_t size) {
  return at <= bytes.size() && size <= bytes.size() - at;
}

// Numbers read from a buffer whose size the caller has checked; a number that would
// reach past the end reads as 0 all the same, so a missed check never reads outside.
inline std::uint16_t U16(std::string_view bytes, std::uint64_t at) {
  if (!Holds(bytes, at, 2)) return 0;
  const auto byte = [&](std::uint64_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  return static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
}

inline std::uint32_t U32(std::string_view bytes, std::uint64_t at) {
  if (!Holds(bytes, at, 4)) return 0;
  return U16(bytes, at) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

}  // namespace platform::pe
