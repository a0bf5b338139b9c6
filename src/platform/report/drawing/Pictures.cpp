#include "platform/report/drawing/Pictures.h"

namespace platform::report {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// The signature, the IHDR chunk's length and type, then width and height.
constexpr std::size_t kPngSizeOffset = 16;

std::uint32_t BigEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::optional<PixelSize> PngSize(std::string_view png) {
  if (png.size() < kPngSizeOffset + 8 || png.substr(12, 4) != "IHDR") return std::nullopt;
  return PixelSize{BigEndian(png, kPngSizeOffset, 4), BigEndian(png, kPngSizeOffset + 4, 4)};
}

// The start-of-frame segment, found by walking the segments from the file's start.
std::optional<PixelSize> JpegSize(std::string_view jpeg) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::size_t position = 2;
  while (position + 9 <= jpeg.size()) {
    if (byte(position) != 0xFF) return std::nullopt;
    const unsigned marker = byte(position + 1);
    if (marker == 0xFF) {
      ++position;
      continue;
    }
    const bool startOfFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      return PixelSize{BigEndian(jpeg, position + 7, 2), BigEndian(jpeg, position + 5, 2)};
    }
    position += 2 + BigEndian(jpeg, position + 2, 2);
  }
  return std::nullopt;
}

}  // namespace

bool IsPng(std::string_view image) {
  return image.starts_with(kPngSignature);
}

std::optional<PixelSize> PictureSize(std::string_view image) {
  const std::optional<PixelSize> size = IsPng(image) ? PngSize(image) : JpegSize(image);
  if (!size || size->Pixels() == 0) return std::nullopt;
  return size;
}

}  // namespace platform::report
