/*
 * Fits the text inside the box less the rim, then grows that mask by the rim to get the drawn
 * outline. Outline pixels outside the letters take rim_index. Letter pixels take a tone mixed from
 * bevel lighting, the chrome horizon and top light, mapped through ramp_index. Pixels off the
 * picture are skipped.
 */
#include "tools/art/caption.h"

#include "tools/art/font.h"
#include "tools/art/raster.h"

namespace art {

void draw_text_box(Picture& picture, std::string_view text, int x, int y, int w, int h,
                   const TextStyle& style) {
  // With no rim, outer equals letters, so every drawn pixel takes the letter branch and the -1 rim
  // index is never written.
  const int rim = style.rim_index >= 0 ? style.rim_px : 0;
  Mask letters(w, h);
  mask_paste(letters, font_fit(text, w - 2 * rim, h - 2 * rim, style.max_stretch, style.bold_px), rim, rim);
  const Mask outer = rim > 0 ? mask_dilate(letters, rim) : letters;
  const Field light = bevel_light(letters, style.bevel_px);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      if (!outer.get(col, row) || !picture.inside(x + col, y + row)) continue;
      uint8_t index = static_cast<uint8_t>(style.rim_index);
      if (letters.get(col, row)) {
        const double fy = static_cast<double>(row) / h;
        // The horizon falls from 1.0 at the top to about 0.116 just above fy 0.52. It jumps to
        // 0.25 there and rises to about 0.78 at the bottom.
        const double horizon = fy < 0.52 ? 1.0 - fy * 1.7 : 0.25 + (fy - 0.52) * 1.1;
        const double face = light.at(col, row) * (1.0 - style.chrome) + horizon * style.chrome;
        const double tone = face * (1.0 - style.top_light) + style.top_light * (1.0 - fy);
        index = ramp_index(tone, style.shade_dark, style.shade_bright);
      }
      picture.at(x + col, y + row) = index;
    }
  }
}

}  // namespace art
