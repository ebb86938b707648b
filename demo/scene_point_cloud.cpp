/*
 * Runs three phases: two caption scenes, then a rotating cloud of glowing points. The construct
 * step loads the pictures and the glow sprites and allocates the point array, filling it from a
 * closed-form curve. Two caption loops, ended by the global tick count, slide captions up over
 * pictures in an ordinary frame. The cloud loop then draws the background and the projected glows
 * into the taller, wider cloud frame, and copies its 320 x 200 window straight to video memory. It
 * ends when the song reaches the end order. PointCloudState carries caption positions, the two
 * rotation angles and the blink counter across all three loops.
 */
#include "demo/scene_point_cloud.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "demo/tinymath.h"

namespace {

constexpr int GLOW_MAX_SIZE = 63;
constexpr int32_t CAPTION_X = 10;
constexpr double PROJECTION = 192.0;
constexpr float DEPTH_OFFSET = 128.0f;
// The first rotation angle never changes; only B and C turn.
constexpr uint8_t CLOUD_ROTATE_A = 32;   // an eighth of a turn, always

// Outlining changes pixels, so the mask is rebuilt afterwards to cover them.
Image* load_outlined(const char* name) {
    Image* picture = scene_load_masked(name);
    scene_outline(*picture);
    image_build_mask(*picture);
    return picture;
}

}  // namespace

// a rises 4 and b falls 3 per point, c rises once every third point, and the 8-bit j wraps at 256;
// e.g. point 0 has all four at 0, giving (-16, 32, 0).
void scene_point_cloud_generate(Point3D** points, int count) {
    using tinymath::PI;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    uint8_t j = 0;
    for (int i = 0; i < count; ++i) {
        Point3D* point = point3d_construct_default(new Point3D);
        point->x = static_cast<float>(32.0 * std::sin(a * PI / 64.0) - 16.0 * std::cos(a * PI / 128.0) -
                                      8.0 * std::sin(b * PI / 128.0));
        point->y = static_cast<float>(32.0 * std::cos(b * PI / 128.0) + 16.0 * std::sin(a * PI / 32.0) -
                                      8.0 * std::sin(a * PI / 128.0));
        point->z = static_cast<float>(32.0 * std::sin(j * PI / 32.0) + 16.0 * std::sin(b * PI / 128.0) -
                                      64.0 * std::sin(c * PI / 64.0));
        points[i] = point;
        ++j;
        a += 4.0f;
        b -= 3.0f;
        if (j % 3 == 0) {
            c += 1.0f;
        }
    }
}

void scene_point_cloud_construct(ScenePointCloud* scene) {
    scene->glow = glow_sprites_construct(new GlowSprites, GLOW_MAX_SIZE);
    scene->cloud_background = scene_load_picture("data\\qev01.pcx");
    scene->palette = scene_load_palette("data\\qev01.pcx");
    scene->phase1_background = scene_load_picture("data\\der02.pcx");
    scene->phase1_caption1 = scene_load_masked("data\\aber01.pcx");
    scene->phase1_caption2 = scene_load_masked("data\\aber02.pcx");
    scene->phase2_background = scene_load_picture("data\\komme2.pcx");
    scene->phase2_caption = load_outlined("data\\komme.pcx");
    scene->cloud_caption = load_outlined("data\\aber03.pcx");
    scene->cloud_point_count = POINT_CLOUD_POINTS;
    // One heap Point3D per slot, created by the generator.
    scene->points = new Point3D*[POINT_CLOUD_POINTS];
    scene_random_seed(0);
    scene_point_cloud_generate(scene->points, scene->cloud_point_count);
}

bool scene_point_cloud_project(Point3D& point, CloudSpot& spot) {
    // The offset is written back into the point, not into a copy.
    point.rz += DEPTH_OFFSET;
    // Zero depth becomes 1, which the next test also rejects, so no division by zero is reached.
    if (point.rz == 0.0f) {
        point.rz = 1.0f;
    }
    if (point.rz <= 1.0f) {
        return false;
    }
    const double rz = point.rz;
    // x = rx * 192 / rz + 160, kept within -32..352; e.g. rx 32 at rz 128 gives 48 + 160 = 208.
    spot.x = std::clamp(tinymath::trunc_i32(point.rx * PROJECTION / rz + 160.0), -32, 352);
    spot.y = std::clamp(tinymath::trunc_i32(point.ry * PROJECTION / rz + 100.0), -32, 232);
    // Nearer points get a higher index; e.g. rz 128 gives trunc(128 - 85.33) = 42, and rz 192
    // gives 0.
    spot.index = tinymath::trunc_i32(128.0 - rz * 128.0 / PROJECTION);
    return true;
}

void scene_point_cloud_draw(ScenePointCloud* scene, const PointCloudState& state, Image& cloud_frame) {
    const Image& background = *scene->cloud_background;
    // The background is copied only into rows that fit inside the window and the cloud frame.
    const int32_t rows = std::min({SCENE_FRAME_HEIGHT, background.height, cloud_frame.height - CLOUD_WINDOW_TOP});
    const int32_t bytes = std::min({SCENE_FRAME_WIDTH, background.width, cloud_frame.width});
    for (int32_t r = 0; r < rows && background.pixels != nullptr; ++r) {
        std::memcpy(cloud_frame.pixels + static_cast<size_t>(CLOUD_WINDOW_TOP + r) * cloud_frame.width,
                    background.pixels + static_cast<size_t>(r) * background.width, static_cast<size_t>(bytes));
    }
    for (int i = 0; i < scene->cloud_point_count; ++i) {
        Point3D& point = *scene->points[i];
        point3d_rotate(&point, CLOUD_ROTATE_A, state.turn_b, state.turn_c);
        CloudSpot spot;
        if (scene_point_cloud_project(point, spot)) {
            // The row is moved into the window, so spots up to 32 rows above it land in the top
            // margin.
            glow_sprites_draw(scene->glow, spot.x, spot.y + CLOUD_WINDOW_TOP, spot.index, cloud_frame);
        }
    }
    // Shown for 9 ticks of every 16, hidden for 7.
    if (state.blink % 16 > 6) {
        const Image& caption = *scene->cloud_caption;
        // Centred on column 160, 5 rows below the top of the window.
        image_blit(caption, 160 - caption.width / 2, CLOUD_WINDOW_TOP + 5, cloud_frame);
    }
}

// Writes straight into video memory with a stride of 320, skipping screen_present; it only copies
// columns 0..319 of the cloud frame.
void scene_point_cloud_show(const Image& cloud_frame, Screen& screen) {
    const int32_t rows = std::min(SCENE_FRAME_HEIGHT, cloud_frame.height - CLOUD_WINDOW_TOP);
    const int32_t bytes = std::min(SCENE_FRAME_WIDTH, cloud_frame.width);
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(screen.vram + static_cast<size_t>(r) * SCENE_FRAME_WIDTH,
                    cloud_frame.pixels + static_cast<size_t>(CLOUD_WINDOW_TOP + r) * cloud_frame.width,
                    static_cast<size_t>(bytes));
    }
}

void scene_point_cloud_step(PointCloudState& state) {
    // Both angles wrap at 256; B falls 4 per tick and C rises 2 per tick.
    state.turn_b = static_cast<uint8_t>(state.turn_b - 4);
    state.turn_c = static_cast<uint8_t>(state.turn_c + 2);
    ++state.blink;
}

namespace {

// Both caption loops use the shared frame and key; a key left waiting also ends the next loop.
void run_captions(ScenePointCloud* scene, PointCloudState& state, Image& frame, int& key) {
    scene_frame_loop(
        key, SceneKey::leave, [] { return g_tick_count >= POINT_CLOUD_PHASE1_TICKS; },
        [&] {
            scene_copy_background(*scene->phase1_background, frame);
            image_blit(*scene->phase1_caption1, CAPTION_X, state.caption1_y, frame);
            image_blit(*scene->phase1_caption2, CAPTION_X, state.caption2_y, frame);
            screen_wait_retrace(*g_screen);
            screen_present(*g_screen, frame);
        },
        [&] {
            // Caption 1 goes from 400 to 140 in 65 ticks, and caption 2 from 600 to 160 in 110
            // ticks.
            if (state.caption1_y > 140) {
                state.caption1_y -= 4;
            }
            if (state.caption2_y > 160) {
                state.caption2_y -= 4;
            }
        });
    state.caption3_y = 400;
    scene_frame_loop(
        key, SceneKey::leave, [] { return g_tick_count >= POINT_CLOUD_PHASE2_TICKS; },
        [&] {
            scene_copy_background(*scene->phase2_background, frame);
            image_blit(*scene->phase2_caption, CAPTION_X, state.caption3_y, frame);
            screen_wait_retrace(*g_screen);
            screen_present(*g_screen, frame);
        },
        [&] {
            // From 400 the caption stops at row 100 after 75 ticks.
            if (state.caption3_y > 100) {
                state.caption3_y -= 4;
            }
        });
}

}  // namespace

int scene_point_cloud_run_cued(ScenePointCloud* scene, SceneCues& cues) {
    // The cloud frame has margins around its window; the ordinary frame serves only the caption
    // phases.
    Image* cloud_frame = scene_new_frame(CLOUD_FRAME_WIDTH, CLOUD_FRAME_HEIGHT);
    Image* frame = scene_new_frame();
    PointCloudState state;
    palette_set_level(*scene->palette, 63);
    int key = 0;
    // A key in the first two phases is left waiting, so each later phase ends on it too.
    run_captions(scene, state, *frame, key);
    scene_frame_loop(
        key, SceneKey::leave, [&] { return cues.order() == POINT_CLOUD_END_ORDER; },
        [&] {
            scene_point_cloud_draw(scene, state, *cloud_frame);
            screen_wait_retrace(*g_screen);
            scene_point_cloud_show(*cloud_frame, *g_screen);
        },
        [&] { scene_point_cloud_step(state); });
    scene_keyboard_drain(key);
    scene_delete_frame(frame);
    scene_delete_frame(cloud_frame);
    return key;
}

int scene_point_cloud_run(ScenePointCloud* scene) { return scene_point_cloud_run_cued(scene, scene_song_cues()); }
