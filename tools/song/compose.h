// The show's song: its instruments, and the 26 order positions that follow the scenes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/song/song_model.h"

namespace songgen {

// Instrument numbers. The scenes react to some of them: pad (1) on channel 2 flashes
// the rotozoomer, stab (4) on channel 2 dims the beat-flash background, bass (8) on
// channel 1 ripples the displacement and on channel 0 is the beat-flash beat; any
// instrument on channel 2 flashes the scroller.
inline constexpr uint8_t INSTRUMENT_PAD = 1;
inline constexpr uint8_t INSTRUMENT_KICK = 2;
inline constexpr uint8_t INSTRUMENT_SNARE = 3;
inline constexpr uint8_t INSTRUMENT_STAB = 4;
inline constexpr uint8_t INSTRUMENT_HAT = 5;
inline constexpr uint8_t INSTRUMENT_OPEN_HAT = 6;
inline constexpr uint8_t INSTRUMENT_PLUCK = 7;
inline constexpr uint8_t INSTRUMENT_BASS = 8;
inline constexpr uint8_t INSTRUMENT_LEAD = 9;
inline constexpr uint8_t INSTRUMENT_BELL = 10;
inline constexpr uint8_t INSTRUMENT_CRASH = 11;
inline constexpr uint8_t INSTRUMENT_TOM = 12;
inline constexpr uint8_t INSTRUMENT_RISER = 13;

// After the last order the song goes on at this one.
inline constexpr uint16_t SONG_RESTART_ORDER = 15;

Song compose_song();

// The rules the scenes' cue channels 0..2 need: every note carries its instrument
// number, no key-off or note-delay cells there, no speed 0 anywhere. One line per
// breach; empty when the song keeps them.
std::vector<std::string> check_cue_rules(const Song& song);

}  // namespace songgen
