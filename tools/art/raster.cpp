/*
 * Implements the mask, field and palette helpers: masks are reshaped by doubling, resampling,
 * dilation and pasting; mask_inner_distance feeds bevel_light, whose field is mapped to palette
 * entries through ramp_index; palette_ramp and the grey fills set the colours those entries name.
 * Reads outside a Mask count as off and writes outside it are dropped, which the neighbourhood
 * loops rely on at the borders.
 */
#include "tools/art/raster.h"

#include <algorithm>
#include <cmath>

#include "tools/art/art_math.h"

namespace art {

// Scale2x rule: each pixel becomes a 2x2 block, and a corner copies the two neighbours that meet
// at it when they agree, turning staircases into diagonal slopes.
Mask mask_scale2x(const Mask& mask) {
  Mask out(mask.width * 2, mask.height * 2);
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      const bool p = mask.get(x, y);
      const bool a = mask.get(x, y - 1);
      const bool b = mask.get(x + 1, y);
      const bool c = mask.get(x - 1, y);
      const bool d = mask.get(x, y + 1);
      bool e0 = p, e1 = p, e2 = p, e3 = p;
      // Skips pixels whose opposite neighbours match, such as inside solid areas or along straight
      // one-pixel lines, where the block keeps the pixel's own value.
      if (b != c && a != d) {
        e0 = (c == a) ? c : p;
        e1 = (a == b) ? b : p;
        e2 = (d == c) ? c : p;
        e3 = (b == d) ? d : p;
      }
      out.set(2 * x, 2 * y, e0);
      out.set(2 * x + 1, 2 * y, e1);
      out.set(2 * x, 2 * y + 1, e2);
      out.set(2 * x + 1, 2 * y + 1, e3);
    }
  }
  return out;
}

Mask mask_resize(const Mask& mask, int width_px, int height_px) {
  Mask out(width_px, height_px);
  for (int y = 0; y < height_px; ++y) {
    // Samples the source at each target pixel's centre, sy = (2y + 1) * h / (2H); scaling 8 rows
    // to 58 reads row 0 for y = 0 and row 7 for y = 57. The 64-bit product keeps large sizes from
    // overflowing.
    const int sy = static_cast<int>((static_cast<int64_t>(y) * 2 + 1) * mask.height / (2 * height_px));
    for (int x = 0; x < width_px; ++x) {
      const int sx = static_cast<int>((static_cast<int64_t>(x) * 2 + 1) * mask.width / (2 * width_px));
      out.set(x, y, mask.get(sx, sy));
    }
  }
  return out;
}

Mask mask_dilate(const Mask& mask, int radius_px) {
  Mask out(mask.width, mask.height);
  // r*r + r admits offsets within about r + 0.5: radius 2 gives 6, taking (2, 1) at 5 but not (2,
  // 2) at 8.
  const int r2 = radius_px * radius_px + radius_px;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      bool on = false;
      for (int dy = -radius_px; dy <= radius_px && !on; ++dy) {
        for (int dx = -radius_px; dx <= radius_px && !on; ++dx) {
          on = dx * dx + dy * dy <= r2 && mask.get(x + dx, y + dy);
        }
      }
      out.set(x, y, on);
    }
  }
  return out;
}

void mask_paste(Mask& into, const Mask& mask, int x, int y) {
  for (int row = 0; row < mask.height; ++row) {
    for (int col = 0; col < mask.width; ++col) {
      if (mask.get(col, row)) into.set(x + col, y + row);
    }
  }
}

Field mask_inner_distance(const Mask& mask) {
  constexpr int STRAIGHT = 3;
  constexpr int DIAGONAL = 4;
  constexpr int FAR = 1 << 28;
  const int w = mask.width;
  const int h = mask.height;
  std::vector<int> d(static_cast<size_t>(w) * h, 0);
  // Pixels beyond the mask read 0, so an inside pixel on the mask's border is one step from
  // outside.
  auto at = [&](int x, int y) -> int {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return d[static_cast<size_t>(y) * w + x];
  };
  // The forward pass takes the left and upper neighbours and the backward pass the right and lower
  // ones; together they cover all eight.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!mask.get(x, y)) continue;
      int best = FAR;
      best = std::min(best, at(x - 1, y) + STRAIGHT);
      best = std::min(best, at(x, y - 1) + STRAIGHT);
      best = std::min(best, at(x - 1, y - 1) + DIAGONAL);
      best = std::min(best, at(x + 1, y - 1) + DIAGONAL);
      d[static_cast<size_t>(y) * w + x] = best;
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    for (int x = w - 1; x >= 0; --x) {
      if (!mask.get(x, y)) continue;
      int best = d[static_cast<size_t>(y) * w + x];
      best = std::min(best, at(x + 1, y) + STRAIGHT);
      best = std::min(best, at(x, y + 1) + STRAIGHT);
      best = std::min(best, at(x + 1, y + 1) + DIAGONAL);
      best = std::min(best, at(x - 1, y + 1) + DIAGONAL);
      d[static_cast<size_t>(y) * w + x] = best;
    }
  }
  Field out(w, h);
  // Steps cost 3 straight and 4 diagonal, so dividing by 3 gives pixels with a diagonal step
  // counted as about 1.33.
  for (size_t i = 0; i < d.size(); ++i) out.values[i] = d[i] / static_cast<double>(STRAIGHT);
  return out;
}

Field bevel_light(const Mask& mask, double bevel_px) {
  const Field distance = mask_inner_distance(mask);
  Field height(mask.width, mask.height);
  for (size_t i = 0; i < height.values.size(); ++i) {
    const double t = art_clamp(distance.values[i] / bevel_px, 0.0, 1.0);
    // Height rises along an ease-out curve from 0 at the edge to bevel_px at distance bevel_px,
    // and stays flat beyond.
    height.values[i] = (1.0 - (1.0 - t) * (1.0 - t)) * bevel_px;
  }
  // Light from the upper left, a little above the surface.
  const double lx = -0.55, ly = -0.60, lz = 0.58;
  Field light(mask.width, mask.height, -1.0);
  auto h_at = [&](int x, int y) {
    // Clamping repeats the border heights, so gradients at the mask's edge read no slope past it.
    x = std::clamp(x, 0, mask.width - 1);
    y = std::clamp(y, 0, mask.height - 1);
    return height.at(x, y);
  };
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      if (!mask.get(x, y)) continue;
      const double gx = (h_at(x + 1, y) - h_at(x - 1, y)) * 0.5;
      const double gy = (h_at(x, y + 1) - h_at(x, y - 1)) * 0.5;
      const double nz = 1.0;
      const double length = std::sqrt(gx * gx + gy * gy + nz * nz);
      // The normal is (-gx, -gy, 1) normalised; on the flat top gx = gy = 0, so dot is lz = 0.58
      // and the stored light is 0.29 + 0.36 = 0.65.
      const double dot = (-gx * lx - gy * ly + nz * lz) / length;
      light.at(x, y) = art_clamp(dot * 0.5 + 0.36, 0.0, 1.0);
    }
  }
  return light;
}

void palette_ramp(PaletteRgb& palette, int first, int last, std::initializer_list<Rgb> stops) {
  const std::vector<Rgb> colours(stops);
  const int segments = static_cast<int>(colours.size()) - 1;
  for (int i = first; i <= last; ++i) {
    Rgb rgb = colours.front();
    // With one stop, or first == last, every entry takes the first stop's colour.
    if (segments > 0 && last > first) {
      // For ramp 1..7 through five stops, entry 4 lands at pos 2.0, exactly the third stop, and
      // entry 7 at pos 4.0, which the cap on seg turns into segment 3 with t = 1.
      const double pos = static_cast<double>(i - first) / (last - first) * segments;
      const int seg = std::min(static_cast<int>(pos), segments - 1);
      const double t = pos - seg;
      for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<uint8_t>(art_round(art_mix(colours[seg][c], colours[seg + 1][c], t)));
      }
    }
    for (int c = 0; c < 3; ++c) palette[static_cast<size_t>(i) * 3 + c] = rgb[c];
  }
}

void palette_grey(PaletteRgb& palette) {
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) palette[static_cast<size_t>(i) * 3 + c] = static_cast<uint8_t>(i);
  }
}

void palette_upper_grey(PaletteRgb& palette) {
  for (int j = 0; j < 128; ++j) {
    // Pairs of entries share a grey; entry 255 (j = 127) gets 63 << 2 = 252. Entries below 128 are
    // left untouched.
    const uint8_t grey = static_cast<uint8_t>((j >> 1) << 2);
    for (int c = 0; c < 3; ++c) palette[static_cast<size_t>(128 + j) * 3 + c] = grey;
  }
}

double bayer4(int x, int y) {
  static constexpr int MATRIX[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // Thresholds run from 1/32 to 31/32 in sixteen steps.
  return (MATRIX[y & 3][x & 3] + 0.5) / 16.0;
}

uint8_t dithered_index(double level, int first, int last, int x, int y) {
  const double pos = art_clamp(level, 0.0, 1.0) * (last - first);
  const int base = static_cast<int>(pos);
  // Level 0.5 over 32..63 gives pos 15.5, so the 8 cells with thresholds below 0.5 step up to 48
  // and the other 8 stay at 47.
  const int step = (pos - base) > bayer4(x, y) ? 1 : 0;
  return static_cast<uint8_t>(std::min(first + base + step, last));
}

uint8_t ramp_index(double level, int first, int last) {
  // A negative last - first runs the ramp downwards; level 0.5 over 1..7 gives 1 + 3 = 4.
  return static_cast<uint8_t>(first + art_round(art_clamp(level, 0.0, 1.0) * (last - first)));
}

void paint_shaded(Picture& picture, const Mask& mask, const Field& light, int x, int y,
                  int first, int last) {
  for (int row = 0; row < mask.height; ++row) {
    for (int col = 0; col < mask.width; ++col) {
      if (!mask.get(col, row) || !picture.inside(x + col, y + row)) continue;
      picture.at(x + col, y + row) = ramp_index(light.at(col, row), first, last);
    }
  }
}

}  // namespace art
