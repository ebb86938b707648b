// Pitch: notes to linear periods, periods to playback rates and the vibrato wave. All of
// it is integer arithmetic on small constant tables: it runs inside the player's tick, in
// interrupt context, where the system uses no floating point.
#pragma once

#include <cstdint>
#include <optional>

#include "player/song_format.h"

// The period of note index 0 of a linear sample with finetune 0.
inline constexpr int32_t PERIOD_BASE = 0x2100;
inline constexpr int32_t PERIOD_UNITS_PER_SEMITONE = 64;
inline constexpr int32_t PERIOD_UNITS_PER_OCTAVE = 768;
// The rate of note index 60 (period 0x1200) with finetune 0.
inline constexpr uint32_t PITCH_REFERENCE_HZ = 8363;
// Note indices (note - 1 + relative_note) a sample can play: 0..131.
inline constexpr uint32_t PITCH_NOTE_INDEX_COUNT = 132;

// 255 x sin(pi x i / 128), truncated toward zero: one half of the vibrato sine.
extern const uint8_t pitch_half_sine[128];
// 32768 x 2^(k / 768), rounded, for k = i, 16 i, 256 i and 4096 i. Four entries sit one
// below the rounded value; the lists as given are what the rate arithmetic is pinned to.
extern const uint16_t pitch_exp2_t0[16];
extern const uint16_t pitch_exp2_t1[16];
extern const uint32_t pitch_exp2_t2[16];
extern const uint32_t pitch_exp2_t3[4];

// The period of a 1-based note of a sample, or nothing for a null sample, note 0, a note
// whose index falls outside 0..131 after the relative note. Linear samples: 0x2100 -
// 64 n - finetune; others: the bare index n.
std::optional<int32_t> voice_note_to_period(const SampleRecord* sample, uint8_t note);

// Writes the voice's frequency (Hz) for a period; false (frequency unchanged) when the
// voice has no sample.
bool voice_period_to_frequency(uint32_t voice, uint16_t period);

// About 32768 x 2^((x mod 16384) / 768); bits above bit 13 are ignored.
uint32_t voice_exp2_fraction(uint32_t x);

inline constexpr uint8_t VIBRATO_SINE = 0;
inline constexpr uint8_t VIBRATO_RAMP = 1;
inline constexpr uint8_t VIBRATO_SQUARE = 2;

struct VibratoStep {
    int16_t value = 0;      // wave x depth, low 16 bits; the caller shifts it right by 8
    uint8_t position = 0;   // the next position, (position + speed) mod 256
};

// One step of the vibrato wave (0 sine, 1 ramp, 2 and 3 square); a cycle is 256 units.
VibratoStep voice_vibrato_wave(uint8_t waveform, uint8_t position, uint8_t speed,
                               int16_t depth);
