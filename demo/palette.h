// The 256 colours of mode 13h as the VGA DAC takes them (6 bits per component), written
// to the DAC at a brightness level, whole or for a range of entries.
#pragma once

#include <cstdint>

inline constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;  // index of the next entry written
inline constexpr uint16_t DAC_DATA = 0x3C9;         // red, green, blue; index advances after blue
inline constexpr int PALETTE_ENTRIES = 256;
inline constexpr int PALETTE_BYTES = 3 * PALETTE_ENTRIES;
inline constexpr int PALETTE_FULL_LEVEL = 64;       // level at which the stored values show

struct Palette {
    uint8_t* rgb = nullptr;  // 768 bytes: red, green, blue of entries 0..255, each 0..63
};

Palette& palette_construct(Palette& palette);
Palette& palette_destroy(Palette& palette);
// (value x level) / 64 truncated toward zero, as the DAC writes take it.
uint8_t palette_scale(uint8_t value, int level);
// Writes all 256 entries at level 0..63; any other level writes nothing.
void palette_set_level(const Palette& palette, int level);
// Writes entries first..last at any level (64 = as stored, -1 and 0 = black).
void palette_set_range(const Palette& palette, int level, int first, int last);
// Fills rgb from the last 768 bytes of the PCX record `name`, shifted to 6 bits.
void palette_load_pcx(Palette& palette, const char* name);
