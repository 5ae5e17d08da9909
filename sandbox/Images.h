#pragma once
// Small real image files, built byte by byte: each is a valid file of its format that an image
// viewer opens, and its first bytes are the format's usual signature.
#include <cstdint>
#include <string>

namespace tessavo::sandbox {

// A 8x8 grey baseline JPEG of the given level (0-255).
std::string makeJpeg(std::uint8_t level);
// A 2x2 RGB PNG (one stored zlib block) in the given colour.
std::string makePng(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// A 1x1 GIF89a in the given colour.
std::string makeGif(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// A 2x2 24-bit BMP in the given colour.
std::string makeBmp(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace tessavo::sandbox
