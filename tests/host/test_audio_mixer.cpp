/*
 * Drives host::AudioMixer with pc::AudioBlock values that carry their start time in PIT clock
 * ticks. add_block appends output to an interleaved stereo vector as it becomes final, and
 * finish(end) completes it up to a given tick. The checks place each block by its timestamp on a
 * 44100 Hz stereo timeline: silence before a late start, a gap for a pause, sums clamped to 16
 * bits, resampling from 22050 Hz, and output that does not wait for a source that stops. A last
 * group checks that host::SampleRing wraps and refuses writes when it is full.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/audio_mixer.h"
#include "host/sample_ring.h"

namespace {

// Times are in PIT ticks, so one second is PIT_HZ ticks.
constexpr uint64_t PIT_HZ = pc::PIT_CLOCK_HZ;

// Owns its samples, interleaved when channels is 2.
struct Block {
    uint32_t source;
    uint32_t rate_hz;
    uint32_t channels;
    uint64_t time_clocks;
    std::vector<int16_t> samples;
};

// A mono block of `frames` copies of `value`.
Block constant_block(uint32_t source, uint32_t rate_hz, uint64_t time_clocks, uint32_t frames, int16_t value) {
    return Block{source, rate_hz, 1, time_clocks, std::vector<int16_t>(frames, value)};
}

// audio.samples points into block.samples, so the block must stay alive through add_block. frames
// is the sample count divided by channels.
void add(host::AudioMixer& mixer, const Block& block, std::vector<int16_t>& out) {
    pc::AudioBlock audio{};
    audio.source_id = block.source;
    audio.samples = block.samples.data();
    audio.frames = static_cast<uint32_t>(block.samples.size() / block.channels);
    audio.rate_hz = block.rate_hz;
    audio.channels = block.channels;
    audio.time_clocks = block.time_clocks;
    mixer.add_block(audio, out);
}

// Consecutive blocks of one source at 44100 Hz, each starting where the last ended.
std::vector<Block> steady_source(uint32_t source, uint64_t start_clocks, int blocks, uint32_t frames, int16_t value) {
    std::vector<Block> out;
    for (int i = 0; i < blocks; ++i) {
        const uint64_t time = start_clocks + uint64_t{frames} * static_cast<uint64_t>(i) * PIT_HZ / 44100;
        out.push_back(constant_block(source, 44100, time, frames, value));
    }
    return out;
}

// Ten blocks of 512 frames give 5120 frames of 1000. A start at PIT_HZ / 10 is 4410 frames in.
TEST(HostAudioMixer, ASourceAtTheOutputRatePassesThroughOnItsTimeline) {
    host::AudioMixer mixer;
    std::vector<int16_t> out;
    // Starts 0.1 s in: 4410 frames of silence lead.
    for (const Block& block : steady_source(0, PIT_HZ / 10, 10, 512, 1000)) {
        add(mixer, block, out);
    }
    // Ends exactly where the last block ends.
    mixer.finish(PIT_HZ / 10 + 5120 * PIT_HZ / 44100, out);
    ASSERT_EQ(out.size() % 2, 0u);
    ASSERT_GE(out.size() / 2, 4410u + 5120u);
    for (size_t frame = 0; frame < 4410; ++frame) {
        ASSERT_EQ(out[frame * 2], 0) << frame;
    }
    // A mono source lands on both output channels.
    for (size_t frame = 4410; frame < 4410 + 5120; ++frame) {
        ASSERT_EQ(out[frame * 2], 1000) << frame;
        ASSERT_EQ(out[frame * 2 + 1], 1000) << frame;
    }
}

// 20000 + 20000 - 1000 = 39000 is above 32767, so the sum must clamp at 32767.
TEST(HostAudioMixer, SourcesAreSummedAndClamped) {
    host::AudioMixer mixer;
    std::vector<int16_t> out;
    const auto a = steady_source(1, 0, 8, 441, 20000);
    const auto b = steady_source(2, 0, 8, 441, 20000);
    const auto c = steady_source(3, 0, 8, 441, -1000);
    // Blocks are added interleaved by source, so no source runs far ahead of the others.
    for (int i = 0; i < 8; ++i) {
        add(mixer, a[i], out);
        add(mixer, b[i], out);
        add(mixer, c[i], out);
    }
    mixer.finish(8 * 441 * PIT_HZ / 44100, out);
    ASSERT_GE(out.size(), 8u * 441 * 2);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[441 * 4], 32767);
}

TEST(HostAudioMixer, ResampledSourceKeepsItsDurationAndTheOutputIsRepeatable) {
    // Each run uses a fresh mixer, so equal outputs show that the result depends only on the
    // input.
    auto run = [] {
        host::AudioMixer mixer;
        std::vector<int16_t> out;
        constexpr uint32_t rate = 22050;
        constexpr uint32_t frames = 256;
        for (int i = 0; i < 86; ++i) {   // about a second
            // A stereo block at 22050 Hz; block i starts 256 * i * PIT_HZ / 22050 ticks in.
            Block block{7, rate, 2, uint64_t{frames} * static_cast<uint64_t>(i) * PIT_HZ / rate, {}};
            for (uint32_t f = 0; f < frames; ++f) {
                const double t = static_cast<double>(static_cast<uint32_t>(i) * frames + f) / rate;
                const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
                block.samples.push_back(v);
                // The right channel is the negated left, so the check below shows that the
                // channels stay apart through resampling.
                block.samples.push_back(static_cast<int16_t>(-v));
            }
            add(mixer, block, out);
        }
        mixer.finish(86ull * 256 * PIT_HZ / 22050, out);
        return out;
    };
    const auto first = run();
    const auto second = run();
    EXPECT_EQ(first, second);
    // 86 * 256 = 22016 frames at 22050 Hz, doubled for 44100 Hz, gives 44032 expected frames, give
    // or take 64.
    const size_t expected_frames = 86 * 256 * 2;
    EXPECT_NEAR(static_cast<double>(first.size() / 2), static_cast<double>(expected_frames), 64.0);
    int16_t peak = 0;
    for (size_t i = 0; i < first.size(); i += 2) {
        peak = std::max<int16_t>(peak, first[i]);
        EXPECT_EQ(first[i], static_cast<int16_t>(-first[i + 1])) << i;
    }
    // For an amplitude of 8000, a peak above 7000 shows the resampled sine is not flattened much.
    EXPECT_GT(peak, 7000);
}

TEST(HostAudioMixer, APausedSourceResumesAtTheTimeItsBlockCarries) {
    host::AudioMixer mixer;
    std::vector<int16_t> out;
    add(mixer, constant_block(0, 44100, 0, 4410, 500), out);             // 0.0 - 0.1 s
    // Stamped at PIT_HZ, so this block belongs at output frame 44100, whatever the previous block
    // ended on.
    add(mixer, constant_block(0, 44100, PIT_HZ, 4410, 700), out);        // 1.0 - 1.1 s
    mixer.finish(PIT_HZ + PIT_HZ / 10, out);
    // 44100 + 4410 = 48510 frames.
    ASSERT_GE(out.size() / 2, 48510u);
    EXPECT_EQ(out[100 * 2], 500);
    EXPECT_EQ(out[20000 * 2], 0);
    EXPECT_EQ(out[44100 * 2 + 100 * 2], 700);
}

// Source 1 sends one block and then nothing. Source 2 sends 100 blocks of 441 frames, 44100 frames
// in all.
TEST(HostAudioMixer, AStalledSourceDoesNotHoldTheOthersBack) {
    host::AudioMixer mixer;
    std::vector<int16_t> out;
    add(mixer, constant_block(1, 44100, 0, 441, 100), out);   // then silent for good
    for (const Block& block : steady_source(2, 0, 100, 441, 200)) {
        add(mixer, block, out);
    }
    // A second of source 2 has arrived: all but the last quarter second is final.
    EXPECT_GE(out.size() / 2, 44100u - 44100u / 4 - 441u);
}

} // namespace

namespace {

// Capacity 8. After 6 writes and 4 reads, 2 samples (5, 6) remain. The next 6 wrap around to fill
// the ring, so one more is refused.
TEST(HostSampleRing, WrapsAroundAndRefusesWhatDoesNotFit) {
    host::SampleRing ring(8);
    const int16_t in[6] = {1, 2, 3, 4, 5, 6};
    int16_t out[8] = {};
    EXPECT_EQ(ring.write(in, 6), 6u);
    EXPECT_EQ(ring.read(out, 4), 4u);
    EXPECT_EQ(ring.write(in, 6), 6u);     // wraps: 2 left + 6 new = 8
    EXPECT_EQ(ring.write(in, 1), 0u);     // full
    EXPECT_EQ(ring.size(), 8u);
    EXPECT_EQ(ring.read(out, 8), 8u);
    const int16_t expected[8] = {5, 6, 1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(std::equal(out, out + 8, expected));
    // Reading from an empty ring returns 0.
    EXPECT_EQ(ring.read(out, 1), 0u);
}

} // namespace
