// What the scenes draw, pinned: the whole show, headless in fast mode with no card, run
// as the real executable, must show exactly the frames recorded in show_frames.tsv (frame
// number, virtual ms, mode, CRC-32 of the picture, one line per new picture). The record
// is independent of the code under test, so a remap, a palette ramp or a cue that moves
// by one shows up here as the first frame that changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/demo/zfdemo_run.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string shown_as(const std::vector<std::string>& lines, size_t index) {
    return index < lines.size() ? "\"" + lines[index] + "\"" : "no frame";
}

// "frame N at tick T ms", from a frames.tsv line.
std::string frame_and_tick(const std::string& line) {
    const size_t number_end = line.find('\t');
    const size_t tick_end = line.find('\t', number_end + 1);
    if (number_end == std::string::npos || tick_end == std::string::npos) {
        return "line \"" + line + "\"";
    }
    return "frame " + line.substr(0, number_end) + " at tick " + line.substr(number_end + 1, tick_end - number_end - 1) +
           " ms";
}

TEST(ShowFrames, EveryFrameOfTheWholeShowMatchesTheRecord) {
    const std::vector<std::string> recorded = read_lines(ZF_SHOW_FRAMES);
    ASSERT_FALSE(recorded.empty()) << "no recorded frames in " << ZF_SHOW_FRAMES;
    ASSERT_TRUE(fs::exists(zf_test::zfdemo_path())) << "no zfdemo executable at " << zf_test::zfdemo_path();

    const fs::path frames = fs::temp_directory_path() / ("zf_show_frames_" + std::to_string(getpid()));
    fs::remove_all(frames);
    const std::string command = "ZF_CARD=none ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=none ZF_KEYS='' ZF_FRAMES='" +
                                frames.string() + "' '" + zf_test::zfdemo_path().string() + "'";
    const zf_test::CommandRun run = zf_test::run_command(command);
    const std::vector<std::string> shown = read_lines(frames / "frames.tsv");
    fs::remove_all(frames);
    ASSERT_EQ(run.exit_code, 0) << run.output;

    const size_t count = std::max(recorded.size(), shown.size());
    size_t differing = 0;
    size_t first = count;
    for (size_t i = 0; i < count; ++i) {
        if (i >= recorded.size() || i >= shown.size() || recorded[i] != shown[i]) {
            ++differing;
            first = std::min(first, i);
        }
    }
    if (differing != 0) {
        const std::string& where = first < recorded.size() ? recorded[first] : shown[first];
        ADD_FAILURE() << "first differing frame: " << frame_and_tick(where) << "; recorded "
                      << shown_as(recorded, first) << ", shown " << shown_as(shown, first) << "; " << differing
                      << " of " << count << " frames differ (" << recorded.size() << " recorded, " << shown.size()
                      << " shown). When the change is meant: cmake --build <build> --target rerecord_show_frames";
    }
}

}  // namespace
