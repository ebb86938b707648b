// An 8-bit indexed picture with its 256-colour palette, the unit the generator writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace art {

// Palette components are 8-bit, as a PCX file stores them (the demo shifts them to 6 bits).
using Rgb = std::array<uint8_t, 3>;
using PaletteRgb = std::array<uint8_t, 768>;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width x height, row after row, no padding
  PaletteRgb palette{};

  Picture() = default;
  Picture(int width_px, int height_px, uint8_t fill = 0)
      : width(width_px), height(height_px),
        pixels(static_cast<size_t>(width_px) * static_cast<size_t>(height_px), fill) {}

  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  Rgb colour(int index) const {
    const size_t base = static_cast<size_t>(index) * 3;
    return {palette[base], palette[base + 1], palette[base + 2]};
  }
  void set_colour(int index, Rgb rgb) {
    const size_t base = static_cast<size_t>(index) * 3;
    palette[base] = rgb[0];
    palette[base + 1] = rgb[1];
    palette[base + 2] = rgb[2];
  }
};

}  // namespace art
