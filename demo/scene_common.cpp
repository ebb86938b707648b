/*
 * Holds what the scenes share: a tick counter the timer interrupt raises and the frame loop
 * consumes, a linear congruential generator, a cues adapter over the player's sync state, keyboard
 * helpers, loaders that allocate with new and construct in place, and copy and outline helpers on
 * 8-bit frames. g_tick_count is the one value shared with interrupt time, and it is volatile so
 * every wait reads it afresh.
 */
#include "demo/scene_common.h"

#include <algorithm>
#include <cstring>

#include "pc/cpu.h"
#include "player/player.h"

volatile uint32_t g_tick_count = 0;
uint32_t g_random_state = 1;
Screen* g_screen = nullptr;

void scene_tick(uint32_t /*elapsed_clocks*/) {
    // Timer callback, interrupt time: touches g_tick_count only.
    g_tick_count = g_tick_count + 1;
}

void scene_random_seed(uint32_t seed) { g_random_state = seed; }

int scene_random() {
    // Unsigned arithmetic wraps modulo 2^32, and bits 16..30 are returned. From state 1 the state
    // becomes 1103527590 and the result 16838.
    g_random_state = g_random_state * 1103515245u + 12345u;
    return static_cast<int>((g_random_state >> 16) & 0x7FFFu);
}

namespace {

// Forwards every query to the player's sync state at the moment of the call, so a scene sees a
// trigger as soon as the player records it.
class PlayerCues final : public SceneCues {
public:
    uint16_t order() const override { return player_get_sync_state().current_order; }
    uint16_t row() const override { return player_get_sync_state().current_row; }
    uint8_t instrument(int channel) const override { return player_get_sync_state().last_instrument[channel]; }
    uint8_t effect(int channel) const override { return player_get_sync_state().current_effect[channel]; }
    void clear_instrument(int channel) override { player_clear_last_instrument(static_cast<uint32_t>(channel)); }
};

}  // namespace

SceneCues& scene_song_cues() {
    // Built on the first call; every call returns the same object.
    static PlayerCues cues;
    return cues;
}

bool scene_key_waiting() { return key_pressed() != 0; }

bool scene_keyboard_drain(int& key) {
    bool any = false;
    // Reads until the buffer is empty, so key holds the last key; with none waiting, key is left
    // unchanged.
    while (key_pressed() != 0) {
        key = key_read();
        any = true;
    }
    return any;
}

void scene_reset_ticks(uint32_t& last) {
    g_tick_count = 0;
    last = 0;
}

uint32_t scene_wait_tick(uint32_t& last) {
    while (g_tick_count == last) {
        cpu_idle();
    }
    // One read of the counter serves both the difference and last, so a tick arriving in between
    // is counted on the next wait: last 5 and now 7 give 2 steps. Unsigned subtraction stays right
    // across wraparound.
    const uint32_t now = g_tick_count;
    const uint32_t ticks = now - last;
    last = now;
    return ticks;
}

Image* scene_load_picture(const char* name) {
    Image* picture = &image_construct(*new Image);
    image_load_pcx(*picture, name);
    return picture;
}

Image* scene_load_masked(const char* name) {
    Image* picture = scene_load_picture(name);
    image_build_mask(*picture);
    return picture;
}

Palette* scene_load_palette(const char* name) {
    Palette* palette = &palette_construct(*new Palette);
    palette_load_pcx(*palette, name);
    return palette;
}

Image* scene_new_frame(int32_t width, int32_t height) { return &image_construct_sized(*new Image, width, height); }

void scene_delete_frame(Image* frame) { delete &image_destroy(*frame); }

void scene_copy_background(const Image& picture, Image& frame) {
    if (picture.pixels == nullptr || frame.pixels == nullptr) {
        return;
    }
    const size_t frame_bytes = static_cast<size_t>(frame.width) * frame.height;
    const size_t picture_bytes = static_cast<size_t>(picture.width) * picture.height;
    // A flat byte copy: a picture of another width is not matched row for row.
    std::memcpy(frame.pixels, picture.pixels, std::min(frame_bytes, picture_bytes));
}

void scene_copy_window(const Image& picture, int32_t column, Image& frame) {
    if (picture.pixels == nullptr || frame.pixels == nullptr || column < 0) {
        return;
    }
    // Column 100 of a 640-wide picture gives 320 bytes and column 400 gives 240; a column at or
    // past the width gives none.
    const int32_t bytes = std::min({SCENE_FRAME_WIDTH, frame.width, picture.width - column});
    const int32_t rows = std::min({SCENE_FRAME_HEIGHT, frame.height, picture.height});
    for (int32_t row = 0; row < rows && bytes > 0; ++row) {
        std::memcpy(frame.pixels + static_cast<size_t>(row) * frame.width,
                    picture.pixels + static_cast<size_t>(row) * picture.width + column,
                    static_cast<size_t>(bytes));
    }
}

void scene_blit_scaled(const Image& source, int32_t x, int32_t y, Image& destination) {
    if (source.scaled_width <= 0 || source.scaled_height <= 0) {
        return;
    }
    image_blit_scaled(source, x, y, destination);
}

void scene_outline(Image& picture) {
    const int32_t w = picture.width;
    const int32_t h = picture.height;
    // Under three rows there is no pixel between the first and the last row.
    if (!picture.masked || picture.mask == nullptr || h < 3) {
        return;
    }
    // The mask is not touched here, so every test sees it as it was before the step.
    const uint8_t* mask = picture.mask;
    // p covers rows 1..h-2 only, so p - w and p + w always stay inside the picture.
    const int32_t end = w * (h - 1);
    for (int32_t p = w; p < end; ++p) {
        if (mask[p] != 0) {
            continue;
        }
        for (const int32_t q : {p - 1, p + 1, p + w, p - w}) {
            if (mask[q] != 0) {
                picture.pixels[q] = 1;
            }
        }
    }
}
