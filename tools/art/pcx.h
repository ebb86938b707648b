// PCX files as the show stores its pictures: 8 bits per pixel, one plane, run-length
// encoded, version 5, with the 256-colour palette after the pixel data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/art/picture.h"

namespace art {

inline constexpr uint8_t PCX_MANUFACTURER = 0x0A;
inline constexpr uint8_t PCX_VERSION = 5;
inline constexpr uint8_t PCX_ENCODING_RLE = 1;
inline constexpr uint8_t PCX_BITS_PER_PIXEL = 8;
inline constexpr uint8_t PCX_PLANES = 1;
inline constexpr uint16_t PCX_PALETTE_INFO_COLOUR = 1;
inline constexpr uint16_t PCX_DPI = 72;
inline constexpr size_t PCX_HEADER_SIZE = 128;
inline constexpr uint8_t PCX_PALETTE_MARKER = 0x0C;
inline constexpr size_t PCX_PALETTE_SIZE = 768;

// Header offsets (16-bit fields are little-endian).
inline constexpr size_t PCX_OFFSET_XMIN = 4;
inline constexpr size_t PCX_OFFSET_YMIN = 6;
inline constexpr size_t PCX_OFFSET_XMAX = 8;
inline constexpr size_t PCX_OFFSET_YMAX = 10;
inline constexpr size_t PCX_OFFSET_HDPI = 12;
inline constexpr size_t PCX_OFFSET_VDPI = 14;
inline constexpr size_t PCX_OFFSET_PLANES = 65;
inline constexpr size_t PCX_OFFSET_BYTES_PER_LINE = 66;
inline constexpr size_t PCX_OFFSET_PALETTE_INFO = 68;

// A byte with both top bits set is a run count (low 6 bits) followed by the value, so a
// run holds at most 63 pixels and a single pixel of 0xC0 or above must be written as a
// run of one.
inline constexpr uint8_t PCX_RUN_FLAG = 0xC0;
inline constexpr int PCX_MAX_RUN = 63;

// Lines are padded to an even number of bytes; the pad byte is 0.
int pcx_bytes_per_line(int width_px);

std::vector<uint8_t> pcx_encode(const Picture& picture);

// Reads what pcx_encode writes. Returns false with a one-line reason for anything else
// (wrong header, truncated data, a run that crosses the end of the pixel data, no palette).
bool pcx_decode(std::span<const uint8_t> file, Picture& picture, std::string& error);

}  // namespace art
