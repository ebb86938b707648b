// The song image played by our player beside its XM twin played by libxmp, tick by tick
// over the first pass and one return loop: order, row, and each channel's note and
// instrument agree on every tick; volume within 1 and frequency within 0.5 % while the
// voice sounds.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/song.h"
#include "tests/song/probe_driver.h"
#include "tests/song/song_image.h"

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

}  // namespace
