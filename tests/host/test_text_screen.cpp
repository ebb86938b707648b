/*
 * Tests the host's text-screen code. It covers three helpers: mapping a code-page code to a
 * character the PSF font has, building the 256-code glyph table, and turning a frame time back
 * into a retrace index. The TextScreenRender fixture builds glyph tables for 16- and 8-row cells
 * and a blank text memory. Its tests then write cells with put, render with
 * host_render_text_screen and read single pixels back with at. The last tests drive
 * ConsoleOverlay: write lays text over the program's text memory, and apply gives the frame the
 * window would draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "host/text_screen.h"
#include "pc/vga.h"

namespace {

// A font of `height` rows naming the given characters, glyph i for characters[i], each
// glyph's rows all `pattern`.
host::PsfFont make_font(int height, const std::vector<char32_t>& characters, uint8_t pattern) {
    // Every glyph is 8 dots wide, so one byte holds a row.
    host::PsfFont font;
    font.width = 8;
    font.height = height;
    font.bytes_per_row = 1;
    font.glyph_count = static_cast<int>(characters.size());
    // The bitmaps are glyph-major: glyph i's rows start at byte i * height, and every byte is the
    // same pattern.
    font.bitmaps.assign(characters.size() * static_cast<size_t>(height), pattern);
    for (size_t i = 0; i < characters.size(); ++i) {
        font.unicode.emplace_back(characters[i], static_cast<int>(i));
    }
    // Sorted by character (then glyph index), so the table is in order whatever order `characters`
    // came in.
    std::sort(font.unicode.begin(), font.unicode.end());
    return font;
}

TEST(HostTextScreen, CodePageCharactersAndTheirNearestEquivalents) {
    // The pattern is zero because only which character is chosen matters here, not how it draws.
    const host::PsfFont font = make_font(16, {'A', 'a', 0x2592, 0x25B6, 0x25C2, 0x00AC}, 0x00);
    const struct {
        uint8_t code;
        char32_t character;
    } cases[] = {
        {'A', 'A'},          // the code's own character
        {0xB1, 0x2592},      // medium shade
        {0x10, 0x25B6},      // right-pointing pointer: the black triangle
        {0x11, 0x25C2},      // left-pointing pointer: the small triangle, the first it has
        {0x86, 'a'},         // a with ring above: a
        {0xA9, 0x00AC},      // reversed not sign: not sign
        {0x8F, 'A'},         // A with ring above: A
        {0xEC, 0},           // infinity: the font has neither it nor its equivalent
        {'B', 0},            // no equivalents listed
    };
    // Each code maps to its own character if the font has it, else to an equivalent the font has,
    // else to 0.
    for (const auto& c : cases) {
        EXPECT_EQ(host::host_cp437_font_character(font, c.code), c.character) << "code " << int{c.code};
    }
}

TEST(HostTextScreen, CodesWithoutAGlyphAreBoxesAndBlankCodesStayBlank) {
    // Only 'A' has a glyph, and every row of it is 0xFF, so a drawn 'A' is a solid block and easy
    // to tell from the box.
    const host::PsfFont font = make_font(16, {'A'}, 0xFF);
    // Runs once with the font and once with no font at all; with no font, even 'A' falls back to
    // the box.
    for (const host::PsfFont* source : {&font, static_cast<const host::PsfFont*>(nullptr)}) {
        const host::CodePageGlyphs glyphs = host::host_code_page_glyphs(source, 16);
        ASSERT_EQ(glyphs.height, 16);
        // NUL, space and 0xFF must come out with every row zero in both runs.
        for (uint8_t code : {uint8_t{0x00}, uint8_t{0x20}, uint8_t{0xFF}}) {
            for (int row = 0; row < 16; ++row) {
                EXPECT_EQ(glyphs.bits[code * 16 + row], 0) << "blank code " << int{code};
            }
        }
        // The box for 16-row cells: rows 0 and 15 empty, 0x7E top and bottom edges on rows 1 and
        // 14, and 0x42 (the dots just inside) as the sides between.
        const uint8_t box[16] = {0, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0};
        for (int row = 0; row < 16; ++row) {
            EXPECT_EQ(glyphs.bits['B' * 16 + row], box[row]) << "row " << row;
            EXPECT_EQ(glyphs.bits['A' * 16 + row], source != nullptr ? 0xFF : box[row]) << "row " << row;
        }
    }
    // A font of another height draws nothing of its own.
    const host::CodePageGlyphs wrong_height = host::host_code_page_glyphs(&font, 8);
    // With 8-row cells the 16-row font is ignored, so 'A' is the 8-row box, whose row 1 is its
    // 0x7E top edge.
    EXPECT_EQ(wrong_height.bits['A' * 8 + 1], 0x7E);
}

TEST(HostTextScreen, RetraceIndexOfAFrameTime) {
    // The values include 0, neighbours and large counts; each must map back to exactly k.
    for (uint64_t k : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{69}, uint64_t{70}, uint64_t{12345},
                       uint64_t{126000}}) {
        EXPECT_EQ(host::host_retrace_index(pc::Vga::retrace_start_clocks(k)), k) << "retrace " << k;
    }
}

class TextScreenRender : public ::testing::Test {
protected:
    void SetUp() override {
        // 'L' draws its leftmost and rightmost dot on every row, and so does the
        // line-drawing horizontal (C4h); both are 8 dots wide.
        const host::PsfFont font16 = make_font(16, {'L', 0x2500}, 0x81);
        const host::PsfFont font8 = make_font(8, {'L', 0x2500}, 0x81);
        // rows16 is used for 25-row screens and rows8 for the 50-row 8x8 screen.
        fonts_.rows16 = host::host_code_page_glyphs(&font16, 16);
        fonts_.rows8 = host::host_code_page_glyphs(&font8, 8);
        text_.assign(pc::TEXT_MEMORY_BYTES, 0);
        // Each cell is a space on attribute 0x07, so an untouched cell is all background black.
        for (size_t i = 0; i < text_.size(); i += 2) {
            text_[i] = ' ';
            text_[i + 1] = 0x07;
        }
        frame_.mode = pc::VIDEO_MODE_TEXT_80X25;
        frame_.text = text_.data();
        // Hidden by default, so only the tests that turn the cursor on see one.
        frame_.cursor_visible = false;
    }

    void put(int row, int column, uint8_t code, uint8_t attribute) {
        // Two bytes per cell, code then attribute; for example row 2, column 3 is cell 163, bytes
        // 326 and 327.
        text_[(row * pc::TEXT_COLUMNS + column) * 2] = code;
        text_[(row * pc::TEXT_COLUMNS + column) * 2 + 1] = attribute;
    }

    std::array<uint8_t, 3> at(int x, int y) const {
        // The picture is row-major with three bytes (red, green, blue) per pixel.
        const uint8_t* p = &picture_.rgb[(static_cast<size_t>(y) * picture_.width + x) * 3];
        return {p[0], p[1], p[2]};
    }

    host::TextScreenFonts fonts_;
    std::vector<uint8_t> text_;
    pc::VideoFrame frame_{};
    host::RgbPicture picture_;
};

TEST_F(TextScreenRender, NineDotCellsRepeatTheEighthDotOnlyForLineDrawing) {
    // In attribute 0x1E the high nibble (1) is the background and the low nibble (E) the
    // foreground.
    put(2, 3, 'L', 0x1E);    // yellow on blue
    put(2, 4, 0xC4, 0x1E);
    host::host_render_text_screen(frame_, fonts_, 0, picture_);
    // 80 cells of 9 dots across and 25 rows of 16 lines down: 720 x 400.
    ASSERT_EQ(picture_.width, 720);
    ASSERT_EQ(picture_.height, 400);
    const auto yellow = host::host_text_colour(0x0E);
    const auto blue = host::host_text_colour(0x01);
    const int y = 2 * 16 + 5;
    const struct {
        int x;
        std::array<uint8_t, 3> colour;
    } cases[] = {
        {3 * 9 + 0, yellow}, {3 * 9 + 1, blue}, {3 * 9 + 7, yellow}, {3 * 9 + 8, blue},     // 'L'
        {4 * 9 + 0, yellow}, {4 * 9 + 7, yellow}, {4 * 9 + 8, yellow},                       // C4h
        {5 * 9 + 0, host::host_text_colour(0)},                                             // the next cell
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(c.x, y), c.colour) << "x " << c.x;
    }
}

TEST_F(TextScreenRender, CursorAndBlinkingCharactersFollowTheRetraceCount) {
    // Bit 7 of 0x8F is the blink bit; the rest is white (F) on black (0).
    put(5, 10, 'L', 0x8F);   // blinking white on black
    frame_.cursor_visible = true;
    frame_.cursor_row = 7;
    frame_.cursor_column = 20;
    const auto white = host::host_text_colour(0x0F);
    const auto grey = host::host_text_colour(0x07);
    const auto black = host::host_text_colour(0x00);
    const struct {
        uint64_t retrace;
        bool cursor;
        bool character;
    } cases[] = {{0, true, true}, {7, true, true}, {8, false, true}, {15, false, true},
                 {16, true, false}, {24, false, false}, {32, true, true}};
    for (const auto& c : cases) {
        host::host_render_text_screen(frame_, fonts_, c.retrace, picture_);
        EXPECT_EQ(at(10 * 9, 5 * 16 + 3), c.character ? white : black) << "retrace " << c.retrace;
        // The cursor: lines 13 and 14 of the cell, all nine dots, in the cell's colour.
        for (int line : {12, 13, 14, 15}) {
            const bool lit = c.cursor && (line == 13 || line == 14);
            // Dot 4 of cell (7, 20), which holds a space on 0x07: the cursor is drawn in grey, and
            // black is the cell's background.
            EXPECT_EQ(at(20 * 9 + 4, 7 * 16 + line), lit ? grey : black) << "retrace " << c.retrace << " line " << line;
        }
    }
}

TEST_F(TextScreenRender, FiftyRowsUseEightByEightCells) {
    frame_.text_rows = pc::TEXT_ROWS_8X8;
    frame_.cursor_visible = true;
    frame_.cursor_row = 49;
    frame_.cursor_column = 79;
    // Attribute 0x4A: bright green (A) on red (4).
    put(49, 0, 'L', 0x4A);   // bright green on red
    host::host_render_text_screen(frame_, fonts_, 0, picture_);
    // 80 cells of 8 dots by 50 rows of 8 lines; there is no ninth dot in this mode.
    ASSERT_EQ(picture_.width, 640);
    ASSERT_EQ(picture_.height, 400);
    EXPECT_EQ(at(0, 49 * 8 + 7), host::host_text_colour(0x0A));
    EXPECT_EQ(at(1, 49 * 8 + 7), host::host_text_colour(0x04));
    EXPECT_EQ(at(7, 49 * 8 + 7), host::host_text_colour(0x0A));
    EXPECT_EQ(at(79 * 8, 49 * 8 + 5), host::host_text_colour(0x00));
    EXPECT_EQ(at(79 * 8, 49 * 8 + 6), host::host_text_colour(0x07));
    EXPECT_EQ(at(79 * 8 + 7, 49 * 8 + 7), host::host_text_colour(0x07));
}

TEST_F(TextScreenRender, OnlyACursorOrABlinkBitMakesThePictureDependOnTime) {
    // All cells are 0x07 and the cursor is hidden, so nothing depends on the retrace count.
    EXPECT_FALSE(host::host_text_screen_blinks(frame_));
    put(24, 79, 'x', 0x87);
    EXPECT_TRUE(host::host_text_screen_blinks(frame_));
    put(24, 79, 'x', 0x07);
    frame_.cursor_visible = true;
    EXPECT_TRUE(host::host_text_screen_blinks(frame_));
    // A blink bit below the rows shown does not count.
    frame_.cursor_visible = false;
    // Row 30 lies past the 25 rows shown in this mode.
    put(30, 0, 'x', 0x87);
    EXPECT_FALSE(host::host_text_screen_blinks(frame_));
}

} // namespace

namespace {

// The console's characters on a text screen, as rows of text: each case writes its
// pieces (between them the program may move the BIOS cursor) and reads the rows and the
// cursor the window would draw.
TEST(HostConsoleOverlay, WritesAsTheTeletypeDoes) {
    // The text of one overlay.write, and the BIOS cursor position the program set just before it.
    struct Write {
        std::string text;
        int bios_row;
        int bios_column;
    };
    const std::string full_row(80, 'w');
    // Taken in order, the cases show: a newline goes to column 0 of the next row; a write starts
    // where the program moved the cursor; \r goes to column 0 and \b back one column; 0x07 writes
    // nothing; the 81st character wraps; a newline on the last row scrolls the lines up; and a
    // cursor below row 24 writes on row 24.
    const struct {
        const char* name;
        std::vector<Write> writes;
        int first_row;
        std::vector<std::string> rows;   // rows from first_row on, '.' where text memory shows
        int cursor_row;
        int cursor_column;
    } cases[] = {
        {"lines from the cursor", {{"zfmp\n", 0, 0}, {"parts\n", 0, 0}}, 0, {"zfmp", "parts", ""}, 2, 0},
        {"from where the cursor was moved", {{"ab", 0, 0}, {"cd", 3, 5}}, 0, {"ab", "", "", ".....cd"}, 3, 7},
        {"carriage return and backspace", {{"abc\rX\bY\x07", 0, 0}}, 0, {"Ybc"}, 0, 1},
        {"a full row wraps", {{full_row + "x", 1, 0}}, 0, {"", full_row, "x"}, 2, 1},
        {"the last row scrolls up", {{"a\nb\n", 23, 0}, {"c\n", 23, 0}}, 20, {"", "a", "b", "c", ""}, 24, 0},
        {"a cursor below the screen writes on the last row", {{"q", 26, 0}}, 24, {"q"}, 24, 1},
    };
    for (const auto& c : cases) {
        host::ConsoleOverlay overlay;
        std::vector<uint8_t> memory(pc::TEXT_MEMORY_BYTES, 0);
        // Every cell starts as '.' on 0x1F, so cells the overlay leaves alone read as '.' and the
        // attribute check can see any change.
        for (size_t i = 0; i < memory.size(); i += 2) {
            memory[i] = '.';
            memory[i + 1] = 0x1F;
        }
        pc::VideoFrame frame{};
        frame.text = memory.data();
        for (const Write& write : c.writes) {
            frame.cursor_row = write.bios_row;
            frame.cursor_column = write.bios_column;
            // write takes its starting position from the frame's cursor fields.
            overlay.write(write.text, frame);
        }
        std::vector<uint8_t> cells;
        // Given the `cells` vector, apply returns the frame the window would draw: the overlay's
        // text, placed over memory, and its cursor.
        const pc::VideoFrame shown = overlay.apply(frame, cells);
        auto row_text = [&](int row) {
            std::string text;
            for (int column = 0; column < pc::TEXT_COLUMNS; ++column) {
                text += static_cast<char>(shown.text[(row * pc::TEXT_COLUMNS + column) * 2]);
            }
            // Drops trailing '.' only, so a row with no overlay text is "" while inner dots stay,
            // as in ".....cd".
            return text.substr(0, text.find_last_not_of('.') + 1);
        };
        for (size_t row = 0; row < c.rows.size(); ++row) {
            const int screen_row = c.first_row + static_cast<int>(row);
            EXPECT_EQ(row_text(screen_row), c.rows[row]) << c.name << ", row " << screen_row;
        }
        EXPECT_EQ(shown.cursor_row, c.cursor_row) << c.name;
        EXPECT_EQ(shown.cursor_column, c.cursor_column) << c.name;
        EXPECT_EQ(shown.text[1], 0x1F) << c.name << ": the attribute stays the cell's";
    }
}

TEST(HostConsoleOverlay, ClearStartsANewScreenAtTheCursor) {
    host::ConsoleOverlay overlay;
    // Every byte is a space, the attributes too.
    std::vector<uint8_t> memory(pc::TEXT_MEMORY_BYTES, ' ');
    pc::VideoFrame frame{};
    frame.text = memory.data();
    overlay.write("parts\n", frame);
    const uint64_t version = overlay.version();
    overlay.clear();
    EXPECT_TRUE(overlay.empty());
    EXPECT_NE(overlay.version(), version);
    overlay.write("joo\n", frame);
    std::vector<uint8_t> cells;
    const pc::VideoFrame shown = overlay.apply(frame, cells);
    // The first four cells as raw bytes: each character the overlay wrote, then the attribute byte
    // the memory already held (a space).
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shown.text), 8), "j o o   ");
    // The newline after "joo" left the cursor on row 1, even though the first write had reached
    // row 1 before the clear.
    EXPECT_EQ(shown.cursor_row, 1);
    // The program moves its cursor: the window draws it there.
    frame.cursor_row = 10;
    EXPECT_EQ(overlay.apply(frame, cells).cursor_row, 10);
}

} // namespace
