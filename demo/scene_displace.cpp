/*
 * Shows a picture whose pixels ripple sideways by colour, with four sliding sprites drawn on top.
 * Each tick the draw step copies a 320-wide window of the background, at the current pan, into a
 * plain frame. It then shifts each pixel of that frame sideways by an amount looked up from the
 * pixel's own colour index, and blits the sprites over the result. The step function moves the
 * sprites, the pan and the ripple divisor, and drops the divisor to 96 when the song's cue arrives
 * on channel 1. The run loop draws, waits for the retrace, presents and steps, until order times
 * row reaches the end product or a key ends it.
 */
#include "demo/scene_displace.h"

#include <algorithm>
#include <cmath>

#include "demo/tinymath.h"

namespace {

// Width of every processed row; both images must be at least this wide, and columns past it are
// never written.
constexpr int32_t ROW_PIXELS = 320;

}  // namespace

void scene_displace_construct(SceneDisplace* scene) {
    scene->palette = scene_load_palette("data\\pimps.pcx");
    scene->background = scene_load_picture("data\\pimps.pcx");
    scene->left_sprite = scene_load_masked("data\\pimpsd.pcx");
    scene->top_sprite = scene_load_masked("data\\pimpsa.pcx");
    scene->drop_sprite = scene_load_masked("data\\meno.pcx");
    scene->rise_sprite = scene_load_masked("data\\kepakko.pcx");
}

void scene_displace_distort(SceneDisplace* /*scene*/, int amplitude, int divisor, const Image& source,
                            Image& destination) {
    // One shift per colour index, shift[v] = trunc(-amplitude * sin(v / divisor)); e.g. amplitude
    // 32, divisor 96, v 48: sin(0.5) is about 0.479, so shift is -15.
    int32_t shift[256] = {};
    for (int v = 0; v < 256; ++v) {
        shift[v] = tinymath::trunc_i32(-amplitude * std::sin(static_cast<double>(v) / static_cast<double>(divisor)));
    }
    if (source.pixels == nullptr || destination.pixels == nullptr || source.width < ROW_PIXELS ||
        destination.width < ROW_PIXELS) {
        return;
    }
    // Only rows that both images have are processed.
    const int32_t rows = std::min(destination.height, source.height);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = source.pixels + static_cast<size_t>(y) * source.width;
        uint8_t* out = destination.pixels + static_cast<size_t>(y) * destination.width;
        for (int32_t x = 0; x < ROW_PIXELS; ++x) {
            // The offset comes from the colour of the output pixel's own source pixel, so pixels
            // of one colour move together; e.g. in[100] = 48 with the shift above reads in[85].
            int32_t sx = x + shift[in[x]];
            // A read that would fall off either end of the row takes column 0 of that row, not the
            // nearest edge.
            if (sx < 0 || sx > ROW_PIXELS - 1) {
                sx = 0;
            }
            out[x] = in[sx];
        }
    }
}

bool scene_displace_ended(SceneCues& cues) {
    // The product is taken in 32 bits; e.g. order 11 at row 32, or order 8 at row 44, gives 352
    // and ends the scene, and order 0 never does.
    return static_cast<uint32_t>(cues.order()) * cues.row() >= DISPLACE_END_PRODUCT;
}

void scene_displace_draw(SceneDisplace* scene, const DisplaceState& state, uint16_t order, Image& plain_frame,
                         Image& frame) {
    // The window goes into a separate frame first, so the distortion never reads pixels it has
    // already written; the sprites come after it, so they are not rippled.
    scene_copy_window(*scene->background, state.pan, plain_frame);
    scene_displace_distort(scene, DISPLACE_AMPLITUDE, state.ripple_divisor, plain_frame, frame);
    image_blit(*scene->left_sprite, state.left_x, 120, frame);
    image_blit(*scene->drop_sprite, 15, 130 - state.drop_offset, frame);
    image_blit(*scene->top_sprite, state.top_x, 20, frame);
    // Up to order 4 the rise sprite holds x 100; after that it rides 60 pixels right of the top
    // sprite, so the two leave together.
    const int32_t rise_x = order <= DISPLACE_LEAVE_AFTER_ORDER ? 100 : state.top_x + 60;
    image_blit(*scene->rise_sprite, rise_x, state.rise_y + 20, frame);
}

void scene_displace_step(DisplaceState& state, SceneCues& cues) {
    // A cue held back by an effect on its row stays 8 and is tried again every tick.
    if (cues.instrument(DISPLACE_CUE_CHANNEL) == DISPLACE_CUE_INSTRUMENT &&
        cues.effect(DISPLACE_CUE_CHANNEL) > DISPLACE_CUE_EFFECT_ABOVE) {
        // 96 makes the sine change fastest across colour indices, so the ripple is tightest; the
        // +8 below (while under 256) and the +1 each tick loosen it again, e.g. 96 to 258 in 18
        // ticks.
        state.ripple_divisor = 96;
        // Clearing the instrument makes one note trigger one reset.
        cues.clear_instrument(DISPLACE_CUE_CHANNEL);
    }
    // The top sprite stops at 40 until order 4 is over, then keeps moving left off the screen.
    if (state.top_x > 40 || cues.order() > DISPLACE_LEAVE_AFTER_ORDER) {
        state.top_x -= 4;
    }
    if (state.rise_y > 40) {
        state.rise_y -= 4;
    }
    if (state.left_x < 30) {
        state.left_x += 4;
    }
    if (state.drop_offset > 30) {
        state.drop_offset -= 4;
    }
    if (state.ripple_divisor < 256) {
        state.ripple_divisor += 8;
    }
    // The pan moves only during order 5 and stops at 320, the last window of a 640-wide picture.
    if (state.pan < 320 && cues.order() == DISPLACE_PAN_ORDER) {
        state.pan += 4;
    }
    state.ripple_divisor += 1;
}

int scene_displace_run_cued(SceneDisplace* scene, SceneCues& cues) {
    Image* plain_frame = scene_new_frame();
    // Two frames are needed because the distortion takes separate source and destination images.
    Image* frame = scene_new_frame();
    DisplaceState state;
    palette_set_level(*scene->palette, 63);
    int key = 0;
    scene_frame_loop(
        key, SceneKey::take, [&] { return scene_displace_ended(cues); },
        [&] {
            scene_displace_draw(scene, state, cues.order(), *plain_frame, *frame);
            screen_wait_retrace(*g_screen);
            screen_present(*g_screen, *frame);
        },
        [&] { scene_displace_step(state, cues); });
    scene_delete_frame(frame);
    scene_delete_frame(plain_frame);
    return key;
}

// Runs the scene against the song's own cues.
int scene_displace_run(SceneDisplace* scene) { return scene_displace_run_cued(scene, scene_song_cues()); }
