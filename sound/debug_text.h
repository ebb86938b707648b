// Text printers for diagnosing the sound library: a string, an unsigned decimal and an
// 8-digit hexadecimal number, either through DOS character output or straight into
// colour text memory at a running position; and the two 80-column text modes.
#pragma once

#include <cstdint>

// Colour text memory, linear address; two bytes per cell (character, attribute).
inline constexpr uint32_t DEBUG_TEXT_MEMORY = 0xB8000;
inline constexpr uint32_t DEBUG_ROW_BYTES = 160;                // 80 cells
inline constexpr uint32_t DEBUG_SCREEN_25_BYTES = 25 * DEBUG_ROW_BYTES;
inline constexpr uint32_t DEBUG_SCREEN_50_BYTES = 50 * DEBUG_ROW_BYTES;
inline constexpr uint32_t DEBUG_DECIMAL_DIGITS = 10;           // 4294967295
inline constexpr uint32_t DEBUG_HEX_DIGITS = 8;

// 1, 10, ..., 1000000000.
extern const uint32_t debug_powers_of_ten[DEBUG_DECIMAL_DIGITS];
// Byte offset of the next character in text memory.
extern uint32_t debug_screen_pos;
// Size of the visible text screen in bytes: 4000 (80 x 25) or 8000 (80 x 50).
extern uint32_t debug_screen_limit;

void debug_text_mode_25();
void debug_text_mode_50();
void debug_set_cursor(uint8_t column, uint8_t row);

// Up to the NUL, or at most max_chars characters when max_chars is not 0.
void debug_print_string(const char* text, uint32_t max_chars);
void debug_print_decimal(uint32_t value);
void debug_print_hex(uint32_t value);

void debug_screen_putc(uint8_t character);
void debug_screen_print_string(const char* text, uint32_t max_chars);
void debug_screen_print_decimal(uint32_t value);
void debug_screen_print_hex(uint32_t value);

// Puts the screen position and limit back to their program-start values (for tests).
void debug_reset_state();
