// Beat-flash scene: a loudspeaker and a pair of notes (colours 1..127, 0 transparent),
// the show's colour logo (colours 1..30 on a surround of 31) and grey sound rings.
#include <cmath>

#include "tools/art/art_math.h"
#include "tools/art/caption.h"
#include "tools/art/pictures.h"
#include "tools/art/raster.h"

namespace art {
namespace {

// Two 63-entry ramps, wood below metal, serve the speaker and note pictures; the logo constants
// belong to a separate picture, so LOGO_FIRST reusing index 1 does not clash.
constexpr int WOOD_FIRST = 1;
constexpr int WOOD_LAST = 63;
constexpr int METAL_FIRST = 64;
constexpr int METAL_LAST = 127;
constexpr int LOGO_FIRST = 1;
constexpr int LOGO_LAST = 30;
constexpr int LOGO_SURROUND = 31;

// Light on a speaker driver of radius 1 at normalised position (nx, ny): the rolled
// surround, the shallow cone and the domed dust cap each tilt the surface differently.
double driver_light(double nx, double ny) {
  // r is the distance from the centre in radii; ux and uy are the outward unit direction, set to
  // zero at the exact centre so the division never sees r = 0.
  const double r = std::sqrt(nx * nx + ny * ny);
  const double ux = r > 0.0 ? nx / r : 0.0;
  const double uy = r > 0.0 ? ny / r : 0.0;
  double tilt = 0.0;  // how far the surface normal leans outward (negative: inward)
  // Three zones: the surround's tilt runs from -0.9 at r = 0.82 through 0 at 0.91 to +0.9 at the
  // rim, so it reads as a rolled lip; the cone leans inward at a fixed -0.45; the dust cap rises
  // from 0 at the centre to 0.8 at r = 0.30.
  if (r > 0.82) {
    tilt = (r - 0.91) / 0.09 * 0.9;
  } else if (r > 0.30) {
    tilt = -0.45;
  } else {
    tilt = r / 0.30 * 0.8;
  }
  const double nz = std::sqrt(art_clamp(1.0 - tilt * tilt, 0.0, 1.0));
  // The normal is (ux·tilt, uy·tilt, nz), lit from the upper left and front. At the dust cap's
  // upper-left edge (ux = uy = -0.707, tilt 0.8, nz 0.6) dot is about 0.31 + 0.34 + 0.35 = 1.0,
  // which becomes 0.95 after the scale below.
  const double dot = -0.55 * ux * tilt - 0.6 * uy * tilt + 0.58 * nz;
  // A thin groove where the cone meets the surround gets half the light.
  const double ring = r > 0.80 && r < 0.83 ? 0.5 : 1.0;
  return art_clamp((dot * 0.9 + 0.05) * ring, 0.0, 1.0);
}

void draw_driver(Picture& picture, double cx, double cy, double radius) {
  // The scan covers the disc plus a 6-pixel margin, enough for the 5-pixel trim ring; pixels
  // outside the picture are skipped. Pixel centres (x + 0.5) are measured, so a centre of 90.5
  // sits exactly on column 90.
  for (int y = static_cast<int>(cy - radius - 6); y <= cy + radius + 6; ++y) {
    for (int x = static_cast<int>(cx - radius - 6); x <= cx + radius + 6; ++x) {
      if (!picture.inside(x, y)) continue;
      const double nx = (x + 0.5 - cx) / radius;
      const double ny = (y + 0.5 - cy) / radius;
      const double r = std::sqrt(nx * nx + ny * ny);
      if (r < 1.0) {
        picture.at(x, y) = ramp_index(driver_light(nx, ny), METAL_FIRST, METAL_LAST);
      } else if (r < 1.0 + 5.0 / radius) {
        // The chrome trim ring, bright where it faces the light.
        const double face = art_clamp(0.5 - 0.45 * (nx + ny) / r, 0.0, 1.0);
        // (nx + ny) / r is about -1.41 on the upper-left side and +1.41 on the lower right, so
        // face clamps to 1 and 0 there; the trim never falls below 0.35 of the metal ramp.
        picture.at(x, y) = ramp_index(0.35 + 0.65 * face, METAL_FIRST, METAL_LAST);
      }
    }
  }
}

PaletteRgb speaker_palette() {
  PaletteRgb palette{};
  palette_ramp(palette, WOOD_FIRST, WOOD_LAST,
               {{14, 6, 4}, {60, 26, 12}, {120, 60, 26}, {190, 116, 56}, {240, 190, 120}});
  palette_ramp(palette, METAL_FIRST, METAL_LAST,
               {{6, 8, 14}, {34, 40, 56}, {90, 100, 124}, {170, 180, 200}, {248, 250, 255}});
  palette_ramp(palette, 128, 255, {{0, 0, 0}, {255, 255, 255}});
  return palette;
}

Mask rounded_rect(int width, int height, int left, int top, int right, int bottom, int radius) {
  Mask mask(width, height);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      // dx and dy are how far the pixel lies past its corner circle's centre, zero along the
      // straight sides, so only corners are rounded: with radius 12, left 4 and top 2, pixel (4,
      // 2) gives 288 > 144 and stays clear. Callers keep the rectangle inside width by height,
      // since set is called without a bounds test.
      const int dx = x < left + radius ? left + radius - x : (x > right - radius ? x - (right - radius) : 0);
      const int dy = y < top + radius ? top + radius - y : (y > bottom - radius ? y - (bottom - radius) : 0);
      if (dx * dx + dy * dy <= radius * radius) mask.set(x, y);
    }
  }
  return mask;
}

}  // namespace

Picture make_bat01() {
  Picture picture(181, 200);
  picture.palette = speaker_palette();
  const Mask cabinet = rounded_rect(181, 200, 4, 2, 176, 197, 12);
  const Field light = bevel_light(cabinet, 9.0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!cabinet.get(x, y)) continue;
      // x is stretched and y compressed, so the grain streaks run down the panel; the bevel gives
      // three quarters of the tone.
      const double grain = art_fractal_noise(x * 6.0, y * 0.35, 32, 2048, 4, 51);
      const double tone = light.at(x, y) * 0.75 + 0.25 * grain;
      picture.at(x, y) = ramp_index(tone, WOOD_FIRST, WOOD_LAST);
    }
  }
  draw_driver(picture, 90.5, 48.0, 24.0);
  draw_driver(picture, 90.5, 132.0, 56.0);
  // Four 3-pixel drivers sit near the corners, symmetric about column 90, the cabinet's centre.
  for (const int bx : {22, 158}) {
    for (const int by : {18, 182}) draw_driver(picture, bx + 0.5, by + 0.5, 3.0);
  }
  return picture;
}

Picture make_der01() {
  Picture picture(184, 200);
  palette_ramp(picture.palette, 1, 127,
               {{30, 0, 40}, {110, 10, 110}, {220, 40, 170}, {255, 140, 220}, {255, 240, 255}});
  palette_ramp(picture.palette, 128, 255, {{0, 0, 0}, {255, 255, 255}});
  Mask note(184, 200);
  // Two note heads, tilted ellipses, joined by stems and a slanted double beam.
  const double heads[2][2] = {{46.0, 160.0}, {136.0, 140.0}};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 184; ++x) {
      for (const auto& head : heads) {
        const double dx = x - head[0], dy = y - head[1];
        // u and v rotate the offset by about 25 degrees, so each head is a tilted ellipse with
        // semi-axes 30 and 19.
        const double u = dx * 0.906 + dy * 0.423, v = -dx * 0.423 + dy * 0.906;
        if (u * u / (30.0 * 30.0) + v * v / (19.0 * 19.0) < 1.0) note.set(x, y);
        // Each stem is 12 pixels wide, 17 to 28 columns right of its head's centre, running from
        // 138 rows above it to 4 above.
        if (x >= head[0] + 17 && x < head[0] + 29 && y > head[1] - 138 && y < head[1] - 4) note.set(x, y);
      }
      // The beams climb 20 rows over 90 columns from row 14 at x = 63, the first stem's left edge,
      // to x = 164, the second stem's right edge; the copies sit 30 rows apart, 20 thick, and rows
      // above 0 are never visited.
      const double beam_top = 14.0 + (x - 63.0) * (-20.0 / 90.0);
      for (const double offset : {0.0, 30.0}) {
        if (x >= 63 && x < 165 && y >= beam_top + offset && y < beam_top + offset + 20) note.set(x, y);
      }
    }
  }
  const Field light = bevel_light(note, 8.0);
  paint_shaded(picture, note, light, 0, 0, 1, 127);
  return picture;
}

Picture make_logo() {
  // The picture starts filled with the surround index, which like index 0 is black.
  Picture picture(292, 83, LOGO_SURROUND);
  picture.set_colour(0, {0, 0, 0});
  palette_ramp(picture.palette, LOGO_FIRST, LOGO_LAST,
               {{40, 12, 4}, {140, 50, 10}, {230, 130, 20}, {255, 210, 80}, {255, 250, 220}});
  picture.set_colour(LOGO_SURROUND, {0, 0, 0});
  palette_ramp(picture.palette, 32, 255, {{0, 0, 0}, {255, 255, 255}});
  TextStyle style;
  // The letter faces start two entries up, so the rim at LOGO_FIRST stays darker than any face.
  style.shade_dark = LOGO_FIRST + 2;
  style.shade_bright = LOGO_LAST;
  style.rim_index = LOGO_FIRST;
  style.rim_px = 2;
  style.bevel_px = 6.0;
  style.bold_px = 1;
  style.max_stretch = 1.1;
  style.top_light = 0.25;
  draw_text_box(picture, "ZEFRUNE", 0, 0, 292, 64, style);
  // The bar spans columns 30..261, centred in the 292-pixel width, four rows below the text box.
  const Mask bar = rounded_rect(292, 83, 30, 68, 261, 79, 5);
  const Field light = bevel_light(bar, 4.0);
  paint_shaded(picture, bar, light, 0, 0, LOGO_FIRST + 2, LOGO_LAST);
  return picture;
}

Picture make_tissit() {
  // Rings of sound spreading from where the loudspeaker stands, over a dark floor.
  Picture picture(320, 200);
  palette_grey(picture.palette);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Distances are measured from (230, 110) with y scaled by 1.25, so the rings are wider than
      // tall.
      const double dx = x - 230.0, dy = (y - 110.0) * 1.25;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double wave = 0.5 + 0.5 * art_cos(r / 7.0);
      // The fourth power narrows the bright crests; fade halves their strength 90 pixels out, and
      // at the centre the level is the haze plus 0.8.
      const double crest = wave * wave * wave * wave;
      const double fade = 1.0 / (1.0 + r / 90.0);
      const double haze = 0.12 + 0.10 * art_fractal_noise(x, y, 64, 320, 4, 52);
      const double level = haze + crest * fade * 0.8;
      picture.at(x, y) = dithered_index(level, 0, 255, x, y);
    }
  }
  return picture;
}

}  // namespace art
