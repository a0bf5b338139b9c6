// Pictures as the engine reads them: PNG, JPEG and BMP files, sized from their headers
// before anything is decoded. Free of cairo, so the template room finds pictures with it
// too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::report {

struct PixelSize {
  std::uint32_t Width = 0, Height = 0;
  std::uint64_t Pixels() const { return std::uint64_t{Width} * Height; }
};

enum class PictureFormat { Png, Jpeg, Bmp };

// The format an image file's first bytes state; nullopt for anything else.
std::optional<PictureFormat> FormatOf(std::string_view image);

// The image file inside bytes that carry something in front of it, as FastReport's
// PropData and Delphi's graphic fields do (the graphic's class name): from the first PNG,
// JPEG or BMP signature on; empty when there is none.
std::string_view ImageIn(std::string_view bytes);

// The pixels a PNG's header (IHDR), a JPEG's start-of-frame segment or a BMP's info header
// states; nullopt for anything else and for an image without pixels.
std::optional<PixelSize> PictureSize(std::string_view image);

// An uncompressed BMP (1, 4, 8, 16, 24 or 32 bits a pixel, also with bit fields) of that
// size, decoded into rows of 32-bit 0x00RRGGBB pixels, stride bytes apart (cairo's RGB24).
// False for a BMP it does not decode (run-length or other compression, a palette or pixel
// data beyond the file); the rows are then undefined.
bool DecodeBmp(std::string_view bmp, PixelSize size, unsigned char* rows, int stride);

}  // namespace platform::report
