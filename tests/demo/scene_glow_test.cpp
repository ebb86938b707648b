/*
 * Checks the glow sprite set built with 63 and drawn by saturating addition, then the shared 3D
 * point tables and rotation. The sprite set is built once before the GlowTest suite and destroyed
 * after it, so every GlowTest reads the same sprites. Expected sizes are i × 63 / 256 with a floor
 * of one pixel. The draw maps indices below 0 and above 255 to the end sprites.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "demo/glow.h"
#include "demo/point3d.h"
#include "scene_test_support.h"

namespace {

using zf_test::free_image;
using zf_test::make_image;
using zf_test::pixel;

class GlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { glow_sprites_construct(&glow_, 63); }
    static void TearDownTestSuite() { glow_sprites_destroy(&glow_); }
    static GlowSprites glow_;
};

GlowSprites GlowTest::glow_;

TEST_F(GlowTest, SpritesUpToEightAreSinglePixelsThatAddNothing) {
    // For i up to 8, i × 63 / 256 stays below 2 (8 gives about 1.97), so each of these sprites is
    // one pixel whose 0 adds nothing.
    for (int i = 0; i <= 8; ++i) {
        const Image& s = *glow_.sprites[i];
        EXPECT_EQ(s.width, 1) << "sprite " << i;
        EXPECT_EQ(s.height, 1) << "sprite " << i;
        EXPECT_EQ(s.pixels[0], 0) << "sprite " << i;
    }
}

TEST_F(GlowTest, SpriteNineHasOneLitPixel) {
    // 9 × 63 / 256 is about 2.2, so sprite 9 is 2 x 2, with only its bottom-right pixel lit.
    const Image& s = *glow_.sprites[9];
    ASSERT_EQ(s.width, 2);
    EXPECT_EQ(pixel(s, 0, 0), 0);
    EXPECT_EQ(pixel(s, 1, 0), 0);
    EXPECT_EQ(pixel(s, 0, 1), 0);
    EXPECT_EQ(pixel(s, 1, 1), 190);
}

TEST_F(GlowTest, SizesFollowTheFormulaAndTheLargestPeaksAt247) {
    for (int i = 0; i < GLOW_SPRITE_COUNT; ++i) {
        // Truncated to whole pixels, sprite 255 comes to 62 pixels square (255 × 63 / 256 ≈
        // 62.75).
        const float f = std::max(static_cast<float>(i * 63.0 / 256.0), 1.0f);
        EXPECT_EQ(glow_.sprites[i]->width, static_cast<int>(f)) << "sprite " << i;
        EXPECT_EQ(glow_.sprites[i]->height, static_cast<int>(f)) << "sprite " << i;
    }
    const Image& s = *glow_.sprites[255];
    EXPECT_EQ(*std::max_element(s.pixels, s.pixels + s.width * s.height), 247);
}

TEST_F(GlowTest, TheDrawAddsWithSaturationAndClampsTheIndex) {
    Image* frame = make_image(8, 8, 200);
    glow_sprites_draw(&glow_, 1, 1, 9, *frame);  // 190 lands at (1, 1)
    // 200 + 190 passes 255 and saturates there, while (0, 0) still reads 200 because the sprite's
    // 0 pixels add nothing.
    EXPECT_EQ(pixel(*frame, 1, 1), 255);
    EXPECT_EQ(pixel(*frame, 0, 0), 200);
    std::fill(frame->pixels, frame->pixels + 64, 0);
    glow_sprites_draw(&glow_, 4, 4, -5, *frame);
    EXPECT_EQ(std::count(frame->pixels, frame->pixels + 64, 0), 64) << "index -5 draws sprite 0";
    free_image(frame);

    Image* big = make_image(100, 100, 0);
    Image* expected = make_image(100, 100, 0);
    glow_sprites_draw(&glow_, 50, 50, 300, *big);
    glow_sprites_draw(&glow_, 50, 50, 255, *expected);
    EXPECT_TRUE(std::equal(big->pixels, big->pixels + 10000, expected->pixels)) << "index 300 draws sprite 255";
    free_image(big);
    free_image(expected);
}

TEST_F(GlowTest, ASpriteOverTheImageEdgeWrapsRowsButStaysInside) {
    // Crossing the left edge continues at the end of the row above; past the first
    // and last row of the pixel array nothing is written.
    Image* frame = make_image(40, 40, 0);
    // Sprite 255 is 62 pixels wide, so drawn at column 0 much of it lies left of the edge.
    glow_sprites_draw(&glow_, 0, 20, 255, *frame);
    EXPECT_GT(pixel(*frame, 39, 10), 0) << "wrapped onto the previous row's end";
    // No pixel is checked after these corner and edge draws; they only have to complete.
    for (const auto& [x, y] : {std::pair{20, 0}, std::pair{20, 39}, std::pair{0, 0}, std::pair{39, 39}}) {
        glow_sprites_draw(&glow_, x, y, 255, *frame);
    }
    free_image(frame);
}

TEST(Point3DTest, TablesAreFilledOnceAndRotationFollowsThePlanes) {
    Point3D first;
    point3d_construct(&first, 1.0f, 0.0f, 0.0f);
    // Kept so the check after the second construction can show the table storage has not moved.
    const float* cos_table = g_point_cos_table;
    for (int i = 0; i < POINT_TABLE_SIZE; ++i) {
        ASSERT_EQ(g_point_cos_table[i], static_cast<float>(std::cos(i * M_PI / 128.0))) << "entry " << i;
        ASSERT_EQ(g_point_sin_table[i], static_cast<float>(std::sin(i * M_PI / 128.0))) << "entry " << i;
    }
    Point3D second;
    point3d_construct_default(&second);
    EXPECT_EQ(g_point_cos_table, cos_table);

    point3d_rotate(&first, 0, 0, 0);
    EXPECT_EQ(first.rx, 1.0f);
    EXPECT_EQ(first.ry, 0.0f);
    EXPECT_EQ(first.rz, 0.0f);

    struct Case {
        int a, b, c;
        float x, y, z;
    };
    // Quarter turns: b mixes x into z, c mixes x into y, a mixes y into -z.
    for (const Case& t : {Case{0, 64, 0, 0, 0, 1}, Case{0, 0, 64, 0, 1, 0}, Case{64 + 256, 0, 64, 0, 0, -1}}) {
        point3d_rotate(&first, t.a, t.b, t.c);
        EXPECT_NEAR(first.rx, t.x, 1e-6) << t.a << "," << t.b << "," << t.c;
        EXPECT_NEAR(first.ry, t.y, 1e-6) << t.a << "," << t.b << "," << t.c;
        EXPECT_NEAR(first.rz, t.z, 1e-6) << t.a << "," << t.b << "," << t.c;
    }
}

}  // namespace
