// What every scene shares: the 35 Hz scene tick, the random generator, the song cues a
// scene reads, the one screen, and the steps of the frame loop (wait for the tick,
// keyboard drain, background copies, remaps, the outline of a masked picture).
#pragma once

#include <cstdint>

#include "demo/image.h"
#include "demo/palette.h"
#include "demo/screen.h"

// PIT clocks between two scene ticks: 1193180 / 34090 = 35.0 calls a second.
inline constexpr uint32_t SCENE_TICK_PERIOD = 34090;
inline constexpr int32_t SCENE_FRAME_WIDTH = 320;
inline constexpr int32_t SCENE_FRAME_HEIGHT = 200;

// Counts scene_tick calls; the running scene resets it and reads it once per frame.
extern volatile uint32_t g_tick_count;
extern uint32_t g_random_state;
// The one mode-13h screen every scene presents through; null until main builds it.
extern Screen* g_screen;

// Timer callback, interrupt time: one aligned read-modify-write of g_tick_count only.
void scene_tick(uint32_t elapsed_clocks);

void scene_random_seed(uint32_t seed);
// The next value 0..32767 of the linear congruential sequence.
int scene_random();

// The song position and instrument triggers as a scene sees them, read live, and the
// acknowledgement of a trigger. The show reads the player; tests script their own.
class SceneCues {
public:
    virtual ~SceneCues() = default;
    virtual uint16_t order() const = 0;
    virtual uint16_t row() const = 0;
    virtual uint8_t instrument(int channel) const = 0;
    virtual uint8_t effect(int channel) const = 0;
    virtual void clear_instrument(int channel) = 0;
};

// The cues of the playing song.
SceneCues& scene_song_cues();

bool scene_key_waiting();
// Reads every waiting key; returns true when there was one and leaves the last in key.
bool scene_keyboard_drain(int& key);
// Sets g_tick_count and last to 0 at the start of a run or timed phase.
void scene_reset_ticks(uint32_t& last);
// Waits until g_tick_count differs from last, then takes one reading of it: returns the
// ticks elapsed since the previous frame and moves last on.
uint32_t scene_wait_tick(uint32_t& last);

// A new picture or palette filled from a PCX record of the data pack.
Image* scene_load_picture(const char* name);
Palette* scene_load_palette(const char* name);
// A new picture from the pack with its mask built (colour 0 transparent).
Image* scene_load_masked(const char* name);
// A new 320 x 200 frame, and its release at the end of a run.
Image* scene_new_frame(int32_t width = SCENE_FRAME_WIDTH, int32_t height = SCENE_FRAME_HEIGHT);
void scene_delete_frame(Image* frame);

// Copies a 320 x 200 picture whole into the frame. A smaller picture gives what it
// holds, and the rest of the frame is left as it was.
void scene_copy_background(const Image& picture, Image& frame);
// Copies 200 rows of 320 bytes starting at `column` of a wider picture into the frame,
// as far as the picture reaches.
void scene_copy_window(const Image& picture, int32_t column, Image& frame);
// image_blit_scaled, except that a scaled size of 0 or less draws nothing (the blit
// would divide by it).
void scene_blit_scaled(const Image& source, int32_t x, int32_t y, Image& destination);
// Puts colour 1 on every transparent pixel next to an opaque one (left, right, above,
// below; a row's ends touch the neighbouring rows), for all pixels but those of the
// first and last row, judged by the mask as it stood before. Needs a mask.
void scene_outline(Image& picture);

// Rewrites every pixel v of the picture as remap(v).
template <class Remap>
void scene_remap(Image& picture, Remap&& remap) {
    const int32_t count = picture.pixels == nullptr ? 0 : picture.width * picture.height;
    for (int32_t i = 0; i < count; ++i) {
        picture.pixels[i] = static_cast<uint8_t>(remap(picture.pixels[i]));
    }
}

// Sets entries first..first + count - 1 to the grey levels level(0..count - 1).
template <class Level>
void scene_grey_ramp(Palette& palette, int first, int count, Level&& level) {
    for (int j = 0; j < count; ++j) {
        const uint8_t grey = static_cast<uint8_t>(level(j));
        uint8_t* entry = palette.rgb + 3 * (first + j);
        entry[0] = grey;
        entry[1] = grey;
        entry[2] = grey;
    }
}

// Whether a key that ends a loop is taken from the buffer there, or left for the
// phases after it to see.
enum class SceneKey { take, leave };

// The frame loop of a run or of one phase of it. Before each frame: a waiting key ends
// the loop (read by a keyboard drain, or left waiting), then ended() may end it (the
// drain runs, and normally finds nothing). Otherwise it waits for the tick, draws and
// shows one frame, and runs step() once per elapsed tick, so motion keeps its pace
// however long a frame takes. g_tick_count starts again from 0. Returns true when a
// key ended the loop.
template <class Ended, class Frame, class Step>
bool scene_frame_loop(int& key, SceneKey on_key, Ended&& ended, Frame&& frame, Step&& step) {
    uint32_t last = 0;
    scene_reset_ticks(last);
    for (;;) {
        if (scene_key_waiting()) {
            if (on_key == SceneKey::take) {
                scene_keyboard_drain(key);
            }
            return true;
        }
        if (ended()) {
            if (on_key == SceneKey::take) {
                scene_keyboard_drain(key);
            }
            return false;
        }
        const uint32_t ticks = scene_wait_tick(last);
        frame();
        for (uint32_t i = 0; i < ticks; ++i) {
            step();
        }
    }
}
