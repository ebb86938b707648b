// PC screen fonts (PSF, versions 1 and 2) as the Linux console ships them: a bitmap per
// glyph and a table from Unicode characters to glyphs. Read with every length checked
// against the file, so a damaged font is refused with a reason instead of read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct PsfFont {
    int width = 0;            // pixels per glyph row
    int height = 0;           // rows per glyph
    int glyph_count = 0;
    int bytes_per_row = 0;    // (width + 7) / 8, leftmost pixel in bit 7 of the first byte
    std::vector<uint8_t> bitmaps;                  // glyph_count x height x bytes_per_row
    std::vector<std::pair<char32_t, int>> unicode; // sorted by character; the first glyph named wins

    // The glyph that draws a character, -1 when the font names none.
    int find(char32_t character) const;
    // Row `row` of glyph `glyph` (both in range).
    const uint8_t* row_bits(int glyph, int row) const;
};

// Parses a whole PSF file. False, with a one-line reason, for a bad magic, a header or
// glyph table past the end, sizes out of range, or a Unicode table cut short.
bool host_psf_parse(std::span<const uint8_t> data, PsfFont& font, std::string& error);

// Reads a PSF file, gzip-compressed (as the console fonts are installed) or plain, and
// parses it.
bool host_psf_load(const std::string& path, PsfFont& font, std::string& error);

} // namespace host
