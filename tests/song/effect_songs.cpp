#include "tests/song/effect_songs.h"

#include <initializer_list>

namespace {

using songgen::Cell;
using songgen::Effect;
using songgen::Envelope;
using songgen::Instrument;
using songgen::Pattern;
using songgen::Sample;
using songgen::Song;

// Instruments of every effect song.
constexpr uint8_t TONE = 1;        // looped, no envelopes
constexpr uint8_t ONE_SHOT = 2;    // 2048 frames, not looped: sample offsets
constexpr uint8_t SHAPED = 3;      // looped, volume and panning envelopes with sustain
constexpr uint8_t STEEP = 4;       // looped, a volume envelope that falls 64 in 4 ticks
constexpr uint32_t ONE_SHOT_FRAMES = 2048;

constexpr uint8_t C5 = 61;         // plays 8363 Hz, period 4608
constexpr uint8_t LOWEST = songgen::NOTE_FIRST_USABLE;    // period 7680, max_period
constexpr uint8_t HIGHEST = songgen::NOTE_LAST_USABLE;    // period 1600

uint8_t vol(int volume) { return static_cast<uint8_t>(0x10 + volume); }

Sample tone_sample(bool looped, uint32_t frames) {
    Sample s;
    s.name = looped ? "tone" : "one shot";
    s.frames.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        // A triangle of 64 frames: the probe driver only needs data of the right size.
        const int phase = static_cast<int>(i % 64);
        s.frames[i] = static_cast<int8_t>(phase < 32 ? phase * 4 - 64 : 191 - phase * 4);
    }
    s.looped = looped;
    return s;
}

Instrument instrument(const char* name, Sample sample) {
    Instrument ins;
    ins.name = name;
    ins.samples.push_back(std::move(sample));
    for (int n = songgen::NOTE_FIRST_USABLE; n <= songgen::NOTE_LAST_USABLE; ++n) {
        ins.keymap[n - 1] = 0;
    }
    return ins;
}

std::vector<Instrument> instruments() {
    std::vector<Instrument> list;
    list.push_back(instrument("tone", tone_sample(true, 1024)));
    list.push_back(instrument("one shot", tone_sample(false, ONE_SHOT_FRAMES)));
    Instrument shaped = instrument("shaped", tone_sample(true, 1024));
    shaped.volume_envelope = Envelope{{{0, 64}, {8, 32}, {20, 48}, {52, 16}}, 2};
    shaped.panning_envelope = Envelope{{{0, 32}, {6, 0}, {14, 64}, {30, 48}}, 2};
    shaped.fadeout_step = 0x0800;
    list.push_back(std::move(shaped));
    Instrument steep = instrument("steep", tone_sample(true, 1024));
    steep.volume_envelope = Envelope{{{0, 64}, {2, 64}, {6, 0}}, 1};
    steep.fadeout_step = 0x0100;
    list.push_back(std::move(steep));
    return list;
}

Cell note(uint8_t n, uint8_t ins, uint8_t volume = 0, Effect effect = Effect::None,
          uint8_t parameter = 0) {
    return Cell{n, ins, volume, effect, parameter};
}
Cell fx(Effect effect, uint8_t parameter, uint8_t volume = 0) {
    return Cell{0, 0, volume, effect, parameter};
}
Cell column(uint8_t volume) { return Cell{0, 0, volume, Effect::None, 0}; }

struct Put {
    int row;
    int channel;
    Cell cell;
};

Pattern pattern(int rows, std::initializer_list<Put> cells) {
    Pattern p;
    p.rows.resize(static_cast<size_t>(rows));
    for (const Put& put : cells) p.rows.at(static_cast<size_t>(put.row))[put.channel] = put.cell;
    return p;
}

Song song_of(const char* title, uint8_t speed, std::vector<Pattern> patterns) {
    Song s;
    s.title = title;
    s.initial_speed = speed;
    s.initial_tempo = 125;
    for (size_t i = 0; i < patterns.size(); ++i) s.orders.push_back(static_cast<uint8_t>(i));
    s.patterns = std::move(patterns);
    s.instruments = instruments();
    return s;
}

int ticks_of(const Song& s) {
    int rows = 0;
    for (const Pattern& p : s.patterns) rows += static_cast<int>(p.rows.size());
    return rows * s.initial_speed;
}

// Pitch: portamento up and down with their memories, tone portamento in all three forms,
// vibrato with each waveform, arpeggio; portamento up from the highest note to
// min_period, vibrato on the lowest note at max_period.
Song pitch_song() {
    return song_of("pitch", 6, {pattern(16, {
        {0, 0, note(C5, TONE, 0, Effect::PortaUp, 0x08)},
        {1, 0, fx(Effect::PortaUp, 0)},
        {2, 0, fx(Effect::PortaDown, 0x03)},
        {3, 0, fx(Effect::PortaDown, 0)},
        {4, 0, fx(Effect::PortaDownTick, 0)},
        {5, 0, fx(Effect::PortaUp, 0x04)},
        {6, 0, fx(Effect::PortaUp, 0)},
        {8, 0, note(HIGHEST, TONE, 0, Effect::PortaUp, 0x40)},
        {9, 0, fx(Effect::PortaUp, 0)},
        {10, 0, note(C5, TONE, 0, Effect::PortaUp, 0x04)},
        {11, 0, fx(Effect::PortaDown, 0)},
        {12, 0, note(C5, TONE, 0, Effect::PortaDown, 0x05)},
        {13, 0, fx(Effect::PortaUp, 0)},

        {0, 1, note(C5 - 12, TONE)},
        {1, 1, note(C5, 0, 0, Effect::TonePorta, 0x10)},
        {2, 1, fx(Effect::TonePortaTick, 0)},
        {3, 1, note(C5 - 5, 0, 0xF0)},
        {4, 1, fx(Effect::TonePorta, 0)},
        {5, 1, note(C5 + 7, 0, 0, Effect::TonePorta, 0x40)},
        {6, 1, fx(Effect::TonePortaTick, 0)},

        {0, 2, note(C5, TONE, 0, Effect::Vibrato, 0x48)},
        {1, 2, fx(Effect::Vibrato, 0)},
        {2, 2, fx(Effect::VibratoWaveform, 1)},
        {3, 2, fx(Effect::Vibrato, 0x84)},
        {4, 2, fx(Effect::Vibrato, 0)},
        {5, 2, fx(Effect::VibratoWaveform, 2)},
        {6, 2, fx(Effect::Vibrato, 0x3F)},
        {7, 2, column(0xB0)},
        {8, 2, fx(Effect::VibratoWaveform, 0)},
        {9, 2, fx(Effect::Vibrato, 0x26)},

        {0, 3, note(C5, TONE, 0, Effect::None, 0x37)},
        {1, 3, fx(Effect::None, 0x47)},
        {2, 3, fx(Effect::None, 0xC0)},
        {3, 3, note(C5 - 7, TONE, 0, Effect::None, 0x05)},
        {6, 3, note(LOWEST, TONE, 0, Effect::Vibrato, 0x4F)},
        {7, 3, fx(Effect::Vibrato, 0)},
    })});
}

// Volume and panning: the volume slides of the effect and of the volume column, fine
// volume down, set volume, note cut, both retriggers, the panning slides, and the two
// codes that only keep a slide parameter.
Song volume_song() {
    return song_of("volume", 6, {pattern(16, {
        {0, 0, note(C5, TONE, vol(40), Effect::VolumeSlide, 0x40)},
        {1, 0, fx(Effect::VolumeSlide, 0x03)},
        {2, 0, fx(Effect::VolumeSlide, 0)},
        {3, 0, fx(Effect::VolumeSlideTick, 0)},
        {4, 0, column(0x64)},
        {5, 0, column(0x72)},
        {6, 0, fx(Effect::FineVolumeDown, 0x05)},
        {7, 0, fx(Effect::FineVolumeDown, 0)},
        {8, 0, fx(Effect::SetVolume, 0x30)},
        {9, 0, fx(Effect::VolumeSlide, 0x20, vol(20))},
        {10, 0, fx(Effect::VolumeSlide, 0x0C)},
        {11, 0, fx(Effect::SetVolume, 0x50)},

        {0, 1, note(C5, TONE, vol(64), Effect::NoteCut, 3)},
        {1, 1, note(C5, TONE, vol(50), Effect::RetriggerVolume, 0x23)},
        {2, 1, fx(Effect::RetriggerVolume, 0)},
        {3, 1, note(C5, TONE, 0, Effect::Retrigger, 2)},
        {4, 1, fx(Effect::RetriggerVolume, 0xE2)},
        {5, 1, note(C5, TONE, vol(30), Effect::RetriggerVolume, 0x61)},
        {6, 1, note(C5, TONE, vol(40), Effect::NoteCut, 0)},

        {0, 2, note(C5, TONE, 0xD4)},
        {1, 2, column(0xD0)},
        {2, 2, column(0xE8)},
        {3, 2, column(0xEF)},
        {4, 2, column(0xEF)},
        {5, 2, column(0xDF)},

        {0, 3, note(C5, TONE, vol(64))},
        {1, 3, fx(Effect::TonePortaVolumeSlide, 0x01)},
        {2, 3, fx(Effect::VolumeSlideTick, 0, vol(50))},
        {3, 3, fx(Effect::VibratoVolumeSlide, 0x20)},
        {4, 3, fx(Effect::VolumeSlideTick, 0, vol(30))},
    })});
}

// Notes: the note delay within and beyond the row, the sample offset inside the sample,
// at its end and past it, key off at a tick with the volume and panning envelopes, a note
// with key off on tick 0, key offs by note and by effect on the sustain point of a gentle
// and a steep envelope.
Song note_song() {
    return song_of("notes", 6, {pattern(16, {
        {0, 0, note(C5, TONE, vol(40), Effect::NoteDelay, 3)},
        {2, 0, note(C5 + 12, TONE, 0, Effect::NoteDelay, 0)},
        {4, 0, note(C5, SHAPED, 0, Effect::NoteDelay, 9)},
        {6, 0, note(C5 + 5, 0, vol(20), Effect::NoteDelay, 5)},
        {8, 0, note(C5 - 5, SHAPED, 0, Effect::NoteDelay, 1)},

        {0, 1, note(C5, ONE_SHOT, 0, Effect::SampleOffset, 0x04)},
        {2, 1, note(C5, ONE_SHOT, 0, Effect::SampleOffset, 0x08)},
        {4, 1, note(C5, ONE_SHOT, 0, Effect::SampleOffset, 0x10)},
        {6, 1, note(C5, ONE_SHOT, 0, Effect::SampleOffset, 0x02)},
        {8, 1, note(C5, TONE, 0, Effect::SampleOffset, 0x05)},
        {10, 1, note(C5, TONE, 0, Effect::SampleOffset, 0x03)},

        {0, 2, note(C5, SHAPED, 0, Effect::KeyOffAtTick, 4)},
        {4, 2, note(C5, SHAPED)},
        {8, 2, fx(Effect::KeyOffAtTick, 0)},
        {10, 2, note(C5, SHAPED, 0, Effect::KeyOffAtTick, 2)},

        {0, 3, note(C5, SHAPED)},
        {2, 3, note(C5 + 5, SHAPED, 0, Effect::KeyOffAtTick, 0)},
        {5, 3, note(C5, SHAPED)},
        {9, 3, note(songgen::NOTE_KEY_OFF_CELL, 0)},
        {12, 3, note(C5, STEEP)},
        {13, 3, fx(Effect::KeyOffAtTick, 0)},
        {14, 3, note(C5, STEEP)},
        {15, 3, note(songgen::NOTE_KEY_OFF_CELL, 0)},
    })});
}

// Timing and position: set speed, set tempo, the combined code, pattern break and order
// jump. Order 2 is jumped over; the song then restarts at order 0.
Song timing_song() {
    Song s = song_of("timing", 6, {
        pattern(8, {
            {0, 0, note(C5, TONE, vol(48))},
            {0, 1, note(C5 + 4, TONE, vol(32))},
            {0, 2, note(C5 + 7, TONE, vol(16))},
            {0, 3, fx(Effect::SetSpeed, 4)},
            {2, 3, fx(Effect::SetTempo, 150)},
            {3, 0, note(C5 + 3, TONE)},
            {4, 3, fx(Effect::SpeedOrTempo, 3)},
            {5, 3, fx(Effect::SpeedOrTempo, 0x60)},
            {6, 3, fx(Effect::PatternBreak, 0x02)},
            {7, 0, note(C5 - 12, TONE)},
        }),
        pattern(8, {
            {2, 0, note(C5 + 7, TONE)},
            {3, 3, fx(Effect::OrderJump, 3)},
            {3, 2, fx(Effect::PatternBreak, 0x01)},
            {5, 0, note(C5 - 12, TONE)},
        }),
        pattern(4, {
            {0, 0, note(C5 - 12, TONE, 0, Effect::SetSpeed, 1)},
        }),
        pattern(4, {
            {0, 3, fx(Effect::SpeedOrTempo, 125)},
            {1, 1, note(C5, TONE, 0, Effect::SpeedOrTempo, 5)},
        }),
    });
    return s;
}

}  // namespace

std::vector<EffectSong> effect_songs() {
    std::vector<EffectSong> list;
    for (Song s : {pitch_song(), volume_song(), note_song()}) {
        const int ticks = ticks_of(s);
        list.push_back({s.title, std::move(s), ticks});
    }
    // Order 0: rows 0..1 at speed 4, 2..3 at 4, 4..6 at 3; order 1 from row 2: rows 2..3
    // at 3, the jump to order 3 at row 1; order 3: row 1 at 3, rows 2..3 at 5; then order
    // 0 again from its row 0 at speed 5 until its speed is set.
    list.push_back({"timing", timing_song(), 8 + 8 + 9 + 6 + 3 + 10 + 30});
    return list;
}
