/*
 * Converts a Picture to and from the PCX layout declared in the header. pcx_encode fills a
 * 128-byte header, run-length encodes each row padded to pcx_bytes_per_line, then appends the
 * marker byte and the 768-byte palette. pcx_decode checks the same fixed header fields, expands
 * runs until bytes_per_line times height bytes exist, drops the pad bytes and reads the palette
 * from the file's last 768 bytes.
 */
#include "tools/art/pcx.h"

#include <algorithm>

namespace art {
namespace {

void put_u16(std::vector<uint8_t>& bytes, size_t offset, int value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int get_u16(std::span<const uint8_t> bytes, size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8);
}

// Takes greedy runs of up to PCX_MAX_RUN equal bytes; a lone byte below 0xC0 goes out bare. For
// example 5 5 5 200 becomes C3 05 C1 C8: three fives as a run, and 200 as a run of one because a
// bare 200 would read as a run count.
void encode_line(const uint8_t* line, int length, std::vector<uint8_t>& out) {
  int x = 0;
  while (x < length) {
    const uint8_t value = line[x];
    int run = 1;
    while (x + run < length && run < PCX_MAX_RUN && line[x + run] == value) ++run;
    if (run > 1 || value >= PCX_RUN_FLAG) {
      out.push_back(static_cast<uint8_t>(PCX_RUN_FLAG | run));
    }
    out.push_back(value);
    x += run;
  }
}

}  // namespace

// An odd width gains one pad byte, so 321 pixels take 322 bytes per line.
int pcx_bytes_per_line(int width_px) { return width_px + (width_px & 1); }

std::vector<uint8_t> pcx_encode(const Picture& picture) {
  std::vector<uint8_t> out(PCX_HEADER_SIZE, 0);
  const int bytes_per_line = pcx_bytes_per_line(picture.width);
  out[0] = PCX_MANUFACTURER;
  out[1] = PCX_VERSION;
  out[2] = PCX_ENCODING_RLE;
  out[3] = PCX_BITS_PER_PIXEL;
  put_u16(out, PCX_OFFSET_XMIN, 0);
  put_u16(out, PCX_OFFSET_YMIN, 0);
  put_u16(out, PCX_OFFSET_XMAX, picture.width - 1);
  put_u16(out, PCX_OFFSET_YMAX, picture.height - 1);
  put_u16(out, PCX_OFFSET_HDPI, PCX_DPI);
  put_u16(out, PCX_OFFSET_VDPI, PCX_DPI);
  out[PCX_OFFSET_PLANES] = PCX_PLANES;
  put_u16(out, PCX_OFFSET_BYTES_PER_LINE, bytes_per_line);
  put_u16(out, PCX_OFFSET_PALETTE_INFO, PCX_PALETTE_INFO_COLOUR);

  // Zeroed once; each row overwrites only its first width bytes, so the pad byte stays 0.
  std::vector<uint8_t> line(static_cast<size_t>(bytes_per_line), 0);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    std::copy(row, row + picture.width, line.begin());
    encode_line(line.data(), bytes_per_line, out);
  }
  out.push_back(PCX_PALETTE_MARKER);
  out.insert(out.end(), picture.palette.begin(), picture.palette.end());
  return out;
}

bool pcx_decode(std::span<const uint8_t> file, Picture& picture, std::string& error) {
  // At least the 128 header bytes, the marker and 768 palette bytes: 897 bytes.
  if (file.size() < PCX_HEADER_SIZE + 1 + PCX_PALETTE_SIZE) {
    error = "file too short for a PCX header and palette";
    return false;
  }
  if (file[0] != PCX_MANUFACTURER || file[1] != PCX_VERSION || file[2] != PCX_ENCODING_RLE ||
      file[3] != PCX_BITS_PER_PIXEL || file[PCX_OFFSET_PLANES] != PCX_PLANES) {
    error = "not an 8-bit single-plane run-length encoded version 5 PCX";
    return false;
  }
  const int xmin = get_u16(file, PCX_OFFSET_XMIN);
  const int ymin = get_u16(file, PCX_OFFSET_YMIN);
  const int xmax = get_u16(file, PCX_OFFSET_XMAX);
  const int ymax = get_u16(file, PCX_OFFSET_YMAX);
  const int bytes_per_line = get_u16(file, PCX_OFFSET_BYTES_PER_LINE);
  const int width = xmax - xmin + 1;
  const int height = ymax - ymin + 1;
  if (width <= 0 || height <= 0 || bytes_per_line < width) {
    error = "bad picture size or bytes per line";
    return false;
  }
  // The palette is always taken from the file's last 768 bytes with the marker just before it, and
  // the pixel data must end before that marker.
  const size_t palette_start = file.size() - PCX_PALETTE_SIZE;
  if (file[palette_start - 1] != PCX_PALETTE_MARKER) {
    error = "no 256-colour palette marker";
    return false;
  }

  // Same rule as the demo's loader: only a byte above 0xC0 starts a run.
  const size_t total = static_cast<size_t>(bytes_per_line) * static_cast<size_t>(height);
  std::vector<uint8_t> decoded;
  decoded.reserve(total);
  size_t pos = PCX_HEADER_SIZE;
  const size_t data_end = palette_start - 1;
  while (decoded.size() < total) {
    if (pos >= data_end) {
      error = "pixel data ends early";
      return false;
    }
    const uint8_t code = file[pos++];
    if (code <= PCX_RUN_FLAG) {
      decoded.push_back(code);
      continue;
    }
    if (pos >= data_end) {
      error = "run without a value";
      return false;
    }
    // The count is the low six bits, 1..63.
    const size_t count = code - PCX_RUN_FLAG;
    if (decoded.size() + count > total) {
      error = "run past the end of the pixel data";
      return false;
    }
    decoded.insert(decoded.end(), count, file[pos++]);
  }

  picture = Picture(width, height);
  for (int y = 0; y < height; ++y) {
    // Rows sit bytes_per_line apart in decoded; only the first width bytes of each are kept.
    const auto src = decoded.begin() + static_cast<ptrdiff_t>(y) * bytes_per_line;
    std::copy(src, src + width, picture.pixels.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  std::copy(file.begin() + static_cast<ptrdiff_t>(palette_start), file.end(),
            picture.palette.begin());
  return true;
}

}  // namespace art
