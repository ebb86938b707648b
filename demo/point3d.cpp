/*
 * Keeps a model point beside its rotated copy and turns it through shared 256-step cosine and sine
 * tables, built on the first construction and kept for the rest of the run. Construction also
 * copies the coordinates into rx, ry and rz, so the copy is valid before any rotation.
 * point3d_rotate reads the tables without a null test, so a construction must come first.
 */
#include "demo/point3d.h"

#include <cmath>

#include "demo/tinymath.h"

float* g_point_cos_table = nullptr;
float* g_point_sin_table = nullptr;

namespace {

void point3d_build_tables() {
    // The cosine table stands for both, since both are allocated and filled together.
    if (g_point_cos_table != nullptr) {
        return;
    }
    g_point_cos_table = new float[POINT_TABLE_SIZE];
    g_point_sin_table = new float[POINT_TABLE_SIZE];
    for (int i = 0; i < POINT_TABLE_SIZE; ++i) {
        // Step i is i/256 of a turn: i = 64 gives pi/2, so cosine 0 and sine 1.
        const double angle = i * tinymath::PI / 128.0;
        g_point_cos_table[i] = static_cast<float>(std::cos(angle));
        g_point_sin_table[i] = static_cast<float>(std::sin(angle));
    }
}

}  // namespace

Point3D* point3d_construct(Point3D* point, float x, float y, float z) {
    point3d_build_tables();
    point->x = x;
    point->y = y;
    point->z = z;
    point->rx = x;
    point->ry = y;
    point->rz = z;
    return point;
}

Point3D* point3d_construct_default(Point3D* point) { return point3d_construct(point, 0.0f, 0.0f, 0.0f); }

void point3d_normalize(Point3D* point) {
    const double length = std::sqrt(static_cast<double>(point->x) * point->x +
                                    static_cast<double>(point->y) * point->y +
                                    static_cast<double>(point->z) * point->z);
    if (length == 0.0) {
        return;
    }
    point->x = static_cast<float>(point->x / length);
    point->y = static_cast<float>(point->y / length);
    point->z = static_cast<float>(point->z / length);
}

void point3d_rotate(Point3D* point, int a, int b, int c) {
    // The & 0xFF wraps negative angles too: -1 becomes 255, the step just before a full turn.
    const double ca = g_point_cos_table[a & 0xFF];
    const double sa = g_point_sin_table[a & 0xFF];
    const double cb = g_point_cos_table[b & 0xFF];
    const double sb = g_point_sin_table[b & 0xFF];
    const double cc = g_point_cos_table[c & 0xFF];
    const double sc = g_point_sin_table[c & 0xFF];
    // Three plane turns in a fixed order: x-z by b, x-y by c, then y-z by a.
    const double x1 = cb * point->x - sb * point->z;
    const double z1 = sb * point->x + cb * point->z;
    const double y2 = sc * x1 + cc * point->y;
    point->rx = static_cast<float>(cc * x1 - sc * point->y);
    point->ry = static_cast<float>(ca * y2 + sa * z1);
    point->rz = static_cast<float>(ca * z1 - sa * y2);
}
