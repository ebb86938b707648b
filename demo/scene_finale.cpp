/*
 * Shows three timed phases, each set up with its own palette and pictures. The construct step
 * builds all three palettes and pictures, and copies one grey ramp at indices 128..191 into both
 * of the first two palettes. It also remaps both overlays into that ramp. The run goes through
 * three frame loops in order, sets each phase's palette at full level first, and ends each loop
 * when the global tick count reaches that phase's threshold. Phases 1 and 2 move positions held in
 * one shared FinaleState, and phase 3 only redraws a still picture.
 */
#include "demo/scene_finale.h"

#include <cstring>

namespace {

// Ramp indices 128..191.
constexpr int GREY_FIRST = 128;
constexpr int GREY_COLOURS = 64;

// The frame goes to the screen at the start of the next retrace.
void show(const Image& frame) {
    screen_wait_retrace(*g_screen);
    screen_present(*g_screen, frame);
}

}  // namespace

void scene_finale_construct(SceneFinale* scene) {
    scene->phase1_palette = scene_load_palette("data\\morla.pcx");
    scene->phase2_palette = scene_load_palette("data\\morla3.pcx");
    scene->phase3_palette = scene_load_palette("data\\loppu.pcx");
    // Entry j of the 64 gets grey level j, so the ramp spans levels 0..63.
    scene_grey_ramp(*scene->phase1_palette, GREY_FIRST, GREY_COLOURS, [](int j) { return j; });
    // Three bytes per colour: 192 bytes from byte 384, so the second overlay, remapped into the
    // same indices, keeps the same greys under the second palette.
    std::memcpy(scene->phase2_palette->rgb + 3 * GREY_FIRST, scene->phase1_palette->rgb + 3 * GREY_FIRST,
                3 * GREY_COLOURS);
    scene->phase3_background = scene_load_picture("data\\loppu.pcx");
    scene->phase1_picture = scene_load_picture("data\\morla.pcx");
    scene->phase2_background = scene_load_picture("data\\morla3.pcx");
    scene->phase1_overlay = scene_load_picture("data\\morla2.pcx");
    // v >> 2 folds 0..255 onto 0..63 in the ramp; e.g. v 200 becomes 50 + 128 = 178.
    scene_remap(*scene->phase1_overlay, [](int v) { return (v >> 2) + GREY_FIRST; });
    scene->phase2_overlay = scene_load_picture("data\\morla4.pcx");
    // Colour 0 stays 0 instead of moving to 128, unlike the first overlay.
    scene_remap(*scene->phase2_overlay, [](int v) { return v == 0 ? 0 : (v >> 2) + GREY_FIRST; });
    image_build_mask(*scene->phase2_overlay);
    scene_outline(*scene->phase2_overlay);
    // The mask is built again after outlining, so it matches the pixels the outline changed.
    image_build_mask(*scene->phase2_overlay);
}

void scene_finale_draw_phase1(const SceneFinale* scene, const FinaleState& state, Image& frame) {
    const Image& picture = *scene->phase1_picture;
    // The surround takes the picture's own top-left colour.
    const uint8_t fill = picture.pixels != nullptr ? picture.pixels[0] : 0;
    std::memset(frame.pixels, fill, static_cast<size_t>(frame.width) * frame.height);
    // Right-aligned: x is 320 minus the picture's width.
    image_blit(picture, 320 - picture.width, state.picture_y, frame);
    image_blit(*scene->phase1_overlay, 0, state.overlay_y, frame);
}

void scene_finale_step_phase1(FinaleState& state) {
    // From 200 the picture reaches 0 in 50 ticks; the overlay climbs from -200 to 0 in the same
    // 50.
    if (state.picture_y > 0) {
        state.picture_y -= 4;
    }
    if (state.overlay_y < 0) {
        state.overlay_y += 4;
    }
}

void scene_finale_draw_phase2(const SceneFinale* scene, const FinaleState& state, Image& frame) {
    scene_copy_background(*scene->phase2_background, frame);
    image_blit(*scene->phase2_overlay, 0, state.overlay2_y, frame);
}

void scene_finale_step_phase2(FinaleState& state) {
    // From 300 the overlay stops at row 100 after 50 ticks.
    if (state.overlay2_y > 100) {
        state.overlay2_y -= 4;
    }
}

int scene_finale_run(SceneFinale* scene) {
    Image* frame = scene_new_frame();
    FinaleState state;
    int key = 0;
    // A key is left waiting, so it ends every later phase too; each phase still loads
    // its palette on the way.
    palette_set_level(*scene->phase1_palette, 63);
    scene_frame_loop(
        key, SceneKey::leave, [] { return g_tick_count >= FINALE_PHASE1_TICKS; },
        [&] {
            scene_finale_draw_phase1(scene, state, *frame);
            show(*frame);
        },
        [&] { scene_finale_step_phase1(state); });
    palette_set_level(*scene->phase2_palette, 63);
    scene_frame_loop(
        key, SceneKey::leave, [] { return g_tick_count >= FINALE_PHASE2_TICKS; },
        [&] {
            scene_finale_draw_phase2(scene, state, *frame);
            show(*frame);
        },
        [&] { scene_finale_step_phase2(state); });
    palette_set_level(*scene->phase3_palette, 63);
    scene_frame_loop(
        key, SceneKey::leave, [] { return g_tick_count >= FINALE_PHASE3_TICKS; },
        [&] {
            scene_copy_background(*scene->phase3_background, *frame);
            show(*frame);
        },
        [] {});
    // The waiting key is drained once, after all three phases.
    scene_keyboard_drain(key);
    scene_delete_frame(frame);
    return key;
}
