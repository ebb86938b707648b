// Scene 2: a window of a double-width picture ripples along its colour contours (each
// pixel shifted sideways by a function of its own colour index), strongest right after
// the song's cue; during order 5 the window pans, four sprites slide in and two leave
// after order 4. Ends when order x row reaches 352, or on a key.
#pragma once

#include <cstdint>

#include "demo/scene_common.h"

struct SceneDisplace {
    Palette* palette = nullptr;       // pimps.pcx, unchanged
    void* spare = nullptr;
    Image* background = nullptr;      // pimps.pcx, 640 x 200
    Image* left_sprite = nullptr;     // pimpsd.pcx, masked
    Image* top_sprite = nullptr;      // pimpsa.pcx, masked
    Image* drop_sprite = nullptr;     // meno.pcx, masked
    Image* rise_sprite = nullptr;     // kepakko.pcx, masked
};

struct DisplaceState {
    int32_t pan = 0;
    int32_t ripple_divisor = 254;
    int32_t left_x = -1000;
    int32_t drop_offset = 1000;
    int32_t top_x = 400;
    int32_t rise_y = 400;
};

inline constexpr uint32_t DISPLACE_END_PRODUCT = 352;   // order x row
inline constexpr uint16_t DISPLACE_PAN_ORDER = 5;
inline constexpr uint16_t DISPLACE_LEAVE_AFTER_ORDER = 4;
inline constexpr int DISPLACE_CUE_CHANNEL = 1;
inline constexpr uint8_t DISPLACE_CUE_INSTRUMENT = 8;
// Effect codes above this on the cue row let the cue through; "no effect" is 0xFF.
inline constexpr uint8_t DISPLACE_CUE_EFFECT_ABOVE = 0x48;
inline constexpr int DISPLACE_AMPLITUDE = 32;

void scene_displace_construct(SceneDisplace* scene);
int scene_displace_run(SceneDisplace* scene);
int scene_displace_run_cued(SceneDisplace* scene, SceneCues& cues);

// Both images 320 wide; the destination's height gives the rows (as far as the source
// has them).
void scene_displace_distort(SceneDisplace* scene, int amplitude, int divisor, const Image& source,
                            Image& destination);
bool scene_displace_ended(SceneCues& cues);
void scene_displace_draw(SceneDisplace* scene, const DisplaceState& state, uint16_t order, Image& plain_frame,
                         Image& frame);
void scene_displace_step(DisplaceState& state, SceneCues& cues);
