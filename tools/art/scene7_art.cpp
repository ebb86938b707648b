// Finale scene: a rocket on a plain sky (its top-left pixel is the screen's fill, and it
// leaves 128..191 to the scene's grey ramp), two grey panels, a night harbour and the
// closing picture.
#include <algorithm>
#include <cmath>

#include "tools/art/art_math.h"
#include "tools/art/caption.h"
#include "tools/art/motifs.h"
#include "tools/art/pictures.h"
#include "tools/art/raster.h"

namespace art {
namespace {

// Rocket colours (all outside 128..191).
constexpr int HULL_FIRST = 1;
// The rocket's ramps fill 1..127 and 193..255 around the gap at 128..191; 192 is the single sky
// colour the picture starts filled with.
constexpr int HULL_LAST = 63;
constexpr int PAINT_FIRST = 64;
constexpr int PAINT_LAST = 95;
constexpr int GLASS_FIRST = 96;
constexpr int GLASS_LAST = 127;
constexpr int SKY_FILL = 192;
constexpr int FLAME_FIRST = 193;
constexpr int FLAME_LAST = 223;
constexpr int SMOKE_FIRST = 224;
constexpr int SMOKE_LAST = 255;

// Harbour colours; entry 1 is the outline of the rising grey panel.
constexpr int OUTLINE = 1;
// The harbour uses 1..127 and 192..255 the same way, skipping 128..191, which make_morla3 fills
// with a grey ramp.
constexpr int NIGHT_FIRST = 2;
constexpr int NIGHT_LAST = 63;
constexpr int TOWER_FIRST = 64;
constexpr int TOWER_LAST = 95;
constexpr int WINDOW_FIRST = 96;
constexpr int WINDOW_LAST = 127;
constexpr int WATER_FIRST = 192;
constexpr int WATER_LAST = 223;
constexpr int STAR_FIRST = 224;
constexpr int STAR_LAST = 255;

// Width of the rocket's outline at row y (0 outside the hull): an ogive nose on a
// cylinder.
double hull_half_width(int y) {
  // Rows 18..65 form the nose: t goes 0..1 and the half width follows a quarter circle, 0 at the
  // tip, about 19 at t = 0.5 and 22 from row 66; rows outside 18..142 return 0, read by the caller
  // as no hull.
  if (y < 18 || y > 142) return 0.0;
  if (y < 66) {
    const double t = (y - 18) / 48.0;
    return 22.0 * std::sqrt(1.0 - (1.0 - t) * (1.0 - t));
  }
  return 22.0;
}

// Round shading across a cylinder: nx -1..1 from the left edge to the right.
double cylinder_light(double nx) {
  // The normal is (nx, nz) on a unit circle lit from the left, and the sheen is a narrow highlight
  // within 0.25 of nx = -0.45: there the result clamps to 1, while at nx = 0.9 diffuse and sheen
  // are both 0 and only the 0.1 floor remains.
  const double nz = std::sqrt(art_clamp(1.0 - nx * nx, 0.0, 1.0));
  const double diffuse = art_clamp(-0.6 * nx + 0.8 * nz, 0.0, 1.0);
  const double sheen = art_power(art_clamp(1.0 - std::fabs(nx + 0.45) * 4.0, 0.0, 1.0), 2);
  return art_clamp(0.1 + 0.75 * diffuse + 0.35 * sheen, 0.0, 1.0);
}

void draw_rocket_body(Picture& picture, int cx) {
  for (int y = 0; y < picture.height; ++y) {
    const double half = hull_half_width(y);
    for (int x = 0; x < picture.width; ++x) {
      const double dx = x + 0.5 - cx;
      // Fins: triangles from the lower hull out to the sides.
      const double fin_reach = 22.0 + art_clamp((y - 96.0) * 0.62, 0.0, 30.0);
      // Fins reach 22 pixels out at row 96 and widen by 0.62 a row to 52 by row 145, running to
      // row 151, past the hull's end. The hull drawn next overwrites their inner two pixels; the
      // left fin fades from 0.75 while the right stays at 0.3, matching the light from the left.
      if (y >= 96 && y < 152 && std::fabs(dx) < fin_reach && std::fabs(dx) >= 20.0) {
        picture.at(x, y) = ramp_index(dx < 0 ? 0.75 - (y - 96) / 160.0 : 0.3, PAINT_FIRST, PAINT_LAST);
      }
      if (half <= 0.0 || std::fabs(dx) >= half) continue;
      const double shade = cylinder_light(dx / half);
      // Paint covers the nose rows 18..49 and a band in rows 118..125; the rest of the hull uses
      // the hull ramp.
      const bool nose = y < 50;
      const bool band = y >= 118 && y < 126;
      picture.at(x, y) = nose || band ? ramp_index(shade, PAINT_FIRST, PAINT_LAST)
                                      : ramp_index(shade, HULL_FIRST, HULL_LAST);
    }
  }
  // The nozzle, 24 pixels wide at half brightness, overwrites hull row 142 and fills rows down to
  // 151, just above the flame.
  for (int y = 142; y < 152; ++y) {
    for (int x = cx - 12; x < cx + 12; ++x) picture.at(x, y) = ramp_index(cylinder_light((x + 0.5 - cx) / 12.0) * 0.5, HULL_FIRST, HULL_LAST);
  }
  const LitShape porthole = lit_sphere(20);
  // The porthole fills a 24 by 24 box from row 70: glass inside radius 10 samples the 20-pixel
  // sphere shifted by 2, the clamp keeping reads in 0..19, and the rim between radius 10 and 12 is
  // lit from the upper left, 0.9 at dx = dy = -8.
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const double dx = x - 11.5, dy = y - 11.5;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < 10.0) {
        picture.at(cx - 12 + x, 70 + y) = ramp_index(porthole.light.at(std::clamp(x - 2, 0, 19), std::clamp(y - 2, 0, 19)), GLASS_FIRST, GLASS_LAST);
      } else if (d < 12.0) {
        picture.at(cx - 12 + x, 70 + y) = ramp_index(0.5 - (dx + dy) / 40.0, HULL_FIRST, HULL_LAST);
      }
    }
  }
}

void draw_exhaust(Picture& picture, int cx) {
  for (int y = 152; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const double dx = x + 0.5 - cx;
      // The flame spans 34 rows from row 152; the t < 1 test ends it there, since the wobble could
      // make flame_half positive again below. heat is 1 on the axis at the top, falls to 0 at the
      // edges and to 0.3 of its value at t = 1.
      const double t = (y - 152) / 34.0;
      const double flame_half = 11.0 * (1.0 - t * t) + 2.0 * art_sin(y * 0.9);
      if (t < 1.0 && std::fabs(dx) < flame_half) {
        const double heat = (1.0 - std::fabs(dx) / flame_half) * (1.0 - t * 0.7);
        picture.at(x, y) = ramp_index(heat, FLAME_FIRST, FLAME_LAST);
      }
      // Billows of smoke: overlapping discs along the ground.
      for (int puff = 0; puff < 9; ++puff) {
        // Nine puffs from x = 22 to 134, centres cycling through rows 188, 183 and 178, radii
        // alternating 12 and 17; drawn after the flame and in order, later puffs cover earlier
        // ones and all cover the flame.
        const double px = 22.0 + puff * 14.0, py = 188.0 - (puff % 3) * 5.0, pr = 12.0 + (puff % 2) * 5.0;
        const double ddx = x - px, ddy = y - py;
        if (ddx * ddx + ddy * ddy < pr * pr) {
          const double lit = 0.5 - (ddx + ddy) / (pr * 3.0);
          picture.at(x, y) = ramp_index(lit + 0.1 * art_fractal_noise(x, y, 8, 256, 3, 81), SMOKE_FIRST, SMOKE_LAST);
        }
      }
    }
  }
}

// Rows 0..139 hold the sky and towers, the rows below the water.
constexpr int SHORE = 140;

// Night sky, stars and a row of towers with lit windows, down to the waterline.
Picture harbour_skyline() {
  Picture city(320, SHORE);
  for (int y = 0; y < SHORE; ++y) {
    // The sky brightens toward the horizon as (y/140)², dithered into the night ramp.
    for (int x = 0; x < 320; ++x) city.at(x, y) = dithered_index(art_power(y / 140.0, 2), NIGHT_FIRST, NIGHT_LAST, x, y);
  }
  // Stars go only in rows above 80; the towers drawn next cover any that fall on them.
  scatter_stars(city, 160, STAR_FIRST, STAR_LAST, 91, [&](int, int y) { return y < 80; });
  ArtRandom random(92);
  // x moves past each tower plus a small random gap; the min below clips the last tower at the
  // right edge.
  for (int x = 0; x < 320;) {
    const int width = 14 + random.below(22);
    const int top = 64 + random.below(56);
    const int shade = random.below(2);
    for (int y = top; y < SHORE; ++y) {
      for (int col = x; col < std::min(x + width, 320); ++col) {
        // Windows are 2 by 2 pixels on a 5-column, 6-row grid, kept off the tower's two outer
        // columns on each side, and only cells whose hash exceeds 0.55 are lit.
        const bool window = (col - x) % 5 >= 2 && (col - x) % 5 < 4 && (y - top) % 6 >= 2 && (y - top) % 6 < 4 &&
                            col - x > 1 && col < x + width - 2 && art_hash(col / 5, y / 6, 93) > 0.55;
        // Unlit tower pixels take index 64 or 70 by the tower's shade, plus 4 on its leftmost
        // column.
        city.at(col, y) = window ? ramp_index(art_hash(col / 5, y / 6, 94), WINDOW_FIRST, WINDOW_LAST)
                                 : static_cast<uint8_t>(TOWER_FIRST + shade * 6 + (col == x ? 4 : 0));
      }
    }
    x += width + random.below(4);
  }
  return city;
}

// The water mirrors the skyline, rippled and darkening with depth, in its own colours.
void harbour_water(Picture& picture, const Picture& city) {
  for (int y = SHORE; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Row 140 mirrors row 139 and each row below mirrors one higher, so the bottom row mirrors
      // row 80; sx shifts the source up to 2 columns either way, clamped to the city.
      const int depth = y - SHORE;
      const int sx = std::clamp(x + art_round(2.0 * art_sin(y * 1.3 + x * 0.05)), 0, 319);
      const int sy = std::clamp(SHORE - 1 - depth, 0, SHORE - 1);
      const uint8_t mirrored = city.at(sx, sy);
      const bool lit = mirrored >= WINDOW_FIRST && mirrored <= WINDOW_LAST;
      const bool sky = mirrored >= NIGHT_FIRST && mirrored <= NIGHT_LAST;
      // Lit windows reflect at 0.9, sky by its place in the night ramp (index 63 gives about
      // 0.79), anything else near black; the factor 1 - depth/90 darkens the bottom row to about
      // 0.34.
      const double level = lit ? 0.9 : (sky ? (mirrored - NIGHT_FIRST) / 62.0 * 0.8 : 0.05);
      picture.at(x, y) = dithered_index(level * (1.0 - depth / 90.0), WATER_FIRST, WATER_LAST, x, y);
    }
  }
}

}  // namespace

Picture make_morla() {
  // Every pixel the rocket leaves unpainted, including the top-left one, keeps the sky fill.
  Picture picture(157, 200, SKY_FILL);
  palette_ramp(picture.palette, HULL_FIRST, HULL_LAST, {{30, 34, 44}, {120, 128, 144}, {220, 226, 236}, {255, 255, 255}});
  palette_ramp(picture.palette, PAINT_FIRST, PAINT_LAST, {{50, 4, 8}, {170, 20, 30}, {250, 90, 70}, {255, 200, 180}});
  palette_ramp(picture.palette, GLASS_FIRST, GLASS_LAST, {{4, 20, 50}, {30, 100, 180}, {190, 240, 255}});
  palette_ramp(picture.palette, 128, 191, {{0, 0, 0}, {252, 252, 252}});
  picture.set_colour(SKY_FILL, {176, 210, 240});
  palette_ramp(picture.palette, FLAME_FIRST, FLAME_LAST, {{200, 40, 10}, {250, 140, 20}, {255, 230, 90}, {255, 255, 240}});
  palette_ramp(picture.palette, SMOKE_FIRST, SMOKE_LAST, {{120, 130, 150}, {200, 206, 220}, {250, 250, 255}});
  draw_rocket_body(picture, 78);
  draw_exhaust(picture, 78);
  return picture;
}

Picture make_morla2() {
  // A grey panel (values become grey (v >> 2) + 128, opaque all over): a bevelled frame
  // around two lines of thanks.
  Picture picture(188, 92);
  palette_grey(picture.palette);
  // The mask covers the whole panel, so bevel_light shades only its outer edges.
  Mask frame(188, 92);
  for (int y = 0; y < 92; ++y) {
    for (int x = 0; x < 188; ++x) frame.set(x, y);
  }
  const Field light = bevel_light(frame, 6.0);
  for (int y = 0; y < 92; ++y) {
    for (int x = 0; x < 188; ++x) {
      // Inside the 8-pixel border a dark gradient runs from 0.12 at the top to about 0.26 at the
      // bottom; the border maps the bevel light to 20..255, so it is never darker than index 20.
      const bool inner = x >= 8 && x < 180 && y >= 8 && y < 84;
      picture.at(x, y) = inner ? ramp_index(0.12 + 0.16 * y / 92.0, 0, 255) : ramp_index(light.at(x, y), 20, 255);
    }
  }
  TextStyle style;
  style.shade_dark = 110;
  style.shade_bright = 255;
  style.rim_index = 8;
  style.rim_px = 1;
  style.bevel_px = 3.0;
  style.max_stretch = 1.2;
  // Both text boxes, 160 wide from column 14, in rows 16..45 and 52..73, lie inside the inner
  // area.
  draw_text_box(picture, "THANK YOU", 14, 16, 160, 30, style);
  draw_text_box(picture, "FOR WATCHING", 14, 52, 160, 22, style);
  return picture;
}

Picture make_morla3() {
  Picture picture(320, 200);
  picture.set_colour(OUTLINE, {6, 4, 20});
  palette_ramp(picture.palette, NIGHT_FIRST, NIGHT_LAST, {{4, 4, 24}, {20, 16, 70}, {80, 30, 110}, {200, 70, 120}, {255, 150, 120}});
  palette_ramp(picture.palette, TOWER_FIRST, TOWER_LAST, {{4, 4, 14}, {30, 26, 60}});
  palette_ramp(picture.palette, WINDOW_FIRST, WINDOW_LAST, {{90, 50, 20}, {255, 190, 80}, {255, 250, 200}});
  palette_ramp(picture.palette, 128, 191, {{0, 0, 0}, {252, 252, 252}});
  palette_ramp(picture.palette, WATER_FIRST, WATER_LAST, {{2, 4, 16}, {30, 30, 80}, {160, 80, 120}});
  palette_ramp(picture.palette, STAR_FIRST, STAR_LAST, {{60, 60, 100}, {255, 255, 240}});
  const Picture city = harbour_skyline();
  // Both pictures are 320 wide, so copying city's pixels from the start fills rows 0..139, and
  // harbour_water then fills the rest from it.
  std::copy(city.pixels.begin(), city.pixels.end(), picture.pixels.begin());
  harbour_water(picture, city);
  return picture;
}

Picture make_morla4() {
  // Grey lettering (non-zero values become grey (v >> 2) + 128), with a transparent
  // margin for the outline in colour 1 that the scene adds.
  Picture picture(169, 92);
  palette_grey(picture.palette);
  TextStyle style;
  style.shade_dark = 70;
  style.shade_bright = 255;
  style.rim_index = 20;
  style.rim_px = 1;
  style.bevel_px = 4.0;
  style.max_stretch = 1.3;
  style.top_light = 0.25;
  // The two lines fill rows 1..44 and 47..90 in columns 1..167, leaving a one-pixel transparent
  // margin around them and two clear rows between.
  draw_text_box(picture, "SEE YOU", 1, 1, 167, 44, style);
  draw_text_box(picture, "SOON!", 1, 47, 167, 44, style);
  return picture;
}

Picture make_loppu() {
  Picture picture(320, 200);
  palette_ramp(picture.palette, 0, 63, {{0, 0, 0}, {4, 6, 30}, {20, 24, 80}});
  palette_ramp(picture.palette, 64, 127, {{10, 20, 60}, {40, 110, 200}, {150, 230, 255}, {255, 255, 255}});
  palette_ramp(picture.palette, 128, 191, {{40, 0, 30}, {150, 20, 90}, {250, 110, 150}, {255, 220, 200}, {255, 255, 255}});
  palette_ramp(picture.palette, 192, 255, {{40, 40, 60}, {255, 255, 255}});
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // A planet's edge across the bottom with a glowing rim of atmosphere.
      const double dx = x - 160.0, dy = y - 640.0;
      // The planet is a disc of radius 480 centred 640 rows down, so its top reaches row 160 at
      // column 160; edge is the signed distance outside it.
      const double edge = std::sqrt(dx * dx + dy * dy) - 480.0;
      if (edge < 0.0) {
        // Inside, brightness is 0.175 at the rim and reaches 0 about 42 pixels in, using only the
        // lower half of 64..127.
        picture.at(x, y) = dithered_index(art_clamp(0.35 + edge / 120.0, 0.0, 1.0) * 0.5, 64, 127, x, y);
      } else {
        // air is 1 at the rim and exceeds 0.3 out to about 12 pixels, where the glow is drawn
        // solid; beyond it the dithered sky brightens toward the bottom as (y/200)².
        const double air = 1.0 / (1.0 + edge * edge / 60.0);
        const double sky = art_power(y / 200.0, 2) * 0.9;
        picture.at(x, y) = air > 0.3 ? ramp_index(air, 64, 127) : dithered_index(sky, 0, 63, x, y);
      }
    }
  }
  // Stars fall only more than 490 from the planet's centre, 10 pixels clear of its edge.
  scatter_stars(picture, 300, 192, 255, 95, [&](int x, int y) {
    const double dx = x - 160.0, dy = y - 640.0;
    return dx * dx + dy * dy > 490.0 * 490.0;
  });
  TextStyle style;
  style.shade_dark = 128;
  style.shade_bright = 191;
  style.rim_index = 1;
  style.rim_px = 2;
  style.bevel_px = 7.0;
  style.bold_px = 1;
  style.max_stretch = 1.1;
  style.top_light = 0.3;
  draw_text_box(picture, "THE END", 20, 36, 280, 70, style);
  // The second line reuses the style with a thinner bevel and no bolding; the other fields carry
  // over.
  style.bevel_px = 3.0;
  style.bold_px = 0;
  draw_text_box(picture, "ZEFRUNE", 90, 114, 140, 24, style);
  return picture;
}

}  // namespace art
