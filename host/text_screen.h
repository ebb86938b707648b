// Text mode as a VGA monitor shows it: 80 x 25 in 9 x 16 cells (720 x 400) or, with
// the 8 x 8 character set, 80 x 50 in 8 x 8 cells (640 x 400); code page 437 glyphs from
// a console font, the 16 text colours, blinking characters and the blinking cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/frame_render.h"
#include "host/psf_font.h"
#include "pc/vga.h"

namespace host {

// The console fonts the text screen draws with: VGA-style shapes with Unicode tables,
// one per cell height. Of the console fonts these cover code page 437 best: the 16-line
// one lacks only a few accented letters and the two pointers, the 8-line one the
// pointers and a few signs; those get their nearest equivalents.
inline constexpr const char* TEXT_FONT_16_PATH = "/usr/share/consolefonts/FullGreek-VGA16.psf.gz";
inline constexpr const char* TEXT_FONT_8_PATH = "/usr/share/consolefonts/Uni2-VGA8.psf.gz";

inline constexpr int TEXT_GLYPH_WIDTH = 8;
inline constexpr int TEXT_ROWS_MAX = pc::TEXT_ROWS_8X8;
inline constexpr int TEXT_SCREEN_HEIGHT = 400;

// The 256 glyphs of code page 437 in one cell height: row r of code c is bits[c x height
// + r], eight pixels, the leftmost in bit 7.
struct CodePageGlyphs {
    int height = 0;
    std::vector<uint8_t> bits;
};

struct TextScreenFonts {
    CodePageGlyphs rows16;
    CodePageGlyphs rows8;
};

// The character whose glyph draws a code page 437 code in `font`: the code's own
// Unicode character, else its nearest equivalent that the font has; 0 when neither.
char32_t host_cp437_font_character(const PsfFont& font, uint8_t code);

// Code page 437 in `height` rows from `font` (8 pixels wide, `height` rows); a code the
// font cannot draw, and every code without a font (null), is a hollow box. Blank codes
// stay blank.
CodePageGlyphs host_code_page_glyphs(const PsfFont* font, int height);

// Loads both fonts. A font that cannot be read leaves boxes in its place and adds to
// `warning` (one line); false then.
bool host_text_fonts_load(TextScreenFonts& fonts, std::string& warning);

// The index of the retrace a frame was shown at, from its time: the VGA's blink
// counters count retraces.
uint64_t host_retrace_index(uint64_t time_clocks);

// Whether the picture of this text frame depends on the blink phase: a visible cursor,
// or a character with the blink bit (attribute bit 7).
bool host_text_screen_blinks(const pc::VideoFrame& frame);

// What of the retrace count a text frame's picture depends on: 0 when nothing blinks,
// else the step of the two blink counters (four steps of 8 retraces, then again).
uint64_t host_text_blink_phase(const pc::VideoFrame& frame, uint64_t retrace_index);

// Draws a text-mode frame at retrace `retrace_index` (for the blink phases).
void host_render_text_screen(const pc::VideoFrame& frame, const TextScreenFonts& fonts, uint64_t retrace_index,
                             RgbPicture& picture);

// What DOS console output puts on a text screen. The machine's console goes to the
// host's stdout, while on a PC the BIOS teletype writes it into text memory at the
// cursor; the window keeps those characters here and draws them over text memory, so
// that the words a program prints (the show's closing words) appear on its screen too.
class ConsoleOverlay {
public:
    ConsoleOverlay() { codes_.fill(NOTHING); }
    // Writes as the teletype does: from the BIOS cursor of `now` when it moved since the
    // last write (or the overlay is new), else from where the last write ended. CR goes
    // to the row's start, LF to the next row's start (as a terminal shows it),
    // backspace one column back, BEL draws nothing; past the last of `now`'s rows the
    // written characters scroll up.
    void write(std::string_view text, const pc::VideoFrame& now);
    // A new screen: nothing written.
    void clear();
    bool empty() const { return empty_; }
    // Changes with every write and clear.
    uint64_t version() const { return version_; }
    // The frame to draw: its text cells copied into `cells` with the written characters
    // over them (each on the attribute its cell has), and the cursor where the teletype
    // left it unless the program moved it since.
    pc::VideoFrame apply(const pc::VideoFrame& frame, std::vector<uint8_t>& cells) const;

private:
    static constexpr int16_t NOTHING = -1;
    void put(uint8_t code, int rows);
    void new_line(int rows);

    std::array<int16_t, pc::TEXT_COLUMNS * TEXT_ROWS_MAX> codes_{};
    int row_ = 0;
    int column_ = 0;
    int bios_row_ = -1;
    int bios_column_ = -1;
    bool empty_ = true;
    uint64_t version_ = 0;
};

} // namespace host
