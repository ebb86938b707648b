// Scene 1: a picture strip scrolls left on two superposed waves over a background that
// flashes on the song's channel 2, while a logo and a title slide in and, late in order
// 3, out again. Ends at order 4 or on a key.
#pragma once

#include <cstdint>

#include "demo/scene_common.h"


struct SceneScroller {
    Palette* palette = nullptr;     // pal.pcx, 128..255 a grey ramp
    Image* sprite = nullptr;        // tork.pcx remapped to 0..7, masked
    Image* background = nullptr;    // tork2.pcx remapped to 32..63
    Image* logo = nullptr;          // rimpo.pcx in the grey ramp, masked
    Image* title = nullptr;         // ghetto.pcx in the grey ramp, masked
};

struct ScrollerState {
    int scroll_x = 0;
    int logo_y = -1000;
    int title_y = 1250;
    int flash_level = 63;
    uint8_t wave_phase = 0;
};

inline constexpr uint16_t SCROLLER_END_ORDER = 4;
inline constexpr uint16_t SCROLLER_LEAVE_ORDER = 3;
inline constexpr uint16_t SCROLLER_LEAVE_ROW = 48;
inline constexpr int SCROLLER_FLASH_CHANNEL = 2;

void scene_scroller_construct(SceneScroller* scene);
int scene_scroller_run(SceneScroller* scene);
int scene_scroller_run_cued(SceneScroller* scene, SceneCues& cues);

// The strip's top row for a wave phase: 74..129.
int scene_scroller_strip_y(uint8_t wave_phase);
void scene_scroller_draw(const SceneScroller* scene, const ScrollerState& state, Image& frame);
void scene_scroller_step(ScrollerState& state, SceneCues& cues);
