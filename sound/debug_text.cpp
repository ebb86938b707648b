// The debug printers. Each number is turned into characters once and handed to one of
// two character sinks: DOS function 02h or the running text-memory position.
#include "sound/debug_text.h"

#include "pc/cpu.h"

const uint32_t debug_powers_of_ten[DEBUG_DECIMAL_DIGITS] = {
    1,       10,       100,       1000,      10000,
    100000,  1000000,  10000000,  100000000, 1000000000,
};
uint32_t debug_screen_pos = 0;
uint32_t debug_screen_limit = DEBUG_SCREEN_25_BYTES;

namespace {

constexpr uint8_t BIOS_VIDEO = 0x10;
constexpr uint32_t VIDEO_SET_MODE_TEXT_80X25 = 0x0002;   // AH 00h, AL mode 2
constexpr uint32_t VIDEO_LOAD_8X8_FONT = 0x1112;         // AH 11h, AL 12h
constexpr uint32_t VIDEO_FONT_BLOCK_0 = 0x00;            // BL
constexpr uint8_t DOS_SERVICES_INT = 0x21;
constexpr uint32_t DOS_WRITE_CHARACTER = 0x0200;         // AH 02h, DL character

using CharacterSink = void (*)(uint8_t character);

void dos_putc(uint8_t character) {
    CpuRegisters regs{};
    regs.eax = DOS_WRITE_CHARACTER;
    regs.edx = character;
    cpu_int(DOS_SERVICES_INT, regs);
}

void print_string(CharacterSink sink, const char* text, uint32_t max_chars) {
    for (uint32_t i = 0; text[i] != '\0' && (max_chars == 0 || i < max_chars); ++i) {
        sink(static_cast<uint8_t>(text[i]));
    }
}

void print_decimal(CharacterSink sink, uint32_t value) {
    bool printing = false;
    for (uint32_t i = DEBUG_DECIMAL_DIGITS; i-- > 0;) {
        const uint32_t digit = value / debug_powers_of_ten[i];
        value %= debug_powers_of_ten[i];
        printing = printing || digit != 0;
        if (printing) {
            sink(static_cast<uint8_t>('0' + digit));
        }
    }
    if (!printing) {
        sink('0');
    }
}

void print_hex(CharacterSink sink, uint32_t value) {
    for (uint32_t i = 0; i < DEBUG_HEX_DIGITS; ++i) {
        value = (value << 4) | (value >> 28);
        const uint32_t digit = value & 0xF;
        sink(static_cast<uint8_t>(digit < 10 ? '0' + digit : 'A' + digit - 10));
    }
}

void set_text_mode_2() {
    CpuRegisters regs{};
    regs.eax = VIDEO_SET_MODE_TEXT_80X25;
    cpu_int(BIOS_VIDEO, regs);
}

}  // namespace

void debug_text_mode_25() {
    debug_screen_limit = DEBUG_SCREEN_25_BYTES;
    set_text_mode_2();
}

void debug_text_mode_50() {
    debug_screen_limit = DEBUG_SCREEN_50_BYTES;
    set_text_mode_2();
    CpuRegisters regs{};
    regs.eax = VIDEO_LOAD_8X8_FONT;
    regs.ebx = VIDEO_FONT_BLOCK_0;
    cpu_int(BIOS_VIDEO, regs);
}

void debug_set_cursor(uint8_t column, uint8_t row) {
    debug_screen_pos = uint32_t{row} * DEBUG_ROW_BYTES + uint32_t{column} * 2;
}

void debug_print_string(const char* text, uint32_t max_chars) {
    print_string(dos_putc, text, max_chars);
}

void debug_print_decimal(uint32_t value) {
    print_decimal(dos_putc, value);
}

void debug_print_hex(uint32_t value) {
    print_hex(dos_putc, value);
}

void debug_screen_putc(uint8_t character) {
    // The screen does not scroll: past its last cell writing starts again top left. A
    // cursor set beyond the screen (row 50 in 25-row mode) wraps the same way.
    if (debug_screen_pos >= debug_screen_limit) {
        debug_screen_pos = 0;
    }
    cpu_low_memory()[DEBUG_TEXT_MEMORY + debug_screen_pos] = character;
    debug_screen_pos += 2;
}

void debug_screen_print_string(const char* text, uint32_t max_chars) {
    print_string(debug_screen_putc, text, max_chars);
}

void debug_screen_print_decimal(uint32_t value) {
    print_decimal(debug_screen_putc, value);
}

void debug_screen_print_hex(uint32_t value) {
    print_hex(debug_screen_putc, value);
}

void debug_reset_state() {
    debug_screen_pos = 0;
    debug_screen_limit = DEBUG_SCREEN_25_BYTES;
}
