// What the fuzz targets share: the input as text, and expectations that end the run with
// their message, so that libFuzzer keeps the input that broke them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/Text.h"

namespace fuzz_support {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void Require(bool holds, std::string_view expectation) {
  if (holds) return;
  std::fprintf(stderr, "expectation failed: %.*s\n", static_cast<int>(expectation.size()),
               expectation.data());
  std::abort();
}

// Valid UTF-8 is the one text that reading bytes as text leaves as it is.
inline bool IsUtf8(std::string_view text) {
  return platform::text::BytesToTextAuto(text) == text;
}

}  // namespace fuzz_support
