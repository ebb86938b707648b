// The composer's own picture of the show's song, independent of either file format: the
// song image writer and the XM writer both serialise this one model, so the two files
// can only differ where the formats themselves differ.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace songgen {

inline constexpr int CHANNELS = 4;
inline constexpr int PATTERN_ROWS = 64;

// Notes count as in the song image: 1..120, note 61 plays a sample at 8363 Hz. The XM
// twin writes note - 12 (its note 49 plays at 8363 Hz), so the usable notes are
// 13..108, the XM range 1..96.
inline constexpr uint8_t NOTE_XM_OFFSET = 12;
inline constexpr uint8_t NOTE_FIRST_USABLE = 13;
inline constexpr uint8_t NOTE_LAST_USABLE = 108;
// Key off: the voice of an instrument with a volume envelope is released (fade-out,
// envelope past its sustain point); one without a volume envelope falls silent, as XM
// has it (see key_off_releases).
inline constexpr uint8_t NOTE_KEY_OFF_CELL = 0xFF;

struct Sample {
    std::string name;
    std::vector<int8_t> frames;
    bool looped = false;
    uint32_t loop_start_frames = 0;   // the loop runs to the end of the sample
    uint8_t volume = 64;
    uint8_t panning = 0x80;
    int8_t relative_note = 0;
};

struct EnvelopePoint {
    int16_t tick = 0;
    int16_t value = 0;
};

struct Envelope {
    std::vector<EnvelopePoint> points;   // empty: the envelope is off
    int sustain_point = -1;              // -1: no sustain
};

inline constexpr int8_t KEYMAP_NOTHING = -1;

constexpr std::array<int8_t, 120> empty_keymap() {
    std::array<int8_t, 120> keymap{};
    keymap.fill(KEYMAP_NOTHING);
    return keymap;
}

struct Instrument {
    std::string name;
    std::vector<Sample> samples;
    // For note n (1..120) the index into `samples`, entry n - 1; KEYMAP_NOTHING plays
    // nothing.
    std::array<int8_t, 120> keymap = empty_keymap();
    Envelope volume_envelope;
    Envelope panning_envelope;   // values 0..64, 32 = centre
    uint16_t fadeout_step = 0;
};

// What a key off (the key-off cell or effect 0x14, XM's Kxx) does to an instrument's
// voice. XM releases an instrument whose volume envelope is on and silences one without
// (its panning envelope and fade-out do not matter); the song image says the same by
// setting "release on key off" only on the former: the others stop, since no sample is
// written to keep playing on key off. One difference stays: XM keeps the silenced voice
// running at volume 0, so a later volume or a cell with only an instrument number makes
// it heard again, while the image's stopped voice needs a new note.
inline bool key_off_releases(const Instrument& instrument) {
    return !instrument.volume_envelope.points.empty();
}

// Effect codes as the song image numbers them. Codes 0x00..0x23 carry the XM effect of
// the same number; the XM writer turns the others into their XM counterparts
// (xm_counterpart, tools/song/xm_writer.h).
enum class Effect : uint8_t {
    None = 0x00,           // with parameter 0; any other parameter is an arpeggio
    PortaUp = 0x01,
    PortaDown = 0x02,
    TonePorta = 0x03,
    Vibrato = 0x04,
    TonePortaVolumeSlide = 0x05,
    VibratoVolumeSlide = 0x06,
    VolumeSlide = 0x0A,
    OrderJump = 0x0B,
    SetVolume = 0x0C,
    PatternBreak = 0x0D,
    SpeedOrTempo = 0x0F,
    KeyOffAtTick = 0x14,
    RetriggerVolume = 0x1B,
    VibratoWaveform = 0x28,
    Retrigger = 0x2D,
    FineVolumeDown = 0x2F,
    NoteCut = 0x30,
    NoteDelay = 0x31,
    SetSpeed = 0x34,
    SetTempo = 0x35,
    TempoSlide = 0x37,
    VolumeSlideTick = 0x38,
    PortaDownTick = 0x39,
    TonePortaTick = 0x3B,
    FineVibrato = 0x42,
    SampleOffset = 0x47,
};

struct Cell {
    uint8_t note = 0;         // 0 none, 1..120
    uint8_t instrument = 0;   // 0 none, 1-based
    uint8_t volume = 0;       // volume column byte, same meaning in both formats
    Effect effect = Effect::None;
    uint8_t parameter = 0;

    bool empty() const {
        return note == 0 && instrument == 0 && volume == 0 && effect == Effect::None &&
               parameter == 0;
    }
};

struct Pattern {
    std::vector<std::array<Cell, CHANNELS>> rows =
        std::vector<std::array<Cell, CHANNELS>>(PATTERN_ROWS);
};

struct Song {
    std::string title;
    uint8_t initial_speed = 3;
    uint8_t initial_tempo = 125;
    uint16_t restart_order = 0;
    std::vector<uint8_t> orders;
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;   // instrument number n is entry n - 1
};

}  // namespace songgen
