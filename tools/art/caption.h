// Shaded lettering in the generator's font: bevelled, lit from the upper left, with an
// optional dark rim so it reads over busy backgrounds.
#pragma once

#include <string_view>

#include "tools/art/picture.h"

namespace art {

struct TextStyle {
  int shade_dark = 0;        // index for an unlit face
  int shade_bright = 255;    // index for a fully lit face (may be below shade_dark)
  int rim_index = -1;        // index of the rim around the letters; -1 for none
  int rim_px = 0;
  double bevel_px = 3.0;
  int bold_px = 0;
  double max_stretch = 1.2;  // how far the text may be widened to fill its box
  double top_light = 0.15;   // share of a top-to-bottom brightening in the shade
  double chrome = 0.0;       // share of a mirrored horizon: bright sky above, dark band
                             // across the middle, lighter ground below
};

// Draws the text fitted into the box (w x h at x, y); the rim lies inside the box.
void draw_text_box(Picture& picture, std::string_view text, int x, int y, int w, int h,
                   const TextStyle& style);

}  // namespace art
