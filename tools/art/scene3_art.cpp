// Jitter-zoom scene: a ringed planet sliding in (colours 1..127 over black), a grey
// starfield twice the screen's width, and a small grey saucer.
#include <cmath>

#include "tools/art/art_math.h"
#include "tools/art/motifs.h"
#include "tools/art/pictures.h"
#include "tools/art/raster.h"

namespace art {
namespace {

constexpr int PLANET_FIRST = 1;  // planet surface, dark to bright
constexpr int PLANET_LAST = 63;
constexpr int RING_FIRST = 64;   // ring, dark to bright
constexpr int RING_LAST = 127;

PaletteRgb planet_palette() {
  PaletteRgb palette{};
  palette_ramp(palette, PLANET_FIRST, PLANET_LAST,
               {{18, 6, 10}, {80, 24, 20}, {160, 64, 30}, {222, 138, 64}, {246, 214, 160}, {255, 250, 236}});
  palette_ramp(palette, RING_FIRST, RING_LAST,
               {{10, 14, 34}, {40, 60, 110}, {110, 150, 200}, {200, 230, 250}, {250, 255, 255}});
  palette_upper_grey(palette);
  return palette;
}

struct PlanetView {
  double cx = 205.0, cy = 112.0, radius = 84.0;
  double ring_a = 196.0, ring_b = 40.0, ring_inner = 0.58;
  double tilt_cos = 0.0, tilt_sin = 0.0;
};

// Ring brightness 0..1 at a radial position 0..1 across the ring, with a dark gap.
double ring_shade(double t, double along) {
  const double stripes = art_fractal_noise(t * 300.0, 0.0, 16, 512, 4, 33);
  const double gap = t > 0.55 && t < 0.62 ? 0.15 : 1.0;
  return art_clamp((0.35 + 0.75 * stripes) * gap * (0.75 + 0.25 * along), 0.0, 1.0);
}

// Surface brightness of the planet at (x, y), lit from the upper left, with bands.
double planet_shade(const PlanetView& view, double x, double y) {
  const double nx = (x - view.cx) / view.radius;
  const double ny = (y - view.cy) / view.radius;
  const double nz = std::sqrt(art_clamp(1.0 - nx * nx - ny * ny, 0.0, 1.0));
  const double diffuse = art_clamp(-0.55 * nx - 0.45 * ny + 0.7 * nz, 0.0, 1.0);
  const double latitude = ny * view.tilt_cos - nx * view.tilt_sin;
  const double swirl = art_fractal_noise(x * 0.6, y * 3.0, 32, 1024, 4, 34);
  const double bands = 0.5 + 0.5 * art_sin(latitude * 19.0 + swirl * 3.0);
  return art_clamp(diffuse * (0.55 + 0.45 * bands) + 0.04, 0.0, 1.0);
}

}  // namespace

Picture make_bat02() {
  Picture picture(400, 220);
  picture.palette = planet_palette();
  PlanetView view;
  view.tilt_cos = art_cos(-0.2);
  view.tilt_sin = art_sin(-0.2);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const double dx = x - view.cx, dy = y - view.cy;
      const double u = dx * view.tilt_cos + dy * view.tilt_sin;
      const double v = -dx * view.tilt_sin + dy * view.tilt_cos;
      const double ring = std::sqrt(u * u / (view.ring_a * view.ring_a) + v * v / (view.ring_b * view.ring_b));
      const bool on_planet = dx * dx + dy * dy < view.radius * view.radius;
      const bool on_ring = ring >= view.ring_inner && ring <= 1.0;
      if (on_ring && (v > 0.0 || !on_planet)) {
        const double t = (ring - view.ring_inner) / (1.0 - view.ring_inner);
        // The planet's shadow falls across the far side of the ring.
        const bool shadow = v < 0.0 && u > 0.0 && std::fabs(v * 4.0) < view.radius * 0.9;
        const double shade = ring_shade(t, 0.5 - 0.5 * u / view.ring_a) * (shadow ? 0.3 : 1.0);
        picture.at(x, y) = ramp_index(shade, RING_FIRST, RING_LAST);
      } else if (on_planet) {
        picture.at(x, y) = ramp_index(planet_shade(view, x, y), PLANET_FIRST, PLANET_LAST);
      }
    }
  }
  const LitShape moon = lit_sphere(26);
  for (int y = 0; y < moon.mask.height; ++y) {
    for (int x = 0; x < moon.mask.width; ++x) {
      if (moon.mask.get(x, y)) picture.at(x + 40, y + 22) = ramp_index(moon.light.at(x, y) * 0.9, RING_FIRST, RING_LAST);
    }
  }
  return picture;
}

Picture make_b17() {
  Picture picture(640, 200);
  palette_grey(picture.palette);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const double cloud = art_fractal_noise(x, y, 128, 1024, 6, 41);
      const double wisp = art_smoothstep(0.45, 0.85, cloud);
      picture.at(x, y) = ramp_index(wisp * 0.6, 0, 255);
    }
  }
  scatter_stars(picture, 900, 60, 255, 42, [&](int, int) { return true; });
  // A grey moonscape along the bottom: a near ridge over a far one.
  for (int x = 0; x < picture.width; ++x) {
    const double far = ridge_height(x, 160.0, 30.0, 640, 43);
    const double near = ridge_height(x, 184.0, 14.0, 640, 44);
    for (int y = 0; y < picture.height; ++y) {
      if (y >= near) {
        const double grit = art_fractal_noise(x, y * 2.0, 16, 1024, 3, 45);
        picture.at(x, y) = ramp_index(0.30 + 0.25 * grit - (y - near) * 0.008, 0, 255);
      } else if (y >= far) {
        picture.at(x, y) = ramp_index(0.16 + 0.06 * art_fractal_noise(x, y, 16, 1024, 3, 46), 0, 255);
      }
    }
  }
  return picture;
}

Picture make_hah() {
  // Values 33..255 are opaque (they land on grey 8..63); 0..32 is transparent.
  Picture picture(84, 52);
  palette_grey(picture.palette);
  const double cx = 42.0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const double dx = (x + 0.5 - cx);
      // Dome: a half disc on top of the hull.
      const double dome_dy = (y + 0.5 - 24.0);
      const bool dome = dome_dy < 0 && dx * dx + dome_dy * dome_dy * 1.4 < 18.0 * 18.0;
      // Hull: a flat ellipse.
      const double hull_dy = (y + 0.5 - 30.0);
      const bool hull = dx * dx / (41.0 * 41.0) + hull_dy * hull_dy / (9.0 * 9.0) < 1.0;
      // Beam: a widening cone of light below.
      const bool beam = y > 37 && std::fabs(dx) < 6.0 + (y - 37) * 0.9;
      double shade = -1.0;
      if (dome) {
        const double highlight = art_clamp(1.0 - ((dx + 6.0) * (dx + 6.0) + (dome_dy + 10.0) * (dome_dy + 10.0)) / 120.0, 0.0, 1.0);
        shade = 0.45 + 0.2 * (-dx / 18.0) + 0.5 * highlight;
      } else if (hull) {
        const bool light_row = std::fabs(hull_dy) < 1.6 && (x % 8) < 3;
        shade = light_row ? 1.0 : 0.70 - hull_dy / 12.0 - std::fabs(dx) / 120.0;
      } else if (beam) {
        shade = 0.25 + 0.25 * (1.0 - (y - 37) / 15.0) * (1.0 - std::fabs(dx) / (6.0 + (y - 37) * 0.9));
      }
      if (shade >= 0.0) picture.at(x, y) = ramp_index(shade, 34, 255);
    }
  }
  return picture;
}

}  // namespace art
