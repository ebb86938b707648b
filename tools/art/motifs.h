// Recurring elements of the show's pictures: lit spheres, starfields, mountain ridges.
#pragma once

#include <cstdint>

#include "tools/art/art_math.h"
#include "tools/art/raster.h"

namespace art {

// A sphere of the given diameter lit from the upper left with a specular highlight:
// mask of the disc and light 0..1 inside.
struct LitShape {
  Mask mask;
  Field light;
};
LitShape lit_sphere(int diameter_px);

// Height of a ridge line at column x: base_y plus fractal wobble of the given amplitude,
// repeating every period_px columns.
double ridge_height(int x, double base_y, double amplitude_px, int period_px, uint32_t seed);

// Scatters stars: each star sets a pixel (and, when bright, its four neighbours a step
// darker) to an index in first..last; only pixels where keep(x, y) holds are touched.
template <typename Keep>
void scatter_stars(Picture& picture, int count, int first, int last, uint32_t seed, Keep keep) {
  ArtRandom random(seed);
  for (int i = 0; i < count; ++i) {
    const int x = random.below(picture.width);
    const int y = random.below(picture.height);
    const double bright = random.unit();
    const double level = bright * bright;
    if (!keep(x, y)) continue;
    picture.at(x, y) = ramp_index(level, first, last);
    if (level > 0.7) {
      const uint8_t halo = ramp_index(level * 0.55, first, last);
      const int dx[4] = {1, -1, 0, 0};
      const int dy[4] = {0, 0, 1, -1};
      for (int k = 0; k < 4; ++k) {
        const int nx = x + dx[k];
        const int ny = y + dy[k];
        if (picture.inside(nx, ny) && keep(nx, ny) && picture.at(nx, ny) < halo) picture.at(nx, ny) = halo;
      }
    }
  }
}

}  // namespace art
