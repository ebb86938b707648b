// The show's song through each wavetable card: the real executable, headless and in fast
// mode, writes its sound to a WAV file, and every second after the first must carry
// music on both channels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/demo/zfdemo_run.h"

namespace {

namespace fs = std::filesystem;
using zf_test::CommandRun;
using zf_test::run_command;
using zf_test::zfdemo_path;

// Music from four channels sits far above this; silence, or a card that plays nothing,
// is 0. In 16-bit units, about -36 dB of full scale.
constexpr double RMS_FLOOR = 500.0;

// Rate and channels stay 0 until a "fmt " chunk is read. Samples hold the data chunk as it lies,
// with the channels interleaved.
struct Wav {
    uint32_t rate_hz = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;
};

// Assembles a little-endian 32-bit value. The top byte is widened to uint32_t before its shift by
// 24, so it cannot reach the sign bit of an int. Bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}

// A 16-bit PCM RIFF file: the "fmt " and "data" chunks, whatever else lies between.
bool read_wav(const fs::path& path, Wav& wav) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The 12-byte RIFF header is "RIFF", a size, then "WAVE".
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    size_t at = 12;
    // Each chunk is a 4-byte id and a 4-byte size, followed by its body.
    while (at + 8 <= bytes.size()) {
        const uint32_t size = little32(bytes.data() + at + 4);
        const uint8_t* body = bytes.data() + at + 8;
        // Clamped to the bytes left, so a truncated data chunk still yields the samples that are
        // present.
        const size_t available = std::min<size_t>(size, bytes.size() - at - 8);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && available >= 16) {
            // In the fmt body the channel count sits at offset 2, the rate at 4 and the bits per
            // sample at 14.
            wav.channels = static_cast<uint16_t>(body[2] | (body[3] << 8));
            wav.rate_hz = little32(body + 4);
            if ((body[14] | (body[15] << 8)) != 16) {
                return false;
            }
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // An odd trailing byte is dropped by the division.
            wav.samples.resize(available / 2);
            std::memcpy(wav.samples.data(), body, wav.samples.size() * 2);
        }
        // Chunk bodies are padded to an even length, so a chunk of size 7 advances the walk by 16.
        at += 8 + size + (size & 1);
    }
    // A file with no data chunk still passes here. Its empty samples then fail the seconds
    // assertion.
    return wav.rate_hz != 0 && wav.channels != 0;
}

CommandRun run_show(const std::string& card, const fs::path& wav) {
    // "ZF_KEYS= " gives the program an empty ZF_KEYS. The sound goes to the WAV path and the
    // picture goes nowhere.
    return run_command("ZF_CARD=" + card + " ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO='" + wav.string() +
                       "' ZF_KEYS= '" + zfdemo_path().string() + "'");
}

class WavetableSongTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // A missing executable skips the case instead of failing it.
        if (!fs::exists(zfdemo_path())) {
            GTEST_SKIP() << "no zfdemo executable at " << zfdemo_path();
        }
    }
};

TEST_P(WavetableSongTest, EverySecondAfterTheFirstCarriesMusicOnBothChannels) {
    // The card and pid in the name keep concurrent runs and both cards apart.
    const fs::path wav_path = fs::temp_directory_path() / ("zf_song_" + std::string(GetParam()) + "_" +
                                                           std::to_string(getpid()) + ".wav");
    const CommandRun run = run_show(GetParam(), wav_path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "zfmp\nparts\njoo\n");
    Wav wav;
    const bool read = read_wav(wav_path, wav);
    // The WAV is removed before any assertion, so a failed read leaves nothing behind.
    fs::remove(wav_path);
    ASSERT_TRUE(read) << "no readable WAV from " << GetParam();
    ASSERT_EQ(wav.channels, 2);
    // The number of samples in one second across both channels: at 44100 Hz that is 88200.
    const size_t second = static_cast<size_t>(wav.rate_hz) * wav.channels;
    const size_t seconds = wav.samples.size() / second;
    // The division drops a partial last second, so only whole seconds are counted and checked.
    ASSERT_GE(seconds, 60u) << "the show plays for minutes";
    // s starts at 1, so the first second is never checked.
    for (size_t s = 1; s < seconds; ++s) {
        std::array<double, 2> sum{};
        for (size_t i = s * second; i < (s + 1) * second; ++i) {
            // second is even, so each second starts on a left sample and i % 2 is the channel.
            sum[i % 2] += static_cast<double>(wav.samples[i]) * wav.samples[i];
        }
        for (int channel = 0; channel < 2; ++channel) {
            // Each channel has second / 2 samples in the sum.
            const double rms = std::sqrt(sum[channel] / (second / 2));
            EXPECT_GT(rms, RMS_FLOOR) << GetParam() << ": second " << s << (channel == 0 ? " left" : " right");
        }
    }
}

// The parameter string becomes the test name's suffix, e.g. ".../gus".
INSTANTIATE_TEST_SUITE_P(Cards, WavetableSongTest, ::testing::Values("gus", "interwave"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
