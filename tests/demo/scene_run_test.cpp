// Whole scene runs on a virtual PC: the 35 Hz tick from the timer service, keys in the
// BIOS buffer, frames through the VGA, and scripted song cues.
#include <gtest/gtest.h>

#include "demo/scene_beat_flash.h"
#include "demo/scene_finale.h"
#include "demo/scene_point_cloud.h"
#include "demo/scene_rotozoom.h"
#include "demo/scene_scroller.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "scene_test_support.h"
#include "sound/device.h"
#include "sound/timer.h"

namespace {

using zf_test::TestPictures;
using zf_test::ScriptedCues;

constexpr uint8_t SCAN_A = 0x1E;
constexpr uint8_t SCAN_B = 0x30;
constexpr uint8_t SCAN_ESC = 0x01;

// Converts seconds to PIT clock counts, the unit machine_.now() is read in below.
uint64_t seconds(double s) { return static_cast<uint64_t>(s * pc::PIT_CLOCK_HZ); }

class SceneRunTest : public ::testing::Test {
protected:
    SceneRunTest() : scope_(machine_) {
        timer_reset_state();
        device_reset_state();
        g_screen = &screen_construct(*new Screen);
        // scene_tick advances g_tick_count, so registering it with the timer makes ticks arrive as
        // machine time passes.
        timer_add_callback(scene_tick, SCENE_TICK_PERIOD);
    }
    // Undoes the constructor's steps and zeroes g_tick_count, so every test starts with a fresh
    // timer, sound device, screen and tick count.
    ~SceneRunTest() override {
        timer_remove_callback(scene_tick);
        delete &screen_destroy(*g_screen);
        g_screen = nullptr;
        timer_reset_state();
        device_reset_state();
        g_tick_count = 0;
    }

    // The 6-bit colour the DAC holds for a palette entry written at a level.
    static uint8_t scaled(const Palette& palette, int entry, int level) { return palette.rgb[3 * entry] * level / 64; }

    pc::Machine machine_;
    // Initialized from machine_, which is declared first and so already exists.
    pc::MachineScope scope_;
    ScriptedCues cues_;
    TestPictures pictures_;
};

SceneScroller make_scroller(TestPictures& p) {
    SceneScroller scene;
    scene.palette = p.palette();
    scene.sprite = p.masked(320, 143, 3);
    scene.background = p.image(320, 200, 40);
    scene.logo = p.masked(287, 34, 150);
    scene.title = p.masked(251, 29, 150);
    return scene;
}

TEST_F(SceneRunTest, AFrameThatTakesThreeTicksRunsTheStepThreeTimes) {
    int key = 0;
    int frames = 0;
    int steps = 0;
    int checks = 0;
    // The first lambda is consulted before each frame and returns true on its third call, which
    // leaves two frames drawn.
    scene_frame_loop(
        key, SceneKey::take,
        [&] {
            // The first frame is late: three ticks pass before the loop waits.
            while (checks == 0 && g_tick_count < 3) {
                // cpu_idle lets machine time run, so all three ticks arrive before the loop's
                // first wait.
                cpu_idle();
            }
            return ++checks > 2;
        },
        [&] { ++frames; }, [&] { ++steps; });
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(steps, 4) << "three steps for the late frame, one for the next";
}

TEST_F(SceneRunTest, KeysEndTheScrollerAndTheLastOneReadCounts) {
    SceneScroller scene = make_scroller(pictures_);
    machine_.press_key(SCAN_A, 'a');
    machine_.press_key(SCAN_B, 'b');
    // Both waiting keys are read before the run returns, and the second one, 'b', is the result.
    EXPECT_EQ(scene_scroller_run_cued(&scene, cues_), 'b');
    EXPECT_EQ(machine_.keyboard().keys_waiting(), 0);

    // A key one second ahead keeps the scroller running until it arrives; the run ends within 0.05
    // s of it.
    machine_.schedule_key(machine_.now() + seconds(1.0), SCAN_ESC, 27);
    const uint64_t start = machine_.now();
    EXPECT_EQ(scene_scroller_run_cued(&scene, cues_), 27);
    EXPECT_NEAR(static_cast<double>(machine_.now() - start) / pc::PIT_CLOCK_HZ, 1.0, 0.05);
}

TEST_F(SceneRunTest, TheScrollerEndsOnOrder4AndItsFlashReachesTheDac) {
    SceneScroller scene = make_scroller(pictures_);
    scene.palette->rgb[3 * 40] = 60;
    cues_.order_value = 4;
    EXPECT_EQ(scene_scroller_run_cued(&scene, cues_), 0) << "ends before its first frame";

    // A key half-way to tick 11 arrives while the loop waits for that tick: frame 11
    // is still drawn, at level 63 - 2 x 10.
    cues_.order_value = 0;
    machine_.schedule_key(machine_.now() + seconds(10.5 / 35.0), SCAN_A, 'a');
    EXPECT_EQ(scene_scroller_run_cued(&scene, cues_), 'a');
    // Entry 40's first byte is 60, and at level 43 the DAC holds 60 × 43 / 64 = 40.
    EXPECT_EQ(machine_.vga().dac()[3 * 40], scaled(*scene.palette, 40, 63 - 2 * 10));
}

SceneBeatFlash make_beat_flash(TestPictures& p) {
    SceneBeatFlash scene;
    scene.first_palette = p.palette();
    scene.second_palette = p.palette();
    scene.first_picture = p.masked(181, 200, 5);
    scene.second_picture = p.masked(184, 200, 6);
    scene.background = p.image(320, 200, 150);
    // Every byte of the first palette is 10 and every byte of the second is 50, so DAC values tell
    // which palette was loaded.
    for (int i = 0; i < PALETTE_BYTES; ++i) {
        scene.first_palette->rgb[i] = 10;
        scene.second_palette->rgb[i] = 50;
    }
    return scene;
}

TEST_F(SceneRunTest, InTheBeatSceneAFirstKeyStartsTheSlideAndASecondCutsItShort) {
    SceneBeatFlash scene = make_beat_flash(pictures_);
    // Machine time starts at 0 here, so seconds(0.5) is half a second into the run.
    machine_.schedule_key(seconds(0.5), SCAN_A, 'a');
    EXPECT_EQ(scene_beat_flash_run_cued(&scene, cues_), 'a');
    EXPECT_NEAR(static_cast<double>(machine_.now()) / pc::PIT_CLOCK_HZ, 0.5 + 25.0 / 35.0, 0.06)
        << "the slide still plays its 25 ticks";

    const uint64_t start = machine_.now();
    // The first key starts the slide. The second, 0.1 s later, ends the run before the slide's 25
    // ticks are over.
    machine_.schedule_key(start + seconds(0.5), SCAN_A, 'a');
    machine_.schedule_key(start + seconds(0.6), SCAN_B, 'b');
    EXPECT_EQ(scene_beat_flash_run_cued(&scene, cues_), 'b');
    EXPECT_NEAR(static_cast<double>(machine_.now() - start) / pc::PIT_CLOCK_HZ, 0.6, 0.05);
}

TEST_F(SceneRunTest, TheSecondBeatLoadsTheSecondPicturesColours) {
    SceneBeatFlash scene = make_beat_flash(pictures_);
    BeatFlashState state;
    cues_.instruments[BEAT_CHANNEL] = BEAT_INSTRUMENT;
    scene_beat_flash_step(&scene, state, cues_);
    EXPECT_EQ(state.beats, 1);
    EXPECT_EQ(machine_.vga().dac()[3 * 5], 0) << "the first beat leaves the DAC alone";
    cues_.instruments[BEAT_CHANNEL] = BEAT_INSTRUMENT;
    cues_.instruments[DIM_CHANNEL] = DIM_INSTRUMENT;
    scene_beat_flash_step(&scene, state, cues_);
    EXPECT_EQ(state.beats, 2);
    EXPECT_EQ(state.flash_level, 1) << "8, dimmed to 0, then 1";
    // 50 × 63 / 64 = 49: entry 5 comes from the second palette at full level.
    EXPECT_EQ(machine_.vga().dac()[3 * 5], scaled(*scene.second_palette, 5, 63));
    EXPECT_EQ(machine_.vga().dac()[3 * 128], 0) << "colours 128 and up are left to the flash";
    EXPECT_EQ(cues_.clears[BEAT_CHANNEL], 2);
    EXPECT_EQ(cues_.clears[DIM_CHANNEL], 1);

    // The slide's level falls from 64 to 3 over its frames.
    EXPECT_EQ(scene_beat_flash_slide_level(0), 64);
    EXPECT_EQ(scene_beat_flash_slide_level(192), 3);
    // After two beats the slide starts with the picture at row 200, whereas four beats start it at
    // row 0.
    scene_beat_flash_slide_start(&scene, state);
    EXPECT_EQ(state.picture_y, 200);
}

ScenePointCloud make_point_cloud(TestPictures& p) {
    ScenePointCloud scene;
    scene.palette = p.palette();
    // Each phase has its own background colour, 10, 20 or 30, so the last frame in video memory
    // tells which phase drew it.
    scene.cloud_background = p.image(320, 200, 10);
    scene.phase1_background = p.image(320, 200, 20);
    scene.phase2_background = p.image(320, 200, 30);
    scene.phase1_caption1 = p.masked(244, 35, 200);
    scene.phase1_caption2 = p.masked(313, 30, 200);
    scene.phase2_caption = p.masked(232, 67, 200);
    scene.cloud_caption = p.masked(299, 30, 200);
    scene.glow = p.glow(63);
    scene.cloud_point_count = POINT_CLOUD_POINTS;
    scene.points = p.points(POINT_CLOUD_POINTS);
    return scene;
}

TEST_F(SceneRunTest, AKeyInThePointCloudsFirstPhaseEndsTheWholeScene) {
    ScenePointCloud scene = make_point_cloud(pictures_);
    machine_.schedule_key(seconds(1.0), SCAN_A, 'a');
    EXPECT_EQ(scene_point_cloud_run_cued(&scene, cues_), 'a');
    EXPECT_NEAR(static_cast<double>(machine_.now()) / pc::PIT_CLOCK_HZ, 1.0, 0.05);
    EXPECT_EQ(machine_.keyboard().keys_waiting(), 0);
}

TEST_F(SceneRunTest, ThePointCloudsLastPhaseEndsAtOrder15AndShowsTheCloudBefore) {
    ScenePointCloud scene = make_point_cloud(pictures_);
    // Order 15 is set from the start, yet both caption phases still run their full 525 ticks
    // before the scene ends.
    cues_.order_value = 15;
    EXPECT_EQ(scene_point_cloud_run_cued(&scene, cues_), 0);
    EXPECT_NEAR(static_cast<double>(machine_.now()) / pc::PIT_CLOCK_HZ, 525.0 / 35.0, 0.1)
        << "175 + 350 ticks of captions, then no cloud frame at order 15";
    EXPECT_EQ(g_screen->vram[0], 30) << "the last frame is the second phase's";

    cues_.order_value = 16;
    const uint64_t start = machine_.now();
    // With order 16 the scene ends only on the key, 16 seconds later.
    machine_.schedule_key(start + seconds(16.0), SCAN_A, 'a');
    EXPECT_EQ(scene_point_cloud_run_cued(&scene, cues_), 'a') << "orders above 15 do not end it";
    const uint8_t* vram = g_screen->vram;
    int lit = 0;
    for (uint32_t i = 0; i < SCREEN_BYTES; ++i) {
        lit += vram[i] > 10 && vram[i] != 200;
    }
    EXPECT_GT(lit, 100) << "glows added onto the cloud background";
}

SceneFinale make_finale(TestPictures& p) {
    SceneFinale scene;
    scene.phase1_palette = p.palette();
    scene.phase2_palette = p.palette();
    scene.phase3_palette = p.palette();
    scene.phase3_palette->rgb[3] = 40;
    scene.phase1_picture = p.image(157, 200, 126);
    scene.phase1_overlay = p.image(188, 92, 140);
    scene.phase2_background = p.image(320, 200, 7);
    scene.phase2_overlay = p.masked(169, 92, 150);
    scene.phase3_background = p.image(320, 200, 8);
    return scene;
}

TEST_F(SceneRunTest, WithoutAKeyTheFinaleLasts1050Ticks) {
    SceneFinale scene = make_finale(pictures_);
    EXPECT_EQ(scene_finale_run(&scene), 0);
    EXPECT_NEAR(static_cast<double>(machine_.now()) / pc::PIT_CLOCK_HZ, 1050.0 / 35.0, 0.1)
        << "350 + 525 + 175 ticks";
    EXPECT_EQ(g_screen->vram[0], 8) << "the closing picture is the last frame";
    // Entry 1's first byte is set to 40 in the phase-3 palette, and 40 × 63 / 64 = 39 is what the
    // DAC holds for it at full level.
    EXPECT_EQ(machine_.vga().dac()[3], scaled(*scene.phase3_palette, 1, 63));
}

TEST_F(SceneRunTest, AKeyInTheFinaleSkipsToItsEndWithTheLastPalette) {
    SceneFinale scene = make_finale(pictures_);
    machine_.schedule_key(seconds(1.0), SCAN_ESC, 27);
    EXPECT_EQ(scene_finale_run(&scene), 27);
    EXPECT_NEAR(static_cast<double>(machine_.now()) / pc::PIT_CLOCK_HZ, 1.0, 0.05);
    // Even when the key cuts the run short, the phase-3 palette is loaded. Video memory keeps the
    // phase-1 picture's 126 from the last frame drawn.
    EXPECT_EQ(machine_.vga().dac()[3], scaled(*scene.phase3_palette, 1, 63));
    EXPECT_EQ(g_screen->vram[SCREEN_BYTES - 1], 126) << "the last frame drawn stays";
}

TEST_F(SceneRunTest, TheRotozoomerEndsAtOrder18BeforeItsFirstFrame) {
    SceneRotozoom scene;
    scene.palette = pictures_.palette();
    cues_.order_value = 18;
    EXPECT_EQ(scene_rotozoom_run_cued(&scene, cues_), 0);
    EXPECT_LT(machine_.now(), SCENE_TICK_PERIOD) << "no frame waited for a tick";
}

}  // namespace
