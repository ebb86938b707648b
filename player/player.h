// The playback engine: plays one prepared song on the selected output device. The output
// driver calls player_tick_callback in interrupt context with the PIT clocks of playing
// time that have passed; the callback turns them into song ticks (rows, effects,
// envelopes) and ends every call with one commit of all voices to the driver.
#pragma once

#include <array>
#include <cstdint>

#include "player/song.h"
#include "player/song_format.h"
#include "sound/device.h"

// pending_order / pending_row: nothing pending.
inline constexpr uint16_t PENDING_NONE = 0xFFFF;
// 5 x PIT_CLOCK_HZ: a tick lasts 2.5 s / tempo, i.e. 5965900 / (2 x tempo) clocks.
inline constexpr uint32_t PLAYER_TEMPO_CLOCKS = 5 * PIT_CLOCK_HZ;

// The four fields the scenes follow, live in the player's state.
struct PlayerSyncState {
    uint16_t current_order = 0;                   // order position playing
    uint16_t current_row = 0;                     // r + 1 while row r plays
    uint8_t last_instrument[SONG_MAX_CHANNELS]{}; // the channels' instrument memory
    uint8_t current_effect[SONG_MAX_CHANNELS]{};  // EFFECT_NONE when the row has none
};

// The per-channel memories of the pattern and volume-column effects.
struct EffectMemory {
    uint8_t arpeggio_param[SONG_MAX_CHANNELS]{};
    uint8_t arpeggio_step[SONG_MAX_CHANNELS]{};           // 0..2
    uint8_t porta_up_speed[SONG_MAX_CHANNELS]{};
    uint8_t porta_down_speed[SONG_MAX_CHANNELS]{};
    uint8_t tone_porta_speed[SONG_MAX_CHANNELS]{};
    uint16_t tone_porta_target[SONG_MAX_CHANNELS]{};      // 0 = none
    uint8_t vibrato_waveform[SONG_MAX_CHANNELS]{};
    uint8_t vibrato_speed[SONG_MAX_CHANNELS]{};
    uint8_t vibrato_depth[SONG_MAX_CHANNELS]{};
    uint8_t vibrato_position[SONG_MAX_CHANNELS]{};
    uint16_t sample_offset[SONG_MAX_CHANNELS]{};
    uint8_t volume_slide_param[SONG_MAX_CHANNELS]{};
    uint8_t retrigger_interval[SONG_MAX_CHANNELS]{};
    uint8_t retrigger_volume_change[SONG_MAX_CHANNELS]{}; // 0..15
    uint8_t retrigger_counter[SONG_MAX_CHANNELS]{};
    uint8_t fine_volume_down_param[SONG_MAX_CHANNELS]{};
    uint8_t effect_tick_param[SONG_MAX_CHANNELS]{};
    uint8_t tempo_slide_param[SONG_MAX_CHANNELS]{};
    uint8_t volume_column_slide[SONG_MAX_CHANNELS]{};
};

// A note-delay cell's note, instrument number and volume column, kept by the row reader
// for the tick that triggers them.
struct HeldCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;          // the set-volume byte 0x10..0x50, 0 when none
    uint8_t volume_effect = 0;   // the column's effect number, EFFECT_NONE when none
};

// The only state of the player.
struct PlayerState {
    const Song* song = nullptr;
    uint16_t song_flags = 0;
    uint32_t channel_count = 0;          // channels read per row, 1..64
    uint32_t tick_length = 0;            // PIT clocks per tick
    uint32_t time_account = 0;           // clocks received, not yet spent on ticks
    uint8_t tempo = 0;
    uint8_t speed = 0;                   // ticks per row
    uint8_t tick_counter = 0;            // a row starts when it reaches speed
    uint8_t tick_in_row = 0;             // 0 on the row's tick
    const PatternBlock* pattern = nullptr;  // null: pattern absent
    const uint8_t* row_pointer = nullptr;   // next packed row; null without pattern
    const uint8_t* pattern_end = nullptr;   // first byte after the pattern's block
    PlayerSyncState sync;
    uint16_t pattern_rows = 0;
    uint16_t pending_order = 0;
    uint16_t pending_row = 0;
    uint16_t cell_note = 0;
    uint16_t cell_instrument = 0;
    uint16_t cell_volume = 0;
    uint16_t cell_volume_effect = 0;
    uint16_t cell_volume_param = 0;
    uint16_t cell_effect = 0;
    uint16_t cell_param = 0;
    uint8_t instrument_given = 0;
    uint8_t note_struck = 0;     // the current cell's note started its sample
    uint8_t last_note[SONG_MAX_CHANNELS]{};
    uint8_t volume_effect[SONG_MAX_CHANNELS]{};   // EFFECT_NONE when none
    uint8_t channel_volume[SONG_MAX_CHANNELS]{};  // as the effects see it, may exceed 64
    uint16_t channel_period[SONG_MAX_CHANNELS]{}; // base period, no vibrato or arpeggio
    EffectMemory effects;
    HeldCell held_cell[SONG_MAX_CHANNELS]{};
};

extern PlayerState player_state;

// --- Operations -------------------------------------------------------------------------

// Checks the song, resets the state, sets up the device's voices and starts output with
// player_tick_callback. SOUND_OK or the failure's code; either also in library_error.
SoundStatus player_start(const Song* song);
// The result of device_stop_output; the state keeps its last values.
SoundStatus player_stop();

// Jumps that take effect at the next tick.
void player_prev_order();
void player_next_order();
void player_jump_order(uint16_t order);
void player_jump_order_row(uint16_t order, uint16_t row);

// The player's TickCallback: runs every tick that elapsed_clocks complete, then commits.
void player_tick_callback(uint32_t elapsed_clocks);

void player_set_speed(uint8_t speed);
void player_set_tempo(uint8_t tempo);

// A read-only view of the live fields.
const PlayerSyncState& player_get_sync_state();
void player_clear_last_instrument(uint32_t channel);

// --- Steps of the tick (engine, row reader, effects) ------------------------------------

void player_tick();
void player_load_order();
void player_seek_row();
void player_read_row();
// Triggers the note-delay cell the row reader kept for the channel, as the row would have.
void player_trigger_held_note(uint32_t channel);

using EffectRowHandler = void (*)(uint32_t channel, uint8_t parameter, uint8_t code);
using EffectTickHandler = void (*)(uint32_t channel);
using VolumeRowHandler = void (*)(uint32_t channel, uint8_t parameter);

// Indexed by effect code (below EFFECT_CODE_COUNT) and volume-column effect (below
// VOLFX_COUNT); codes without an action share one empty handler.
extern const std::array<EffectRowHandler, EFFECT_CODE_COUNT> effect_row_handlers;
extern const std::array<EffectTickHandler, EFFECT_CODE_COUNT> effect_tick_handlers;
extern const std::array<VolumeRowHandler, VOLFX_COUNT> volume_row_handlers;
extern const std::array<EffectTickHandler, VOLFX_COUNT> volume_tick_handlers;
