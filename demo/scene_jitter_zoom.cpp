/*
 * Shows a grey picture panning behind a zooming, jittering small picture while a sprite creeps in.
 * The construct step remaps the background and the zoom sprite into a grey ramp at 128..255 and
 * builds masks for both sprites. It also makes palette entry 0 black and seeds the random source.
 * The start function places the large sprite at its offscreen start, the draw step renders one
 * frame from the state, and the step function advances it. Both the draw and step functions draw
 * from the shared random sequence, so the order of those calls fixes the jitter.
 */
#include "demo/scene_jitter_zoom.h"

#include <cmath>

#include "demo/tinymath.h"

namespace {

constexpr int GREY_FIRST = 128;
constexpr int32_t ZOOM_CENTRE_X = 80;

}  // namespace

void scene_jitter_zoom_construct(SceneJitterZoom* scene) {
    scene->background = scene_load_picture("data\\b17.pcx");
    // v >> 1 folds 0..255 onto 128..255; e.g. 100 becomes 178.
    scene_remap(*scene->background, [](int v) { return (v >> 1) + GREY_FIRST; });
    scene->sprite = scene_load_picture("data\\bat02.pcx");
    image_build_mask(*scene->sprite);
    scene->zoom_sprite = scene_load_picture("data\\hah.pcx");
    // Values up to 32 become 0 rather than joining the ramp.
    scene_remap(*scene->zoom_sprite, [](int v) { return v <= 32 ? 0 : (v >> 1) + GREY_FIRST; });
    image_build_mask(*scene->zoom_sprite);
    scene->palette = scene_load_palette("data\\bat02.pcx");
    // 128 entries at level j >> 1, i.e. 0..63.
    scene_grey_ramp(*scene->palette, GREY_FIRST, 128, [](int j) { return j >> 1; });
    scene_grey_ramp(*scene->palette, 0, 1, [](int) { return 0; });
    scene_random_seed(0);
}

JitterZoomState scene_jitter_zoom_start(const SceneJitterZoom* scene) {
    JitterZoomState state;
    // Negative when the sprite is wider than the frame; the scene ends once this reaches 0.
    state.slide_x = SCENE_FRAME_WIDTH - scene->sprite->width;
    return state;
}

int32_t scene_jitter_zoom_sprite_y(uint8_t phase) {
    // The sine turns once every 128 phases; e.g. phase 32 gives sin(pi / 2) = 1, so the top row is
    // -5.
    return tinymath::trunc_i32(5.0 * std::sin(phase * tinymath::PI * 0.015625) - 10.0);
}

void scene_jitter_zoom_draw(SceneJitterZoom* scene, const JitterZoomState& state, Image& frame) {
    Image& zoom_sprite = *scene->zoom_sprite;
    scene_copy_window(*scene->background, state.pan, frame);
    // The width takes the first draw, the height the second.
    const double wide = static_cast<double>(zoom_sprite.width) * static_cast<double>(state.zoom) * 1.6;
    // Width is 1.6 times the zoom plus 0..2 random pixels; e.g. width 50 at zoom 1.5 gives
    // 120..122.
    zoom_sprite.scaled_width = tinymath::trunc_i32(wide + scene_random() % 3);
    const float high = static_cast<float>(zoom_sprite.height * static_cast<double>(state.zoom));
    zoom_sprite.scaled_height = tinymath::trunc_i32(static_cast<double>(high) + scene_random() % 3);
    // The zoomed sprite is centred on x 80 and on zoom_y.
    scene_blit_scaled(zoom_sprite, ZOOM_CENTRE_X - zoom_sprite.scaled_width / 2,
                      state.zoom_y - zoom_sprite.scaled_height / 2, frame);
    image_blit(*scene->sprite, state.slide_x, scene_jitter_zoom_sprite_y(state.phase), frame);
}

void scene_jitter_zoom_step(JitterZoomState& state) {
    // Because phase is 8 bits and wraps from 255 to 0, both 255 and 0 pass the % 5 test.
    if (state.slide_x < 0 && state.phase % 5 == 0) {
        state.slide_x += 1;
    }
    if (state.pan > 0 && state.phase % 3 == 0) {
        state.pan -= 1;
    }
    if (state.phase % 8 == 0) {
        // A new zoom from 1.00 to 1.99 in steps of 0.01.
        state.zoom = static_cast<float>((scene_random() % 100) * 0.01 + 1.0);
    }
    ++state.phase;
    // zoom_y falls 3 per tick from 800 with no stop, so the zoom sprite rises through and past the
    // frame.
    state.zoom_y -= 3;
}

int scene_jitter_zoom_run(SceneJitterZoom* scene) {
    Image* frame = scene_new_frame();
    JitterZoomState state = scene_jitter_zoom_start(scene);
    palette_set_level(*scene->palette, 63);
    int key = 0;
    scene_frame_loop(
        key, SceneKey::take, [&] { return state.slide_x >= 0; },
        [&] {
            scene_jitter_zoom_draw(scene, state, *frame);
            screen_wait_retrace(*g_screen);
            screen_present(*g_screen, *frame);
        },
        [&] { scene_jitter_zoom_step(state); });
    scene_delete_frame(frame);
    return key;
}
