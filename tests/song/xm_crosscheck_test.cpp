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

// Where our player differs from libxmp's reading of the XM twin on purpose: each entry
// names the situation (by our channel's state), the quantity, how far apart the two may
// be there, and why. Elsewhere periods agree within half a unit, volumes and pannings
// exactly.
struct Difference {
    const char* what;
    bool (*applies)(const ChannelState&);
    Quantity quantity;
    double tolerance;          // largest distance; a negative value: not compared
    const char* reason;
};

bool is_vibrato(const ChannelState& s) {
    return s.effect == EFFECT_VIBRATO || s.volume_effect == VOLFX_VIBRATO;
}

const Difference DIFFERENCES[] = {
    {"vibrato, row tick", [](const ChannelState& s) { return is_vibrato(s) && s.row_tick; },
     Quantity::Period, -1,
     "on the row tick a vibrato that follows another code plays the base period here (the "
     "row reader restores it before the handlers run); libxmp plays the wave at its position"},
    {"vibrato, other ticks", [](const ChannelState& s) { return is_vibrato(s) && !s.row_tick; },
     Quantity::Period, 4,
     "our wave is a 0..255 half-sine table, a ramp and a square scaled by depth x 8 and "
     "shifted right by 8; libxmp's tables and scaling give up to 4 period units less swing"},
    {"0x05 and 0x06", [](const ChannelState& s) { return s.effect == 0x05 || s.effect == 0x06; },
     Quantity::Volume, -1,
     "these codes only keep their slide parameter for the tick-only slide; XM's 5xy and 6xy "
     "also slide the volume on their own row"},
    {"0x1B", [](const ChannelState& s) { return s.effect == EFFECT_RETRIGGER_VOLUME; },
     Quantity::Volume, -1,
     "our retrigger counter counts the row tick too and runs on across rows, so each restart "
     "and its volume change comes a tick before libxmp's Rxy"},
    {"released voice, volume", [](const ChannelState& s) { return s.released; },
     Quantity::Volume, 2,
     "an envelope released while it holds its sustain point gives the sustain value once more "
     "before it moves on, libxmp moves on at once: one tick behind, a step of the test "
     "envelope (1) plus the truncation of the fade-out and envelope products"},
    {"released voice, panning", [](const ChannelState& s) { return s.released; },
     Quantity::Panning, 5,
     "as the volume envelope: one tick behind after a release at the sustain point, a step of "
     "the test envelope (1 of 64, 4 of 255) plus rounding"},
    {"panning envelope", [](const ChannelState&) { return true; }, Quantity::Panning, 1,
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

// Pitch and panning are heard only while the voice sounds with some volume.
bool compared(Quantity q, const ChannelView& ours, const ChannelView& theirs) {
    if (q == Quantity::Volume) return true;
    return ours.volume > 0 && theirs.volume > 0;
}

// Empty when the two agree; else what differs.
std::string compare(Quantity q, const ChannelState& state, const ChannelView& ours,
                    const ChannelView& theirs) {
    if (q == Quantity::Volume && state.near_end) return "";
    if (!compared(q, ours, theirs)) return "";
    const double a = value_of(ours, q);
    const double b = value_of(theirs, q);
    double tolerance = 0.5;
    for (const Difference& d : DIFFERENCES) {
        if (d.quantity != q || !d.applies(state)) continue;
        if (d.tolerance < 0) return "";
        tolerance = std::max(tolerance, d.tolerance);
    }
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
        const auto add = [&](int tick, const TickView& at, int ch, const std::string& what) {
            if (++mismatches <= MAX_REPORTED) {
                report << song.name << " tick " << tick << " order " << at.order << " row "
                       << at.row << " ch " << ch << ": " << what << "\n";
            }
        };
        for (int tick = 0; tick < song.ticks; ++tick) {
            OurTickView ours;
            TickView theirs;
            twin.tick(ours, theirs);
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
                    const std::string what = compare(q, ours.state[ch], o, t);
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
