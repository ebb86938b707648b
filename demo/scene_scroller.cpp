/*
 * Loads the scroller's five pictures and palette, remaps each picture's source values into its own
 * range of colours, and masks the sprite, logo and title so that their colour-0 surround is left
 * out when blitted. Each frame the run loop draws the background, two copies of the strip, the
 * logo and the title from a ScrollerState, then steps that state from the song's cues. The loop
 * runs until the song reaches SCROLLER_END_ORDER or a key is taken.
 */
#include "demo/scene_scroller.h"

#include <algorithm>
#include <cmath>

#include "demo/tinymath.h"

namespace {

// Colours 0..127 (strip and background) flash; the grey ramp above stays lit.
constexpr int FLASH_LAST_COLOUR = 127;
constexpr int GREY_FIRST = 128;
constexpr int32_t STRIP_PERIOD_PIXELS = 320;

// Source values below 32 become transparent, the rest land on grey levels 8..63.
int grey_logo_value(int v) {
    // Example: v = 100 gives w = 50 and colour 178, and v = 31 gives w = 15, so colour 0.
    const int w = v >> 1;
    return w < 16 ? 0 : w + GREY_FIRST;
}

}  // namespace

void scene_scroller_construct(SceneScroller* scene) {
    scene->palette = scene_load_palette("data\\pal.pcx");
    scene->sprite = scene_load_picture("data\\tork.pcx");
    // Shifting by 5 turns 0..255 into 0..7, the sprite's own colours.
    scene_remap(*scene->sprite, [](int v) { return v >> 5; });
    image_build_mask(*scene->sprite);
    scene->background = scene_load_picture("data\\tork2.pcx");
    scene_remap(*scene->background, [](int v) { return (v >> 3) + 32; });
    scene->logo = scene_load_picture("data\\rimpo.pcx");
    scene_remap(*scene->logo, grey_logo_value);
    image_build_mask(*scene->logo);
    scene->title = scene_load_picture("data\\ghetto.pcx");
    scene_remap(*scene->title, grey_logo_value);
    image_build_mask(*scene->title);
    scene_grey_ramp(*scene->palette, GREY_FIRST, 128, [](int j) { return j >> 1; });
}

// Example: phase 0 gives 30·sin 0 + 5·cos 0 = 5, so row 105. Multiplying by 0.015625 is the same
// as dividing p by 64.
int scene_scroller_strip_y(uint8_t wave_phase) {
    const double p = wave_phase * tinymath::PI;
    return tinymath::trunc_i32(30.0 * std::sin(p * 0.015625) + 5.0 * std::cos(p / 54.0)) + 100;
}

void scene_scroller_draw(const SceneScroller* scene, const ScrollerState& state, Image& frame) {
    scene_copy_background(*scene->background, frame);
    const int32_t y = scene_scroller_strip_y(state.wave_phase);
    image_blit(*scene->sprite, state.scroll_x, y, frame);
    // scroll_x only runs from 0 down to -320, so this second copy, one period to the right, fills
    // the part of the screen the first copy has left.
    image_blit(*scene->sprite, state.scroll_x + STRIP_PERIOD_PIXELS, y, frame);
    image_blit(*scene->logo, 170 - scene->logo->width / 2, state.logo_y, frame);
    image_blit(*scene->title, 160 - scene->title->width / 2, state.title_y, frame);
}

void scene_scroller_step(ScrollerState& state, SceneCues& cues) {
    // At -320 the second copy stands at x = 0, so resetting to 0 draws the same picture and the
    // wrap is seamless.
    if (state.scroll_x <= -STRIP_PERIOD_PIXELS) {
        state.scroll_x = 0;
    } else {
        state.scroll_x -= 4;
    }
    const bool leaving = cues.row() > SCROLLER_LEAVE_ROW && cues.order() == SCROLLER_LEAVE_ORDER;
    // Both slides run only outside the leave order. Within that order they move again only once
    // the song is past row 48.
    if (state.logo_y < 40 && cues.order() != SCROLLER_LEAVE_ORDER) {
        state.logo_y += 4;
    } else if (leaving) {
        state.logo_y -= 4;
    }
    if (state.title_y > 80 && cues.order() != SCROLLER_LEAVE_ORDER) {
        state.title_y -= 4;
    } else if (leaving) {
        state.title_y += 6;
    }
    if (state.flash_level > 0) {
        state.flash_level -= 2;
    }
    // A cue adds 32 to the level, capped at 63. Clearing the cue makes each note count once.
    if (cues.instrument(SCROLLER_FLASH_CHANNEL) != 0) {
        state.flash_level = std::min(state.flash_level + 32, 63);
        cues.clear_instrument(SCROLLER_FLASH_CHANNEL);
    }
    ++state.wave_phase;
}

int scene_scroller_run_cued(SceneScroller* scene, SceneCues& cues) {
    Image* frame = scene_new_frame();
    ScrollerState state;
    palette_set_level(*scene->palette, 63);
    // Colours 0..127 start at level 0, and the first frame's flash level then raises them.
    palette_set_range(*scene->palette, 0, 0, FLASH_LAST_COLOUR);
    int key = 0;
    scene_frame_loop(
        key, SceneKey::take, [&] { return cues.order() >= SCROLLER_END_ORDER; },
        [&] {
            scene_scroller_draw(scene, state, *frame);
            // The palette is written and the frame copied right after the retrace begins.
            screen_wait_retrace(*g_screen);
            palette_set_range(*scene->palette, state.flash_level, 0, FLASH_LAST_COLOUR);
            screen_present(*g_screen, *frame);
        },
        [&] { scene_scroller_step(state, cues); });
    scene_delete_frame(frame);
    return key;
}

// Plays against the song's own cues.
int scene_scroller_run(SceneScroller* scene) { return scene_scroller_run_cued(scene, scene_song_cues()); }
