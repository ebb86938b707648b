// Scroller scene: a palette picture, a chrome strip in eight bands, a sunset background
// in 32 levels and two grey logos.
#include <algorithm>
#include <cmath>

#include "tools/art/caption.h"
#include "tools/art/font.h"
#include "tools/art/motifs.h"
#include "tools/art/pictures.h"

namespace art {
namespace {

constexpr int STRIP_FIRST = 1;  // strip colours 1..7; 0 is transparent
constexpr int STRIP_LAST = 7;
constexpr int SKY_FIRST = 32;  // background colours 32..63
constexpr int SKY_LAST = 63;
constexpr int SKY_LEVELS = 32;
constexpr int STRIP_WIDTH = 320;
constexpr int STRIP_HEIGHT = 143;

PaletteRgb scroller_palette() {
  PaletteRgb palette{};
  palette_ramp(palette, STRIP_FIRST, STRIP_LAST,
               {{70, 24, 12}, {170, 70, 20}, {240, 150, 40}, {255, 222, 120}, {255, 252, 225}});
  palette_ramp(palette, 8, 31, {{20, 8, 4}, {255, 240, 200}});
  palette_ramp(palette, SKY_FIRST, SKY_LAST,
               {{6, 2, 20}, {30, 8, 64}, {92, 20, 104}, {184, 44, 96}, {244, 112, 60},
                {255, 196, 96}, {255, 246, 200}});
  palette_ramp(palette, 64, 127, {{0, 0, 0}, {60, 60, 80}});
  palette_upper_grey(palette);
  return palette;
}

// Background level 0..31 at a pixel: a sky that brightens towards a low sun, a ridge of
// mountains, and a floor of perspective grid lines running to the horizon.
int sunset_level(int x, int y) {
  constexpr int HORIZON = 128;
  constexpr double SUN_X = 160.0, SUN_Y = 118.0, SUN_R = 44.0;
  const double ridge = ridge_height(x, 112.0, 14.0, 320, 11);
  if (y < HORIZON) {
    const double dx = x - SUN_X, dy = y - SUN_Y;
    const double d2 = dx * dx + dy * dy;
    // Horizontal bars cut into the lower half of the sun.
    const bool bar = y > SUN_Y - 18 && ((static_cast<int>(SUN_Y) - y) % 7) < (y - (SUN_Y - 18)) / 7;
    if (d2 < SUN_R * SUN_R && !bar) return std::min(31, 24 + (y - 74) / 9);
    if (y > ridge) return 3;
    const double sky = static_cast<double>(y) / HORIZON;
    return std::clamp(static_cast<int>(sky * sky * 22.0) + 1, 0, 23);
  }
  // The floor: grid lines one pixel wide wherever a line of the plane crosses a row or
  // a column, fading into the horizon's haze where they crowd together.
  const int depth = y - HORIZON + 1;
  const double z_near = 400.0 / depth;
  const double z_far = 400.0 / (depth + 1);
  const bool row_line = std::floor(z_near) != std::floor(z_far);
  const bool column_line = std::floor((x - 160.0) * 6.0 / depth) != std::floor((x - 159.0) * 6.0 / depth);
  const double haze = art_clamp(1.0 - depth / 26.0, 0.0, 1.0);
  const double line_level = (row_line || column_line) ? 26.0 - depth * 0.12 : 1.0;
  return std::clamp(art_round(art_mix(line_level, 17.0, haze * haze)), 0, 31);
}

// The strip: a row of chrome beads above and below a bevelled greeting, repeating every
// 320 columns. The strip's top row bobs between screen rows 74 and 129, so what must be
// seen stays in its upper 100 rows.
Mask strip_letters() {
  Mask letters(300, 62);
  mask_paste(letters, font_fit("WELCOME", 296, 58, 1.0, 1), 2, 2);
  return letters;
}

void paint_strip(Picture& strip) {
  const Mask letters = strip_letters();
  const Mask rim = mask_dilate(letters, 2);
  const Field light = bevel_light(letters, 7.0);
  for (int y = 0; y < letters.height; ++y) {
    for (int x = 0; x < letters.width; ++x) {
      if (!rim.get(x, y)) continue;
      uint8_t band = STRIP_FIRST;
      if (letters.get(x, y)) {
        const double tone = light.at(x, y) * 0.8 + 0.2 * (1.0 - static_cast<double>(y) / letters.height);
        band = ramp_index(tone, STRIP_FIRST + 1, STRIP_LAST);
      }
      strip.at(x + 10, y + 32) = static_cast<uint8_t>(band * 32 + 16);
    }
  }
  const LitShape bead = lit_sphere(26);
  for (int i = 0; i < 8; ++i) {
    for (int row : {3, 98}) {
      const int left = i * 40 + 7 + (row == 3 ? 0 : 20);
      for (int y = 0; y < bead.mask.height; ++y) {
        for (int x = 0; x < bead.mask.width; ++x) {
          if (!bead.mask.get(x, y)) continue;
          const uint8_t band = ramp_index(bead.light.at(x, y), STRIP_FIRST, STRIP_LAST);
          strip.at((left + x) % STRIP_WIDTH, row + y) = static_cast<uint8_t>(band * 32 + 16);
        }
      }
    }
  }
}

// A grey chrome logo for the scroller: values 36..255 (below 32 is transparent).
Picture grey_logo(const char* text, int width, int height, double bevel_px) {
  Picture picture(width, height);
  palette_grey(picture.palette);
  TextStyle style;
  style.shade_dark = 44;
  style.shade_bright = 255;
  style.rim_index = 36;
  style.rim_px = 1;
  style.chrome = 0.65;
  style.top_light = 0.0;
  style.bevel_px = bevel_px;
  style.max_stretch = 1.15;
  draw_text_box(picture, text, 0, 0, width, height, style);
  return picture;
}

}  // namespace

Picture make_tork2() {
  Picture picture(320, 200);
  const PaletteRgb scene = scroller_palette();
  for (int v = 0; v < 256; ++v) {
    for (int c = 0; c < 3; ++c) {
      picture.palette[static_cast<size_t>(v) * 3 + c] = scene[static_cast<size_t>(SKY_FIRST + (v >> 3)) * 3 + c];
    }
  }
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      picture.at(x, y) = static_cast<uint8_t>(sunset_level(x, y) * 8 + 4);
    }
  }
  static_assert(SKY_LAST - SKY_FIRST + 1 == SKY_LEVELS);
  return picture;
}

Picture make_tork() {
  Picture picture(STRIP_WIDTH, STRIP_HEIGHT);
  const PaletteRgb scene = scroller_palette();
  for (int v = 32; v < 256; ++v) picture.set_colour(v, {scene[(v >> 5) * 3], scene[(v >> 5) * 3 + 1], scene[(v >> 5) * 3 + 2]});
  paint_strip(picture);
  return picture;
}

// The scene takes only this picture's palette; its pixels show the scene at rest, each
// picture remapped the way the scene remaps it.
Picture make_pal() {
  Picture picture(320, 200);
  picture.palette = scroller_palette();
  const Picture sky = make_tork2();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) picture.at(x, y) = static_cast<uint8_t>(SKY_FIRST + (sky.at(x, y) >> 3));
  }
  auto overlay = [&](const Picture& source, int left, int top, auto remap) {
    for (int y = 0; y < source.height; ++y) {
      for (int x = 0; x < source.width; ++x) {
        const int v = remap(source.at(x, y));
        if (v != 0 && picture.inside(left + x, top + y)) picture.at(left + x, top + y) = static_cast<uint8_t>(v);
      }
    }
  };
  const auto strip_remap = [](int v) { return v >> 5; };
  const auto grey_remap = [](int v) { return (v >> 1) < 16 ? 0 : (v >> 1) + 128; };
  const Picture logo = make_rimpo();
  const Picture title = make_ghetto();
  overlay(make_tork(), 0, 105, strip_remap);
  overlay(logo, 170 - logo.width / 2, 40, grey_remap);
  overlay(title, 160 - title.width / 2, 78, grey_remap);
  return picture;
}

Picture make_rimpo() { return grey_logo("ZEFRUNE", 287, 34, 4.0); }

Picture make_ghetto() { return grey_logo("SEVEN SCENES", 251, 29, 3.0); }

}  // namespace art
