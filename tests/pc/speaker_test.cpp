#include "pc/speaker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pc_test.h"

namespace {

using namespace pc_test;

class RecordingAudio : public pc::AudioSink {
public:
    void on_audio(const pc::AudioBlock& block) override {
        rate_hz = block.rate_hz;
        samples.insert(samples.end(), block.samples, block.samples + block.frames);
    }
    std::vector<int16_t> samples;
    uint32_t rate_hz = 0;
};

// Rising crossings of the mean level per second.
double frequency_hz(const std::vector<int16_t>& samples, uint32_t rate_hz) {
    double mean = 0;
    for (int16_t s : samples) {
        mean += s;
    }
    mean /= static_cast<double>(samples.size());
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        crossings += samples[i - 1] < mean && samples[i] >= mean;
    }
    return crossings * static_cast<double>(rate_hz) / static_cast<double>(samples.size());
}

class SpeakerTest : public MachineTest {
protected:
    SpeakerTest() { machine.attach_audio(&audio); }

    void square_wave(uint16_t divisor) {
        cpu_outb(pc::PIT_COMMAND, 0xB6);   // channel 2, lo/hi, mode 3
        cpu_outb(pc::PIT_CHANNEL2, static_cast<uint8_t>(divisor));
        cpu_outb(pc::PIT_CHANNEL2, static_cast<uint8_t>(divisor >> 8));
    }

    RecordingAudio audio;
};

TEST_F(SpeakerTest, SquareWaveIsHeardAtItsFrequency) {
    struct Case {
        const char* name;
        uint16_t divisor;
    };
    const Case cases[] = {{"440 Hz", 2712}, {"1 kHz", 1193}, {"100 Hz", 11932}};
    for (const Case& c : cases) {
        pc::Machine m;
        pc::MachineScope bind(m);
        RecordingAudio recorded;
        m.attach_audio(&recorded);
        square_wave(c.divisor);
        cpu_outb(pc::SYSTEM_CONTROL_B, cpu_inb(pc::SYSTEM_CONTROL_B) | 0x03);
        m.run_for(SECOND_CLOCKS);
        m.flush_sinks();
        const double expected = static_cast<double>(pc::PIT_CLOCK_HZ) / c.divisor;
        ASSERT_GT(recorded.samples.size(), 40000u) << c.name;
        EXPECT_NEAR(frequency_hz(recorded.samples, recorded.rate_hz), expected, expected * 0.01 + 1) << c.name;
    }
}

TEST_F(SpeakerTest, DataBitClearIsSilent) {
    square_wave(2712);
    cpu_outb(pc::SYSTEM_CONTROL_B, 0x01);
    EXPECT_EQ(cpu_inb(pc::SYSTEM_CONTROL_B), 0x01) << "port 0x61 reads back";
    machine.run_for(SECOND_CLOCKS / 10);
    machine.flush_sinks();
    ASSERT_FALSE(audio.samples.empty());
    for (int16_t s : audio.samples) {
        ASSERT_EQ(s, 0);
    }
}

TEST_F(SpeakerTest, ConeSwitchedOnAndOffAfterLongSilencesIsIntegratedAtTheExactClocks) {
    // Channel 2 holds no count: its output stays high, so the cone follows bit 1 alone.
    // Silences of many blocks around an on-stretch that starts and ends inside samples.
    machine.run_for(SECOND_CLOCKS / 20 + 17);
    cpu_outb(pc::SYSTEM_CONTROL_B, pc::SPEAKER_DATA);
    const uint64_t on_clocks = machine.now();
    machine.run_for(1000);
    cpu_outb(pc::SYSTEM_CONTROL_B, 0);
    const uint64_t off_clocks = machine.now();
    machine.run_for(SECOND_CLOCKS / 10 + 5);
    const uint64_t end_clocks = machine.now();
    machine.flush_sinks();

    const auto sample_start = [](uint64_t k) { return k * pc::PIT_CLOCK_HZ / 44100; };
    std::vector<int16_t> expected;
    for (uint64_t k = 0; sample_start(k + 1) <= end_clocks; ++k) {
        const uint64_t from = std::max(sample_start(k), on_clocks);
        const uint64_t to = std::min(sample_start(k + 1), off_clocks);
        const uint64_t high = to > from ? to - from : 0;
        expected.push_back(static_cast<int16_t>(high * pc::SPEAKER_AMPLITUDE / (sample_start(k + 1) - sample_start(k))));
    }
    ASSERT_EQ(audio.samples.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(audio.samples[k], expected[k]) << "sample " << k;
    }
}

TEST_F(SpeakerTest, OneShotPulsesAreIntegratedOverEachSample) {
    // The driver's pulse-width modulation: mode 0, low byte only, one count per sample.
    cpu_outb(pc::SYSTEM_CONTROL_B, 0x03);
    cpu_outb(pc::PIT_COMMAND, 0x90);
    const uint64_t sample_clocks = pc::PIT_CLOCK_HZ / 16000;
    std::vector<int16_t> expected_levels;
    for (int i = 0; i < 2000; ++i) {
        cpu_outb(pc::PIT_CHANNEL2, 32);   // low for 32 of 74 clocks
        machine.run_for(sample_clocks - 1);
    }
    machine.flush_sinks();
    ASSERT_GT(audio.samples.size(), 4000u);
    double sum = 0;
    for (size_t i = 100; i < audio.samples.size(); ++i) {
        sum += audio.samples[i];
    }
    const double mean = sum / static_cast<double>(audio.samples.size() - 100);
    EXPECT_NEAR(mean, pc::SPEAKER_AMPLITUDE * (74.0 - 32.0) / 74.0, 200.0);
}

}  // namespace
