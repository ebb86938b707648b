/*
 * Loads the scene's pictures and palettes, makes both palettes agree on colours 128..255, then
 * runs two frame loops on one frame buffer: the beat phase until song order 14 or a key, and the
 * closing slide. BeatFlashState is changed only by the step functions, once per tick, while the
 * draw functions only read it. Each frame waits for the retrace, writes the DAC, then presents.
 */
#include "demo/scene_beat_flash.h"

#include <algorithm>
#include <cstring>

namespace {

// Colours 128..191 hold the grey ramp that the background is remapped into.
constexpr int GREY_FIRST = 128;
// The logo palette's first 32 colours go to entries 192..223.
constexpr int LOGO_FIRST = 192;
constexpr int LOGO_COLOURS = 32;
constexpr int PICTURE_LAST = 127;
constexpr int FLASH_LAST = 255;

}  // namespace

void scene_beat_flash_construct(SceneBeatFlash* scene) {
    scene->first_palette = scene_load_palette("data\\bat01.pcx");
    scene_grey_ramp(*scene->first_palette, 0, 1, [](int) { return 0; });
    // Entry 128 + j gets grey j: entry 128 is black and entry 191 is grey 63.
    scene_grey_ramp(*scene->first_palette, GREY_FIRST, 64, [](int j) { return j; });
    scene->logo_palette = scene_load_palette("data\\logo.pcx");
    std::memcpy(scene->first_palette->rgb + 3 * LOGO_FIRST, scene->logo_palette->rgb, 3 * LOGO_COLOURS);
    scene->second_palette = scene_load_palette("data\\der01.pcx");
    scene_grey_ramp(*scene->second_palette, 0, 1, [](int) { return 0; });
    // Runs after the logo copy, so the second palette gets the grey ramp and the logo colours
    // alike, and the slide fades the same colours the beats dimmed.
    std::memcpy(scene->second_palette->rgb + 3 * GREY_FIRST, scene->first_palette->rgb + 3 * GREY_FIRST,
                3 * (PALETTE_ENTRIES - GREY_FIRST));
    scene->second_picture = scene_load_masked("data\\der01.pcx");
    scene->first_picture = scene_load_masked("data\\bat01.pcx");
    scene->background = scene_load_picture("data\\tissit.pcx");
    // Maps 0..255 onto the ramp: v = 200 gives 50 + 128 = 178.
    scene_remap(*scene->background, [](int v) { return (v >> 2) + GREY_FIRST; });
}

void scene_beat_flash_draw(const SceneBeatFlash* scene, const BeatFlashState& state, Image& frame) {
    scene_copy_background(*scene->background, frame);
    if (state.beats < 2) {
        const Image& picture = *scene->first_picture;
        // rise falls by 4 a tick from 400 to exactly 0; with a picture 100 high the first beat
        // then puts it at y 50.
        image_blit(picture, 320 - picture.width, state.rise + state.beats * (picture.height / 2), frame);
    } else {
        const Image& picture = *scene->second_picture;
        // rise no longer counts here: with a picture 100 high the second beat puts it at y 300,
        // and each later beat lifts it by 50.
        image_blit(picture, 320 - picture.width, 400 - state.beats * (picture.height / 2), frame);
    }
}

void scene_beat_flash_step(const SceneBeatFlash* scene, BeatFlashState& state, SceneCues& cues) {
    // The trigger is cleared so one beat counts once; the level then climbs back by 1 a tick, 56
    // ticks from 8 to 64.
    if (cues.instrument(BEAT_CHANNEL) == BEAT_INSTRUMENT) {
        cues.clear_instrument(BEAT_CHANNEL);
        ++state.beats;
        if (state.beats == 2) {
            palette_set_range(*scene->second_palette, 63, 0, PICTURE_LAST);
        }
        state.flash_level = 8;
    }
    if (cues.instrument(DIM_CHANNEL) == DIM_INSTRUMENT) {
        state.flash_level = std::max(state.flash_level - 15, 0);
        cues.clear_instrument(DIM_CHANNEL);
    }
    if (state.rise > 0) {
        state.rise -= 4;
    }
    if (state.flash_level < 64) {
        state.flash_level += 1;
    }
}

void scene_beat_flash_slide_start(const SceneBeatFlash* scene, BeatFlashState& state) {
    // Starts the picture where the beat phase last drew it.
    state.picture_y = 400 - state.beats * (scene->second_picture->height / 2);
    state.slide = 0;
}

void scene_beat_flash_slide_draw(const SceneBeatFlash* scene, const BeatFlashState& state, Image& frame) {
    const Image& background = *scene->background;
    std::memset(frame.pixels, 0, static_cast<size_t>(frame.width) * frame.height);
    // At slide 40 the first 160 background rows go to frame rows 40..199; the cleared rows above
    // stay colour 0.
    const int32_t rows = std::min({BEAT_FLASH_SLIDE_ROWS - state.slide, background.height, frame.height - state.slide});
    const int32_t bytes = std::min({SCENE_FRAME_WIDTH, background.width, frame.width});
    for (int32_t row = 0; row < rows && background.pixels != nullptr; ++row) {
        std::memcpy(frame.pixels + static_cast<size_t>(state.slide + row) * frame.width,
                    background.pixels + static_cast<size_t>(row) * background.width, static_cast<size_t>(bytes));
    }
    const Image& picture = *scene->second_picture;
    image_blit(picture, 320 - picture.width, state.picture_y, frame);
}

// Slide 8 gives 64 - 512/200 = 62; slide 192, the last one drawn, gives 3.
int scene_beat_flash_slide_level(int32_t slide) { return 64 - (slide * 64) / BEAT_FLASH_SLIDE_ROWS; }

void scene_beat_flash_slide_step(BeatFlashState& state) {
    state.slide += 8;
    state.picture_y += 8;
}

int scene_beat_flash_run_cued(SceneBeatFlash* scene, SceneCues& cues) {
    Image* frame = scene_new_frame();
    BeatFlashState state;
    palette_set_level(*scene->first_palette, 63);
    int key = 0;
    // A key ends only the beats: the closing slide still plays, and a second key cuts it.
    scene_frame_loop(
        key, SceneKey::take, [&] { return cues.order() >= BEAT_FLASH_SLIDE_ORDER; },
        [&] {
            scene_beat_flash_draw(scene, state, *frame);
            screen_wait_retrace(*g_screen);
            if (state.flash_level != 64) {
                palette_set_range(*scene->first_palette, state.flash_level, GREY_FIRST, FLASH_LAST);
            }
            screen_present(*g_screen, *frame);
        },
        [&] { scene_beat_flash_step(scene, state, cues); });
    scene_beat_flash_slide_start(scene, state);
    scene_frame_loop(
        key, SceneKey::take, [&] { return state.slide >= BEAT_FLASH_SLIDE_ROWS; },
        [&] {
            scene_beat_flash_slide_draw(scene, state, *frame);
            screen_wait_retrace(*g_screen);
            // Only 128..255 fade; the pictures' colours 0..127 stay as loaded.
            palette_set_range(*scene->second_palette, scene_beat_flash_slide_level(state.slide), GREY_FIRST,
                              FLASH_LAST);
            screen_present(*g_screen, *frame);
        },
        [&] { scene_beat_flash_slide_step(state); });
    scene_delete_frame(frame);
    return key;
}

int scene_beat_flash_run(SceneBeatFlash* scene) { return scene_beat_flash_run_cued(scene, scene_song_cues()); }
