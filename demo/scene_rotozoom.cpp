/*
 * Shows a rotating, zooming texture with a logo and a picture sliding over it, and a grey flash on
 * the song's cue. The construct step builds one palette from a grey ramp at 128..191, the logo's
 * 32 colours at 192..223 and black at 0. It remaps the logo and the texture into those ranges and
 * fills 256-entry cosine and sine tables. Each frame the render step turns the angle and zoom into
 * four byte tables. It then reads every texel by adding and subtracting table bytes, which wrap at
 * 256. The step function advances the phases, the logo's approach and the flash level, and the run
 * loop applies the flash level to the ramp after each retrace.
 */
#include "demo/scene_rotozoom.h"

#include <cmath>
#include <cstring>

#include "demo/tinymath.h"

namespace {

constexpr int GREY_FIRST = 128;
constexpr int LOGO_FIRST = 192;
constexpr int LOGO_COLOURS = 32;
// Logo colour 31 becomes 0.
constexpr uint8_t LOGO_SURROUND = 31;
constexpr int FLASH_LAST = 192;
constexpr int BLOCK = 8;
// 65536 texels, the full range of an 8-bit row and column.
constexpr int32_t TEXTURE_TEXELS = ROTOZOOM_TEXTURE_SIDE * ROTOZOOM_TEXTURE_SIDE;

// Per-frame texture steps, indexed by screen column (x) or screen row (y).
struct RotozoomTables {
    uint8_t column_x[ROTOZOOM_TABLE_SIZE];
    uint8_t column_y[ROTOZOOM_TABLE_SIZE];
    uint8_t row_x[ROTOZOOM_TABLE_SIZE];
    uint8_t row_y[ROTOZOOM_TABLE_SIZE];
};

// All the floating point of a frame: four tables of 8-bit texture steps, each value
// truncated toward zero and then wrapped, so the texture repeats without seams.
void build_tables(double c, double s, double z, int centre_x, int centre_y, RotozoomTables& t) {
    // Example with c 1, s 0, z 0.5 and centre_x 160: at i 170, u is 10 and column_x is trunc(0.5 *
    // 10) = 5.
    for (int i = 0; i < ROTOZOOM_TABLE_SIZE; ++i) {
        const double u = i - centre_x;
        const double v = i - centre_y;
        t.column_x[i] = tinymath::low_byte(tinymath::trunc_i32(z * (u * c + s)));
        t.column_y[i] = tinymath::low_byte(tinymath::trunc_i32(z * (v * s + c) + z - 128.0));
        t.row_x[i] = tinymath::low_byte(tinymath::trunc_i32(z * (u * s + c) - z));
        t.row_y[i] = tinymath::low_byte(tinymath::trunc_i32(z * (v * c + s) - 128.0));
    }
}

uint8_t texel(const RotozoomTables& t, int x, int y, const uint8_t* texels, int32_t count) {
    // Row and column each wrap at 256, so the index always lies in 0..65535.
    const uint8_t row = static_cast<uint8_t>(t.row_x[x] + t.row_y[y]);
    const uint8_t column = static_cast<uint8_t>(t.column_x[x] - t.column_y[y]);
    const int32_t index = ROTOZOOM_TEXTURE_SIDE * row + column;
    // A texture short of 256 x 256 texels repeats what it has instead of being overrun.
    return count >= TEXTURE_TEXELS ? texels[index] : texels[index % count];
}

}  // namespace

void scene_rotozoom_construct(SceneRotozoom* scene) {
    scene->palette = scene_load_palette("data\\der03.pcx");
    scene->logo = scene_load_picture("data\\logo.pcx");
    // Ramp levels 0..63 at indices 128..191.
    scene_grey_ramp(*scene->palette, GREY_FIRST, 64, [](int j) { return j; });
    scene->logo_palette = scene_load_palette("data\\logo.pcx");
    // The logo's colours 0..31 go to indices 192..223, three bytes each.
    std::memcpy(scene->palette->rgb + 3 * LOGO_FIRST, scene->logo_palette->rgb, 3 * LOGO_COLOURS);
    scene_grey_ramp(*scene->palette, 0, 1, [](int) { return 0; });
    // Logo colour v moves to v + 192; e.g. colour 5 becomes 197, where the copied logo palette put
    // entry 5.
    scene_remap(*scene->logo, [](int v) { return v == LOGO_SURROUND ? 0 : (v + 192) & 0xFF; });
    image_build_mask(*scene->logo);
    scene->texture = scene_load_picture("data\\tex01.pcx");
    // v >> 2 folds the texture onto the ramp at 128..191.
    scene_remap(*scene->texture, [](int v) { return (v >> 2) + GREY_FIRST; });
    scene->picture = scene_load_masked("data\\der03.pcx");
    scene_rotozoom_build_tables(scene);
}

void scene_rotozoom_build_tables(SceneRotozoom* scene) {
    for (int i = 0; i < ROTOZOOM_TABLE_SIZE; ++i) {
        // i / 128 times pi spreads one full turn over 256 entries; e.g. entry 64 gives cos(pi / 2)
        // = 0.
        const double x = i * 0.0078125;
        scene->cos_table[i] = static_cast<float>(std::cos(x * tinymath::PI));
        scene->sin_table[i] = static_cast<float>(std::sin(x * tinymath::PI));
    }
}

void scene_rotozoom_render(const SceneRotozoom* scene, int angle, double zoom, int centre_x, int centre_y,
                           const Image& texture, Image& destination) {
    RotozoomTables tables{};
    // The angle is masked to one table turn.
    build_tables(scene->cos_table[angle & 0xFF], scene->sin_table[angle & 0xFF], zoom, centre_x, centre_y, tables);
    // A texture without pixels gives count 0 and the render draws nothing.
    const int32_t count = texture.pixels == nullptr ? 0 : texture.width * texture.height;
    if (count <= 0 || destination.pixels == nullptr || destination.width < SCENE_FRAME_WIDTH ||
        destination.height < SCENE_FRAME_HEIGHT) {
        return;
    }
    // 8 x 8 blocks keep the texture reads of neighbouring rows close together.
    for (int by = 0; by < SCENE_FRAME_HEIGHT; by += BLOCK) {
        for (int bx = 0; bx < SCENE_FRAME_WIDTH; bx += BLOCK) {
            for (int y = by; y < by + BLOCK; ++y) {
                uint8_t* out = destination.pixels + static_cast<size_t>(y) * destination.width;
                for (int x = bx; x < bx + BLOCK; ++x) {
                    out[x] = texel(tables, x, y, texture.pixels, count);
                }
            }
        }
    }
}

double scene_rotozoom_zoom(uint8_t zoom_phase) {
    // Zoom swings from 0.2 to 0.5 once every 256 phases; at +2 per tick that takes 128 ticks.
    return 0.35 + 0.15 * std::sin(zoom_phase * tinymath::PI * 0.0078125);
}

int scene_rotozoom_angle(uint8_t swing_phase) {
    // Swings the angle within 32 steps either side of 0 every 32 ticks; e.g. phase 16 gives
    // cos(pi) = -1, so -32, stored as 224.
    return tinymath::low_byte(tinymath::trunc_i32(32.0 * std::cos(swing_phase * tinymath::PI * 0.0625)));
}

void scene_rotozoom_draw(SceneRotozoom* scene, const RotozoomState& state, Image& frame) {
    scene_rotozoom_render(scene, scene_rotozoom_angle(state.swing_phase), scene_rotozoom_zoom(state.zoom_phase), 160,
                          100, *scene->texture, frame);
    Image& logo = *scene->logo;
    if (state.approach > 0) {
        // Scaled by (700 - approach) / 700; e.g. approach 350 draws the logo at half size, with
        // its top at row 250.
        logo.scaled_width = logo.width * (700 - state.approach) / 700;
        logo.scaled_height = logo.height * (700 - state.approach) / 700;
        scene_blit_scaled(logo, 160 - logo.scaled_width / 2, state.approach - 100, frame);
        // While the logo approaches, the picture covers it; afterwards the logo is drawn over the
        // picture.
        image_blit(*scene->picture, 0, state.picture_y, frame);
    } else {
        image_blit(*scene->picture, 0, state.picture_y, frame);
        image_blit(logo, 160 - logo.width / 2, state.logo_y, frame);
    }
}

void scene_rotozoom_step(const SceneRotozoom* scene, RotozoomState& state, SceneCues& cues) {
    state.zoom_phase = static_cast<uint8_t>(state.zoom_phase + 2);
    ++state.swing_phase;
    // The flash level climbs by one per tick up to 64; each cue note drops it back to 1.
    if (state.flash_level < 64) {
        state.flash_level += 1;
    }
    if (cues.instrument(ROTOZOOM_FLASH_CHANNEL) == ROTOZOOM_FLASH_INSTRUMENT) {
        state.flash_level = 1;
        cues.clear_instrument(ROTOZOOM_FLASH_CHANNEL);
    }
    // approach falls 4 per tick until it is -10 or less; meanwhile the picture rises until its top
    // is at 202 minus its height.
    if (state.approach > -10) {
        state.approach -= 4;
        if (state.picture_y > 202 - scene->picture->height) {
            state.picture_y -= 4;
        }
    } else {
        // After that the logo settles at row 135 and the picture sinks back to 0, one row per
        // tick.
        if (state.logo_y < 135) {
            state.logo_y += 4;
        }
        if (state.picture_y < 0) {
            state.picture_y += 1;
        }
    }
}

int scene_rotozoom_run_cued(SceneRotozoom* scene, SceneCues& cues) {
    Image* frame = scene_new_frame();
    RotozoomState state;
    // Everything starts black, then 0..127 and 192..255 go to full level, leaving the ramp to the
    // flash.
    palette_set_level(*scene->palette, 0);
    palette_set_range(*scene->palette, 63, 0, GREY_FIRST - 1);
    palette_set_range(*scene->palette, 63, LOGO_FIRST, 255);
    int key = 0;
    scene_frame_loop(
        key, SceneKey::take, [&] { return cues.order() >= ROTOZOOM_END_ORDER; },
        [&] {
            scene_rotozoom_draw(scene, state, *frame);
            screen_wait_retrace(*g_screen);
            if (state.flash_level != 64) {
                // Indices 128..192 take the current level after the retrace; at 64 the range is
                // left as it is.
                palette_set_range(*scene->palette, state.flash_level, GREY_FIRST, FLASH_LAST);
            }
            screen_present(*g_screen, *frame);
        },
        [&] { scene_rotozoom_step(scene, state, cues); });
    // The waiting key is drained before the frame is deleted and the key returned.
    scene_keyboard_drain(key);
    scene_delete_frame(frame);
    return key;
}

int scene_rotozoom_run(SceneRotozoom* scene) { return scene_rotozoom_run_cued(scene, scene_song_cues()); }
