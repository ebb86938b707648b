// Scene 3: a grey double-width picture pans to its left edge while a small picture
// rises through it at a random zoom that jumps every eight ticks and trembles by a
// random pixel or two each frame; a large picture bobs and creeps in from the right.
// Its arrival at the left edge ends the scene (392 ticks), or a key does.
#pragma once

#include <cstdint>

#include "demo/scene_common.h"

struct SceneJitterZoom {
    Palette* palette = nullptr;       // bat02.pcx, 0 black, 128..255 a grey ramp
    Image* background = nullptr;      // b17.pcx (640 x 200) in the grey ramp
    Image* sprite = nullptr;          // bat02.pcx, masked
    Image* zoom_sprite = nullptr;     // hah.pcx in the grey ramp, masked
};

struct JitterZoomState {
    int32_t pan = 140;
    int32_t slide_x = 0;
    int32_t zoom_y = 800;
    float zoom = 1.0f;
    uint8_t phase = 0;
};

void scene_jitter_zoom_construct(SceneJitterZoom* scene);
int scene_jitter_zoom_run(SceneJitterZoom* scene);

JitterZoomState scene_jitter_zoom_start(const SceneJitterZoom* scene);
// The sprite's top row for a phase: -15..-5.
int32_t scene_jitter_zoom_sprite_y(uint8_t phase);
// Draws the frame; draws two random numbers for the zoom sprite's size.
void scene_jitter_zoom_draw(SceneJitterZoom* scene, const JitterZoomState& state, Image& frame);
void scene_jitter_zoom_step(JitterZoomState& state);
