// The debug printers: DOS output of strings and numbers, direct text-memory writing with
// its wrap at the screen's end, and the two text modes.
#include <string>
#include <string_view>

#include "pc/vga.h"
#include "sound/debug_text.h"
#include "sound_fixture.h"

namespace {

// Each test starts from reset debug state and collects everything printed through DOS into
// console; the destructor resets again so a cursor or text mode set here does not reach the next
// test.
class DebugTextTest : public SoundMachineTest {
protected:
    DebugTextTest() {
        debug_reset_state();
        machine().set_console([this](std::string_view text) { console += text; });
    }
    ~DebugTextTest() override { debug_reset_state(); }

    // Text memory lies inside the machine's low memory at DEBUG_TEXT_MEMORY; each screen cell is
    // two bytes, the character followed by its attribute.
    uint8_t* text_memory() { return machine().low_memory() + DEBUG_TEXT_MEMORY; }
    // The characters of n cells from a byte offset, attributes skipped.
    std::string screen_text(uint32_t offset, uint32_t cells) {
        std::string text;
        for (uint32_t i = 0; i < cells; ++i) {
            // The step of 2 reads only the character byte of each cell.
            text += static_cast<char>(text_memory()[offset + 2 * i]);
        }
        return text;
    }

    std::string console;
};

// The table must equal the running product, so entry 3 is 1000 and the last entry is 10 to the
// power DEBUG_DECIMAL_DIGITS - 1.
TEST_F(DebugTextTest, PowersOfTenFollowTheirFormula) {
    uint32_t power = 1;
    for (uint32_t i = 0; i < DEBUG_DECIMAL_DIGITS; ++i, power *= 10) {
        EXPECT_EQ(debug_powers_of_ten[i], power) << "power " << i;
    }
}

struct NumberCase {
    uint32_t value;
    const char* decimal;
    const char* hex;
};

// Decimal output has no leading zeros, while hex is always eight upper-case digits; 0xFFFFFFFF is
// the largest uint32_t and gives the ten-digit decimal case.
constexpr NumberCase NUMBER_CASES[] = {
    {0, "0", "00000000"},
    {7, "7", "00000007"},
    {1000, "1000", "000003E8"},
    {0x1A2B, "6699", "00001A2B"},
    {1000000000, "1000000000", "3B9ACA00"},
    {0xFFFFFFFF, "4294967295", "FFFFFFFF"},
};

TEST_F(DebugTextTest, NumbersThroughDosAndOnTheScreenAgree) {
    for (const NumberCase& c : NUMBER_CASES) {
        console.clear();
        debug_print_decimal(c.value);
        EXPECT_EQ(console, c.decimal) << "decimal " << c.value;
        console.clear();
        debug_print_hex(c.value);
        EXPECT_EQ(console, c.hex) << "hex " << c.value;

        // Row 3, column 0 is byte offset 3 * DEBUG_ROW_BYTES, where the decimal text, a space and
        // the hex text are read back.
        debug_set_cursor(0, 3);
        debug_screen_print_decimal(c.value);
        debug_screen_putc(' ');
        debug_screen_print_hex(c.value);
        const std::string expected = std::string(c.decimal) + " " + c.hex;
        EXPECT_EQ(screen_text(3 * DEBUG_ROW_BYTES, static_cast<uint32_t>(expected.size())),
                  expected)
            << "screen " << c.value;
    }
}

TEST_F(DebugTextTest, StringsStopAtTheNulOrTheLimit) {
    // A limit stops the output after that many characters, a limit of 0 prints up to the NUL, and
    // a NUL before the limit ends it early.
    debug_print_string("abcdef", 3);
    EXPECT_EQ(console, "abc");
    console.clear();
    debug_print_string("abcdef", 0);
    EXPECT_EQ(console, "abcdef");
    console.clear();
    debug_print_string("ab", 5);
    EXPECT_EQ(console, "ab");

    debug_set_cursor(10, 2);
    debug_screen_print_string("xyz!", 2);
    // The cursor (10, 2) is byte 2 * DEBUG_ROW_BYTES + 20, and two characters move it 4 bytes; the
    // third cell stays a space, so 'z' was not written.
    EXPECT_EQ(debug_screen_pos, 2 * DEBUG_ROW_BYTES + 10 * 2 + 4);
    EXPECT_EQ(screen_text(2 * DEBUG_ROW_BYTES + 20, 3), "xy ");
}

TEST_F(DebugTextTest, ScreenWritesLeaveAttributesAndWrapAtTheEnd) {
    debug_text_mode_25();
    // The attribute of cell 0 is taken after the mode change so it can be checked to survive
    // character writes.
    const uint8_t attribute = text_memory()[1];
    // 2000 characters end exactly at DEBUG_SCREEN_25_BYTES, the limit of the 25-row screen.
    for (int i = 0; i < 2000; ++i) {
        debug_screen_putc('a');
    }
    EXPECT_EQ(debug_screen_pos, DEBUG_SCREEN_25_BYTES);
    // At the limit the write wraps to offset 0 first, so 'Z' lands in cell 0 and the position
    // becomes 2.
    debug_screen_putc('Z');
    EXPECT_EQ(text_memory()[0], 'Z');
    EXPECT_EQ(text_memory()[1], attribute);
    EXPECT_EQ(text_memory()[2], 'a');
    EXPECT_EQ(text_memory()[DEBUG_SCREEN_25_BYTES], ' ') << "nothing past the 25th row";
    EXPECT_EQ(debug_screen_pos, 2u);
}

TEST_F(DebugTextTest, ACursorBeyondTheScreenWrapsToTheTopLeft) {
    // Row 255 lies far past the limit; the next write goes to the top-left cell instead of outside
    // text memory.
    debug_set_cursor(79, 255);
    debug_screen_putc('Q');
    EXPECT_EQ(text_memory()[0], 'Q');
    EXPECT_EQ(debug_screen_pos, 2u);
}

TEST_F(DebugTextTest, FiftyRowModeDoublesTheScreen) {
    // The card keeps the 80x25 grey text mode number but shows 50 rows, and the write limit
    // becomes DEBUG_SCREEN_50_BYTES.
    debug_text_mode_50();
    EXPECT_EQ(machine().vga().mode(), pc::VIDEO_MODE_TEXT_80X25_GREY);
    EXPECT_EQ(machine().vga().text_rows(), 50);
    EXPECT_EQ(debug_screen_limit, DEBUG_SCREEN_50_BYTES);
    debug_set_cursor(0, 49);
    debug_screen_print_string("bottom", 0);
    EXPECT_EQ(screen_text(49 * DEBUG_ROW_BYTES, 6), "bottom");

    // The cursor is still on row 49 after "bottom"; once the limit drops to 25 rows that position
    // is past it, so the next character wraps to cell 0.
    debug_text_mode_25();
    EXPECT_EQ(machine().vga().text_rows(), 25);
    EXPECT_EQ(debug_screen_limit, DEBUG_SCREEN_25_BYTES);
    debug_screen_putc('T');
    EXPECT_EQ(text_memory()[0], 'T') << "a position past the smaller screen wraps";
}

}  // namespace
