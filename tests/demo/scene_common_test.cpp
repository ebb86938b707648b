/*
 * Pins down the shared scene helpers: the random sequence and its seed, the tick counter and how a
 * frame reads it, the background and window copies, the zero-size case of the scaled blit, and the
 * outline pass over masked pictures. Tests that change g_random_state or g_tick_count set them
 * back to 1 and 0 when they finish, which are the values the other tests start from. Pictures made
 * with make_image, directly or through masked_from, are released with free_image before the test
 * ends.
 */
#include <gtest/gtest.h>

#include "demo/scene_common.h"
#include "scene_test_support.h"

namespace {

using zf_test::free_image;
using zf_test::make_image;
using zf_test::pixel;

class SceneRandomTest : public ::testing::Test {
protected:
    // Runs after every test of this fixture, even one whose checks failed, so the draws made here
    // never shift the sequence that other tests see.
    ~SceneRandomTest() override { g_random_state = 1; }
};

TEST_F(SceneRandomTest, FromTheProgramStartStateTheFirstValueIs16838) {
    g_random_state = 1;
    EXPECT_EQ(scene_random(), 16838);
}

TEST_F(SceneRandomTest, SeedZeroGivesZeroFirstAndFollowsTheSequence) {
    scene_random_seed(0);
    EXPECT_EQ(scene_random(), 0);
    EXPECT_EQ(g_random_state, 12345u);
    // The jitter-zoom scene's first three draws.
    EXPECT_EQ(scene_random(), 21468);
    EXPECT_EQ(scene_random(), 9988);
}

TEST(SceneTickTest, CountsCallsNotClocks) {
    g_tick_count = 0;
    // The argument plays no part in the count: two calls with very different values add exactly
    // two.
    scene_tick(34090);
    scene_tick(1);
    EXPECT_EQ(g_tick_count, 2u);
    g_tick_count = 0;
}

TEST(SceneTickTest, OneReadingTakesEveryTickThatArrivedSinceTheLastFrame) {
    uint32_t last = 0;
    scene_reset_ticks(last);
    g_tick_count = 3;
    // One wait returns all three ticks that arrived since the reset, and last catches up to them,
    // so a late frame learns of the whole gap at once.
    EXPECT_EQ(scene_wait_tick(last), 3u);
    EXPECT_EQ(last, 3u);
    g_tick_count = 0;
}

TEST(SceneCopyTest, ASmallerBackgroundGivesWhatItHoldsAndNoMore) {
    Image* picture = make_image(320, 10, 7);
    Image* frame = make_image(320, 200, 1);
    // The 10-row picture fills frame rows 0 to 9. Row 10 keeps the frame's own colour 1 instead of
    // being read from past the picture's end.
    scene_copy_background(*picture, *frame);
    EXPECT_EQ(pixel(*frame, 319, 9), 7);
    EXPECT_EQ(pixel(*frame, 0, 10), 1);
    free_image(picture);
    free_image(frame);
}

TEST(SceneCopyTest, AWindowPastThePictureEdgeCopiesOnlyWhatExists) {
    Image* picture = make_image(400, 200, 5);
    Image* frame = make_image(320, 200, 1);
    // From column 200, a 400-wide picture has 200 columns left. Frame columns 0 to 199 get colour
    // 5, and from column 200 onwards the frame stays 1.
    scene_copy_window(*picture, 200, *frame);
    EXPECT_EQ(pixel(*frame, 199, 199), 5);
    EXPECT_EQ(pixel(*frame, 200, 0), 1);
    free_image(picture);
    free_image(frame);
}

TEST(SceneBlitTest, AScaledSizeOfZeroDrawsNothing) {
    Image* sprite = make_image(8, 8, 9);
    Image* frame = make_image(16, 16, 1);
    // Zero width, zero height and both must each leave the frame's first pixel at 1; the sprite's
    // colour 9 there would mean something was drawn.
    for (const auto& [w, h] : {std::pair{0, 8}, std::pair{8, 0}, std::pair{0, 0}}) {
        sprite->scaled_width = w;
        sprite->scaled_height = h;
        scene_blit_scaled(*sprite, 0, 0, *frame);
        EXPECT_EQ(pixel(*frame, 0, 0), 1) << w << " x " << h;
    }
    free_image(sprite);
    free_image(frame);
}

// A picture from rows of text: '#' opaque colour 5, '.' transparent.
Image* masked_from(const std::vector<const char*>& rows) {
    const int32_t w = static_cast<int32_t>(std::strlen(rows[0]));
    Image* image = make_image(w, static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        for (int32_t x = 0; x < w; ++x) {
            image->pixels[y * w + x] = rows[y][x] == '#' ? 5 : 0;
        }
    }
    // The mask is derived from the pixels just written, so scene_outline sees '#' as opaque and
    // '.' as transparent.
    image_build_mask(*image);
    return image;
}

std::vector<std::string> rows_of(const Image& image) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t v = pixel(image, x, y);
            // Colour 1 is the colour the outline pass writes. It shows as 'o', so results can be
            // compared as rows of text.
            row += v == 5 ? '#' : v == 1 ? 'o' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(SceneOutlineTest, RingsTheShapeAndKeepsOpaquePixels) {
    Image* image = masked_from({"......", "......", "..##..", "......", "......"});
    scene_outline(*image);
    // The two-pixel block gains neighbours above, below and to each side, but none on the
    // diagonals: (1, 1) and (4, 1) stay transparent.
    EXPECT_EQ(rows_of(*image), (std::vector<std::string>{"......", "..oo..", ".o##o.", "..oo..", "......"}));
    // Rebuilding the mask makes the new outline pixels opaque. Mask index 1 * 6 + 2 is row 1,
    // column 2 of the 6-wide picture.
    image_build_mask(*image);
    EXPECT_EQ(image->mask[1 * 6 + 2], 0) << "the outline is opaque once the mask is rebuilt";
    free_image(image);
}

TEST(SceneOutlineTest, RowEndsTouchTheNeighbouringRowsAndEdgeRowsAreNotJudged) {
    // Row 1 ends opaque: its right neighbour is the first pixel of row 2. The opaque
    // pixels of the first and last row outline nothing.
    Image* image = masked_from({"#....", "....#", ".....", "#...."});
    scene_outline(*image);
    // Traced: the '#' that ends row 1 marks its left neighbour and column 4 above and below it. As
    // its flat right neighbour it also marks column 0 of row 2, while row 3 stays as it was.
    EXPECT_EQ(rows_of(*image), (std::vector<std::string>{"#...o", "...o#", "o...o", "#...."}));
    free_image(image);
}

TEST(SceneOutlineTest, PicturesUnderThreeRowsAreLeftAlone) {
    // One-row and two-row pictures must come out unchanged, even though their '#' pixels have
    // transparent neighbours.
    for (const auto& rows : {std::vector<const char*>{"#.#"}, std::vector<const char*>{"#.#", ".#."}}) {
        Image* image = masked_from(rows);
        const std::vector<std::string> before = rows_of(*image);
        scene_outline(*image);
        EXPECT_EQ(rows_of(*image), before) << rows.size() << " rows";
        free_image(image);
    }
}

}  // namespace
