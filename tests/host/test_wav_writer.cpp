/*
 * Tests WavWriter against files it writes into the test temp directory. open writes a 44-byte
 * header, write appends interleaved 16-bit frames, and finish fixes the RIFF and data sizes to the
 * bytes actually written. The tests read the file back with little-endian helpers. They check the
 * header fields, the data bytes and the error text: for a normal write, for a writer dropped
 * without finish, for a write cut off by FileSizeLimit, and for a path that cannot be opened.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/wav_writer.h"
#include "tests/host/file_size_limit.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
    // Little-endian; the top byte is cast first so shifting it by 24 is done on an unsigned value.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t u16_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string temp_path(const char* name) {
    return testing::TempDir() + name;
}

TEST(HostWavWriter, HeaderSizesAreFixedUpAtFinish) {
    const std::string path = temp_path("host_wav_writer.wav");
    host::WavWriter writer;
    ASSERT_TRUE(writer.open(path, 44100, 2));
    const int16_t first[] = {1, -1, 0x1234, -32768};
    const int16_t second[] = {32767, 2};
    // The count is in frames: 2 stereo frames are the first 4 samples.
    ASSERT_TRUE(writer.write(first, 2));
    ASSERT_TRUE(writer.write(second, 1));
    ASSERT_TRUE(writer.finish());
    // A second finish still reports success.
    EXPECT_TRUE(writer.finish());

    const auto bytes = read_file(path);
    // 3 frames x 2 channels x 2 bytes = 12 data bytes after the 44-byte header.
    ASSERT_EQ(bytes.size(), 44u + 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    EXPECT_EQ(u32_at(bytes, 4), 36u + 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 16), 16u);
    EXPECT_EQ(u16_at(bytes, 20), 1u);        // PCM
    EXPECT_EQ(u16_at(bytes, 22), 2u);        // channels
    EXPECT_EQ(u32_at(bytes, 24), 44100u);
    EXPECT_EQ(u32_at(bytes, 28), 44100u * 4);
    EXPECT_EQ(u16_at(bytes, 32), 4u);
    EXPECT_EQ(u16_at(bytes, 34), 16u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32_at(bytes, 40), 12u);
    const std::vector<uint8_t> data(bytes.begin() + 44, bytes.end());
    // Each sample little-endian: -1 is FF FF and -32768 is 00 80.
    EXPECT_EQ(data, (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0x02, 0x00}));
    std::remove(path.c_str());
}

TEST(HostWavWriter, AnEmptyFileIsStillAValidHeader) {
    const std::string path = temp_path("host_wav_empty.wav");
    {
        // Destroyed without finish; the file must still hold a complete header.
        host::WavWriter writer;
        ASSERT_TRUE(writer.open(path, 22050, 1));
    }
    const auto bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(u32_at(bytes, 4), 36u);
    EXPECT_EQ(u32_at(bytes, 40), 0u);
    // Block align for mono 16-bit: 1 channel x 2 bytes.
    EXPECT_EQ(u16_at(bytes, 32), 2u);
    std::remove(path.c_str());
}

struct FailedWriteCase {
    const char* name;
    uint16_t channels;
    uint64_t frames;       // written 10000 at a time, until a write fails
    // Largest file size allowed while writing, in bytes.
    rlim_t limit_bytes;
    uint32_t data_bytes;   // what the header must count: the whole frames below the limit
};

// A write fails part-way (while writing, or only when the stream's buffer goes out at
// the end); the finished file keeps the whole frames that reached the disk, and its
// header counts exactly those.
TEST(HostWavWriter, AFailedWriteLeavesAHeaderCoveringTheWholeFramesOnDisk) {
    // For example, 44 + 4 * 1000 + 3 lets 1000 stereo frames through plus 3 bytes of the next;
    // only the 4000 whole-frame bytes may stay. In the last case 20000 frames are written, and
    // they fail only when buffered data is flushed at finish.
    const FailedWriteCase cases[] = {
        {"stereo, a frame cut", 2, 200000, 44 + 4 * 1000 + 3, 4 * 1000},
        {"stereo, at a frame's end", 2, 200000, 44 + 4 * 1000, 4 * 1000},
        {"mono, a frame cut", 1, 200000, 44 + 2 * 777 + 1, 2 * 777},
        {"nothing past the header", 2, 200000, 44 + 1, 0},
        {"refused only at the end", 2, 20000, 44 + 4 * 15000 + 2, 4 * 15000},
    };
    constexpr uint64_t CHUNK_FRAMES = 10000;
    const std::string path = temp_path("host_wav_failed.wav");
    for (const FailedWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> samples(size_t{c.channels} * CHUNK_FRAMES, 0x1234);
        host::WavWriter writer;
        {
            // The limit covers only this block, so reading the file back later is not limited.
            const FileSizeLimit limit(c.limit_bytes);
            ASSERT_TRUE(writer.open(path, 44100, c.channels));
            // Stops at the first failed write or once `frames` are written.
            for (uint64_t written = 0; written < c.frames && writer.write(samples.data(), CHUNK_FRAMES);) {
                written += CHUNK_FRAMES;
            }
            EXPECT_FALSE(writer.finish());
            // After a failure, further writes keep failing.
            EXPECT_FALSE(writer.write(samples.data(), 1));
        }
        // The message quotes the path and then the system's text for the error.
        EXPECT_EQ(writer.error(), "cannot write \"" + path + "\": File too large");
        const auto bytes = read_file(path);
        ASSERT_EQ(bytes.size(), 44u + c.data_bytes);
        EXPECT_EQ(u32_at(bytes, 4), 36u + c.data_bytes);
        EXPECT_EQ(u32_at(bytes, 40), c.data_bytes);
        EXPECT_EQ(u16_at(bytes, 22), c.channels);
    }
    std::remove(path.c_str());
}

TEST(HostWavWriter, UnwritablePathFails) {
    host::WavWriter writer;
    // The directory does not exist, so open fails and sets the error.
    EXPECT_FALSE(writer.open(temp_path("no/such/dir/x.wav"), 44100, 2));
    EXPECT_EQ(writer.error(), "cannot write \"" + temp_path("no/such/dir/x.wav") + "\": No such file or directory");
    const int16_t sample[2] = {};
    // A writer that never opened refuses writes.
    EXPECT_FALSE(writer.write(sample, 1));
}

} // namespace
