// Point-cloud scene: everything in one linear grey ramp (entry i = (i, i, i)), since the
// glow sprites add to indices. A dark sky for the cloud, misty mountains, a chequered
// floor, and four captions.
#include <algorithm>
#include <cmath>

#include "tools/art/art_math.h"
#include "tools/art/caption.h"
#include "tools/art/motifs.h"
#include "tools/art/pictures.h"
#include "tools/art/raster.h"

namespace art {
namespace {

constexpr int CAPTION_RIM = 24;
constexpr int CAPTION_DARK = 90;
constexpr int CAPTION_BRIGHT = 255;

Picture grey_picture(int width, int height) {
  Picture picture(width, height);
  palette_grey(picture.palette);
  return picture;
}

TextStyle caption_style() {
  TextStyle style;
  style.shade_dark = CAPTION_DARK;
  style.shade_bright = CAPTION_BRIGHT;
  style.rim_index = CAPTION_RIM;
  style.rim_px = 1;
  style.bevel_px = 3.0;
  style.max_stretch = 1.4;
  style.top_light = 0.25;
  return style;
}

// margin_px leaves a transparent border for the outline the scene adds.
Picture grey_caption(const char* text, int width, int height, int margin_px) {
  Picture picture = grey_picture(width, height);
  draw_text_box(picture, text, margin_px, margin_px, width - 2 * margin_px, height - 2 * margin_px, caption_style());
  return picture;
}

}  // namespace

Picture make_qev01() {
  // Kept dark (at most about 60) so that the glows added on top have room to brighten.
  Picture picture = grey_picture(320, 200);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const double cloud = art_fractal_noise(x, y, 64, 320, 5, 71);
      const double glow = art_smoothstep(0.4, 0.9, cloud);
      const double dx = (x - 160.0) / 160.0, dy = (y - 100.0) / 100.0;
      const double vignette = 1.0 - 0.5 * (dx * dx + dy * dy);
      picture.at(x, y) = static_cast<uint8_t>(art_round((6.0 + 34.0 * glow) * vignette));
    }
  }
  scatter_stars(picture, 220, 30, 70, 72, [&](int, int) { return true; });
  return picture;
}

Picture make_der02() {
  Picture picture = grey_picture(320, 200);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const double dx = x - 228.0, dy = y - 58.0;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double sky = 30.0 + y * 0.45 + 60.0 / (1.0 + d * d / 900.0);
      const double moon = 200.0 - (dx + dy) * 1.2 - 18.0 * art_fractal_noise(x, y, 8, 320, 3, 78);
      picture.at(x, y) = static_cast<uint8_t>(art_round(art_clamp(d < 22.0 ? moon : sky, 0.0, 255.0)));
    }
  }
  // Five ridges, nearer ones lower and darker: the fog between them gives the depth.
  const double bases[5] = {92.0, 112.0, 132.0, 156.0, 180.0};
  const double levels[5] = {118.0, 92.0, 66.0, 42.0, 20.0};
  for (int layer = 0; layer < 5; ++layer) {
    for (int x = 0; x < picture.width; ++x) {
      const double top = ridge_height(x, bases[layer], 16.0 + layer * 4.0, 320, 73 + layer);
      for (int y = std::max(0, static_cast<int>(std::ceil(top))); y < picture.height; ++y) {
        const double mist = (y - top) * (0.25 - layer * 0.04);
        picture.at(x, y) = static_cast<uint8_t>(art_round(art_clamp(levels[layer] + mist, 0.0, 255.0)));
      }
    }
  }
  return picture;
}

namespace {

struct FloorBall {
  int cx, cy, radius;
};
constexpr FloorBall FLOOR_BALLS[] = {{70, 120, 44}, {190, 104, 30}, {262, 96, 20}};
constexpr int FLOOR_HORIZON = 84;

// Brightness 0..255 of the chequered floor and its sky, with the balls' soft shadows
// cast down and to the right of where they touch the floor.
double floor_level(int x, int y) {
  if (y < FLOOR_HORIZON) return 24.0 + 120.0 * art_power(static_cast<double>(y) / FLOOR_HORIZON, 3);
  const double depth = y - FLOOR_HORIZON + 0.5;
  // Eye 60 units above the floor, focal length 160 pixels, squares 20 units wide.
  const double z = 60.0 * 160.0 / depth;
  const double across = (x - 160.0) * z / 160.0;
  const bool dark = ((static_cast<int>(std::floor(z / 20.0)) + static_cast<int>(std::floor(across / 20.0))) & 1) != 0;
  const double fog = art_clamp(z / 480.0, 0.0, 1.0);
  double shade = 1.0;
  for (const FloorBall& ball : FLOOR_BALLS) {
    const double sx = (x - (ball.cx + ball.radius * 0.35)) / (ball.radius * 1.1);
    const double sy = (y - (ball.cy + ball.radius * 0.92)) / (ball.radius * 0.28);
    shade *= 1.0 - 0.65 * art_clamp(1.0 - (sx * sx + sy * sy), 0.0, 1.0);
  }
  return art_mix(dark ? 40.0 : 170.0, 130.0, fog) * shade;
}

}  // namespace

Picture make_komme2() {
  Picture picture = grey_picture(320, 200);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) picture.at(x, y) = dithered_index(floor_level(x, y) / 255.0, 0, 255, x, y);
  }
  for (const FloorBall& ball : FLOOR_BALLS) {
    const LitShape lit = lit_sphere(ball.radius * 2);
    for (int y = 0; y < lit.mask.height; ++y) {
      for (int x = 0; x < lit.mask.width; ++x) {
        if (lit.mask.get(x, y)) picture.at(ball.cx - ball.radius + x, ball.cy - ball.radius + y) = ramp_index(lit.light.at(x, y), 8, 255);
      }
    }
  }
  return picture;
}

// The two greetings rest at rows 140 and 160, and the second is drawn over the first:
// the first keeps its text to the 20 rows above the second (the last of them left clear
// so the rims do not merge) and the rest of it transparent. Its text starts at the left
// edge, in the same column as the line below.
Picture make_aber01() {
  Picture centred = grey_picture(244, 35);
  draw_text_box(centred, "GREETINGS", 0, 0, centred.width, 19, caption_style());
  int left = centred.width;
  for (int y = 0; y < centred.height; ++y) {
    for (int x = 0; x < left; ++x) {
      if (centred.at(x, y) != 0) left = x;
    }
  }
  Picture picture = grey_picture(centred.width, centred.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x + left < picture.width; ++x) picture.at(x, y) = centred.at(x + left, y);
  }
  return picture;
}
Picture make_aber02() { return grey_caption("TO ALL DREAMERS", 300, 30, 0); }

Picture make_komme() {
  Picture picture = grey_picture(232, 67);
  Picture line = grey_caption("KEEP ON", 232, 33, 1);
  Picture line2 = grey_caption("CODING", 232, 33, 1);
  std::copy(line.pixels.begin(), line.pixels.end(), picture.pixels.begin() + 232);
  std::copy(line2.pixels.begin(), line2.pixels.end(), picture.pixels.begin() + 232 * 34);
  return picture;
}

Picture make_aber03() { return grey_caption("POINTS OF LIGHT", 299, 30, 1); }

}  // namespace art
