#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_output.h"

namespace {

constexpr uint32_t BLOCK_FRAMES = 441;   // 10 ms at the output rate
constexpr int BLOCKS = 25;
constexpr int16_t LEVEL = 1000;

struct DeviceCase {
    const char* driver;
    bool opens;
};

// The device opened on its own thread: with SDL's disk driver (which writes what the
// callback plays to a file, at the device's pace) every frame the machine delivered is
// played once it is open, in one piece; without a driver the sound is dropped and the
// reason kept.
class HostAudioDevice : public testing::TestWithParam<DeviceCase> {};

TEST_P(HostAudioDevice, OpensInTheBackgroundAndPlaysEveryFrameInOnePiece) {
    const DeviceCase& c = GetParam();
    const std::string played = testing::TempDir() + "host_audio_device_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    {
        host::HostAudio audio;
        std::string reason;
        audio.open_device_in_background([&reason](const std::string& why) { reason = why; });
        ASSERT_EQ(audio.wait_device(), c.opens);
        EXPECT_EQ(reason.empty(), c.opens) << reason;
        EXPECT_EQ(reason, audio.device_error());
        std::vector<int16_t> samples(BLOCK_FRAMES, LEVEL);
        pc::AudioBlock block{};
        block.samples = samples.data();
        block.frames = BLOCK_FRAMES;
        block.rate_hz = host::HOST_AUDIO_RATE_HZ;
        block.channels = 1;
        for (int i = 0; i < BLOCKS; ++i) {
            block.time_clocks = uint64_t{BLOCK_FRAMES} * static_cast<uint64_t>(i) * pc::PIT_CLOCK_HZ / host::HOST_AUDIO_RATE_HZ;
            audio.on_audio(block);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const uint64_t end = uint64_t{BLOCK_FRAMES} * BLOCKS * pc::PIT_CLOCK_HZ / host::HOST_AUDIO_RATE_HZ;
        EXPECT_TRUE(audio.finish(end));
        EXPECT_EQ(audio.frames_dropped(), 0u);
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    if (!c.opens) {
        return;
    }
    std::FILE* file = std::fopen(played.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<int16_t> stream;
    int16_t frame[2] = {};
    while (std::fread(frame, sizeof frame, 1, file) == 1) {
        stream.push_back(frame[0]);
    }
    std::fclose(file);
    std::remove(played.c_str());
    size_t first = 0;
    while (first < stream.size() && stream[first] == 0) {
        ++first;
    }
    size_t last = first;
    // The mixer's output is the level give or take its rounding.
    while (last < stream.size() && stream[last] > LEVEL - 4 && stream[last] < LEVEL + 4) {
        ++last;
    }
    EXPECT_EQ(last - first, size_t{BLOCK_FRAMES} * BLOCKS) << "the device ran dry or lost frames";
    for (size_t i = last; i < stream.size(); ++i) {
        ASSERT_EQ(stream[i], 0) << "frame " << i << " after the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, HostAudioDevice,
                         testing::Values(DeviceCase{"disk", true}, DeviceCase{"no-such-driver", false}),
                         [](const testing::TestParamInfo<DeviceCase>& info) { return info.param.opens ? "Disk" : "NoDriver"; });

}  // namespace
