// Displacement scene: a plasma twice the screen's width in one smooth 256-entry ramp,
// and four shaded captions in the same palette (0 transparent).
#include <cmath>

#include "tools/art/art_math.h"
#include "tools/art/caption.h"
#include "tools/art/pictures.h"
#include "tools/art/raster.h"

namespace art {
namespace {

// Neighbouring indices are neighbouring colours, and both ends are near black, so the
// ripple (which moves pixels by their index) and the plasma's wrap-around stay smooth.
PaletteRgb ripple_palette() {
  PaletteRgb palette{};
  palette_ramp(palette, 0, 256 - 1,
               {{0, 0, 0}, {10, 14, 60}, {20, 60, 170}, {40, 170, 220}, {230, 250, 250},
                {255, 210, 80}, {240, 110, 30}, {160, 20, 60}, {40, 0, 40}});
  return palette;
}

constexpr int RIM_INDEX = 3;
constexpr int COOL_DARK = 36;     // navy
constexpr int COOL_BRIGHT = 128;  // near white
constexpr int WARM_DARK = 244;    // deep purple-red
constexpr int WARM_BRIGHT = 150;  // gold

double plasma(int x, int y) {
  const double warp = art_fractal_noise(x, y, 64, 640, 4, 21) * 40.0;
  const double dx1 = x - 150.0, dy1 = y - 90.0;
  const double dx2 = x - 470.0, dy2 = y - 120.0;
  const double r1 = std::sqrt(dx1 * dx1 + dy1 * dy1);
  const double r2 = std::sqrt(dx2 * dx2 + dy2 * dy2);
  return art_sin((x + warp) / 27.0) + art_sin((y + warp) / 19.0 + x / 61.0) +
         art_sin(r1 / 17.0) + art_sin(r2 / 23.0 - warp / 40.0);
}

// The text fills rows text_top .. text_top + text_rows - 1; the rows outside stay
// transparent.
Picture caption(const char* text, int width, int height, int text_top, int text_rows, int dark, int bright) {
  Picture picture(width, height);
  picture.palette = ripple_palette();
  TextStyle style;
  style.shade_dark = dark;
  style.shade_bright = bright;
  style.rim_index = RIM_INDEX;
  style.rim_px = text_rows >= 32 ? 3 : 2;
  style.bevel_px = text_rows >= 32 ? 5.0 : 3.0;
  style.bold_px = text_rows >= 32 ? 1 : 0;
  style.max_stretch = 1.6;
  draw_text_box(picture, text, 0, text_top, width, text_rows, style);
  return picture;
}

}  // namespace

Picture make_pimps() {
  Picture picture(640, 200);
  picture.palette = ripple_palette();
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Four sines span -4..4; 44 indices per unit run the ramp round about one and a
      // half times, and the ramp's dark ends meet where the index wraps.
      const int index = static_cast<int>(std::floor(plasma(x, y) * 44.0 + 512.0)) & 0xFF;
      picture.at(x, y) = static_cast<uint8_t>(index);
    }
  }
  return picture;
}

// The captions come to rest in pairs, the smaller drawn over the larger: MADE IN CODE
// (rows 102..121) over the top two rows of WAVES (from row 120), PURE PIXELS (from row
// 60) over the bottom four rows of HELLO! (rows 20..63). The larger caption keeps its
// text out of those rows and one more, so the two read apart.
Picture make_pimpsd() { return caption("WAVES", 228, 48, 3, 45, COOL_DARK, COOL_BRIGHT); }
Picture make_pimpsa() { return caption("HELLO!", 256, 44, 0, 39, WARM_DARK, WARM_BRIGHT); }
Picture make_meno() { return caption("MADE IN CODE", 213, 20, 0, 20, COOL_DARK, COOL_BRIGHT); }
Picture make_kepakko() { return caption("PURE PIXELS", 189, 21, 0, 21, WARM_DARK, WARM_BRIGHT); }

}  // namespace art
