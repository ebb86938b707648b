// The whole show, headless and in fast mode with no card, run as the real executable:
// its progress words, its exit code, and where each scene shows up in frames.tsv.
//
// A scene is recognised by the pictures of its first frames: each scene is run here on
// a virtual PC of the test's own, with the real pack, for a moment, and the CRC-32 of
// every RGB picture it shows is kept. The first show frame with one of those CRCs is
// where that scene started.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "demo/pack.h"
#include "demo/scene_beat_flash.h"
#include "demo/scene_displace.h"
#include "demo/scene_finale.h"
#include "demo/scene_jitter_zoom.h"
#include "demo/scene_point_cloud.h"
#include "demo/scene_rotozoom.h"
#include "demo/scene_scroller.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "scene_test_support.h"
#include "sound/device.h"
#include "sound/timer.h"
#include "tests/demo/zfdemo_run.h"

namespace {

namespace fs = std::filesystem;
using zf_test::CommandRun;
using zf_test::run_command;
using zf_test::zfdemo_path;

constexpr int SCENE_COUNT = 7;
// The song's shape: speed 3 at tempo 125 is a row every 60 ms, 64 rows an order.
constexpr double ROW_S = 0.06;
constexpr double ORDER_S = 64 * ROW_S;
constexpr double TICK_S = SCENE_TICK_PERIOD / 1193180.0;

uint32_t crc32_of(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// The CRC of what the monitor shows in mode 13h: every pixel through the DAC, each
// 6-bit component widened to 8 bits as the VGA's converter spans it.
uint32_t shown_crc(const uint8_t* frame_buffer, const uint8_t* dac) {
    std::vector<uint8_t> rgb(SCREEN_BYTES * 3);
    for (uint32_t i = 0; i < SCREEN_BYTES; ++i) {
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = dac[3 * frame_buffer[i] + c] & 0x3F;
            rgb[3 * i + c] = static_cast<uint8_t>((v << 2) | (v >> 4));
        }
    }
    return crc32_of(rgb.data(), rgb.size());
}

// Keeps the CRC of every frame shown once the scene has presented its first one (the
// frame buffer no longer all 0xFF).
class SignatureSink : public pc::VideoSink {
public:
    void on_retrace(const pc::VideoFrame& frame) override {
        if (frame.mode != pc::VIDEO_MODE_320X200X256) {
            return;
        }
        const uint8_t* end = frame.frame_buffer + SCREEN_BYTES;
        if (std::all_of(frame.frame_buffer, end, [](uint8_t v) { return v == 0xFF; })) {
            return;
        }
        crcs.insert(shown_crc(frame.frame_buffer, frame.dac));
    }
    std::set<uint32_t> crcs;
};

// Runs each scene for a moment, built from the real pack in the main routine's order,
// and returns the CRCs each one showed.
std::vector<std::set<uint32_t>> scene_signatures() {
    pc::Machine machine;
    pc::MachineScope scope(machine);
    SignatureSink sink;
    machine.attach_video(&sink);
    timer_reset_state();
    device_reset_state();
    pack_init(nullptr, zf_pack_image, static_cast<uint32_t>(zf_pack_image_end - zf_pack_image));
    auto* scroller = new SceneScroller;
    auto* displace = new SceneDisplace;
    auto* jitter_zoom = new SceneJitterZoom;
    auto* beat_flash = new SceneBeatFlash;
    auto* rotozoom = new SceneRotozoom;
    auto* point_cloud = new ScenePointCloud;
    auto* finale = new SceneFinale;
    scene_scroller_construct(scroller);
    scene_displace_construct(displace);
    scene_jitter_zoom_construct(jitter_zoom);
    scene_beat_flash_construct(beat_flash);
    scene_rotozoom_construct(rotozoom);
    scene_point_cloud_construct(point_cloud);
    scene_finale_construct(finale);
    g_screen = &screen_construct(*new Screen);
    timer_add_callback(scene_tick, SCENE_TICK_PERIOD);
    zf_test::ScriptedCues cues;
    const std::array<std::function<void()>, SCENE_COUNT> runs = {
        [&] { scene_scroller_run_cued(scroller, cues); },
        [&] { scene_displace_run_cued(displace, cues); },
        [&] { scene_jitter_zoom_run(jitter_zoom); },
        [&] { scene_beat_flash_run_cued(beat_flash, cues); },
        [&] {
            // A trigger left from the scenes before restarts the fade at the first step.
            scene_rotozoom_run_cued(rotozoom, cues);
            machine.schedule_key(machine.now() + pc::PIT_CLOCK_HZ / 5, 0x1E, 'a');
            cues.instruments[2] = ROTOZOOM_FLASH_INSTRUMENT;
            scene_rotozoom_run_cued(rotozoom, cues);
        },
        [&] { scene_point_cloud_run_cued(point_cloud, cues); },
        [&] { scene_finale_run(finale); },
    };
    // A black screen tells no scene apart (the rotozoomer fades in from one).
    const std::vector<uint8_t> black(SCREEN_BYTES * 3, 0);
    const uint32_t black_crc = crc32_of(black.data(), black.size());
    std::vector<std::set<uint32_t>> signatures;
    for (const auto& run : runs) {
        std::memset(g_screen->vram, 0xFF, SCREEN_BYTES);
        sink.crcs.clear();
        machine.schedule_key(machine.now() + pc::PIT_CLOCK_HZ / 5, 0x1E, 'a');
        run();
        sink.crcs.erase(black_crc);
        signatures.push_back(sink.crcs);
    }
    timer_remove_callback(scene_tick);
    delete &screen_destroy(*g_screen);
    g_screen = nullptr;
    pack_shutdown();
    timer_reset_state();
    device_reset_state();
    g_tick_count = 0;
    return signatures;
}

struct ShowRun {
    int exit_code = -1;
    std::string output;
    std::vector<std::pair<double, uint32_t>> frames;  // virtual seconds, CRC (mode 13h only)
    std::string tsv;
};

ShowRun run_show(const std::string& keys, const std::string& name) {
    ShowRun result;
    const fs::path frames = fs::temp_directory_path() / ("zf_show_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(frames);
    const std::string command = "ZF_CARD=none ZF_CLOCK=fast ZF_VIDEO=none ZF_AUDIO=none ZF_KEYS='" + keys +
                                "' ZF_FRAMES='" + frames.string() + "' '" + zfdemo_path().string() + "'";
    const CommandRun run = run_command(command);
    result.exit_code = run.exit_code;
    result.output = run.output;
    std::ifstream tsv(frames / "frames.tsv");
    std::stringstream whole;
    whole << tsv.rdbuf();
    result.tsv = whole.str();
    std::istringstream lines(result.tsv);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, ms, mode, crc;
        fields >> number >> ms >> mode >> crc;
        if (mode == "13h") {
            result.frames.emplace_back(std::stod(ms) / 1000.0, static_cast<uint32_t>(std::stoul(crc, nullptr, 16)));
        }
    }
    fs::remove_all(frames);
    return result;
}

// The virtual second at which each scene's first known frame shows, -1 when it never does.
std::vector<double> scene_starts(const ShowRun& run, const std::vector<std::set<uint32_t>>& signatures) {
    std::vector<double> starts(signatures.size(), -1.0);
    for (size_t k = 0; k < signatures.size(); ++k) {
        for (const auto& [time_s, crc] : run.frames) {
            if (signatures[k].count(crc) != 0) {
                starts[k] = time_s;
                break;
            }
        }
    }
    return starts;
}

class ShowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fs::exists(zfdemo_path())) {
            signatures_ = new std::vector<std::set<uint32_t>>(scene_signatures());
        }
    }
    static void TearDownTestSuite() {
        delete signatures_;
        signatures_ = nullptr;
    }
    void SetUp() override {
        if (signatures_ == nullptr) {
            GTEST_SKIP() << "no zfdemo executable at " << zfdemo_path();
        }
    }
    static std::vector<std::set<uint32_t>>* signatures_;
};

std::vector<std::set<uint32_t>>* ShowTest::signatures_ = nullptr;

TEST_F(ShowTest, TheWholeShowRunsEverySceneOnItsCuesAndTheSameTwice) {
    for (size_t k = 0; k < signatures_->size(); ++k) {
        ASSERT_FALSE((*signatures_)[k].empty()) << "scene " << k + 1 << " showed nothing";
    }
    const ShowRun run = run_show("", "whole");
    EXPECT_EQ(run.output, "zfmp\nparts\njoo\n");
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<double> starts = scene_starts(run, *signatures_);
    const double scene3 = 6 * ORDER_S + 58 * ROW_S;   // order x row counter reaches 352
    const double scene6 = 18 * ORDER_S;
    // Scene 7 follows 525 ticks of captions and a cloud that lasts 10 to 25 s.
    struct Expected {
        double earliest;
        double latest;
    };
    const std::array<Expected, SCENE_COUNT> expected = {{
        {0.0, 0.2},
        {4 * ORDER_S - ORDER_S, 4 * ORDER_S + ORDER_S},
        {scene3 - ORDER_S, scene3 + ORDER_S},
        {scene3 + 392 * TICK_S - ORDER_S, scene3 + 392 * TICK_S + ORDER_S},
        {14 * ORDER_S + 25 * TICK_S - ORDER_S, 14 * ORDER_S + 25 * TICK_S + ORDER_S},
        {scene6 - ORDER_S, scene6 + ORDER_S},
        {scene6 + 525 * TICK_S + 10 - ORDER_S, scene6 + 525 * TICK_S + 25 + ORDER_S},
    }};
    for (int k = 0; k < SCENE_COUNT; ++k) {
        std::printf("scene %d starts at %.3f s\n", k + 1, starts[k]);
        EXPECT_GE(starts[k], expected[k].earliest) << "scene " << k + 1 << " starts at " << starts[k] << " s";
        EXPECT_LE(starts[k], expected[k].latest) << "scene " << k + 1 << " starts at " << starts[k] << " s";
        if (k > 0) {
            EXPECT_GT(starts[k], starts[k - 1]) << "scene " << k + 1 << " comes after scene " << k;
        }
    }
    const ShowRun again = run_show("", "again");
    EXPECT_EQ(again.tsv, run.tsv) << "the same run twice gives the same frames";
}

TEST_F(ShowTest, EscDuringASceneSkipsTheRestAndStillSaysGoodbye) {
    const ShowRun run = run_show("20:esc", "esc");
    EXPECT_EQ(run.output, "zfmp\nparts\njoo\n");
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_LT(run.frames.back().first, 20.2) << "no scene frame after the Esc";
    const std::vector<double> starts = scene_starts(run, *signatures_);
    EXPECT_GE(starts[1], 0.0) << "scene 2 was running";
    for (int k = 2; k < SCENE_COUNT; ++k) {
        EXPECT_LT(starts[k], 0.0) << "scene " << k + 1 << " ran after the Esc";
    }
}

TEST_F(ShowTest, AnotherKeyEndsOnlyTheRunningScene) {
    const ShowRun run = run_show("5:a", "key");
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<double> starts = scene_starts(run, *signatures_);
    EXPECT_NEAR(starts[1], 5.0, 0.1) << "scene 2 starts at the key";
}

TEST_F(ShowTest, EscBeforeTheFirstSceneSkipsThemAll) {
    const ShowRun run = run_show("0:esc", "early");
    EXPECT_EQ(run.output, "zfmp\nparts\njoo\n");
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<double> starts = scene_starts(run, *signatures_);
    for (int k = 0; k < SCENE_COUNT; ++k) {
        EXPECT_LT(starts[k], 0.0) << "scene " << k + 1 << " ran";
    }
}

}  // namespace
