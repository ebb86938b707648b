// The state of the Interwave and UltraSound drivers, and their tables, shared with the
// tests. Each variable is 0 when the program starts.
#pragma once

#include <cstdint>

#include "sound/drivers/gf1_card.h"

extern uint32_t interwave_memory_size;   // bytes found by the probe, 256 KB banks, at most 16 MB
extern uint32_t interwave_memory_next;   // next free card address
extern uint32_t interwave_output_rate;   // Hz, from start on
extern uint32_t interwave_voice_count;   // voices the update handles

extern uint32_t gus_memory_size;         // at most 1 MB
extern uint32_t gus_memory_next;
extern uint32_t gus_output_rate;         // from gus_rate_table at start
extern uint32_t gus_voice_count;

inline constexpr uint32_t INTERWAVE_MEMORY_MAX = 0x1000000;
inline constexpr uint32_t INTERWAVE_OUTPUT_RATE = 44100;
inline constexpr uint32_t GUS_MEMORY_MAX = 0x100000;
inline constexpr uint32_t GUS_ACTIVE_VOICES_MIN = 14;

inline constexpr const uint16_t (&interwave_volume_table)[65] = gf1_volume_table;
inline constexpr const uint16_t (&gus_volume_table)[65] = gf1_volume_table;

// Offset attenuation, 16 x 256 x log2(127 / i) rounded, for i = 1..127; entry 0 is the
// largest attenuation there is.
inline constexpr uint16_t interwave_pan_table[128] = {
    0xFFF0, 0x6FD0, 0x5FD0, 0x5670, 0x4FD0, 0x4AB0, 0x4670, 0x42E0,
    0x3FD0, 0x3D20, 0x3AB0, 0x3870, 0x3670, 0x34A0, 0x32E0, 0x3150,
    0x2FD0, 0x2E70, 0x2D20, 0x2BE0, 0x2AB0, 0x2990, 0x2870, 0x2770,
    0x2670, 0x2580, 0x24A0, 0x23C0, 0x22E0, 0x2210, 0x2150, 0x2090,
    0x1FD0, 0x1F20, 0x1E70, 0x1DC0, 0x1D20, 0x1C70, 0x1BE0, 0x1B40,
    0x1AB0, 0x1A20, 0x1990, 0x1900, 0x1870, 0x17F0, 0x1770, 0x16F0,
    0x1670, 0x1600, 0x1580, 0x1510, 0x14A0, 0x1430, 0x13C0, 0x1350,
    0x12E0, 0x1280, 0x1210, 0x11B0, 0x1150, 0x10F0, 0x1090, 0x1030,
    0x0FD0, 0x0F70, 0x0F20, 0x0EC0, 0x0E70, 0x0E10, 0x0DC0, 0x0D70,
    0x0D20, 0x0CD0, 0x0C70, 0x0C30, 0x0BE0, 0x0B90, 0x0B40, 0x0AF0,
    0x0AB0, 0x0A60, 0x0A20, 0x09D0, 0x0990, 0x0940, 0x0900, 0x08C0,
    0x0870, 0x0830, 0x07F0, 0x07B0, 0x0770, 0x0730, 0x06F0, 0x06B0,
    0x0670, 0x0640, 0x0600, 0x05C0, 0x0580, 0x0550, 0x0510, 0x04D0,
    0x04A0, 0x0460, 0x0430, 0x03F0, 0x03C0, 0x0380, 0x0350, 0x0320,
    0x02E0, 0x02B0, 0x0280, 0x0250, 0x0210, 0x01E0, 0x01B0, 0x0180,
    0x0150, 0x0120, 0x00F0, 0x00C0, 0x0090, 0x0060, 0x0030, 0x0000,
};

// The GF1's output rate for 14 + i active voices: 44100 x 14 / (14 + i), truncated.
inline constexpr uint32_t gus_rate_table[19] = {
    44100, 41160, 38587, 36317, 34300, 32494, 30870, 29400, 28063, 26843,
    25725, 24696, 23746, 22866, 22050, 21289, 20580, 19916, 19293,
};

// The card operations that are the driver's own.
bool interwave_probe();
void interwave_reset_card();
bool gus_probe();
void gus_reset_card();
