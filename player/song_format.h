// The song image: one contiguous, little-endian block that starts with a SongHeader and
// holds, at the offsets the header's tables give, the packed patterns, the sample records
// (each followed by its data) and the instrument records. Offsets count from the first
// byte of the header; an offset of 0 means the thing is absent.
//
// These records are the exact byte layout of the stored image: they are laid over the
// image's bytes in place, so every field sits at its stored offset (packed, no padding).
// Addresses resolved from the offsets never go back into the image; they live beside it
// in a Song (player/song.h).
//
// The sample record itself belongs to the device layer (sound/sample_record.h), which
// the drivers read it through; beyond that this header needs only the standard library,
// so tools that write songs can use it too.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "sound/sample_record.h"

static_assert(std::endian::native == std::endian::little,
              "song records are laid over little-endian image bytes");

// --- Identification -------------------------------------------------------------------

inline constexpr char SONG_MAGIC[4] = {'Z', 'F', 'R', 'M'};
inline constexpr char PATTERN_MAGIC[4] = {'Z', 'F', 'R', 'P'};
inline constexpr char SAMPLE_TAG[4] = {'S', 'M', 'P', 'L'};
inline constexpr char INSTRUMENT_TAG[4] = {'I', 'N', 'S', 'T'};
inline constexpr uint16_t SONG_FORMAT_VERSION = 5;

// --- Table sizes ----------------------------------------------------------------------

inline constexpr uint32_t SONG_ORDER_SLOTS = 256;
inline constexpr uint32_t SONG_PATTERN_SLOTS = 256;
inline constexpr uint32_t SONG_SAMPLE_SLOTS = 128;
inline constexpr uint32_t SONG_INSTRUMENT_SLOTS = 128;
inline constexpr uint32_t SONG_MAX_CHANNELS = 64;
// The three offset tables lie back to back: 256 pattern, 128 sample, 128 instrument.
inline constexpr uint32_t SONG_TABLE_ENTRIES =
    SONG_PATTERN_SLOTS + SONG_SAMPLE_SLOTS + SONG_INSTRUMENT_SLOTS;
// A pattern whose offset is 0 plays as this many empty rows.
inline constexpr uint16_t EMPTY_PATTERN_ROWS = 64;

// --- song_flags (SONG_) -----------------------------------------------------------------

// A cell's instrument number selects an InstrumentRecord (else a SampleRecord directly).
inline constexpr uint16_t SONG_INSTRUMENT_MODE = 0x0002;
// A note given with an instrument number takes the default volume of the voice's sample.
inline constexpr uint16_t SONG_SAMPLE_VOLUME = 0x0004;
// An instrument number leaves the channel's retrigger counter as it is.
inline constexpr uint16_t SONG_KEEP_RETRIGGER = 0x0080;

// --- Pattern cells --------------------------------------------------------------------

// Ends a packed row: this channel and all after it are empty in the row.
inline constexpr uint8_t ROW_END = 0xFC;
inline constexpr uint8_t NOTE_NONE = 0x00;
inline constexpr uint8_t NOTE_LOWEST = 1;
inline constexpr uint8_t NOTE_HIGHEST = 120;
// Release the voice: fade-out starts, the volume envelope leaves its sustain point.
inline constexpr uint8_t NOTE_RELEASE = 0xFD;
// Stop the voice.
inline constexpr uint8_t NOTE_STOP = 0xFE;
// Key off: release or stop, by instrument and sample flags.
inline constexpr uint8_t NOTE_KEY_OFF = 0xFF;

// Volume column: 0x10..0x50 set volume 0..64; 0x60..0xFF are volume effects.
inline constexpr uint8_t VOLUME_COLUMN_SET_FIRST = 0x10;
inline constexpr uint8_t VOLUME_COLUMN_SET_LAST = 0x50;
inline constexpr uint8_t VOLUME_COLUMN_EFFECT_FIRST = 0x60;

// --- Effect codes (EFFECT_) -------------------------------------------------------------

inline constexpr uint8_t EFFECT_ARPEGGIO = 0x00;
inline constexpr uint8_t EFFECT_PORTA_UP = 0x01;
inline constexpr uint8_t EFFECT_PORTA_DOWN = 0x02;
inline constexpr uint8_t EFFECT_TONE_PORTA = 0x03;
inline constexpr uint8_t EFFECT_VIBRATO = 0x04;
inline constexpr uint8_t EFFECT_SLIDE_MEMORY_05 = 0x05;   // only stores the slide parameter
inline constexpr uint8_t EFFECT_SLIDE_MEMORY_06 = 0x06;   // only stores the slide parameter
inline constexpr uint8_t EFFECT_VOLUME_SLIDE = 0x0A;
inline constexpr uint8_t EFFECT_ORDER_JUMP = 0x0B;
inline constexpr uint8_t EFFECT_SET_VOLUME = 0x0C;
inline constexpr uint8_t EFFECT_PATTERN_BREAK = 0x0D;
inline constexpr uint8_t EFFECT_SPEED_OR_TEMPO = 0x0F;
inline constexpr uint8_t EFFECT_KEY_OFF_AT_TICK = 0x14;
inline constexpr uint8_t EFFECT_RETRIGGER_VOLUME = 0x1B;
inline constexpr uint8_t EFFECT_VIBRATO_WAVEFORM = 0x28;
inline constexpr uint8_t EFFECT_RETRIGGER = 0x2D;
inline constexpr uint8_t EFFECT_FINE_VOLUME_DOWN = 0x2F;
inline constexpr uint8_t EFFECT_NOTE_CUT = 0x30;
inline constexpr uint8_t EFFECT_NOTE_DELAY = 0x31;
inline constexpr uint8_t EFFECT_SET_SPEED = 0x34;
inline constexpr uint8_t EFFECT_SET_TEMPO = 0x35;
inline constexpr uint8_t EFFECT_TEMPO_SLIDE = 0x37;
inline constexpr uint8_t EFFECT_VOLUME_SLIDE_TICK = 0x38;
inline constexpr uint8_t EFFECT_PORTA_DOWN_TICK = 0x39;
inline constexpr uint8_t EFFECT_TONE_PORTA_TICK = 0x3B;
inline constexpr uint8_t EFFECT_FINE_VIBRATO = 0x42;
inline constexpr uint8_t EFFECT_SAMPLE_OFFSET = 0x47;
// Codes 0x00..0x47 have handlers; 0x48 and above are only stored.
inline constexpr uint8_t EFFECT_CODE_COUNT = 0x48;
// The channel has no effect (a cell whose effect and parameter bytes are both 0).
inline constexpr uint8_t EFFECT_NONE = 0xFF;

// --- Volume-column effects (VOLFX_): (column - 0x60) >> 4, parameter column & 15 ---------

inline constexpr uint8_t VOLFX_SLIDE_DOWN = 0;
inline constexpr uint8_t VOLFX_SLIDE_UP = 1;
inline constexpr uint8_t VOLFX_VIBRATO = 5;
inline constexpr uint8_t VOLFX_PANNING_SLIDE_LEFT = 7;
inline constexpr uint8_t VOLFX_PANNING_SLIDE_RIGHT = 8;
inline constexpr uint8_t VOLFX_TONE_PORTA = 9;
inline constexpr uint8_t VOLFX_COUNT = 10;

// --- instrument_flags (INS_) and envelope_flags (ENV_) ------------------------------------

// Key off releases the voice instead of stopping it.
inline constexpr uint8_t INS_RELEASE_ON_KEY_OFF = 0x02;

inline constexpr uint8_t ENV_ON = 0x01;        // envelope in use
inline constexpr uint8_t ENV_SUSTAIN = 0x02;   // hold at sustain_point until released
inline constexpr uint8_t ENV_LOOP = 0x04;      // from env_loop_end back to env_loop_start
inline constexpr uint8_t ENVELOPE_MAX_POINTS = 12;

// --- Records ----------------------------------------------------------------------------

#pragma pack(push, 1)

struct SongHeader {
    char magic[4]{};
    uint16_t format_version = 0;
    char title[32]{};
    uint16_t song_flags = 0;
    uint16_t header_word_28 = 0;
    uint16_t min_period = 0;
    uint16_t max_period = 0;
    uint16_t channels = 0;
    uint16_t pattern_count = 0;
    uint16_t sample_count = 0;
    uint16_t instrument_count = 0;
    uint16_t song_length = 0;
    uint16_t restart_order = 0;
    uint8_t initial_speed = 0;
    uint8_t initial_tempo = 0;
    uint8_t header_byte_3c = 0;
    uint8_t header_byte_3d = 0;
    uint8_t order_list[SONG_ORDER_SLOTS]{};
    uint8_t channel_bytes_a[SONG_MAX_CHANNELS]{};
    uint8_t channel_bytes_b[SONG_MAX_CHANNELS]{};
    uint32_t pattern_offsets[SONG_PATTERN_SLOTS]{};
    uint32_t sample_offsets[SONG_SAMPLE_SLOTS]{};         // sample number n+1
    uint32_t instrument_offsets[SONG_INSTRUMENT_SLOTS]{}; // instrument number n+1
};

// The 12-byte head of a pattern; row_count packed rows follow it.
struct PatternBlock {
    char magic[4]{};
    uint32_t block_size = 0;   // the whole block, head included
    uint16_t pattern_number = 0;
    uint16_t row_count = 0;
};

struct PatternCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

struct EnvelopePoint {
    int16_t tick = 0;    // ticks from the envelope's start, strictly rising
    int16_t value = 0;
};

struct EnvelopeBlock {
    uint8_t envelope_flags = 0;   // ENV_
    uint8_t point_count = 0;      // 1..12 when ENV_ON
    uint8_t sustain_point = 0;
    uint8_t envelope_byte_3 = 0;
    uint8_t env_loop_start = 0;
    uint8_t env_loop_end = 0;
    EnvelopePoint points[ENVELOPE_MAX_POINTS]{};
    uint8_t unused_tail[27]{};
};

struct InstrumentRecord {
    char tag[4]{};
    char name[32]{};
    uint8_t instrument_flags = 0;   // INS_
    uint8_t unused_025[3]{};
    uint16_t unused_028 = 0;
    uint16_t unused_02a = 0;
    uint16_t fadeout_step = 0;      // taken off the fade level each tick after release
    uint8_t keymap[NOTE_HIGHEST]{}; // note n -> 1-based sample number; 0 = nothing
    uint8_t unused_0a6[132]{};
    // Image: any value. Prepared: the handle of the song whose sample table the keymap
    // numbers are looked up in (song_sample_table resolves it).
    uint32_t sample_table = 0;
    EnvelopeBlock volume_envelope{};
    EnvelopeBlock panning_envelope{};
};

#pragma pack(pop)

static_assert(sizeof(SongHeader) == 0x9BE);
static_assert(offsetof(SongHeader, format_version) == 0x004);
static_assert(offsetof(SongHeader, title) == 0x006);
static_assert(offsetof(SongHeader, song_flags) == 0x026);
static_assert(offsetof(SongHeader, min_period) == 0x02A);
static_assert(offsetof(SongHeader, channels) == 0x02E);
static_assert(offsetof(SongHeader, song_length) == 0x036);
static_assert(offsetof(SongHeader, initial_speed) == 0x03A);
static_assert(offsetof(SongHeader, order_list) == 0x03E);
static_assert(offsetof(SongHeader, channel_bytes_a) == 0x13E);
static_assert(offsetof(SongHeader, channel_bytes_b) == 0x17E);
static_assert(offsetof(SongHeader, pattern_offsets) == 0x1BE);
static_assert(offsetof(SongHeader, sample_offsets) == 0x5BE);
static_assert(offsetof(SongHeader, instrument_offsets) == 0x7BE);

static_assert(sizeof(PatternBlock) == 12);
static_assert(offsetof(PatternBlock, row_count) == 0x0A);
static_assert(sizeof(PatternCell) == 5);

static_assert(sizeof(EnvelopePoint) == 4);
static_assert(sizeof(EnvelopeBlock) == 81);
static_assert(offsetof(EnvelopeBlock, points) == 6);
static_assert(offsetof(EnvelopeBlock, unused_tail) == 54);

static_assert(sizeof(InstrumentRecord) == 0x1D0);
static_assert(offsetof(InstrumentRecord, instrument_flags) == 0x024);
static_assert(offsetof(InstrumentRecord, fadeout_step) == 0x02C);
static_assert(offsetof(InstrumentRecord, keymap) == 0x02E);
static_assert(offsetof(InstrumentRecord, sample_table) == 0x12A);
static_assert(offsetof(InstrumentRecord, volume_envelope) == 0x12E);
static_assert(offsetof(InstrumentRecord, panning_envelope) == 0x17F);
