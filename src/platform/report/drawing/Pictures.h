// Pictures as the drawing room reads them: PNG and JPEG files, sized from their headers
// before anything is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::report {

struct PixelSize {
  std::uint32_t Width = 0, Height = 0;
  std::uint64_t Pixels() const { return std::uint64_t{Width} * Height; }
};

// The pixels a PNG's header (IHDR) or a JPEG's start-of-frame segment states; nullopt for
// anything else and for an image without pixels.
std::optional<PixelSize> PictureSize(std::string_view image);

bool IsPng(std::string_view image);

}  // namespace platform::report
