/*
 * Builds the 256 code page 437 glyphs for each cell height from console fonts, using substitutes
 * or hollow boxes where a font lacks a character, and renders text frames into RGB pictures.
 * Rendering picks 9x16 cells for 25 rows or fewer and 8x8 cells otherwise, widens each glyph row
 * to nine dots, and takes cursor and character blink from the retrace index. ConsoleOverlay keeps
 * console output as a grid of codes driven like a teletype. Its write position carries over
 * between writes unless the frame's BIOS cursor moved, and apply() lays the codes over a copy of a
 * frame's cells. version() rises on every write and clear, so callers can tell when to redraw.
 */
#include "host/text_screen.h"

#include <algorithm>
#include <initializer_list>

#include "host/cp437.h"

namespace host {

namespace {

// Nearest equivalents, best first, for the code page 437 characters that the console
// fonts miss: a pointer by the matching triangle, an accented letter by its letter, a
// sign by the plain character it resembles.
struct GlyphSubstitute {
    // The character as host_cp437_to_unicode gives it; the table is consulted only when the font
    // lacks it.
    char32_t character;
    // Tried in order; the first one the font has is used.
    std::initializer_list<char32_t> equivalents;
};

const GlyphSubstitute GLYPH_SUBSTITUTES[] = {
    {0x25BA, {0x25B6, 0x25B8, '>'}},   // black right-pointing pointer
    {0x25C4, {0x25C0, 0x25C2, '<'}},   // black left-pointing pointer
    {0x00E5, {'a'}},                   // a with ring above
    {0x00C5, {'A'}},                   // A with ring above
    {0x00EC, {'i'}},                   // i with grave
    {0x00F2, {'o'}},                   // o with grave
    {0x20A7, {'P'}},                   // peseta sign
    {0x2310, {0x00AC}},                // reversed not sign: the not sign
    {0x221E, {'8'}},                   // infinity
    {0x2229, {'n'}},                   // intersection
    {0x2261, {'='}},                   // identical to
};

// Attribute bits: foreground 0-3, background 4-6, blink 7 (the VGA's default).
constexpr uint8_t ATTRIBUTE_FOREGROUND_MASK = 0x0F;
// Three bits, because bit 7 is blink rather than a bright background.
constexpr uint8_t ATTRIBUTE_BACKGROUND_MASK = 0x07;
constexpr uint8_t ATTRIBUTE_BLINK = 0x80;

// A 25-row text mode has 9 dots per character; the ninth repeats the eighth for the
// line-drawing codes C0h-DFh, so that horizontal lines join, and is background for
// every other code.
constexpr int CELL_WIDTH_9 = 9;
constexpr uint8_t LINE_GRAPHICS_FIRST = 0xC0;
constexpr uint8_t LINE_GRAPHICS_LAST = 0xDF;
// Frames with up to this many rows use the 9x16 cells; taller ones use 8x8.
constexpr int ROWS_16_LINE_FONT = 25;

// The blink counters: the cursor changes every 8 retraces, blinking characters every 16.
constexpr uint64_t CURSOR_BLINK_RETRACES = 8;
// Cursor and characters change phase together every 16 retraces, so the combined pattern repeats
// every 32: four phases of 8.
constexpr uint64_t CHARACTER_BLINK_RETRACES = 16;

// The BIOS cursor covers the two lines above the bottom line of a 16-line cell (lines
// 13 and 14) and the bottom two lines of an 8-line cell (6 and 7).
void cursor_lines(int cell_height, int& first, int& last) {
    if (cell_height >= 16) {
        first = cell_height - 3;
        last = cell_height - 2;
    } else {
        first = cell_height - 2;
        last = cell_height - 1;
    }
}

void draw_box(CodePageGlyphs& glyphs, uint8_t code) {
    const int height = glyphs.height;
    // Leaves the outer rows and columns empty (the buffer starts zeroed). For height 8, rows 1 and
    // 6 are 0x7E and rows 2-5 are 0x42, two dots at the sides.
    for (int row = 1; row + 1 < height; ++row) {
        const bool edge = row == 1 || row == height - 2;
        glyphs.bits[static_cast<size_t>(code) * height + row] = edge ? 0x7E : 0x42;
    }
}

void copy_glyph(const PsfFont& font, int glyph, CodePageGlyphs& glyphs, uint8_t code) {
    for (int row = 0; row < glyphs.height; ++row) {
        // Reads one byte per row, which holds the whole row only because the caller has checked
        // that the font is 8 pixels wide.
        glyphs.bits[static_cast<size_t>(code) * glyphs.height + row] = *font.row_bits(glyph, row);
    }
}

struct CellGeometry {
    int width = 0;
    const CodePageGlyphs* glyphs = nullptr;
};

CellGeometry cell_geometry(const pc::VideoFrame& frame, const TextScreenFonts& fonts) {
    // Nine dots per cell for up to 25 rows: 80 x 9 = 720 pixels wide; more rows use eight.
    if (frame.text_rows <= ROWS_16_LINE_FONT) {
        return {CELL_WIDTH_9, &fonts.rows16};
    }
    return {TEXT_GLYPH_WIDTH, &fonts.rows8};
}

} // namespace

char32_t host_cp437_font_character(const PsfFont& font, uint8_t code) {
    const char32_t character = host_cp437_to_unicode(code);
    // A negative find() means the font has no glyph; a 0 return makes host_code_page_glyphs draw a
    // box.
    if (font.find(character) >= 0) {
        return character;
    }
    for (const GlyphSubstitute& substitute : GLYPH_SUBSTITUTES) {
        if (substitute.character != character) {
            continue;
        }
        for (char32_t equivalent : substitute.equivalents) {
            if (font.find(equivalent) >= 0) {
                return equivalent;
            }
        }
    }
    return 0;
}

CodePageGlyphs host_code_page_glyphs(const PsfFont* font, int height) {
    CodePageGlyphs glyphs;
    glyphs.height = height;
    // Zeroed, so blank codes, which are skipped below, stay empty.
    glyphs.bits.assign(static_cast<size_t>(256) * height, 0);
    // A missing font or a size mismatch makes every non-blank code a box.
    const bool usable = font != nullptr && font->width == TEXT_GLYPH_WIDTH && font->height == height;
    for (int code = 0; code < 256; ++code) {
        const uint8_t c = static_cast<uint8_t>(code);
        if (host_text_code_blank(c)) {
            continue;
        }
        const char32_t character = usable ? host_cp437_font_character(*font, c) : 0;
        if (character == 0) {
            draw_box(glyphs, c);
        } else {
            copy_glyph(*font, font->find(character), glyphs, c);
        }
    }
    return glyphs;
}

bool host_text_fonts_load(TextScreenFonts& fonts, std::string& warning) {
    bool ok = true;
    const std::pair<const char*, CodePageGlyphs*> wanted[] = {{TEXT_FONT_16_PATH, &fonts.rows16},
                                                             {TEXT_FONT_8_PATH, &fonts.rows8}};
    const int heights[] = {16, 8};
    for (size_t i = 0; i < 2; ++i) {
        PsfFont font;
        std::string error;
        const bool loaded = host_psf_load(wanted[i].first, font, error);
        // A font that loads but has the wrong size is treated as a failure, and the message names
        // its path.
        if (loaded && (font.width != TEXT_GLYPH_WIDTH || font.height != heights[i])) {
            error = std::string("\"") + wanted[i].first + "\" is not an 8x" + std::to_string(heights[i]) + " font";
        }
        if (!error.empty()) {
            warning += (warning.empty() ? "" : "; ") + error;
            ok = false;
        }
        *wanted[i].second = host_code_page_glyphs(error.empty() ? &font : nullptr, heights[i]);
    }
    return ok;
}

uint64_t host_retrace_index(uint64_t time_clocks) {
    // Retrace k starts at floor(k x N / D) clocks, so k is the smallest with k x N >= t x D.
    return (time_clocks * pc::VGA_FRAME_CLOCKS_DENOMINATOR + pc::VGA_FRAME_CLOCKS_NUMERATOR - 1) /
           pc::VGA_FRAME_CLOCKS_NUMERATOR;
}

bool host_text_screen_blinks(const pc::VideoFrame& frame) {
    // A visible cursor blinks, so the attribute scan is skipped.
    if (frame.cursor_visible) {
        return true;
    }
    const int cells = frame.text_rows * pc::TEXT_COLUMNS;
    for (int i = 0; i < cells; ++i) {
        if ((frame.text[i * 2 + 1] & ATTRIBUTE_BLINK) != 0) {
            return true;
        }
    }
    return false;
}

uint64_t host_text_blink_phase(const pc::VideoFrame& frame, uint64_t retrace_index) {
    constexpr uint64_t PHASES = 2 * CHARACTER_BLINK_RETRACES / CURSOR_BLINK_RETRACES;
    // Retraces 0-7 give 1, 8-15 give 2, 16-23 give 3, 24-31 give 4, and 32 gives 1 again. 0 is
    // left for frames that do not blink, so their pictures share one value whatever the retrace.
    return host_text_screen_blinks(frame) ? 1 + retrace_index / CURSOR_BLINK_RETRACES % PHASES : 0;
}

void host_render_text_screen(const pc::VideoFrame& frame, const TextScreenFonts& fonts, uint64_t retrace_index,
                             RgbPicture& picture) {
    const CellGeometry cell = cell_geometry(frame, fonts);
    const CodePageGlyphs& glyphs = *cell.glyphs;
    const int cell_height = glyphs.height;
    picture.width = pc::TEXT_COLUMNS * cell.width;
    picture.height = frame.text_rows * cell_height;
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    // The cursor is on for 8 retraces and off for 8; blinking characters are shown for 16 and
    // hidden for 16.
    const bool cursor_on = frame.cursor_visible && (retrace_index / CURSOR_BLINK_RETRACES) % 2 == 0;
    const bool blinking_shown = (retrace_index / CHARACTER_BLINK_RETRACES) % 2 == 0;
    int cursor_first = 0;
    int cursor_last = 0;
    cursor_lines(cell_height, cursor_first, cursor_last);
    for (int row = 0; row < frame.text_rows; ++row) {
        for (int column = 0; column < pc::TEXT_COLUMNS; ++column) {
            const uint8_t* cell_bytes = frame.text + (row * pc::TEXT_COLUMNS + column) * 2;
            const uint8_t code = cell_bytes[0];
            const uint8_t attribute = cell_bytes[1];
            const auto background = host_text_colour((attribute >> 4) & ATTRIBUTE_BACKGROUND_MASK);
            const bool hidden = (attribute & ATTRIBUTE_BLINK) != 0 && !blinking_shown;
            // A hidden blinking character is drawn in its background colour, so only the
            // background shows.
            const auto foreground = hidden ? background : host_text_colour(attribute & ATTRIBUTE_FOREGROUND_MASK);
            const bool cursor_here = cursor_on && frame.cursor_row == row && frame.cursor_column == column;
            const bool line_graphics = code >= LINE_GRAPHICS_FIRST && code <= LINE_GRAPHICS_LAST;
            for (int y = 0; y < cell_height; ++y) {
                uint32_t bits = glyphs.bits[static_cast<size_t>(code) * cell_height + y];
                // Bit 8 is the first dot; a ninth dot copies the eighth for line graphics.
                bits <<= 1;
                if (line_graphics && (bits & 0x2) != 0) {
                    bits |= 1;
                }
                if (cursor_here && y >= cursor_first && y <= cursor_last) {
                    // Cursor lines light all nine dots in the cell's foreground colour.
                    bits = 0x1FF;
                }
                uint8_t* out = &picture.rgb[((static_cast<size_t>(row) * cell_height + y) * picture.width +
                                             static_cast<size_t>(column) * cell.width) *
                                            3];
                for (int x = 0; x < cell.width; ++x) {
                    // x = 0 reads bit 8 and x = 8 reads bit 0, the ninth dot.
                    const auto& colour = ((bits >> (8 - x)) & 1) != 0 ? foreground : background;
                    out[0] = colour[0];
                    out[1] = colour[1];
                    out[2] = colour[2];
                    out += 3;
                }
            }
        }
    }
}

void ConsoleOverlay::clear() {
    codes_.fill(NOTHING);
    // -1 matches no cursor, so the next write starts from the frame's BIOS cursor.
    bios_row_ = -1;
    bios_column_ = -1;
    empty_ = true;
    ++version_;
}

void ConsoleOverlay::new_line(int rows) {
    column_ = 0;
    if (++row_ < rows) {
        return;
    }
    row_ = rows - 1;
    // Scrolls only the overlay's own grid within `rows`. With 25 rows, a line feed on row 24 moves
    // rows 1-24 up and empties row 24.
    std::copy(codes_.begin() + pc::TEXT_COLUMNS, codes_.begin() + rows * pc::TEXT_COLUMNS, codes_.begin());
    std::fill(codes_.begin() + (rows - 1) * pc::TEXT_COLUMNS, codes_.begin() + rows * pc::TEXT_COLUMNS, NOTHING);
}

void ConsoleOverlay::put(uint8_t code, int rows) {
    constexpr uint8_t CR = '\r';
    constexpr uint8_t LF = '\n';
    constexpr uint8_t BS = 0x08;
    constexpr uint8_t BEL = 0x07;
    switch (code) {
    case CR:
        column_ = 0;
        return;
    case LF:
        new_line(rows);
        return;
    // Moves back without erasing and stops at column 0; it never goes back to the row above.
    case BS:
        column_ = std::max(column_ - 1, 0);
        return;
    case BEL:
        return;
    default:
        codes_[static_cast<size_t>(row_) * pc::TEXT_COLUMNS + column_] = code;
        empty_ = false;
        // Writing the last column wraps to the next row, scrolling if that row is past the end.
        if (++column_ == pc::TEXT_COLUMNS) {
            new_line(rows);
        }
    }
}

void ConsoleOverlay::write(std::string_view text, const pc::VideoFrame& now) {
    // Clamped so that a frame with an odd row count never indexes outside codes_.
    const int rows = std::clamp(now.text_rows, 1, TEXT_ROWS_MAX);
    if (now.cursor_row != bios_row_ || now.cursor_column != bios_column_) {
        bios_row_ = now.cursor_row;
        bios_column_ = now.cursor_column;
        // A cursor placed off the screen writes on its last row, as text there would
        // otherwise be lost.
        row_ = std::clamp(now.cursor_row, 0, rows - 1);
        column_ = std::clamp(now.cursor_column, 0, pc::TEXT_COLUMNS - 1);
    }
    for (char c : text) {
        put(static_cast<uint8_t>(c), rows);
    }
    ++version_;
}

pc::VideoFrame ConsoleOverlay::apply(const pc::VideoFrame& frame, std::vector<uint8_t>& cells) const {
    const int rows = std::clamp(frame.text_rows, 1, TEXT_ROWS_MAX);
    // Only code bytes are replaced, so each written character keeps its cell's attribute, and the
    // NOTHING entries leave memory's character in place.
    cells.assign(frame.text, frame.text + static_cast<size_t>(rows) * pc::TEXT_COLUMNS * 2);
    for (size_t i = 0; i < static_cast<size_t>(rows) * pc::TEXT_COLUMNS; ++i) {
        if (codes_[i] != NOTHING) {
            cells[i * 2] = static_cast<uint8_t>(codes_[i]);
        }
    }
    pc::VideoFrame shown = frame;
    shown.text = cells.data();
    // The teletype's cursor is shown only while the program has left the BIOS cursor where the
    // last write found it.
    if (!empty_ && frame.cursor_row == bios_row_ && frame.cursor_column == bios_column_) {
        shown.cursor_row = row_;
        shown.cursor_column = column_;
    }
    return shown;
}

} // namespace host
