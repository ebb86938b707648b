// Scene 5: a 256 x 256 texture rotated to and fro and zoomed in and out around the
// screen's centre, fading in and flashing dark on instrument 1 of channel 2; a logo
// grows while it rises, a picture rises and settles at the top, then the full logo
// drops in from above. Ends at order 18, or on a key.
#pragma once

#include <cstdint>

#include "demo/scene_common.h"

inline constexpr int ROTOZOOM_TABLE_SIZE = 320;
inline constexpr int32_t ROTOZOOM_TEXTURE_SIDE = 256;

struct SceneRotozoom {
    Palette* palette = nullptr;       // der03.pcx; 0 black, 128..191 grey, 192..223 logo colours
    Palette* logo_palette = nullptr;  // logo.pcx
    Image* logo = nullptr;            // logo.pcx moved to 193..222, surround transparent
    Image* texture = nullptr;         // tex01.pcx (256 x 256) in the grey ramp
    Image* picture = nullptr;         // der03.pcx, masked
    float cos_table[ROTOZOOM_TABLE_SIZE] = {};  // entry i = cos(i x pi / 128)
    float sin_table[ROTOZOOM_TABLE_SIZE] = {};
};

struct RotozoomState {
    uint8_t zoom_phase = 0;
    uint8_t swing_phase = 0;
    int32_t approach = 700;
    int32_t logo_y = -80;
    int32_t picture_y = 648;
    int32_t flash_level = 1;
};

inline constexpr uint16_t ROTOZOOM_END_ORDER = 18;
inline constexpr int ROTOZOOM_FLASH_CHANNEL = 2;
inline constexpr uint8_t ROTOZOOM_FLASH_INSTRUMENT = 1;

void scene_rotozoom_construct(SceneRotozoom* scene);
int scene_rotozoom_run(SceneRotozoom* scene);
int scene_rotozoom_run_cued(SceneRotozoom* scene, SceneCues& cues);

// Fills cos_table and sin_table.
void scene_rotozoom_build_tables(SceneRotozoom* scene);
// Fills all 320 x 200 pixels of the destination; angle is a table index 0..255.
void scene_rotozoom_render(const SceneRotozoom* scene, int angle, double zoom, int centre_x, int centre_y,
                           const Image& texture, Image& destination);
double scene_rotozoom_zoom(uint8_t zoom_phase);
int scene_rotozoom_angle(uint8_t swing_phase);
void scene_rotozoom_draw(SceneRotozoom* scene, const RotozoomState& state, Image& frame);
void scene_rotozoom_step(const SceneRotozoom* scene, RotozoomState& state, SceneCues& cues);
