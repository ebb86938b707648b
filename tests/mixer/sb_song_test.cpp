// The show's song on each Sound Blaster model: the embedded song is prepared and played
// by the player through the driver and the software mixer on the virtual PC's card, in
// fast mode, and what the card plays is measured. Every second after the first holds
// music, and the loudness over the first ten seconds follows the Sound Blaster 16's.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/sb_card.h"
#include "player/player.h"
#include "player/song.h"
#include "sound/device.h"
#include "sound/drivers/mixer.h"
#include "sound/drivers/sb.h"
#include "sound/system.h"
#include "sound/timer.h"
#include "tests/mixer/loudness.h"
#include "tests/song/song_image.h"

namespace {

// Plays the embedded song once on each of five Sound Blaster models, each in its own virtual
// machine, and keeps the card's output as mono levels. SetUpTestSuite runs play_song for every
// entry of MODELS and stores the result in played_ by model name, so both tests read the same
// recordings instead of playing again. The first test checks each recording for refused card
// commands, stack re-entries and RMS per second; the second compares each model's ten-second
// envelope with the sb16 recording's. PLAY_SECONDS of 11 leaves room for the ten whole seconds the
// first test requires.
constexpr double PLAY_SECONDS = 11.0;

struct Model {
    const char* name;
    pc::SbDspVersion version;
    const char* blaster;   // as the host sets it for the card
    uint16_t driver_model;
};

// The "sb16" entry must stay: the second test reads played_["sb16"], and without it operator[]
// would add an empty Played whose zero rate gives an all-zero envelope, so every correlation would
// come out 0. driver_model is the model number device_auto_init must report in device_record.
const Model MODELS[] = {
    {"sb16", pc::SbDspVersion::v4_05, "A220 I5 D1 H5 T6", 5},
    {"sbpro", pc::SbDspVersion::v3_02, "A220 I5 D1 T4", 4},
    {"sb20", pc::SbDspVersion::v2_01, "A220 I7 D1 T3", 3},
    {"sb15", pc::SbDspVersion::v2_00, "A220 I7 D1 T1", 2},
    {"sb10", pc::SbDspVersion::v1_05, "A220 I7 D1 T1", 1},
};

// The card's output as mono levels at its own rate.
class Recording : public pc::AudioSink {
public:
    // Blocks from any other source on the machine are skipped; each frame's channels are averaged
    // into one level, and rate_hz keeps the rate of the last matching block.
    void on_audio(const pc::AudioBlock& block) override {
        if (block.source_id != source_id) return;
        rate_hz = block.rate_hz;
        for (uint32_t i = 0; i < block.frames; ++i) {
            double level = 0;
            for (uint32_t c = 0; c < block.channels; ++c) level += block.samples[i * block.channels + c];
            mono.push_back(level / block.channels);
        }
    }
    uint32_t source_id = 0;
    uint32_t rate_hz = 0;
    std::vector<double> mono;
};

struct Played {
    uint32_t rate_hz = 0;
    std::vector<double> mono;
    uint64_t rejected_commands = 0;
    uint64_t stack_reentries = 0;
};

void reset_library() {
    timer_reset_state();
    device_reset_state();
    mixer_reset_state();
    sb_reset_state();
    song_reset_slots();
}

// Order matters: the recording is attached before system_init so no early block is lost, and
// flush_sinks runs after player_stop so blocks still held by the machine reach the recording
// before its levels are moved out. The run ends at 11 × PIT_CLOCK_HZ on the machine's clock.
Played play_song(const Model& model) {
    pc::MachineConfig config;
    config.environment.push_back({"BLASTER", model.blaster});
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    reset_library();
    pc::SoundBlaster& card = pc::install_sound_blaster(machine, model.version);
    Recording recording;
    recording.source_id = card.source_id();
    machine.attach_audio(&recording);

    system_init(machine.build_psp());
    EXPECT_EQ(device_auto_init(), SOUND_OK);
    EXPECT_EQ(device_record.driver, &sb_driver);
    EXPECT_EQ(device_record.model, model.driver_model);
    std::vector<uint8_t> image = embedded_song_copy();
    const Song* song = song_prepare(image.data());
    EXPECT_NE(song, nullptr);
    device_set_amplification(MIXER_UNITY_AMPLIFICATION);
    EXPECT_EQ(player_start(song), SOUND_OK);
    const auto end = static_cast<uint64_t>(PLAY_SECONDS * pc::PIT_CLOCK_HZ);
    while (machine.now() < end) {
        machine.idle();
    }
    player_stop();
    machine.flush_sinks();

    Played played;
    played.rate_hz = recording.rate_hz;
    played.mono = std::move(recording.mono);
    played.rejected_commands = card.rejected_commands();
    played.stack_reentries = machine.counters().stack_reentries;
    // Resetting again after the run leaves no driver or song state from this model behind for the
    // next one.
    reset_library();
    return played;
}

class SbSong : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const Model& model : MODELS) played_[model.name] = play_song(model);
    }
    static void TearDownTestSuite() { played_.clear(); }

    static std::map<std::string, Played> played_;
};

std::map<std::string, Played> SbSong::played_;

TEST_F(SbSong, EveryModelPlaysMusicInEverySecondAfterTheFirst) {
    for (const Model& model : MODELS) {
        const Played& p = played_[model.name];
        ASSERT_GT(p.rate_hz, 0u) << model.name;
        EXPECT_EQ(p.rejected_commands, 0u) << model.name;
        EXPECT_EQ(p.stack_reentries, 0u) << model.name;
        // Whole seconds only: a trailing part of a second is dropped, and at least 10 must remain;
        // second 0 is never measured against the floor.
        const auto seconds = static_cast<size_t>(p.mono.size() / p.rate_hz);
        EXPECT_GE(seconds, static_cast<size_t>(PLAY_SECONDS) - 1) << model.name;
        for (size_t s = 1; s < seconds; ++s) {
            EXPECT_GT(loudness::rms(p.mono, s * p.rate_hz, p.rate_hz), loudness::MUSIC_RMS_FLOOR) << model.name << ", second " << s;
        }
    }
}

TEST_F(SbSong, EveryModelsLoudnessFollowsTheSoundBlaster16s) {
    const Played& sb16 = played_["sb16"];
    const std::vector<double> reference = loudness::envelope(sb16.mono, sb16.rate_hz);
    for (const Model& model : MODELS) {
        const Played& p = played_[model.name];
        // Each envelope holds 200 windows (10 s / 0.05 s), so the correlation is taken over those
        // 200 points.
        const double r = loudness::correlation(loudness::envelope(p.mono, p.rate_hz), reference);
        EXPECT_GE(r, loudness::CORRELATION_MIN) << model.name << " against sb16";
        RecordProperty(std::string("correlation_") + model.name, std::to_string(r));
    }
}

}  // namespace
