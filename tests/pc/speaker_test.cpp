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

    // The levels integrated at the exact clocks, as the coupling passes them on; the
    // flush that ends the run brings the cone to rest after them.
    const auto sample_start = [](uint64_t k) { return k * pc::PIT_CLOCK_HZ / 44100; };
    pc::SpeakerCoupling coupling(44100);
    std::vector<int16_t> expected;
    for (uint64_t k = 0; sample_start(k + 1) <= end_clocks; ++k) {
        const uint64_t from = std::max(sample_start(k), on_clocks);
        const uint64_t to = std::min(sample_start(k + 1), off_clocks);
        const uint64_t high = to > from ? to - from : 0;
        expected.push_back(coupling.pass(static_cast<int32_t>(high * pc::SPEAKER_AMPLITUDE / (sample_start(k + 1) - sample_start(k)))));
    }
    coupling.come_to_rest();
    while (!coupling.at_rest()) {
        expected.push_back(coupling.pass(0));
    }
    ASSERT_EQ(audio.samples.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(audio.samples[k], expected[k]) << "sample " << k;
    }
}

TEST_F(SpeakerTest, OneShotPulsesAreIntegratedOverEachSample) {
    // The driver's pulse-width modulation: mode 0, low byte only, one count per 74
    // clocks. Stretches of 16 pulses low for 16 clocks and of 16 low for 48 make a wave
    // of about 500 Hz between 58/74 and 26/74 of full scale: heard as a square of that
    // height about 0.
    cpu_outb(pc::SYSTEM_CONTROL_B, 0x03);
    cpu_outb(pc::PIT_COMMAND, 0x90);
    const uint64_t pulse_clocks = pc::PIT_CLOCK_HZ / 16000;
    struct Stretch {
        uint64_t from_clocks;
        uint64_t to_clocks;
    };
    std::vector<Stretch> loud;
    std::vector<Stretch> quiet;
    for (int stretch = 0; stretch < 200; ++stretch) {
        const bool short_pulses = stretch % 2 == 0;
        const uint64_t from = machine.now();
        for (int i = 0; i < 16; ++i) {
            cpu_outb(pc::PIT_CHANNEL2, short_pulses ? 16 : 48);
            machine.run_for(pulse_clocks - 1);
        }
        (short_pulses ? loud : quiet).push_back({from, machine.now()});
    }
    machine.flush_sinks();

    // The mean of the samples wholly inside each stretch, once the coupling has settled.
    const auto sample_start = [](uint64_t k) { return k * pc::PIT_CLOCK_HZ / 44100; };
    const auto mean_of = [&](const std::vector<Stretch>& stretches) {
        double sum = 0;
        size_t count = 0;
        for (size_t s = stretches.size() / 2; s < stretches.size(); ++s) {
            for (uint64_t k = stretches[s].from_clocks * 44100 / pc::PIT_CLOCK_HZ; k < audio.samples.size(); ++k) {
                if (sample_start(k + 1) > stretches[s].to_clocks) break;
                if (sample_start(k) < stretches[s].from_clocks) continue;
                sum += audio.samples[k];
                ++count;
            }
        }
        return count > 0 ? sum / static_cast<double>(count) : 0.0;
    };
    const double height = pc::SPEAKER_AMPLITUDE * (48.0 - 16.0) / 74.0;
    EXPECT_NEAR(mean_of(loud) - mean_of(quiet), height, height * 0.05);
    EXPECT_NEAR(mean_of(loud) + mean_of(quiet), 0.0, height * 0.05);
}

TEST_F(SpeakerTest, SwitchedOffTheConeComesToRestWhileBitOneAloneIsTheWavesLowLevel) {
    // A 440 Hz square wave heard for half a second, then port 0x61 written.
    struct Case {
        const char* name;
        uint8_t control;
        bool at_rest;   // within SPEAKER_REST_FADE_MS, without a jump
    };
    const Case cases[] = {{"gate and data cleared", 0x00, true}, {"data cleared alone", 0x01, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        pc::MachineScope bind(m);
        RecordingAudio recorded;
        m.attach_audio(&recorded);
        square_wave(2712);
        cpu_outb(pc::SYSTEM_CONTROL_B, 0x03);
        m.run_for(SECOND_CLOCKS / 2);
        cpu_outb(pc::SYSTEM_CONTROL_B, c.control);
        const size_t off = static_cast<size_t>(m.now() * 44100 / pc::PIT_CLOCK_HZ);
        m.run_for(SECOND_CLOCKS / 5);
        m.flush_sinks();
        ASSERT_GT(recorded.samples.size(), off + 4410);
        const size_t fade = 44100 * pc::SPEAKER_REST_FADE_MS / 1000;
        if (c.at_rest) {
            for (size_t k = off + 1; k < off + 4410; ++k) {
                ASSERT_LE(std::abs(recorded.samples[k]), std::abs(recorded.samples[k - 1])) << "sample " << k;
                ASSERT_TRUE(k < off + 1 + fade || recorded.samples[k] == 0) << "sample " << k;
            }
        } else {
            // The wave's high and low levels lie about 8192 each side of what the
            // coupling holds: the low level goes on, decaying, as a step.
            EXPECT_LT(recorded.samples[off + 2], -7000);
            EXPECT_NE(recorded.samples[off + 4410], 0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The coupling alone, at 44100 Hz

// Settled on one level, then another: the step is heard at once and decays to 0 with
// the time constant of the 10 Hz corner, 1 / (2 pi 10) s = 702 samples.
TEST(SpeakerCouplingTest, ConstantLevelDecaysToNothing) {
    struct Case {
        const char* name;
        int32_t settled;
        int32_t then;
    };
    const Case cases[] = {{"a step up", 4000, 12000}, {"a step down", 12000, 4000}, {"the drive stops", 9000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::SpeakerCoupling coupling(44100);
        for (int i = 0; i < 44100; ++i) {
            coupling.pass(c.settled);
        }
        EXPECT_EQ(coupling.pass(c.settled), 0) << "a level held is not heard";
        std::vector<int> out;
        for (int i = 0; i < 44100; ++i) {
            out.push_back(coupling.pass(c.then));
        }
        const double step = c.then - c.settled;
        EXPECT_NEAR(out[0], step, std::abs(step) * 0.01);
        EXPECT_NEAR(out[702], step * std::exp(-1.0), std::abs(step) * 0.03);
        for (size_t i = 1; i < out.size(); ++i) {
            ASSERT_LE(std::abs(out[i]), std::abs(out[i - 1])) << "sample " << i;
        }
        EXPECT_EQ(out.back(), 0);
        EXPECT_EQ(coupling.at_rest(), c.then == 0) << "at rest again only without a drive";
    }
}

TEST(SpeakerCouplingTest, TonesWellAboveTheCornerPassNearlyUnchanged) {
    constexpr double AMPLITUDE = 6000;
    constexpr int32_t OFFSET = 8192;
    for (const double hz : {440.0, 1000.0, 4000.0}) {
        SCOPED_TRACE(hz);
        pc::SpeakerCoupling coupling(44100);
        const auto tone = [hz](int n) {
            return static_cast<int32_t>(std::lround(OFFSET + AMPLITUDE * std::sin(2 * M_PI * hz * n / 44100)));
        };
        int n = 0;
        for (; n < 44100; ++n) {
            coupling.pass(tone(n));
        }
        int worst = 0;
        for (; n < 44100 + 4410; ++n) {
            const int32_t level = tone(n);
            worst = std::max(worst, std::abs(coupling.pass(level) - (level - OFFSET)));
        }
        EXPECT_LE(worst, AMPLITUDE * 0.05);
    }
}

// Pulses whose mean is about 8700, from rest: the coupling takes their mean as it
// goes, so the sound starts about 0 instead of at that level.
TEST(SpeakerCouplingTest, DriveFromRestStartsWithoutAThump) {
    const int32_t pattern[] = {16384, 16384, 2000, 0, 16384, 13000, 0};
    pc::SpeakerCoupling coupling(44100);
    EXPECT_EQ(coupling.pass(0), 0);
    EXPECT_TRUE(coupling.at_rest()) << "nothing driven yet";
    double sum = 0;
    for (int i = 0; i < 441; ++i) {
        const int out = coupling.pass(pattern[i % 7]);
        if (i == 0) {
            EXPECT_EQ(out, 0);
        }
        sum += out;
    }
    EXPECT_LT(std::abs(sum / 441), 0.02 * 32768) << "the first 10 ms";
}

// Come to rest: the last sound fades to 0 in SPEAKER_REST_FADE_MS whatever comes in;
// the next drive starts from rest again.
TEST(SpeakerCouplingTest, ComingToRestFadesToZero) {
    pc::SpeakerCoupling coupling(44100);
    for (int i = 0; i < 44100; ++i) {
        coupling.pass(i % 3 == 0 ? 16384 : 4000);
    }
    const int last = coupling.pass(16384);
    ASSERT_GT(last, 5000);
    coupling.come_to_rest();
    const int fade = 44100 * pc::SPEAKER_REST_FADE_MS / 1000;
    int previous = last;
    for (int i = 1; i <= fade; ++i) {
        const int out = coupling.pass(16384);
        ASSERT_LE(out, previous) << "sample " << i;
        ASSERT_GE(out, 0) << "sample " << i;
        previous = out;
    }
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(coupling.at_rest());
    EXPECT_EQ(coupling.pass(0), 0);
    EXPECT_EQ(coupling.pass(12000), 0) << "a new drive starts from rest";
}

}  // namespace
