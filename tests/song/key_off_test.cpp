// A key off means the same in the song image and in its XM twin: XM releases the voice
// of an instrument whose volume envelope is on and silences one without, so the image
// writer sets "release on key off" exactly on the instruments with a volume envelope
// and the others stop. Each case is a one-channel song played by our player and libxmp
// side by side.
#include <gtest/gtest.h>

#include <cstdint>

#include "player/song_format.h"
#include "tests/song/twin_player.h"
#include "tools/song/song_model.h"
#include "tools/song/zfs_writer.h"

namespace {

using songgen::Cell;
using songgen::Effect;
using songgen::Envelope;
using songgen::Instrument;
using songgen::Song;

constexpr uint8_t C5 = 61;
constexpr int SPEED = 3;
constexpr int ROWS = 8;
constexpr int KEY_OFF_ROW = 2;
constexpr uint8_t KEY_OFF_EFFECT_TICK = 1;
constexpr int CHANNEL = 0;
constexpr uint8_t FULL_VOLUME_CELL = 0x10 + 64;

enum class KeyOff { Cell, Effect };
enum class After { Silent, Released };

struct KeyOffCase {
    const char* name;
    bool volume_envelope;
    bool panning_envelope;
    uint16_t fadeout_step;
    KeyOff how;
    After after;
};

const KeyOffCase CASES[] = {
    {"no envelope, no fade-out", false, false, 0, KeyOff::Cell, After::Silent},
    {"no envelope, fade-out", false, false, 0x0800, KeyOff::Cell, After::Silent},
    {"no envelope, key off by effect", false, false, 0x0800, KeyOff::Effect, After::Silent},
    {"panning envelope only", false, true, 0x0800, KeyOff::Cell, After::Silent},
    {"volume envelope, fade-out", true, false, 0x0800, KeyOff::Cell, After::Released},
    {"volume envelope, no fade-out", true, false, 0, KeyOff::Cell, After::Released},
    {"volume envelope, key off by effect", true, false, 0x0800, KeyOff::Effect,
     After::Released},
};

Song key_off_song(const KeyOffCase& c) {
    Instrument ins;
    ins.name = c.name;
    songgen::Sample tone;
    tone.name = "tone";
    tone.frames.resize(1024);
    for (int i = 0; i < static_cast<int>(tone.frames.size()); ++i) {
        tone.frames[static_cast<size_t>(i)] = static_cast<int8_t>((i % 64) * 4 - 128);
    }
    tone.looped = true;
    ins.samples.push_back(tone);
    for (int n = songgen::NOTE_FIRST_USABLE; n <= songgen::NOTE_LAST_USABLE; ++n) {
        ins.keymap[n - 1] = 0;
    }
    // Sustained at full volume, so that a release is heard as a fade, not as the envelope.
    if (c.volume_envelope) ins.volume_envelope = Envelope{{{0, 64}, {10, 64}}, 1};
    if (c.panning_envelope) ins.panning_envelope = Envelope{{{0, 32}, {10, 48}}, 1};
    ins.fadeout_step = c.fadeout_step;

    Song s;
    s.title = "key off";
    s.initial_speed = SPEED;
    s.orders = {0};
    s.patterns.resize(1);
    s.patterns[0].rows.resize(ROWS);
    s.patterns[0].rows[0][CHANNEL] = Cell{C5, 1, FULL_VOLUME_CELL, Effect::None, 0};
    s.patterns[0].rows[KEY_OFF_ROW][CHANNEL] =
        c.how == KeyOff::Cell ? Cell{songgen::NOTE_KEY_OFF_CELL, 0, 0, Effect::None, 0}
                              : Cell{0, 0, 0, Effect::KeyOffAtTick, KEY_OFF_EFFECT_TICK};
    s.instruments.push_back(std::move(ins));
    return s;
}

uint8_t written_instrument_flags(const Song& song) {
    const auto image = songgen::write_song_image(song);
    const auto* header = reinterpret_cast<const SongHeader*>(image.data());
    const auto* record =
        reinterpret_cast<const InstrumentRecord*>(image.data() + header->instrument_offsets[0]);
    return record->instrument_flags;
}

TEST(KeyOff, SilencesWithoutAVolumeEnvelopeReleasesWithOne) {
    for (const KeyOffCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const Song song = key_off_song(c);
        EXPECT_EQ(written_instrument_flags(song) & INS_RELEASE_ON_KEY_OFF,
                  c.after == After::Released ? INS_RELEASE_ON_KEY_OFF : 0);

        const int key_off_tick =
            KEY_OFF_ROW * SPEED + (c.how == KeyOff::Effect ? KEY_OFF_EFFECT_TICK : 0);
        TwinPlayer twin(song);
        ASSERT_EQ(twin.error(), "");
        for (int tick = 0; tick < ROWS * SPEED; ++tick) {
            OurTickView ours;
            TickView theirs;
            twin.tick(ours, theirs);
            const int our_volume = ours.channel[CHANNEL].volume;
            const int their_volume = theirs.channel[CHANNEL].volume;
            bool as_expected = true;
            if (tick < key_off_tick) {
                as_expected = our_volume == 64 && their_volume == 64;
            } else if (c.after == After::Silent) {
                as_expected = our_volume == 0 && their_volume == 0;
            } else {
                // Released: fading by the fade-out step, or held where there is none;
                // both players still sound on the ticks right after the key off.
                const bool sounds = c.fadeout_step == 0 || tick <= key_off_tick + 1;
                as_expected = ours.state[CHANNEL].released &&
                              (!sounds || (our_volume > 0 && their_volume > 0));
            }
            if (!as_expected) {
                ADD_FAILURE() << "tick " << tick << " (key off on tick " << key_off_tick
                              << "): volume " << our_volume << " here, " << their_volume
                              << " in libxmp";
                break;
            }
        }
    }
}

}  // namespace
