#include "platform/report/drawing/Pictures.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace platform::report {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpegSignature = "\xff\xd8\xff";
constexpr std::string_view kBmpSignature = "BM";
// The signature, the IHDR chunk's length and type, then width and height.
constexpr std::size_t kPngSizeOffset = 16;

// ---- BMP layout ----
constexpr std::size_t kBmpFileHeaderBytes = 14;
constexpr std::size_t kBmpPixelOffsetAt = 10;
constexpr std::uint32_t kBmpCoreHeaderBytes = 12;  // OS/2: 16-bit sizes, 3-byte palette
constexpr std::uint32_t kBmpInfoHeaderBytes = 40;  // and its longer versions up to V5's 124
constexpr std::uint32_t kBmpLargestHeaderBytes = 124;
constexpr std::uint32_t kBmpUncompressed = 0, kBmpBitFields = 3, kBmpAlphaBitFields = 6;

std::uint32_t BigEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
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

// What a BMP's headers state; nullopt when they are cut short or no BMP's.
struct BmpHeader {
  std::uint32_t HeaderBytes = 0;
  std::int64_t Width = 0, Height = 0;  // a negative height: the rows run top down
  std::uint32_t BitsPerPixel = 0, Compression = 0, PaletteColors = 0;
  std::uint32_t PixelOffset = 0;
};

std::optional<BmpHeader> ReadBmpHeader(std::string_view bmp) {
  if (bmp.size() < kBmpFileHeaderBytes + 4 || !bmp.starts_with(kBmpSignature)) return std::nullopt;
  BmpHeader header;
  header.PixelOffset = LittleEndian(bmp, kBmpPixelOffsetAt, 4);
  header.HeaderBytes = LittleEndian(bmp, kBmpFileHeaderBytes, 4);
  const std::size_t at = kBmpFileHeaderBytes;
  if (header.HeaderBytes == kBmpCoreHeaderBytes && bmp.size() >= at + kBmpCoreHeaderBytes) {
    header.Width = LittleEndian(bmp, at + 4, 2);
    header.Height = LittleEndian(bmp, at + 6, 2);
    header.BitsPerPixel = LittleEndian(bmp, at + 10, 2);
    return header;
  }
  if (header.HeaderBytes < kBmpInfoHeaderBytes || header.HeaderBytes > kBmpLargestHeaderBytes ||
      bmp.size() < at + kBmpInfoHeaderBytes) {
    return std::nullopt;
  }
  header.Width = static_cast<std::int32_t>(LittleEndian(bmp, at + 4, 4));
  header.Height = static_cast<std::int32_t>(LittleEndian(bmp, at + 8, 4));
  header.BitsPerPixel = LittleEndian(bmp, at + 14, 2);
  header.Compression = LittleEndian(bmp, at + 16, 4);
  header.PaletteColors = LittleEndian(bmp, at + 32, 4);
  return header;
}

std::optional<PixelSize> BmpSize(std::string_view bmp) {
  const std::optional<BmpHeader> header = ReadBmpHeader(bmp);
  if (!header || header->Width <= 0 || header->Width > UINT32_MAX ||
      std::abs(header->Height) > UINT32_MAX) {
    return std::nullopt;
  }
  return PixelSize{static_cast<std::uint32_t>(header->Width),
                   static_cast<std::uint32_t>(std::abs(header->Height))};
}

// One channel of a pixel with bit fields: the masked bits scaled to 0..255.
struct Channel {
  std::uint32_t Mask = 0;
  unsigned Value(std::uint32_t pixel) const {
    if (Mask == 0) return 0;
    const std::uint32_t maximum = Mask >> std::countr_zero(Mask);
    return static_cast<unsigned>(std::uint64_t{(pixel & Mask) >> std::countr_zero(Mask)} * 255 /
                                 maximum);
  }
};

// The red, green and blue masks of a 16- or 32-bit BMP.
std::array<Channel, 3> BitFields(std::string_view bmp, const BmpHeader& header) {
  if (header.Compression == kBmpUncompressed) {
    if (header.BitsPerPixel == 16) return {Channel{0x7C00}, Channel{0x03E0}, Channel{0x001F}};
    return {Channel{0xFF0000}, Channel{0x00FF00}, Channel{0x0000FF}};
  }
  // The masks follow the 40-byte header, inside the longer headers or after the short one.
  const std::size_t at = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;
  if (bmp.size() < at + 12) return {};
  return {Channel{LittleEndian(bmp, at, 4)}, Channel{LittleEndian(bmp, at + 4, 4)},
          Channel{LittleEndian(bmp, at + 8, 4)}};
}

}  // namespace

std::optional<PictureFormat> FormatOf(std::string_view image) {
  if (image.starts_with(kPngSignature)) return PictureFormat::Png;
  if (image.starts_with(kJpegSignature)) return PictureFormat::Jpeg;
  if (ReadBmpHeader(image)) return PictureFormat::Bmp;
  return std::nullopt;
}

std::string_view ImageIn(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char first = bytes[at];
    if (first != kPngSignature[0] && first != kJpegSignature[0] && first != kBmpSignature[0]) {
      continue;
    }
    if (FormatOf(bytes.substr(at))) return bytes.substr(at);
  }
  return {};
}

std::optional<PixelSize> PictureSize(std::string_view image) {
  const std::optional<PictureFormat> format = FormatOf(image);
  if (!format) return std::nullopt;
  const std::optional<PixelSize> size = *format == PictureFormat::Png    ? PngSize(image)
                                        : *format == PictureFormat::Jpeg ? JpegSize(image)
                                                                         : BmpSize(image);
  if (!size || size->Pixels() == 0) return std::nullopt;
  return size;
}

bool DecodeBmp(std::string_view bmp, PixelSize size, unsigned char* rows, int stride) {
  const std::optional<BmpHeader> header = ReadBmpHeader(bmp);
  if (!header) return false;
  const std::uint32_t bits = header->BitsPerPixel;
  const bool bitFields =
      header->Compression == kBmpBitFields || header->Compression == kBmpAlphaBitFields;
  if (header->Compression != kBmpUncompressed && !(bitFields && (bits == 16 || bits == 32))) {
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const std::uint64_t rowBytes = (std::uint64_t{size.Width} * bits + 31) / 32 * 4;
  if (header->PixelOffset > bmp.size() ||
      rowBytes * size.Height > bmp.size() - header->PixelOffset) {
    return false;
  }
  // The palette follows the headers (and the masks after a 40-byte header).
  const bool core = header->HeaderBytes == kBmpCoreHeaderBytes;
  const std::size_t entryBytes = core ? 3 : 4;
  std::size_t paletteAt = kBmpFileHeaderBytes + header->HeaderBytes;
  if (header->HeaderBytes == kBmpInfoHeaderBytes && bitFields) paletteAt += 12;
  std::uint64_t paletteColors = bits <= 8 ? (std::uint64_t{1} << bits) : 0;
  if (bits <= 8 && header->PaletteColors != 0 && header->PaletteColors < paletteColors) {
    paletteColors = header->PaletteColors;
  }
  if (paletteAt + paletteColors * entryBytes > bmp.size()) return false;
  const std::array<Channel, 3> channels = BitFields(bmp, *header);

  const bool topDown = header->Height < 0;
  for (std::uint32_t y = 0; y < size.Height; ++y) {
    const std::uint32_t fileRow = topDown ? y : size.Height - 1 - y;
    const std::string_view row = bmp.substr(header->PixelOffset + fileRow * rowBytes, rowBytes);
    auto* target = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::size_t>(y) * stride);
    for (std::uint32_t x = 0; x < size.Width; ++x) {
      std::uint32_t rgb = 0;
      if (bits <= 8) {
        const std::uint64_t bit = std::uint64_t{x} * bits;
        const unsigned byte = static_cast<unsigned char>(row[bit / 8]);
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index < paletteColors) rgb = LittleEndian(bmp, paletteAt + index * entryBytes, 3);
      } else if (bits == 24) {
        rgb = LittleEndian(row, x * 3, 3);
      } else {
        const std::uint32_t pixel = LittleEndian(row, x * (bits / 8), bits / 8);
        rgb = channels[0].Value(pixel) << 16 | channels[1].Value(pixel) << 8 |
              channels[2].Value(pixel);
      }
      target[x] = rgb;
    }
  }
  return true;
}

}  // namespace platform::report
