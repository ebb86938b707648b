// Rotozoomer scene: a gold cornice hung with chains and gems (colours 1..127, transparent
// below), and a grey brick texture that tiles in both directions.
#include <algorithm>
#include <cmath>

#include "tools/art/art_math.h"
#include "tools/art/motifs.h"
#include "tools/art/pictures.h"
#include "tools/art/raster.h"

namespace art {
namespace {

constexpr int GOLD_FIRST = 1;
constexpr int GOLD_LAST = 63;
constexpr int GEM_FIRST = 64;
constexpr int GEM_LAST = 127;
constexpr int TEXTURE_SIZE = 256;
constexpr int BRICK_WIDTH = 32;   // 256 holds eight, so the stagger repeats exactly
constexpr int BRICK_HEIGHT = 16;  // 256 holds sixteen rows, an even number
constexpr int MORTAR_PX = 2;

void stamp(Picture& picture, const LitShape& shape, int left, int top, int first, int last) {
  for (int y = 0; y < shape.mask.height; ++y) {
    for (int x = 0; x < shape.mask.width; ++x) {
      if (shape.mask.get(x, y) && picture.inside(left + x, top + y)) {
        picture.at(left + x, top + y) = ramp_index(shape.light.at(x, y), first, last);
      }
    }
  }
}

// A cut gem: a diamond outline whose facets are lit by how they face the upper left.
void draw_gem(Picture& picture, int cx, int top, int half_w, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = -half_w; x <= half_w; ++x) {
      const double fy = static_cast<double>(y) / height;
      const double reach = fy < 0.35 ? fy / 0.35 : (1.0 - fy) / 0.65;
      if (std::fabs(x) > reach * half_w) continue;
      const bool upper = fy < 0.35;
      const bool left = x < 0;
      double shade = upper ? (left ? 0.95 : 0.7) : (left ? 0.55 : 0.25);
      if (std::fabs(x) < reach * half_w * 0.35) shade += 0.12;
      picture.at(cx + x, top + y) = ramp_index(shade, GEM_FIRST, GEM_LAST);
    }
  }
}

}  // namespace

Picture make_der03() {
  Picture picture(320, 232);
  palette_ramp(picture.palette, GOLD_FIRST, GOLD_LAST,
               {{30, 14, 2}, {110, 60, 10}, {200, 140, 30}, {250, 220, 110}, {255, 255, 230}});
  palette_ramp(picture.palette, GEM_FIRST, GEM_LAST,
               {{4, 16, 30}, {10, 70, 110}, {40, 170, 200}, {170, 240, 250}, {255, 255, 255}});
  palette_ramp(picture.palette, 128, 255, {{0, 0, 0}, {255, 255, 255}});
  const LitShape bead = lit_sphere(7);
  // Swags of beads between the hanging points, sagging in a parabola.
  for (int i = 0; i < 8; ++i) {
    const int left = i * 40;
    for (int step = 5; step < 40; step += 5) {
      const double t = step / 40.0;
      const int sag = art_round(14.0 * 4.0 * t * (1.0 - t));
      stamp(picture, bead, left + step - 3, 22 + sag, GOLD_FIRST, GOLD_LAST);
    }
  }
  // Chains of different lengths, each ending in a gem.
  for (int i = 0; i <= 8; ++i) {
    const int cx = i * 40;
    const int length = 24 + art_round(22.0 * (1.0 + art_cos((i - 4) * 0.78)));
    for (int y = 22; y < 22 + length; y += 6) stamp(picture, bead, cx - 3, y, GOLD_FIRST, GOLD_LAST);
    draw_gem(picture, cx, 22 + length, 9, 24);
  }
  Mask cornice(320, 232);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 320; ++x) cornice.set(x, y);
  }
  const Field light = bevel_light(cornice, 6.0);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double moulding = 0.5 + 0.5 * art_sin(y * 0.55);
      const double tone = light.at(x, y) * 0.7 + 0.3 * moulding;
      picture.at(x, y) = ramp_index(tone, GOLD_FIRST, GOLD_LAST);
    }
  }
  for (int i = 0; i < 16; ++i) stamp(picture, bead, i * 20 + 7, 8, GEM_FIRST, GEM_LAST);
  return picture;
}

Picture make_tex01() {
  Picture picture(TEXTURE_SIZE, TEXTURE_SIZE);
  palette_grey(picture.palette);
  for (int y = 0; y < TEXTURE_SIZE; ++y) {
    const int row = y / BRICK_HEIGHT;
    const int by = y % BRICK_HEIGHT;
    for (int x = 0; x < TEXTURE_SIZE; ++x) {
      const int shifted = (x + (row & 1) * (BRICK_WIDTH / 2)) % TEXTURE_SIZE;
      const int bx = shifted % BRICK_WIDTH;
      const int brick = shifted / BRICK_WIDTH;
      // The joint runs along each brick's top and left edge; a two-pixel bevel inside it
      // catches the light on the upper left and falls into shade on the lower right.
      const double grain = art_fractal_noise(x, y, 32, TEXTURE_SIZE, 5, 61);
      double level = 0.0;
      if (bx < MORTAR_PX || by < MORTAR_PX) {
        level = 0.10 + 0.1 * grain;
      } else {
        const double face = 0.40 + 0.22 * art_hash(brick, row, 62) + 0.3 * (grain - 0.5);
        const bool lit = bx < MORTAR_PX + 2 || by < MORTAR_PX + 2;
        const bool shaded = bx >= BRICK_WIDTH - 2 || by >= BRICK_HEIGHT - 2;
        level = face + (lit ? 0.2 : 0.0) - (shaded && !lit ? 0.18 : 0.0);
      }
      picture.at(x, y) = ramp_index(level, 0, 255);
    }
  }
  return picture;
}

}  // namespace art
