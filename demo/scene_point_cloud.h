// Scene 6, three phases: two captions slide up over a picture (175 ticks), one caption
// over another (350 ticks), then a rotating cloud of 384 glowing points along a 3-D
// curve under a blinking caption until the song is at order 15. The cloud is drawn into
// a 448 x 328 picture whose 320 x 200 window from row 64 is shown, so sprites near the
// edges spill into margins nobody sees.
#pragma once

#include <cstdint>

#include "demo/glow.h"
#include "demo/point3d.h"
#include "demo/scene_common.h"

inline constexpr int POINT_CLOUD_POINTS = 384;
inline constexpr int32_t CLOUD_FRAME_WIDTH = 448;
inline constexpr int32_t CLOUD_FRAME_HEIGHT = 328;
inline constexpr int32_t CLOUD_WINDOW_TOP = 64;

struct ScenePointCloud {
    Palette* palette = nullptr;            // qev01.pcx, a grey ramp: higher index, brighter
    Image* cloud_background = nullptr;     // qev01.pcx
    Image* phase1_background = nullptr;    // der02.pcx
    Image* phase2_background = nullptr;    // komme2.pcx
    Image* phase1_caption1 = nullptr;      // aber01.pcx, masked
    Image* phase1_caption2 = nullptr;      // aber02.pcx, masked
    Image* phase2_caption = nullptr;       // komme.pcx, outlined, masked
    Image* cloud_caption = nullptr;        // aber03.pcx, outlined, masked
    GlowSprites* glow = nullptr;           // max_size 63
    Point3D** points = nullptr;
    int cloud_point_count = 0;
};

struct PointCloudState {
    int32_t caption1_y = 400;
    int32_t caption2_y = 600;
    int32_t caption3_y = 400;
    uint8_t turn_b = 0;
    uint8_t turn_c = 0;
    uint8_t blink = 0;
};

inline constexpr uint32_t POINT_CLOUD_PHASE1_TICKS = 175;
inline constexpr uint32_t POINT_CLOUD_PHASE2_TICKS = 350;
inline constexpr uint16_t POINT_CLOUD_END_ORDER = 15;

void scene_point_cloud_construct(ScenePointCloud* scene);
int scene_point_cloud_run(ScenePointCloud* scene);
int scene_point_cloud_run_cued(ScenePointCloud* scene, SceneCues& cues);

// Fills points[0..count - 1] with new points along the cloud's curve.
void scene_point_cloud_generate(Point3D** points, int count);
// Where a rotated point lands and how big its glow is; false when it is not drawn
// (rz, after the 128 offset, at 1 or less). Stores the offset rz in the point.
struct CloudSpot {
    int32_t x = 0;       // window column, -32..352
    int32_t y = 0;       // window row, -32..232
    int32_t index = 0;   // glow sprite
};
bool scene_point_cloud_project(Point3D& point, CloudSpot& spot);
void scene_point_cloud_draw(ScenePointCloud* scene, const PointCloudState& state, Image& cloud_frame);
// Copies the window of the cloud frame to the screen, row by row.
void scene_point_cloud_show(const Image& cloud_frame, Screen& screen);
void scene_point_cloud_step(PointCloudState& state);
