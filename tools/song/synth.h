// The song's samples, synthesised with integer arithmetic only, so that every machine
// writes the same bytes: a sine table built by a fixed-point series, a xorshift noise
// source, piecewise-linear curves for every envelope and sweep, and one-pole filters.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tools/song/song_model.h"

namespace songgen {

// Drums and effects are synthesised at this rate and played at DRUM_NOTE, the note
// whose playback rate it is (8363 Hz x 2).
inline constexpr int32_t DRUM_RATE_HZ = 16726;
inline constexpr uint8_t DRUM_NOTE = 73;

// Tonal samples hold whole cycles of TONE_CYCLE_FRAMES frames, so that note 61 plays
// their root at 8363 / 64 Hz, a C: note m + 13 then plays MIDI pitch m.
inline constexpr int32_t TONE_CYCLE_FRAMES = 64;
inline constexpr int TONE_MIDI_TO_NOTE = 13;
// The lead and the bell play high: their cycles are half as long, and a relative note
// of -12 keeps them at the same written notes, at half the playback rate.
inline constexpr int32_t HIGH_TONE_CYCLE_FRAMES = 32;
inline constexpr int8_t HIGH_TONE_RELATIVE_NOTE = -12;

// Full-scale sine, phase as a 32-bit fraction of a cycle, result -32767..32767.
int32_t sine_q15(uint32_t phase);

enum class ChordQuality { Minor, Major };

Sample make_kick();
Sample make_snare();
Sample make_closed_hat();
Sample make_open_hat();
Sample make_crash();
Sample make_tom();
Sample make_riser();
Sample make_bass();
Sample make_lead();
Sample make_bell();
// A sustained chord (root, third, fifth, octave), looped, with a slow chorus.
Sample make_pad(ChordQuality quality);
// A bright chord for short stabs, looped.
Sample make_stab(ChordQuality quality);
// A plucked chord that dies away by itself.
Sample make_pluck(ChordQuality quality);

}  // namespace songgen
