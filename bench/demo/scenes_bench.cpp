// Draw time of one frame of each scene, beside a plain copy of a 64000-byte frame in
// the same run, so each figure reads as a multiple of that copy. The pictures are made
// in code with the pack's sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "demo/main.h"
#include "pc/machine.h"

#include "demo/scene_beat_flash.h"
#include "demo/scene_displace.h"
#include "demo/scene_finale.h"
#include "demo/scene_jitter_zoom.h"
#include "demo/scene_point_cloud.h"
#include "demo/scene_rotozoom.h"
#include "demo/scene_scroller.h"

namespace {

// A picture of a smooth pattern; masked pictures get transparent holes.
Image* picture(int32_t width, int32_t height, bool masked) {
    // Each picture is a fresh heap Image; image_construct_sized is used here as returning a
    // reference to the Image it was given.
    Image* image = &image_construct_sized(*new Image, width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The pattern is truncated to a byte: at x = 4, y = 8 it is (12 + 40) ^ (32 >> 4) = 52
            // ^ 2 = 54.
            image->pixels[y * width + x] = static_cast<uint8_t>((x * 3 + y * 5) ^ (x * y >> 4));
        }
    }
    // The mask is built only after the pixels are filled.
    if (masked) {
        image_build_mask(*image);
    }
    return image;
}

// The output frame starts filled with the same pattern as the pictures.
Image* frame() { return picture(320, 200, false); }

void BM_CopyFrameBaseline(benchmark::State& state) {
    // 64000 bytes match one 320 x 200 frame; this baseline sets no byte count, so the scene
    // figures compare with it by time per iteration.
    std::vector<uint8_t> source(64000, 7);
    std::vector<uint8_t> destination(64000);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), destination.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

void BM_Scroller(benchmark::State& state) {
    SceneScroller scene;
    scene.sprite = picture(320, 143, true);
    scene.background = picture(320, 200, false);
    scene.logo = picture(287, 34, true);
    scene.title = picture(251, 29, true);
    ScrollerState run;
    // The logo and title positions are held fixed for the whole run.
    run.logo_y = 40;
    run.title_y = 78;
    Image* out = frame();
    for (auto _ : state) {
        scene_scroller_draw(&scene, run, *out);
        // Advancing the wave phase after each draw makes every iteration draw a different frame.
        ++run.wave_phase;
        benchmark::DoNotOptimize(out->pixels);
    }
}

void BM_Displace(benchmark::State& state) {
    SceneDisplace scene;
    scene.background = picture(640, 200, false);
    scene.left_sprite = picture(228, 48, true);
    scene.top_sprite = picture(256, 44, true);
    scene.drop_sprite = picture(213, 20, true);
    scene.rise_sprite = picture(189, 21, true);
    DisplaceState run;
    run.left_x = 30;
    run.top_x = 40;
    Image* plain = frame();
    Image* out = frame();
    for (auto _ : state) {
        scene_displace_draw(&scene, run, 4, *plain, *out);
        benchmark::DoNotOptimize(out->pixels);
    }
}

void BM_JitterZoom(benchmark::State& state) {
    SceneJitterZoom scene;
    scene.background = picture(640, 200, false);
    scene.sprite = picture(400, 220, true);
    scene.zoom_sprite = picture(84, 52, true);
    // The state comes from the scene's own start routine, then two of its fields are overwritten
    // with fixed values before the loop.
    JitterZoomState run = scene_jitter_zoom_start(&scene);
    run.zoom_y = 100;
    run.zoom = 1.9f;
    Image* out = frame();
    for (auto _ : state) {
        scene_jitter_zoom_draw(&scene, run, *out);
        benchmark::DoNotOptimize(out->pixels);
    }
}

void BM_BeatFlash(benchmark::State& state) {
    SceneBeatFlash scene;
    scene.first_picture = picture(181, 200, true);
    scene.second_picture = picture(184, 200, true);
    scene.background = picture(320, 200, false);
    BeatFlashState run;
    run.rise = 0;
    Image* out = frame();
    for (auto _ : state) {
        scene_beat_flash_draw(&scene, run, *out);
        benchmark::DoNotOptimize(out->pixels);
    }
}

void BM_Rotozoom(benchmark::State& state) {
    SceneRotozoom scene;
    // The tables are built once before the loop, so their cost is not in the timing.
    scene_rotozoom_build_tables(&scene);
    scene.texture = picture(256, 256, false);
    scene.logo = picture(292, 83, true);
    scene.picture = picture(320, 232, true);
    RotozoomState run;
    run.approach = 300;
    Image* out = frame();
    for (auto _ : state) {
        scene_rotozoom_draw(&scene, run, *out);
        // The cast to uint8_t makes the swing phase wrap from 255 back to 0.
        run.swing_phase = static_cast<uint8_t>(run.swing_phase + 1);
        benchmark::DoNotOptimize(out->pixels);
    }
}

void BM_PointCloud(benchmark::State& state) {
    ScenePointCloud scene;
    scene.cloud_background = picture(320, 200, false);
    scene.cloud_caption = picture(299, 30, true);
    scene.glow = glow_sprites_construct(new GlowSprites, 63);
    scene.cloud_point_count = POINT_CLOUD_POINTS;
    // The point array holds POINT_CLOUD_POINTS pointers, filled by the generator on the next line
    // before any draw.
    scene.points = new Point3D*[POINT_CLOUD_POINTS];
    scene_point_cloud_generate(scene.points, POINT_CLOUD_POINTS);
    PointCloudState run;
    run.blink = 8;
    // This scene draws into a frame of CLOUD_FRAME_WIDTH by CLOUD_FRAME_HEIGHT rather than the 320
    // x 200 frame the others use.
    Image* out = picture(CLOUD_FRAME_WIDTH, CLOUD_FRAME_HEIGHT, false);
    for (auto _ : state) {
        scene_point_cloud_draw(&scene, run, *out);
        // Stepping after each draw makes the next iteration draw the following frame of the cloud.
        scene_point_cloud_step(run);
        benchmark::DoNotOptimize(out->pixels);
    }
}

void BM_Finale(benchmark::State& state) {
    SceneFinale scene;
    scene.phase1_picture = picture(157, 200, false);
    scene.phase1_overlay = picture(188, 92, false);
    FinaleState run;
    run.picture_y = 0;
    run.overlay_y = 0;
    Image* out = frame();
    for (auto _ : state) {
        scene_finale_draw_phase1(&scene, run, *out);
        benchmark::DoNotOptimize(out->pixels);
    }
}

// The whole show on a virtual PC in fast mode with no card, every frame drawn: its
// virtual length over the host time it took. Once per process: the song is prepared in
// place and cannot be prepared twice.
void BM_WholeShowFast(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration builds a new machine with the default configuration.
        pc::Machine machine(pc::MachineConfig{});
        // argv is built from writable char arrays with a null terminator after the one name,
        // matching argc of 1.
        char name[] = "zfdemo";
        char* argv[] = {name, nullptr};
        const auto start = std::chrono::steady_clock::now();
        machine.run_program(demo_main, 1, argv);
        const std::chrono::duration<double> host_s = std::chrono::steady_clock::now() - start;
        // The machine's clock counts PIT clocks, so dividing by PIT_CLOCK_HZ gives seconds; 60
        // virtual seconds run in 2 host seconds would give x_realtime 30.
        const double virtual_s = static_cast<double>(machine.now()) / pc::PIT_CLOCK_HZ;
        state.counters["virtual_s"] = virtual_s;
        state.counters["x_realtime"] = virtual_s / host_s.count();
    }
}

// Each scene benchmark is repeated five times and only the aggregates across the repetitions, such
// as mean and median, are reported.
constexpr int REPETITIONS = 5;

}  // namespace

BENCHMARK(BM_CopyFrameBaseline)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_Scroller)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_Displace)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_JitterZoom)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_BeatFlash)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_Rotozoom)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_PointCloud)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_Finale)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
// A single iteration, reported in seconds.
BENCHMARK(BM_WholeShowFast)->Iterations(1)->Unit(benchmark::kSecond);
