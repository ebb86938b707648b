// Song images played by our player beside their XM twins played by libxmp, tick by tick.
// The show's song, over the first pass and one return loop: order, row, and each
// channel's note and instrument agree on every tick; volume within 1 and frequency within
// 0.5 % while the voice sounds. The effect songs, each once through: order, row, speed
// and tempo, and each channel's period, volume and panning agree on every tick, apart
// from the differences by design in one table below.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/song.h"
#include "tests/song/effect_songs.h"
#include "tests/song/probe_driver.h"
#include "tests/song/song_image.h"
#include "tests/song/twin_player.h"
#include "tools/song/xm_writer.h"

namespace {

// libxmp reports a channel's period in its own units x 4096; period 428 is 8363 Hz.
constexpr double XMP_PERIOD_TIMES_HZ = 428.0 * 8363.0 * 4096.0;
// libxmp numbers notes and instruments from 0; the image from 1.
constexpr int XMP_NOTE_TO_IMAGE = 1;
constexpr int XMP_INSTRUMENT_TO_IMAGE = 1;
constexpr uint8_t XMP_NO_NOTE = 255;
// The first pass (26 orders of 192 ticks) and the loop from order 15 back to itself.
constexpr int TICKS_TO_COMPARE = 26 * 192 + 11 * 192 + 192;
constexpr double FREQUENCY_TOLERANCE = 0.005;
constexpr int VOLUME_TOLERANCE = 1;
constexpr int MAX_REPORTED = 12;

// The voice sounds and is not within two ticks of a one-shot sample's end, where the
// two mixers may end it on neighbouring ticks.
bool sounding_clear_of_end(uint32_t v) {
    const SampleRecord* sample = voice_table.sample[v];
    if (!probe_voices[v].playing || sample == nullptr) return false;
    if (sample->sample_flags & SMP_LOOP) return true;
    const double step = voice_table.frequency[v] *
                        static_cast<double>(player_state.tick_length) / PIT_CLOCK_HZ;
    return probe_voices[v].position_frames + 2.0 * step < sample->length;
}

class XmCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        song_reset_slots();
        probe_driver_install();
        image_ = embedded_song_copy();
        const Song* song = song_prepare(image_.data());
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(player_start(song), SOUND_OK);

        xmp_ = xmp_create_context();
        ASSERT_EQ(xmp_load_module(xmp_, const_cast<char*>(ZF_SONG_XM_PATH)), 0) << ZF_SONG_XM_PATH;
        ASSERT_EQ(xmp_start_player(xmp_, 44100, 0), 0);
    }
    void TearDown() override {
        player_stop();
        song_reset_slots();
        device_reset_state();
        if (xmp_) {
            xmp_end_player(xmp_);
            xmp_release_module(xmp_);
            xmp_free_context(xmp_);
        }
    }

    std::vector<uint8_t> image_;
    xmp_context xmp_ = nullptr;
};

struct Mismatches {
    int count = 0;
    int sounding_compared = 0;   // channel ticks whose volume and frequency were compared
    std::ostringstream report;
    void add(int tick, const xmp_frame_info& fi, int ch, const std::string& what) {
        if (++count <= MAX_REPORTED) {
            report << "tick " << tick << " order " << fi.pos << " row " << fi.row << " ch " << ch
                   << ": " << what << "\n";
        }
    }
};

void compare_channel(int tick, const xmp_frame_info& fi, int ch, Mismatches& out) {
    const xmp_channel_info& ci = fi.channel_info[ch];
    const uint8_t our_note = player_state.last_note[ch];
    if (our_note == 0) return;
    const int their_note = ci.note == XMP_NO_NOTE ? 0 : ci.note + XMP_NOTE_TO_IMAGE;
    if (their_note != our_note) {
        out.add(tick, fi, ch, "note " + std::to_string(our_note) + " / " + std::to_string(their_note));
    }
    const int their_instrument = ci.instrument + XMP_INSTRUMENT_TO_IMAGE;
    if (their_instrument != player_state.sync.last_instrument[ch]) {
        out.add(tick, fi, ch,
                "instrument " + std::to_string(player_state.sync.last_instrument[ch]) + " / " +
                    std::to_string(their_instrument));
    }
    if (!sounding_clear_of_end(ch)) return;
    ++out.sounding_compared;
    const int our_volume = voice_table.final_volume[ch];
    if (std::abs(our_volume - ci.volume) > VOLUME_TOLERANCE) {
        out.add(tick, fi, ch,
                "volume " + std::to_string(our_volume) + " / " + std::to_string(ci.volume));
    }
    if (our_volume == 0 || ci.period == 0) return;
    const double their_hz = XMP_PERIOD_TIMES_HZ / ci.period;
    const double our_hz = voice_table.frequency[ch];
    if (std::abs(our_hz - their_hz) > FREQUENCY_TOLERANCE * their_hz) {
        out.add(tick, fi, ch,
                "frequency " + std::to_string(our_hz) + " / " + std::to_string(their_hz));
    }
}

TEST_F(XmCrossCheck, BothPlayersAgreeOnEveryTick) {
    Mismatches position;
    Mismatches channels;
    for (int tick = 0; tick < TICKS_TO_COMPARE; ++tick) {
        player_tick_callback(player_state.tick_length);
        ASSERT_EQ(xmp_play_frame(xmp_), 0) << "tick " << tick;
        xmp_frame_info fi{};
        xmp_get_frame_info(xmp_, &fi);
        if (fi.pos != player_state.sync.current_order ||
            fi.row + 1 != player_state.sync.current_row) {
            position.add(tick, fi, -1,
                         "ours at order " + std::to_string(player_state.sync.current_order) +
                             " row " + std::to_string(player_state.sync.current_row - 1));
        }
        for (int ch = 0; ch < 4; ++ch) compare_channel(tick, fi, ch, channels);
    }
    EXPECT_EQ(position.count, 0) << position.report.str();
    EXPECT_EQ(channels.count, 0) << channels.report.str();
    // Most channel ticks of the song have a sounding voice to compare.
    EXPECT_GT(channels.sounding_compared, TICKS_TO_COMPARE * 4 / 2);
}

// --- The effect songs ------------------------------------------------------------------

enum class Quantity { Period, Volume, Panning };

// A difference of timing: our value is taken as it stands one tick away before it is
// compared, exactly.
enum class Lag {
    None,
    FadeOutEarlier,   // the fade-out level of the tick before
    EnvelopeLater,    // the envelope value of the tick after
};

// Where our player differs from libxmp's reading of the XM twin on purpose: each entry
// names the situation (by our channel's state), the quantity, how far apart the two may
// be there or which lag is taken out, and why. Elsewhere periods agree within half a
// unit, volumes and pannings exactly.
struct Difference {
    const char* what;
    bool (*applies)(const ChannelState&);
    Quantity quantity;
    double tolerance;          // largest distance; a negative value: not compared
    Lag lag;
    const char* reason;
};

bool is_vibrato(const ChannelState& s) {
    return s.effect == EFFECT_VIBRATO || s.volume_effect == VOLFX_VIBRATO;
}

bool is_porta_down(const ChannelState& s) {
    return s.effect == EFFECT_PORTA_DOWN || s.effect == EFFECT_PORTA_DOWN_TICK;
}

const Difference DIFFERENCES[] = {
    {"vibrato, row tick", [](const ChannelState& s) { return is_vibrato(s) && s.row_tick; },
     Quantity::Period, -1, Lag::None,
     "on the row tick a vibrato that follows another code plays the base period here (the "
     "row reader restores it before the handlers run); libxmp plays the wave at its position"},
    {"vibrato, other ticks", [](const ChannelState& s) { return is_vibrato(s) && !s.row_tick; },
     Quantity::Period, 4, Lag::None,
     "our wave is a 0..255 half-sine table, a ramp and a square scaled by depth x 8 and "
     "shifted right by 8; libxmp's tables and scaling give up to 4 period units less swing"},
    {"vibrato at max_period",
     [](const ChannelState& s) { return is_vibrato(s) && s.period_at_max; }, Quantity::Period,
     -1, Lag::None,
     "every period an effect sets stays within the song's min_period..max_period, so a "
     "vibrato on a note at max_period (the lowest note) is held there on its downward "
     "swings; libxmp's vibrato swings past that note's period"},
    {"period at min_period", [](const ChannelState& s) { return s.period_at_min; },
     Quantity::Period, -1, Lag::None,
     "portamento up stops at the song's min_period (0 here), the floor of every period an "
     "effect sets; libxmp slides on past it toward its own, higher-pitched limit"},
    {"portamento down from its own memory",
     [](const ChannelState& s) { return is_porta_down(s) && s.porta_down_own_memory; },
     Quantity::Period, -1, Lag::None,
     "portamento down with parameter 0 slides at the speed portamento down last set; "
     "libxmp's 1xx and 2xx share one memory, so after a 1xx it slides at 1xx's speed"},
    {"note with key off on tick 0, period", [](const ChannelState& s) { return s.key_off_note; },
     Quantity::Period, -1, Lag::None,
     "a note on a row with key off on tick 0 (0x14, parameter 0) is struck, then released on "
     "the same tick: it is heard with its release; libxmp never plays such a note and keys off "
     "the note before it instead"},
    {"note with key off on tick 0, volume", [](const ChannelState& s) { return s.key_off_note; },
     Quantity::Volume, -1, Lag::None, "as for the period: the released note is ours alone"},
    {"note with key off on tick 0, panning",
     [](const ChannelState& s) { return s.key_off_note; }, Quantity::Panning, -1, Lag::None,
     "as for the period: the released note is ours alone"},
    {"0x05 and 0x06", [](const ChannelState& s) { return s.effect == 0x05 || s.effect == 0x06; },
     Quantity::Volume, -1, Lag::None,
     "these codes only keep their slide parameter for the tick-only slide; XM's 5xy and 6xy "
     "also slide the volume on their own row"},
    {"0x1B", [](const ChannelState& s) { return s.effect == EFFECT_RETRIGGER_VOLUME; },
     Quantity::Volume, -1, Lag::None,
     "our retrigger counter counts the row tick too and runs on across rows, so each restart "
     "and its volume change comes a tick before libxmp's Rxy"},
    {"released by a key-off note, fade-out",
     [](const ChannelState& s) { return s.released && s.released_by_note; },
     Quantity::Volume, 0.5, Lag::FadeOutEarlier,
     "the fade-out takes its first step on the tick of the release; libxmp's, after a key-off "
     "note, on the tick after: our fade-out level is libxmp's one tick earlier"},
    {"keyed off by effect on the sustain point, volume",
     [](const ChannelState& s) { return s.released && s.volume_released_on_sustain; },
     Quantity::Volume, 0.5, Lag::EnvelopeLater,
     "an envelope released while it holds its sustain point gives the sustain value once more "
     "before it moves on; after a key off by effect libxmp moves on at once: our envelope "
     "value is libxmp's one tick later"},
    {"keyed off by effect on the sustain point, panning",
     [](const ChannelState& s) { return s.released && s.panning_released_on_sustain; },
     Quantity::Panning, 0.5, Lag::EnvelopeLater,
     "as the volume envelope: our panning envelope's value is libxmp's one tick later"},
    {"panning envelope", [](const ChannelState&) { return true; }, Quantity::Panning, 1,
     Lag::None,
     "the envelope's swing (value - 32) x distance >> 5 rounds toward minus infinity: value 0 "
     "on centre gives 1 here, 0 in libxmp"},
};

double value_of(const ChannelView& v, Quantity q) {
    switch (q) {
    case Quantity::Period: return v.period;
    case Quantity::Volume: return v.volume;
    case Quantity::Panning: return v.panning;
    }
    return 0;
}

const char* name_of(Quantity q) {
    switch (q) {
    case Quantity::Period: return "period";
    case Quantity::Volume: return "volume";
    case Quantity::Panning: return "panning";
    }
    return "?";
}

// The commit's final volume of a released voice and its final panning, from the inputs
// the lags take from neighbouring ticks.
int released_volume(const ChannelState& s, int fadeout, int env_volume) {
    uint32_t x = static_cast<uint32_t>(s.voice_volume) * static_cast<uint32_t>(fadeout) >> 9;
    int shift = 6;
    if (s.has_instrument) {
        x *= static_cast<uint32_t>(env_volume);
        shift += 6;
    }
    return static_cast<uint8_t>(x >> shift);
}

int final_panning(const ChannelState& s, int env_panning) {
    const int p = s.voice_panning;
    if (!s.panning_envelope_on) return p;
    const int distance = p < 128 ? p : 255 - p;
    return static_cast<uint8_t>(p + (((env_panning - 32) * distance) >> 5));
}

// Pitch and panning are heard only while the voice sounds with some volume.
bool compared(Quantity q, const ChannelView& ours, const ChannelView& theirs) {
    if (q == Quantity::Volume) return true;
    return ours.volume > 0 && theirs.volume > 0;
}

// Empty when the two agree at tick t; else what differs.
std::string compare(Quantity q, const std::vector<OurTickView>& ours, size_t t, int ch,
                    const ChannelView& theirs) {
    const ChannelState& state = ours[t].state[ch];
    const ChannelView& our = ours[t].channel[ch];
    if (q == Quantity::Volume && state.near_end) return "";
    if (!compared(q, our, theirs)) return "";
    double tolerance = 0.5;
    bool fadeout_earlier = false;
    bool envelope_later = false;
    for (const Difference& d : DIFFERENCES) {
        if (d.quantity != q || !d.applies(state)) continue;
        if (d.tolerance < 0) return "";
        tolerance = std::max(tolerance, d.tolerance);
        fadeout_earlier = fadeout_earlier || d.lag == Lag::FadeOutEarlier;
        envelope_later = envelope_later || d.lag == Lag::EnvelopeLater;
    }
    double a = value_of(our, q);
    if (fadeout_earlier || envelope_later) {
        if (t == 0 || t + 1 == ours.size()) return "";   // a neighbour outside the song
        const ChannelState& before = ours[t - 1].state[ch];
        const ChannelState& after = ours[t + 1].state[ch];
        // A note struck on the next tick: this note's next envelope value is never made.
        if (envelope_later && !after.released) return "";
        if (q == Quantity::Volume) {
            a = released_volume(state, fadeout_earlier ? before.fadeout : state.fadeout,
                                envelope_later ? after.env_volume : state.env_volume);
        } else {
            a = final_panning(state, envelope_later ? after.env_panning : state.env_panning);
        }
    }
    const double b = value_of(theirs, q);
    if (std::abs(a - b) <= tolerance) return "";
    std::ostringstream out;
    out << name_of(q) << " " << a << " / " << b;
    return out.str();
}

// Every code and volume-column effect that acts here and has an XM counterpart is played
// by some effect song (code 0x07 and volume effect 6 are known to do nothing).
TEST(EffectSongs, UseEveryCodeWithAnXmCounterpart) {
    constexpr uint8_t NO_ACTION_CODE = 0x07;
    constexpr uint8_t NO_ACTION_VOLFX = 6;
    std::set<int> codes;
    std::set<int> volume_effects;
    for (const EffectSong& s : effect_songs()) {
        for (const songgen::Pattern& p : s.song.patterns) {
            for (const auto& row : p.rows) {
                for (const songgen::Cell& cell : row) {
                    if (cell.effect != songgen::Effect::None || cell.parameter != 0) {
                        codes.insert(static_cast<int>(cell.effect));
                        EXPECT_TRUE(songgen::xm_counterpart(cell.effect, cell.parameter))
                            << s.name << " code " << static_cast<int>(cell.effect);
                    }
                    if (cell.volume >= VOLUME_COLUMN_EFFECT_FIRST) {
                        volume_effects.insert((cell.volume - VOLUME_COLUMN_EFFECT_FIRST) >> 4);
                    }
                }
            }
        }
    }
    for (int code = 0; code < EFFECT_CODE_COUNT; ++code) {
        const bool acts = effect_row_handlers[code] != effect_row_handlers[NO_ACTION_CODE] ||
                          effect_tick_handlers[code] != effect_tick_handlers[NO_ACTION_CODE];
        const auto effect = static_cast<songgen::Effect>(code);
        if (acts && songgen::xm_counterpart(effect, 0)) {
            EXPECT_EQ(codes.count(code), 1u) << "code " << code << " is in no effect song";
        }
    }
    for (int v = 0; v < VOLFX_COUNT; ++v) {
        const bool acts = volume_row_handlers[v] != volume_row_handlers[NO_ACTION_VOLFX] ||
                          volume_tick_handlers[v] != volume_tick_handlers[NO_ACTION_VOLFX];
        if (acts) {
            EXPECT_EQ(volume_effects.count(v), 1u) << "volume effect " << v << " is in no song";
        }
    }
}

TEST(EffectSongs, BothPlayersAgreeOnEveryTick) {
    for (const EffectSong& song : effect_songs()) {
        TwinPlayer twin(song.song);
        ASSERT_EQ(twin.error(), "") << song.name;
        std::ostringstream report;
        int mismatches = 0;
        int audible = 0;   // channel ticks with sound on both sides
        const auto add = [&](size_t tick, const TickView& at, int ch, const std::string& what) {
            if (++mismatches <= MAX_REPORTED) {
                report << song.name << " tick " << tick << " order " << at.order << " row "
                       << at.row << " ch " << ch << ": " << what << "\n";
            }
        };
        // Both sides over the whole song first: a lag compares a tick with its neighbours.
        std::vector<OurTickView> our_ticks(static_cast<size_t>(song.ticks));
        std::vector<TickView> their_ticks(static_cast<size_t>(song.ticks));
        for (size_t tick = 0; tick < our_ticks.size(); ++tick) {
            twin.tick(our_ticks[tick], their_ticks[tick]);
        }
        for (size_t tick = 0; tick < our_ticks.size(); ++tick) {
            const OurTickView& ours = our_ticks[tick];
            const TickView& theirs = their_ticks[tick];
            if (ours.order != theirs.order || ours.row != theirs.row ||
                ours.speed != theirs.speed || ours.tempo != theirs.tempo) {
                add(tick, theirs, -1,
                    "ours at order " + std::to_string(ours.order) + " row " +
                        std::to_string(ours.row) + " speed " + std::to_string(ours.speed) +
                        " tempo " + std::to_string(ours.tempo) + ", libxmp speed " +
                        std::to_string(theirs.speed) + " tempo " + std::to_string(theirs.tempo));
            }
            for (int ch = 0; ch < songgen::CHANNELS; ++ch) {
                const ChannelView& o = ours.channel[ch];
                const ChannelView& t = theirs.channel[ch];
                if (o.volume > 0 && t.volume > 0) ++audible;
                for (Quantity q : {Quantity::Period, Quantity::Volume, Quantity::Panning}) {
                    const std::string what = compare(q, our_ticks, tick, ch, t);
                    if (!what.empty()) add(tick, theirs, ch, what);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << report.str();
        // Most channel ticks have something to compare.
        EXPECT_GT(audible, song.ticks * songgen::CHANNELS / 2) << song.name;
    }
}

}  // namespace
