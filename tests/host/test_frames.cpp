/*
 * Tests host frame rendering and host::FrameRecorder. The rendering tests cover widening 6-bit DAC
 * values, the CGA text palette and mode 13h pixels looked up through the DAC. The recorder tests
 * write only changed pictures as numbered PNGs, indexed by frames.tsv lines of number, ms, mode
 * and CRC. TestScreen supplies the buffers that each pc::VideoFrame points into. Other cases check
 * that a failed write stops recording with one error, under FileSizeLimit, and that opening
 * removes only an earlier recording's frame PNGs.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/frame_recorder.h"
#include "host/frame_render.h"
#include "tests/host/file_size_limit.h"

namespace {

// All buffers start zeroed. frame() stores pointers into these vectors, so a VideoFrame is usable
// only while its TestScreen lives.
struct TestScreen {
    std::vector<uint8_t> frame_buffer = std::vector<uint8_t>(pc::FRAME_BUFFER_BYTES, 0);
    std::vector<uint8_t> dac = std::vector<uint8_t>(pc::DAC_ENTRIES * 3, 0);
    std::vector<uint8_t> text = std::vector<uint8_t>(pc::TEXT_MEMORY_BYTES, 0);

    pc::VideoFrame frame(uint8_t mode, uint64_t time_clocks) const {
        pc::VideoFrame f{};
        f.mode = mode;
        f.frame_buffer = frame_buffer.data();
        f.dac = dac.data();
        f.text = text.data();
        f.text_rows = 25;
        f.cursor_visible = false;
        f.time_clocks = time_clocks;
        return f;
    }
};

// Maps 0..63 onto 0..255 within 1 of v * 255 / 63 rounded, with both ends exact; 32 gives 129.5,
// rounded to 130.
TEST(HostFrameRender, DacComponentsWidenToFullScale) {
    for (int v = 0; v < 64; ++v) {
        const int expected = static_cast<int>(std::lround(v * 255.0 / 63.0));
        EXPECT_NEAR(host::host_dac_to_8bit(static_cast<uint8_t>(v)), expected, 1) << v;
    }
    EXPECT_EQ(host::host_dac_to_8bit(0), 0);
    EXPECT_EQ(host::host_dac_to_8bit(63), 255);
}

TEST(HostFrameRender, TextColoursAreTheSixteenCgaColours) {
    // Packed as 0xRRGGBB.
    const uint32_t cga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                              0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (uint8_t i = 0; i < 16; ++i) {
        const auto rgb = host::host_text_colour(i);
        EXPECT_EQ(static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]), cga[i]) << int{i};
    }
}

// Pixel 321 is row 1, column 1 of a 320-wide screen. Palette 5 has red 63, giving 255. Palette 6
// has blue 32, giving 130. Pixel 1 is palette 0, which is black.
TEST(HostFrameRender, Mode13GoesThroughTheDac) {
    TestScreen screen;
    screen.frame_buffer[0] = 5;
    screen.frame_buffer[321] = 6;
    screen.dac[5 * 3 + 0] = 63;
    screen.dac[6 * 3 + 2] = 32;
    host::RgbPicture picture;
    host::host_render_frame(screen.frame(pc::VIDEO_MODE_320X200X256, 0), picture);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    EXPECT_EQ(picture.rgb[0], 255);
    EXPECT_EQ(picture.rgb[321 * 3 + 2], 130);
    EXPECT_EQ(picture.rgb[3], 0);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool read_png(const std::string& path, host::RgbPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    // Set after begin_read, so finish_read converts to 3 bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE depends on the format, so this must follow the line that sets it.
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

TEST(HostFrameRecorder, RecordsOnlyFramesThatChangeWithTheirIndexLine) {
    const std::string directory = testing::TempDir() + "host_frames_test_" + std::to_string(getpid());
    // Clears an index left by an earlier run on the same path.
    std::remove((directory + "/frames.tsv").c_str());
    host::FrameRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(directory, error)) << error;

    TestScreen screen;
    screen.dac[1 * 3 + 1] = 63;
    screen.frame_buffer[100] = 1;
    recorder.record(screen.frame(pc::VIDEO_MODE_320X200X256, 0));
    // The same picture at a later time is not recorded, so four records yield three frames.
    recorder.record(screen.frame(pc::VIDEO_MODE_320X200X256, 17000));   // same picture
    screen.frame_buffer[101] = 1;
    recorder.record(screen.frame(pc::VIDEO_MODE_320X200X256, 34091));
    screen.text[0] = 'A';
    // A character byte followed by its attribute byte.
    screen.text[1] = 0x1F;
    recorder.record(screen.frame(pc::VIDEO_MODE_TEXT_80X25, 1193180));
    ASSERT_TRUE(recorder.finish());
    EXPECT_EQ(recorder.frames_recorded(), 3u);

    host::RgbPicture second;
    // Rendered before text[0] is cleared, so it matches what the recorder saw as frame 3.
    host::host_render_frame(screen.frame(pc::VIDEO_MODE_TEXT_80X25, 0), second);
    screen.text[0] = 0;
    host::RgbPicture from_file;
    ASSERT_TRUE(read_png(directory + "/frame_000003.png", from_file));
    EXPECT_EQ(from_file, second);

    host::RgbPicture mode13;
    ASSERT_TRUE(read_png(directory + "/frame_000002.png", mode13));
    ASSERT_EQ(mode13.width, 320);
    EXPECT_EQ(mode13.rgb[101 * 3 + 1], 255);
    char crc[16] = {};
    // The CRC as 8 lowercase hex digits, as frames.tsv writes it. It must equal zlib's crc32 over
    // the RGB bytes.
    std::snprintf(crc, sizeof crc, "%08x", host::host_picture_crc(mode13));
    EXPECT_EQ(host::host_picture_crc(mode13),
              static_cast<uint32_t>(crc32(0, mode13.rgb.data(), static_cast<uInt>(mode13.rgb.size()))));

    const std::string index = read_text(directory + "/frames.tsv");
    std::istringstream lines(index);
    std::string line1, line2, line3, extra;
    std::getline(lines, line1);
    std::getline(lines, line2);
    std::getline(lines, line3);
    EXPECT_FALSE(std::getline(lines, extra));
    // 1193180 ticks is written as 1000 ms, and 34091 ticks as 28 ms (28.57 truncated).
    EXPECT_EQ(line1.substr(0, 8), "1\t0\t13h\t");
    EXPECT_EQ(line2, std::string("2\t28\t13h\t") + crc);
    EXPECT_EQ(line3.substr(0, 10), "3\t1000\t03h");
}

TEST(HostFrameRecorder, APathThatIsAFileIsRefusedWithTheVariableNamed) {
    const std::string path = testing::TempDir() + "host_frames_not_a_dir_" + std::to_string(getpid());
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    host::FrameRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.open(path, error));
    // rfind(..., 0) == 0 tests that the error starts with ZF_FRAMES.
    EXPECT_EQ(error.rfind("ZF_FRAMES", 0), 0u) << error;
    std::remove(path.c_str());
}

// Removes anything left over first, so every run starts with an empty directory.
std::string fresh_directory(const std::string& name) {
    const std::string directory = testing::TempDir() + name + "_" + std::to_string(getpid());
    std::filesystem::remove_all(directory);
    std::filesystem::create_directory(directory);
    return directory;
}

// Counts every entry with a .png extension.
size_t count_frame_files(const std::string& directory) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        count += entry.path().extension() == ".png" ? 1 : 0;
    }
    return count;
}

// Frame i of a recording: a plain picture in a colour of its own (a PNG of about 1.3 KB,
// a line of frames.tsv of about 20 bytes), or noise (a PNG of about 64 KB).
void plain_frame(TestScreen& screen, int i) {
    // Every pixel is colour 0. dac[0] and dac[1] differ for each i from 0 to 4095, so each of
    // these frames is a new picture.
    std::fill(screen.frame_buffer.begin(), screen.frame_buffer.end(), 0);
    screen.dac[0] = static_cast<uint8_t>(i % 64);
    screen.dac[1] = static_cast<uint8_t>(i / 64);
}

void noise_frame(TestScreen& screen, int i) {
    // Seeded by i, so the noise repeats across runs. DAC components are masked to 6 bits.
    std::mt19937 random(static_cast<uint32_t>(i));
    for (uint8_t& byte : screen.frame_buffer) {
        byte = static_cast<uint8_t>(random());
    }
    for (uint8_t& component : screen.dac) {
        component = static_cast<uint8_t>(random() & 0x3F);
    }
}

struct FailedFrameCase {
    const char* name;
    std::function<void(TestScreen&, int)> make_frame;
    rlim_t limit_bytes;
    const char* failed_file;   // "" for the frame's own PNG
};

// A frame that cannot be written stops the recording: one report (libpng's own lines
// stay off stderr), no frame after it, the failed PNG removed, and frames.tsv whole
// lines, one for each PNG left.
TEST(HostFrameRecorder, AFrameThatCannotBeWrittenStopsTheRecordingWithOneReport) {
    // The limit applies per file. Plain PNGs of about 1.3 KB fit under 4096, so the first noise
    // frame (i = 5) fails. In the second case the PNGs fit under 1500, but frames.tsv reaches the
    // limit after about 75 lines.
    const FailedFrameCase cases[] = {
        {"a PNG past the limit", [](TestScreen& screen, int i) { (i < 5 ? plain_frame : noise_frame)(screen, i); },
         4096, ""},
        {"frames.tsv past the limit", plain_frame, 1500, "frames.tsv"},
    };
    for (const FailedFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = fresh_directory("host_frames_failed");
        host::FrameRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(directory, error)) << error;
        TestScreen screen;
        // Captured so that the test can check nothing reached stderr, from libpng or otherwise.
        testing::internal::CaptureStderr();
        {
            const FileSizeLimit limit(c.limit_bytes);
            // Stops at the first failure; 200 frames is only a bound.
            for (int i = 0; i < 200 && !recorder.failed(); ++i) {
                c.make_frame(screen, i);
                recorder.record(screen.frame(pc::VIDEO_MODE_320X200X256, static_cast<uint64_t>(i) * 17045));
            }
            const uint32_t recorded = recorder.frames_recorded();
            // A new picture after the failure must not be recorded.
            plain_frame(screen, 300);
            recorder.record(screen.frame(pc::VIDEO_MODE_320X200X256, 0));
            EXPECT_EQ(recorder.frames_recorded(), recorded);
            EXPECT_FALSE(recorder.finish());
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(recorder.failed());
        char failed_png[32] = {};
        // The failed frame's number is one past the last recorded, zero-padded to 6 digits.
        std::snprintf(failed_png, sizeof failed_png, "frame_%06u.png", recorder.frames_recorded() + 1);
        const std::string failed_file = *c.failed_file != '\0' ? c.failed_file : failed_png;
        EXPECT_EQ(recorder.error(), "ZF_FRAMES: cannot write \"" + directory + "/" + failed_file + "\": File too large");
        EXPECT_GT(recorder.frames_recorded(), 0u);
        // In both cases the failed frame's PNG must not exist.
        EXPECT_FALSE(std::filesystem::exists(directory + "/" + failed_png));
        EXPECT_EQ(count_frame_files(directory), recorder.frames_recorded());
        const std::string index = read_text(directory + "/frames.tsv");
        // One line per PNG left, ending in a newline, so there is no partial line.
        EXPECT_EQ(static_cast<size_t>(std::count(index.begin(), index.end(), '\n')), recorder.frames_recorded());
        EXPECT_EQ(index.back(), '\n');
        std::filesystem::remove_all(directory);
    }
}

// Starting a recording removes an earlier one's frames, which would otherwise stand
// after the new last frame with no line in frames.tsv, and nothing else.
TEST(HostFrameRecorder, OpeningRemovesTheFramesOfAnEarlierRecordingOnly) {
    struct NameCase {
        const char* name;
        bool removed;
    };
    // The cases show that only "frame_", six or more digits and a lowercase ".png" are removed.
    const NameCase names[] = {
        {"frame_000001.png", true},   {"frame_000123.png", true},    {"frame_1234567.png", true},
        {"frame_0001.png", false},    {"frame_000001.png.bak", false}, {"Frame_000002.png", false},
        {"frame_00000a.png", false},  {"frame_000003.PNG", false},   {"notes.txt", false},
    };
    const std::string directory = fresh_directory("host_frames_earlier");
    for (const NameCase& n : names) {
        std::ofstream(directory + "/" + n.name) << "kept?";
    }
    // A directory and a symlink with frame names must both survive; only plain files go.
    std::filesystem::create_directory(directory + "/frame_000004.png");
    std::filesystem::create_symlink("notes.txt", directory + "/frame_000005.png");

    host::FrameRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(directory, error)) << error;
    EXPECT_TRUE(recorder.finish());
    for (const NameCase& n : names) {
        EXPECT_EQ(std::filesystem::exists(directory + "/" + n.name), !n.removed) << n.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory + "/frame_000004.png"));
    EXPECT_TRUE(std::filesystem::is_symlink(directory + "/frame_000005.png"));
    // The symlink's target keeps its contents.
    EXPECT_EQ(read_text(directory + "/notes.txt"), "kept?");
    std::filesystem::remove_all(directory);
}

} // namespace
