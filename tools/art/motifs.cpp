/*
 * Draws two shared motifs: lit_sphere shades each pixel of a disc by the normal of a unit sphere
 * facing the viewer, and ridge_height turns one row of fractal noise into a ridge line.
 */
#include "tools/art/motifs.h"

#include <cmath>

namespace art {

LitShape lit_sphere(int diameter_px) {
  LitShape shape{Mask(diameter_px, diameter_px), Field(diameter_px, diameter_px, -1.0)};
  const double r = diameter_px / 2.0;
  const double lx = -0.5, ly = -0.6, lz = 0.62;
  for (int y = 0; y < diameter_px; ++y) {
    for (int x = 0; x < diameter_px; ++x) {
      // Pixel centres map to -1..1 across the disc, so a pixel is inside when its normal's x and y
      // fit in the unit circle.
      const double nx = (x + 0.5 - r) / r;
      const double ny = (y + 0.5 - r) / r;
      const double d2 = nx * nx + ny * ny;
      if (d2 > 1.0) continue;
      const double nz = std::sqrt(1.0 - d2);
      const double diffuse = art_clamp(nx * lx + ny * ly + nz * lz, 0.0, 1.0);
      // Reflection of the light about the normal, seen from straight ahead.
      const double rz = 2.0 * (nx * lx + ny * ly + nz * lz) * nz - lz;
      const double highlight = rz > 0.0 ? art_power(rz, 24) : 0.0;
      shape.mask.set(x, y);
      shape.light.at(x, y) = art_clamp(0.08 + 0.72 * diffuse + 0.5 * highlight, 0.0, 1.0);
    }
  }
  return shape;
}

double ridge_height(int x, double base_y, double amplitude_px, int period_px, uint32_t seed) {
  // Noise cells are a quarter of the period, capped at 64; a 320-column period gives 64.
  const int cell_px = period_px / 4 < 64 ? period_px / 4 : 64;
  const double n = art_fractal_noise(x, 0.0, cell_px, period_px, 5, seed);
  return base_y - (n - 0.5) * 2.0 * amplitude_px;
}

}  // namespace art
