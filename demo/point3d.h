// A point of a 3-D model and its rotated copy, turned by three 8-bit angles through
// cosine and sine tables that all points share (one table step is 1/256 of a turn).
#pragma once

#include <cstdint>

struct Point3D {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rx = 0.0f;  // the point after the last point3d_rotate
    float ry = 0.0f;
    float rz = 0.0f;
};

inline constexpr int POINT_TABLE_SIZE = 256;

// Shared by every point; null until the first point is constructed, never released.
extern float* g_point_cos_table;
extern float* g_point_sin_table;

Point3D* point3d_construct(Point3D* point, float x, float y, float z);
Point3D* point3d_construct_default(Point3D* point);
// The zero vector has no direction; it is left as it is.
void point3d_normalize(Point3D* point);
// Angles are taken modulo 256. Needs the shared tables (one point constructed before).
void point3d_rotate(Point3D* point, int a, int b, int c);
