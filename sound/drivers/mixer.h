// The software mixer shared by the Sound Blaster and PC speaker drivers: a copy of each
// sample laid out so the mixing loops read straight through it, the volume table that
// turns a sample byte and a voice volume into a contribution, and the update that mixes
// the voice table into one half of the driver's output buffer per call.
//
// All of it is single and static: one mixer, used by whichever of the two drivers is
// the current device. The drivers set mixer_half_size and mixer_output_buffer, call
// mixer_alloc_buffers before their interrupt source can run and mixer_free_buffers
// after it has stopped.
#pragma once

#include <cstdint>

#include "sound/device.h"

// Bytes every copy carries after its playable part, so a block of 64 frames at a step
// of up to 8.0 (63 x 8 + 1 reads past the end at most) needs no end test of its own.
inline constexpr uint32_t MIXER_TAIL_BYTES = 512;

inline constexpr uint16_t MIXER_DEFAULT_AMPLIFICATION = 200;
// 250 makes q = 256000 / 250 = 1024, so every table entry is the plain product s x v.
inline constexpr uint16_t MIXER_UNITY_AMPLIFICATION = 250;
inline constexpr uint32_t MIXER_AMPLIFICATION_NUMERATOR = 256000;
inline constexpr uint32_t MIXER_ZERO_AMPLIFICATION_Q = 65535;

inline constexpr uint32_t MIXER_VOLUME_ROWS = 65;            // volumes 0..64
inline constexpr uint32_t MIXER_VOLUME_ROW_ENTRIES = 256;    // one per sample byte
inline constexpr uint32_t MIXER_VOLUME_ROW_BYTES = 512;
inline constexpr uint32_t MIXER_VOLUME_TABLE_BYTES = MIXER_VOLUME_ROWS * MIXER_VOLUME_ROW_BYTES;  // 0x8200
// The table starts at the first 512-byte boundary strictly above the block's start.
inline constexpr uint32_t MIXER_VOLUME_BLOCK_BYTES = MIXER_VOLUME_TABLE_BYTES + MIXER_VOLUME_ROW_BYTES;  // 0x8400
inline constexpr uint8_t MIXER_MAX_VOLUME = 64;

inline constexpr uint32_t MIXER_GROUP_FRAMES = 4;
inline constexpr uint32_t MIXER_BLOCK_FRAMES = 64;
// The largest 16.16 step for which a looping position is wound back at 64-frame block
// boundaries; larger steps (high notes, or a low mixing rate) wind it before each frame.
// Where the last wind of a half falls decides the position a voice keeps.
inline constexpr uint32_t MIXER_MAX_BLOCK_STEP = 8u << 16;

// One sample copy as the mixing loops see it. `end` is where the playable part stops
// (the loop end, the end of the flattened ping-pong loop, or the length) and `cycle`
// how far a looping position winds back (0: unlooped).
struct MixerCopy {
    uint8_t* data = nullptr;
    uint32_t end = 0;
    uint32_t cycle = 0;
};

extern uint16_t mixer_amplification;
extern void* mixer_volume_block;
extern int16_t* mixer_volume_table;   // row v starts at mixer_volume_table + 256 x v
extern uint32_t mixer_half_size;      // output samples per half, both channels counted
extern uint8_t* mixer_output_buffer;  // the driver's, two halves back to back
extern void* mixer_mix_buffer;        // the mixer's sums for one half
extern uint16_t mixer_half_toggle;    // 0: the next update fills the first half

extern uint16_t mixer_position_fraction[VOICE_COUNT_MAX];
extern uint16_t mixer_step_integer[VOICE_COUNT_MAX];
extern uint16_t mixer_step_fraction[VOICE_COUNT_MAX];
extern uint8_t mixer_left_volume[VOICE_COUNT_MAX];
extern uint8_t mixer_right_volume[VOICE_COUNT_MAX];

// The set_amplification slot: keeps the value and rebuilds the table if one exists.
SoundStatus mixer_set_amplification(uint16_t amplification);
uint16_t mixer_get_amplification();
// The volume-table entry for a volume (0..64) and a sample byte.
int16_t mixer_volume_entry(uint16_t amplification, uint8_t volume, uint8_t sample_byte);

void mixer_alloc_buffers();
void mixer_alloc_volume_table();
void mixer_free_buffers();

// The load_sample / free_sample slots.
SoundStatus mixer_load_sample(SampleRecord& sample, const int8_t* data);
SoundStatus mixer_free_sample(SampleRecord& sample);
// Makes one copy; the result is its handle, or 0 when the copy with its tail would not
// fit in 32 bits. loop_bits are read as sample_flags: SMP_LOOP makes a looped copy,
// SMP_PINGPONG a ping-pong one.
uint32_t mixer_copy_sample(const int8_t* data, uint32_t length, uint32_t loop_start,
                           uint32_t loop_end, uint8_t loop_bits);
// The copy behind a handle, or null for a handle that names none.
const MixerCopy* mixer_copy(uint32_t handle);

// The update_voices slot: one half buffer per call.
SoundStatus mixer_update_voices();

// The per-voice arrays back to zero.
void mixer_reset_voices();
// Frees every copy and buffer and puts the mixer back to its program-start state
// (tests).
void mixer_reset_state();
