// Shapes and shading the pictures are built from: one-bit masks, real-valued fields,
// bevels, palette ramps and ordered dithering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tools/art/picture.h"

namespace art {

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;  // 1 inside the shape

  Mask() = default;
  Mask(int width_px, int height_px)
      : width(width_px), height(height_px),
        bits(static_cast<size_t>(width_px) * static_cast<size_t>(height_px), 0) {}
  bool get(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && bits[static_cast<size_t>(y) * width + x];
  }
  void set(int x, int y, bool on = true) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      bits[static_cast<size_t>(y) * width + x] = on ? 1 : 0;
    }
  }
};

struct Field {
  int width = 0;
  int height = 0;
  std::vector<double> values;

  Field() = default;
  Field(int width_px, int height_px, double fill = 0.0)
      : width(width_px), height(height_px),
        values(static_cast<size_t>(width_px) * static_cast<size_t>(height_px), fill) {}
  double& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
  double at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// Edge-preserving doubling: diagonal steps become smooth slopes instead of staircases.
Mask mask_scale2x(const Mask& mask);
// Nearest-neighbour resampling to any size.
Mask mask_resize(const Mask& mask, int width_px, int height_px);
// Grows the shape by a disc of the given radius.
Mask mask_dilate(const Mask& mask, int radius_px);
// Places a mask inside a larger one at (x, y).
void mask_paste(Mask& into, const Mask& mask, int x, int y);

// Distance of each inside pixel to the nearest outside pixel (chamfer 3-4, in pixels);
// 0 outside.
Field mask_inner_distance(const Mask& mask);

// Light falling on a bevelled shape: the edge rises over bevel_px to a flat top, lit
// from the upper left. 0..1 inside, -1 outside. The flat top gets about 0.65.
Field bevel_light(const Mask& mask, double bevel_px);

// Palette entries first..last (inclusive) as an even blend through the given colours.
void palette_ramp(PaletteRgb& palette, int first, int last, std::initializer_list<Rgb> stops);
// Entry i = (i, i, i) for all 256 entries.
void palette_grey(PaletteRgb& palette);
// Entries 128..255 as the scenes' wide grey ramp: entry 128 + j is grey j >> 1 in the
// DAC's 6 bits, stored as 8-bit components ((j >> 1) << 2).
void palette_upper_grey(PaletteRgb& palette);

// 4x4 Bayer threshold for pixel (x, y), in (0, 1).
double bayer4(int x, int y);
// Index for a level 0..1 spread over first..last, dithered between neighbouring entries.
uint8_t dithered_index(double level, int first, int last, int x, int y);
// Index for a level 0..1 spread over first..last (last may be below first), rounded to
// the nearest entry.
uint8_t ramp_index(double level, int first, int last);

// Writes a shaded shape into a picture: pixels inside the mask at offset (x, y) take
// ramp_index of the field value over first..last.
void paint_shaded(Picture& picture, const Mask& mask, const Field& light, int x, int y,
                  int first, int last);

}  // namespace art
