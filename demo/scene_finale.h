// Scene 7, three timed phases (350, 525 and 175 ticks), each with its own palette: a
// picture slides up into the right half while an overlay slides down into the top
// left; a masked overlay rises over a full-screen picture; a closing picture alone.
#pragma once

#include <cstdint>

#include "demo/scene_common.h"

struct SceneFinale {
    Palette* phase1_palette = nullptr;   // morla.pcx, 128..191 a grey ramp
    Palette* phase2_palette = nullptr;   // morla3.pcx, 128..191 the same ramp
    Palette* phase3_palette = nullptr;   // loppu.pcx
    Image* phase1_picture = nullptr;     // morla.pcx
    Image* phase2_background = nullptr;  // morla3.pcx
    Image* phase1_overlay = nullptr;     // morla2.pcx in the grey ramp, opaque
    Image* phase2_overlay = nullptr;     // morla4.pcx in the grey ramp, masked, outlined
    Image* phase3_background = nullptr;  // loppu.pcx
};

struct FinaleState {
    int32_t picture_y = 200;
    int32_t overlay_y = -200;
    int32_t overlay2_y = 300;
};

inline constexpr uint32_t FINALE_PHASE1_TICKS = 350;
inline constexpr uint32_t FINALE_PHASE2_TICKS = 525;
inline constexpr uint32_t FINALE_PHASE3_TICKS = 175;

void scene_finale_construct(SceneFinale* scene);
int scene_finale_run(SceneFinale* scene);

void scene_finale_draw_phase1(const SceneFinale* scene, const FinaleState& state, Image& frame);
void scene_finale_step_phase1(FinaleState& state);
void scene_finale_draw_phase2(const SceneFinale* scene, const FinaleState& state, Image& frame);
void scene_finale_step_phase2(FinaleState& state);
