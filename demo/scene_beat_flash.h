// Scene 4: over a grey background a picture rises, then moves on the song's beats
// (instrument 8 on channel 0): the first beat drops it by half its height, the second
// swaps in a second picture and its colours, each later beat lifts that one. Beats dim
// the background's colours, instrument 4 on channel 2 dims them further. At order 14,
// or on a key, a closing slide moves background and picture down while they fade.
#pragma once

#include <cstdint>

#include "demo/scene_common.h"

struct SceneBeatFlash {
    Palette* first_palette = nullptr;    // bat01.pcx; 128..191 grey, 192..223 logo colours
    Palette* second_palette = nullptr;   // der01.pcx; 128..255 as first_palette
    Palette* logo_palette = nullptr;     // logo.pcx
    Image* first_picture = nullptr;      // bat01.pcx, masked
    Image* second_picture = nullptr;     // der01.pcx, masked
    Image* background = nullptr;         // tissit.pcx in the grey ramp
};

struct BeatFlashState {
    int32_t flash_level = 64;
    int32_t rise = 400;
    int32_t beats = 0;
    int32_t slide = 0;        // closing slide
    int32_t picture_y = 0;    // closing slide
};

inline constexpr uint16_t BEAT_FLASH_SLIDE_ORDER = 14;
inline constexpr int BEAT_CHANNEL = 0;
inline constexpr uint8_t BEAT_INSTRUMENT = 8;
inline constexpr int DIM_CHANNEL = 2;
inline constexpr uint8_t DIM_INSTRUMENT = 4;
inline constexpr int32_t BEAT_FLASH_SLIDE_ROWS = 200;

void scene_beat_flash_construct(SceneBeatFlash* scene);
int scene_beat_flash_run(SceneBeatFlash* scene);
int scene_beat_flash_run_cued(SceneBeatFlash* scene, SceneCues& cues);

void scene_beat_flash_draw(const SceneBeatFlash* scene, const BeatFlashState& state, Image& frame);
// The second beat loads the second palette's colours 0..127 into the DAC.
void scene_beat_flash_step(const SceneBeatFlash* scene, BeatFlashState& state, SceneCues& cues);
void scene_beat_flash_slide_start(const SceneBeatFlash* scene, BeatFlashState& state);
void scene_beat_flash_slide_draw(const SceneBeatFlash* scene, const BeatFlashState& state, Image& frame);
// The DAC level of colours 128..255 during the slide: 64 down to 3.
int scene_beat_flash_slide_level(int32_t slide);
void scene_beat_flash_slide_step(BeatFlashState& state);
