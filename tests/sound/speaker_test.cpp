// The PC speaker driver on the virtual PC: the pulse table, detection, the buffer and
// timer geometry per rate, the exact port traffic of start, one sample and stop, the
// order in which the halves play and the clocks each half-buffer tick receives.
#include <cmath>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "data/embedded.h"
#include "pc/pit.h"
#include "pc/speaker.h"
#include "player/player.h"
#include "player/song.h"
#include "sound/drivers/mixer.h"
#include "sound/drivers/speaker.h"
#include "sound/system.h"
#include "sound_fixture.h"

namespace {

struct PortAccess {
    bool write = false;
    uint16_t port = 0;
    uint8_t value = 0;

    friend bool operator==(const PortAccess&, const PortAccess&) = default;
    friend std::ostream& operator<<(std::ostream& out, const PortAccess& access) {
        return out << (access.write ? "out " : "in ") << std::hex << "0x" << access.port << " 0x"
                   << static_cast<int>(access.value) << std::dec;
    }
};

PortAccess out(uint16_t port, uint8_t value) { return {true, port, value}; }
PortAccess in(uint16_t port, uint8_t value) { return {false, port, value}; }

// Sits between the CPU and the PIT and speaker ports, logging every access it passes on.
class PortSpy : public pc::Device {
public:
    explicit PortSpy(pc::Machine& machine) : Device(machine) {
        machine.map_ports(pc::PIT_CHANNEL0, 4, this);
        machine.map_ports(pc::SYSTEM_CONTROL_B, 1, this);
    }
    uint8_t port_read(uint16_t port) override {
        const uint8_t value = target(port).port_read(port);
        log.push_back(in(port, value));
        return value;
    }
    void port_write(uint16_t port, uint8_t value) override {
        log.push_back(out(port, value));
        target(port).port_write(port, value);
    }
    // The pulse lengths written to counter 2, in order.
    std::vector<uint8_t> pulses() const {
        std::vector<uint8_t> result;
        for (const PortAccess& access : log) {
            if (access.write && access.port == PIT_CHANNEL2) result.push_back(access.value);
        }
        return result;
    }

    std::vector<PortAccess> log;

private:
    pc::Device& target(uint16_t port) {
        if (port == pc::SYSTEM_CONTROL_B) return machine().speaker();
        return machine().pit();
    }
};

std::vector<uint32_t> g_half_clocks;

// A stand-in for the player tick and its mix: records the clocks, fills the half the
// toggle names with a marker of this call (0x10 x call number) and flips the toggle.
void marker_tick(uint32_t elapsed_clocks) {
    g_half_clocks.push_back(elapsed_clocks);
    uint8_t* half = mixer_output_buffer + (mixer_half_toggle == 0 ? 0 : mixer_half_size);
    std::memset(half, static_cast<int>(0x10 * g_half_clocks.size()), mixer_half_size);
    mixer_half_toggle ^= 1;
}

void scene_tick(uint32_t) {}

class SpeakerTest : public SoundMachineTest {
protected:
    SpeakerTest() : spy_(machine().add_device<PortSpy>()) {
        g_half_clocks.clear();
        mixer_reset_state();
        speaker_reset_state();
    }
    ~SpeakerTest() override {
        speaker_reset_state();
        mixer_reset_state();
    }
    void select_speaker(uint16_t rate_hz = SPEAKER_RATE_HZ) {
        ASSERT_EQ(device_select(SPEAKER_GLOBAL_INDEX), SOUND_OK);
        device_record.rate = rate_hz;
    }
    // Runs until `count` more pulses have gone to counter 2.
    void run_samples(size_t count) {
        const size_t target = spy_.pulses().size() + count;
        while (spy_.pulses().size() < target) {
            machine().idle();
        }
    }
    uint8_t control_port() { return machine().speaker().port_read(pc::SYSTEM_CONTROL_B); }

    static constexpr uint16_t SPEAKER_GLOBAL_INDEX = 8;
    PortSpy& spy_;
};

// The pulse lengths as ranges of signed samples, the linear middle included.
struct PulseRange {
    int first_sample;
    int last_sample;
    int pulse_clocks;
};
constexpr PulseRange PULSE_RANGES[] = {
    {117, 127, 1},   {108, 116, 2},   {98, 107, 3},    {88, 97, 4},     {78, 87, 5},
    {67, 77, 6},     {60, 66, 7},     {48, 59, 8},     {39, 47, 9},     {34, 38, 10},
    {30, 33, 11},    {26, 29, 12},    {23, 25, 13},    {21, 22, 14},    {19, 20, 15},
    {17, 18, 16},    {16, 16, 17},    {-17, -16, 48},  {-19, -18, 49},  {-21, -20, 50},
    {-23, -22, 51},  {-26, -24, 52},  {-30, -27, 53},  {-34, -31, 54},  {-39, -35, 55},
    {-47, -40, 56},  {-57, -48, 57},  {-67, -58, 58},  {-77, -68, 59},  {-87, -78, 60},
    {-96, -88, 61},  {-106, -97, 62}, {-118, -107, 63}, {-128, -119, 64},
};

TEST(SpeakerPwmTable, MatchesThePulseRangesForEveryByte) {
    int covered = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const int sample = static_cast<int8_t>(byte);
        int expected = sample >= -15 && sample <= 15 ? 32 - sample : 0;
        for (const PulseRange& range : PULSE_RANGES) {
            if (sample >= range.first_sample && sample <= range.last_sample) {
                expected = range.pulse_clocks;
                ++covered;
            }
        }
        EXPECT_EQ(speaker_pwm_table[byte], expected) << "byte " << byte << " sample " << sample;
    }
    EXPECT_EQ(covered, 256 - 31) << "the ranges cover all samples beyond +-15, once each";

    const std::pair<uint8_t, uint8_t> examples[] = {
        {0x00, 32}, {0x01, 31}, {0x0F, 17}, {0x10, 17}, {0x7F, 1}, {0x80, 64}, {0xF0, 48}, {0xFF, 33},
    };
    for (const auto& [byte, pulse] : examples) {
        EXPECT_EQ(speaker_pwm_table[byte], pulse) << "byte " << static_cast<int>(byte);
    }
}

TEST_F(SpeakerTest, DetectionRefusesAutodetectAndFillsTheRecordWhenPicked) {
    device_reset_settings();
    EXPECT_EQ(speaker_driver.detect(0), 0);
    EXPECT_STREQ(device_record.name, "No device") << "nothing written on refusal";
    EXPECT_EQ(device_record.rate, DEV_RATE_NONE);
    EXPECT_EQ(device_record.format, DEV_FORMAT_NONE);

    EXPECT_EQ(device_autodetect().best_index, 9) << "autodetection passes on to No sound";

    ASSERT_EQ(device_select(SPEAKER_GLOBAL_INDEX), SOUND_OK);
    EXPECT_EQ(device_record.driver, &speaker_driver);
    EXPECT_EQ(device_record.model, 1);
    EXPECT_EQ(device_record.rate, 16000);
    EXPECT_EQ(device_record.format, 0x110);
    EXPECT_STREQ(device_record.name, "Internal Speaker");
    EXPECT_EQ(std::memcmp(device_record.name, "Internal Speaker\0$", 18), 0);
    EXPECT_EQ(device_record.max_voices, 64);
    EXPECT_EQ(device_record.port, DEV_PORT_NONE);
    EXPECT_EQ(device_record.irq, DEV_IRQ_NONE);
    EXPECT_EQ(device_record.dma, DEV_DMA_NONE);
    EXPECT_EQ(device_init(SPEAKER_GLOBAL_INDEX), SOUND_OK);
    EXPECT_TRUE(spy_.log.empty()) << "detection and init leave the hardware alone";

    EXPECT_EQ(speaker_driver.model_count, 1);
    EXPECT_EQ(speaker_driver.port_list, nullptr);
    EXPECT_EQ(speaker_driver.load_sample, &mixer_load_sample);
    EXPECT_EQ(speaker_driver.free_sample, &mixer_free_sample);
    EXPECT_EQ(speaker_driver.set_amplification, &mixer_set_amplification);
    EXPECT_EQ(speaker_driver.update_voices, &mixer_update_voices);
}

// Every rate the setup screen offers a software-mixed device, with the buffer and the
// timer period that follow from it; each half ends after half-size samples with the
// clocks of exactly those samples.
TEST_F(SpeakerTest, HalfBufferTicksAtEveryRate) {
    struct Case {
        uint16_t rate_hz;
        uint32_t half_size;
        uint32_t period_clocks;
    };
    const Case cases[] = {
        {16000, 320, 74}, {11025, 222, 108}, {8000, 160, 149}, {22050, 442, 54},
        {32000, 640, 37}, {38000, 760, 31},  {44100, 882, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate_hz);
        select_speaker(c.rate_hz);
        g_half_clocks.clear();
        spy_.log.clear();
        ASSERT_EQ(speaker_start(marker_tick), SOUND_OK);
        EXPECT_EQ(mixer_half_size, c.half_size);
        EXPECT_EQ(speaker_play_pointer, mixer_output_buffer);
        EXPECT_EQ(speaker_play_last, mixer_output_buffer + c.half_size - 1);
        EXPECT_EQ(timer_divisor, c.period_clocks);
        EXPECT_EQ(machine().pit().channel0_period_clocks(), c.period_clocks);
        EXPECT_EQ(device_record.rate, c.rate_hz) << "the rate is left as the mixer's";

        run_samples(c.half_size - 1);
        EXPECT_TRUE(g_half_clocks.empty()) << "no tick before the half's last sample";
        run_samples(1);
        ASSERT_EQ(g_half_clocks.size(), 1u);
        run_samples(2 * c.half_size);
        ASSERT_EQ(g_half_clocks.size(), 3u);
        for (uint32_t clocks : g_half_clocks) {
            EXPECT_EQ(clocks, c.half_size * c.period_clocks);
        }
        ASSERT_EQ(speaker_stop(marker_tick), SOUND_OK);
    }
}

TEST_F(SpeakerTest, StartProgramsGateAndCounterThenEachSampleIsOnePulse) {
    select_speaker();
    ASSERT_EQ(speaker_start(marker_tick), SOUND_OK);
    const std::vector<PortAccess> start = {
        in(0x61, 0x00),  out(0x61, 0x03),                  // gate and speaker on
        out(0x43, 0xB6), out(0x43, 0xB0),                  // counter 2 one-shot, full count
        out(0x42, 0x00), out(0x42, 0x00), out(0x43, 0x90), // then low byte only
        out(0x43, 0x36), out(0x40, 74),   out(0x40, 0),    // channel 0 at the sample period
    };
    EXPECT_EQ(spy_.log, start);

    mixer_output_buffer[0] = 0x80;
    mixer_output_buffer[1] = 0x7F;
    spy_.log.clear();
    run_samples(1);
    EXPECT_EQ(spy_.log, std::vector<PortAccess>{out(0x42, 64)}) << "one port write per sample";
    // Mode 0: the output is low for the pulse, then high until the next count. The
    // interrupt's own port accesses after the write take a few clocks.
    const uint64_t after_write = machine().now();
    EXPECT_FALSE(machine().pit().output2(after_write));
    EXPECT_FALSE(machine().pit().output2(after_write + 56));
    EXPECT_TRUE(machine().pit().output2(after_write + 64));
    run_samples(1);
    EXPECT_EQ(spy_.pulses().back(), 1);
    EXPECT_TRUE(g_half_clocks.empty());
}

// Silence from both halves first; then each half as the tick before it refilled it.
TEST_F(SpeakerTest, HalvesPlayInTurnAfterTheirRefill) {
    select_speaker();
    ASSERT_EQ(speaker_start(marker_tick), SOUND_OK);
    spy_.log.clear();
    run_samples(5 * 320);
    const std::vector<uint8_t> pulses = spy_.pulses();
    ASSERT_GE(pulses.size(), 5u * 320);
    const uint8_t expected_by_half[] = {
        32, 32,                        // the initial silence of both halves
        speaker_pwm_table[0x10],       // first half, filled by the first tick
        speaker_pwm_table[0x20],       // second half, by the second
        speaker_pwm_table[0x30],
    };
    for (size_t i = 0; i < 5 * 320; ++i) {
        ASSERT_EQ(static_cast<int>(pulses[i]), expected_by_half[i / 320]) << "sample " << i;
    }
    ASSERT_EQ(g_half_clocks.size(), 5u);
    EXPECT_EQ(speaker_stop(marker_tick), SOUND_OK);
}

TEST_F(SpeakerTest, StopSilencesFirstThenRestoresTimerAndReleasesBuffers) {
    machine().speaker().port_write(pc::SYSTEM_CONTROL_B, 0x30);
    ASSERT_EQ(timer_add_callback(scene_tick, 34090), SOUND_OK);
    select_speaker();
    ASSERT_EQ(speaker_start(marker_tick), SOUND_OK);
    EXPECT_EQ(control_port(), 0x33);
    EXPECT_EQ(timer_divisor, 74u);
    EXPECT_NE(mixer_mix_buffer, nullptr);
    EXPECT_NE(mixer_volume_block, nullptr);
    run_samples(700);

    spy_.log.clear();
    ASSERT_EQ(speaker_stop(marker_tick), SOUND_OK);
    const std::vector<PortAccess> stop = {
        in(0x61, 0x33), out(0x61, 0x30),                   // speaker off first
        out(0x43, 0x36), out(0x40, 0x2A), out(0x40, 0x85), // then the scene tick's 34090 again
    };
    EXPECT_EQ(spy_.log, stop);
    EXPECT_EQ(timer_divisor, 34090u);
    EXPECT_EQ(mixer_mix_buffer, nullptr);
    EXPECT_EQ(mixer_volume_block, nullptr);
    EXPECT_EQ(mixer_output_buffer, nullptr);
    const size_t ticks = g_half_clocks.size();
    const size_t pulses = spy_.pulses().size();
    machine().run_for(PIT_CLOCK_HZ / 10);
    EXPECT_EQ(g_half_clocks.size(), ticks);
    EXPECT_EQ(spy_.pulses().size(), pulses);

    // A later start allocates everything again and plays from the first half.
    g_half_clocks.clear();
    ASSERT_EQ(speaker_start(marker_tick), SOUND_OK);
    run_samples(320);
    EXPECT_EQ(g_half_clocks, std::vector<uint32_t>{23680});
    ASSERT_EQ(speaker_stop(marker_tick), SOUND_OK);
    ASSERT_EQ(timer_remove_callback(scene_tick), SOUND_OK);
    EXPECT_EQ(timer_divisor, 0u);
}

TEST_F(SpeakerTest, FailedRegistrationLeavesGateOnAndBuffersUntilTheEnd) {
    for (uint32_t i = 0; i < TIMER_SLOT_COUNT; ++i) {
        ASSERT_EQ(timer_add_callback(scene_tick, 34090), SOUND_OK);
    }
    select_speaker();
    EXPECT_EQ(speaker_start(marker_tick), ERR_TIMER_FULL);
    EXPECT_EQ(control_port() & 0x03, 0x03);
    EXPECT_NE(mixer_output_buffer, nullptr);
    EXPECT_NE(mixer_mix_buffer, nullptr);

    EXPECT_EQ(speaker_stop(marker_tick), ERR_TIMER_NOT_FOUND);
    EXPECT_EQ(control_port() & 0x03, 0x00) << "the speaker goes off even so";
    EXPECT_NE(mixer_output_buffer, nullptr) << "nothing is freed";
    EXPECT_NE(mixer_mix_buffer, nullptr);
    for (uint32_t i = 0; i < TIMER_SLOT_COUNT; ++i) {
        ASSERT_EQ(timer_remove_callback(scene_tick), SOUND_OK);
    }
}

// The speaker's cone as the machine renders it, one sample per pulse period: at that
// rate each sample integrates one whole period, so the carrier drops out and what is
// left is the music.
class ConeCapture : public pc::AudioSink {
public:
    explicit ConeCapture(uint32_t source_id) : source_id_(source_id) {}
    void on_audio(const pc::AudioBlock& block) override {
        if (block.source_id != source_id_) return;
        rate_hz = block.rate_hz;
        samples.insert(samples.end(), block.samples, block.samples + block.frames);
    }

    std::vector<int16_t> samples;
    uint32_t rate_hz = 0;

private:
    uint32_t source_id_ = 0;
};

// Root mean square about the mean: 0 for a cone that holds still, whatever its position.
double ac_rms(const int16_t* samples, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += samples[i];
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (size_t i = 0; i < count; ++i) squares += (samples[i] - mean) * (samples[i] - mean);
    return std::sqrt(squares / static_cast<double>(count));
}

class SpeakerSongTest : public SoundMachineTest {
protected:
    static pc::MachineConfig cone_rate_config() {
        pc::MachineConfig config;
        config.clock_mode = pc::ClockMode::fast;
        config.speaker_rate_hz = PIT_CLOCK_HZ / 74;
        return config;
    }
    SpeakerSongTest() : SoundMachineTest(cone_rate_config()) {
        mixer_reset_state();
        speaker_reset_state();
        song_reset_slots();
    }
    ~SpeakerSongTest() override {
        speaker_reset_state();
        mixer_reset_state();
        song_reset_slots();
    }
};

// The show's song through the speaker as the demo starts it: music in every second after
// the first (which begins with the buffers' silence). A speaker held at silence measures
// about 1.5 here, the song's quietest second about 2100.
TEST_F(SpeakerSongTest, ShowSongIsHeardThroughTheSpeaker) {
    constexpr uint32_t SECONDS = 30;
    constexpr double MUSIC_FLOOR = 300.0;
    system_init(machine().build_psp());
    ASSERT_EQ(device_select(8), SOUND_OK);
    ASSERT_EQ(device_init(8), SOUND_OK);
    std::vector<uint8_t> image(zf_song_image, zf_song_image_end);
    const Song* song = song_prepare(image.data());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(device_set_amplification(MIXER_UNITY_AMPLIFICATION), SOUND_OK);
    ConeCapture capture(machine().speaker().source_id());
    machine().attach_audio(&capture);

    ASSERT_EQ(player_start(song), SOUND_OK);
    machine().run_for(uint64_t{SECONDS} * PIT_CLOCK_HZ);
    ASSERT_EQ(player_stop(), SOUND_OK);
    machine().flush_sinks();
    machine().attach_audio(nullptr);

    ASSERT_EQ(capture.rate_hz, PIT_CLOCK_HZ / 74);
    ASSERT_GE(capture.samples.size(), size_t{SECONDS} * capture.rate_hz);
    EXPECT_GT(player_get_sync_state().current_row + player_get_sync_state().current_order, 0);
    for (uint32_t second = 1; second < SECONDS; ++second) {
        const double rms = ac_rms(capture.samples.data() + size_t{second} * capture.rate_hz,
                                  capture.rate_hz);
        EXPECT_GT(rms, MUSIC_FLOOR) << "second " << second;
    }
}

}  // namespace
