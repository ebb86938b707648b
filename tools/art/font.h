// The generator's own bitmap font: bold 8-row glyphs up to 7 columns wide with 2-pixel
// stems, proportionally spaced, scaled up with edge smoothing for logos and captions.
#pragma once

#include <string_view>

#include "tools/art/raster.h"

namespace art {

inline constexpr int FONT_CELL_WIDTH = 7;
inline constexpr int FONT_CELL_HEIGHT = 8;
inline constexpr int FONT_SPACE_WIDTH = 4;
inline constexpr int FONT_LETTER_GAP = 1;

// The text at one pixel per font pixel, FONT_CELL_HEIGHT rows high. The font has
// upper-case letters, digits, space and . , ! ? ' - : / &; lower-case letters use the
// upper-case glyphs and any other character leaves a space.
Mask font_text(std::string_view text);

// The text smoothed by repeated edge-preserving doubling and fitted into a box of
// box_w x box_h (the height is filled; the width keeps the glyphs' proportions, stretched
// horizontally by at most max_stretch to fill the box, and squeezed when too wide), then
// thickened by bold_px. The result is box-sized with the text centred.
Mask font_fit(std::string_view text, int box_w, int box_h, double max_stretch, int bold_px);

}  // namespace art
