/*
 * Holds a bitmap font written as rows of '#' (set) and '.' (clear). font_text lays glyphs left to
 * right into a mask with a gap between characters. Characters without a glyph advance by the space
 * width. font_fit enlarges that mask, resizes it to fill a box while keeping or modestly
 * stretching its proportions, centres it, and optionally thickens it.
 */
#include "tools/art/font.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace art {
namespace {

// Glyphs differ in width (for example 'I' is 3 and '.' is 2); the height is FONT_CELL_HEIGHT rows.
struct Glyph {
  char code;
  std::array<const char*, FONT_CELL_HEIGHT> rows;
};

// clang-format off
constexpr Glyph GLYPHS[] = {
  {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
  {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
  {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
  {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
  {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
  {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
  {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
  {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
  {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
  {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
  {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
  {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
  {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
  {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
  {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
  {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
  {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
  {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
  {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
  {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
  {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
  {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
  {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
  {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
  {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
  {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
  {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
  {'1', {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"}},
  {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
  {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
  {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
  {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
  {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
  {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
  {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
  {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
  {'.', {"..", "..", "..", "..", "..", "##", "##"}},
  {',', {"..", "..", "..", "..", "##", ".#", "#."}},
  {'!', {"##", "##", "##", "##", "##", "..", "##"}},
  {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
  {'\'', {"##", ".#", "#.", "..", "..", "..", ".."}},
  {'-', {"....", "....", "....", "####", "....", "....", "...."}},
  {':', {"..", "##", "##", "..", "##", "##", ".."}},
  {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
  {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
};
// clang-format on

const Glyph* find_glyph(char c) {
  // Case is folded, so lowercase letters draw with the capital glyphs. The linear search returns
  // the first match.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& glyph : GLYPHS) {
    if (glyph.code == upper) return &glyph;
  }
  return nullptr;
}

int glyph_width(const Glyph& glyph) {
  int width = 0;
  // The width is the longest row, measured by string length.
  for (const char* row : glyph.rows) width = std::max(width, static_cast<int>(std::char_traits<char>::length(row)));
  return width;
}

}  // namespace

// Two passes: the first sums widths so the mask can be sized, the second sets pixels. The gap
// follows every character but the last. Empty text yields a blank mask 1 pixel wide.
Mask font_text(std::string_view text) {
  int width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph* glyph = find_glyph(text[i]);
    width += glyph ? glyph_width(*glyph) : FONT_SPACE_WIDTH;
    if (i + 1 < text.size()) width += FONT_LETTER_GAP;
  }
  Mask mask(std::max(width, 1), FONT_CELL_HEIGHT);
  int x = 0;
  for (char c : text) {
    const Glyph* glyph = find_glyph(c);
    if (glyph == nullptr) {
      x += FONT_SPACE_WIDTH + FONT_LETTER_GAP;
      continue;
    }
    for (int row = 0; row < FONT_CELL_HEIGHT; ++row) {
      // Walks each row to its terminator, so each row can have its own length.
      for (int col = 0; glyph->rows[row][col] != '\0'; ++col) {
        if (glyph->rows[row][col] == '#') mask.set(x + col, row);
      }
    }
    x += glyph_width(*glyph) + FONT_LETTER_GAP;
  }
  return mask;
}

// The enlarged mask is the source for mask_resize. The width comes from the unenlarged text so the
// proportions match the font cell.
Mask font_fit(std::string_view text, int box_w, int box_h, double max_stretch, int bold_px) {
  Mask smooth = font_text(text);
  const int base_w = smooth.width;
  while (smooth.height < box_h * 2) smooth = mask_scale2x(smooth);
  const int inner_h = box_h - 2 * bold_px;
  const int inner_box_w = box_w - 2 * bold_px;
  // Scales the text width by inner_h / FONT_CELL_HEIGHT to keep the glyph proportions.
  const double natural_w = static_cast<double>(base_w) * inner_h / FONT_CELL_HEIGHT;
  double target_w = natural_w;
  if (target_w > inner_box_w) target_w = inner_box_w;
  // Only text that already fits may be widened, up to max_stretch but never past the box. For
  // example, with an inner width of 100 and max_stretch 1.2, a natural width of 60 becomes 72, 87
  // becomes 100, and 120 is clamped to 100.
  if (target_w < inner_box_w) target_w = std::min<double>(inner_box_w, natural_w * max_stretch);
  // Truncates toward zero and keeps at least 1 pixel.
  const int text_w = std::max(1, static_cast<int>(target_w));
  const Mask fitted = mask_resize(smooth, text_w, inner_h);
  Mask box(box_w, box_h);
  // Centres horizontally and leaves bold_px clear on every side, which the dilation below then
  // grows into.
  mask_paste(box, fitted, (box_w - text_w) / 2, bold_px);
  return bold_px > 0 ? mask_dilate(box, bold_px) : box;
}

}  // namespace art
