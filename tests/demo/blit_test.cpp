/*
 * Checks the picture blits against a pixel-by-pixel rule: plain blits in four modes at every
 * placement around a small destination, clipping at each edge and at extreme coordinates, the
 * eight-bit truncation of blend sums, empty pictures, scaled blits that sample columns and rows,
 * and image construction and masks. TestImage owns one Image from image_construct_sized to
 * image_destroy, and every case builds a fresh source and destination so no case sees another's
 * pixels. reference_blit computes the expected destination independently of image_blit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/image.h"

namespace {

// A picture that frees itself, filled from a list of pixels.
struct TestImage {
    Image image;
    // Pixels are given in row order from index 0; with no list the picture keeps what
    // image_construct_sized left, which the tests below expect to be zeros.
    TestImage(int32_t width, int32_t height, const std::vector<uint8_t>& pixels = {}) {
        image_construct_sized(image, width, height);
        for (size_t i = 0; i < pixels.size(); ++i) {
            image.pixels[i] = pixels[i];
        }
    }
    // Frees the picture when the test's scope ends, after every assertion on it.
    ~TestImage() { image_destroy(image); }
    // The product is taken in size_t, so width times height is not computed in int32_t.
    std::vector<uint8_t> pixels() const {
        return std::vector<uint8_t>(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height);
    }
    // Row y is the bytes from y * width up to, not including, (y + 1) * width.
    std::vector<uint8_t> row(int32_t y) const {
        return std::vector<uint8_t>(image.pixels + static_cast<size_t>(y) * image.width,
                                    image.pixels + static_cast<size_t>(y + 1) * image.width);
    }
};

// What image_blit leaves in the destination, pixel by pixel with a bounds test each:
// the rule the clipped row loops must match.
std::vector<uint8_t> reference_blit(const Image& source, int32_t x, int32_t y, const Image& destination) {
    // Starts from a copy of the destination, so every pixel the source does not cover keeps its
    // value.
    std::vector<uint8_t> out(destination.pixels, destination.pixels + destination.width * destination.height);
    const int32_t b = source.blend;
    for (int32_t sy = 0; sy < source.height; ++sy) {
        for (int32_t sx = 0; sx < source.width; ++sx) {
            const int32_t dx = x + sx;
            const int32_t dy = y + sy;
            // Pixels that fall outside the destination are skipped one by one, so any placement,
            // however far out, is handled the same way.
            if (dx < 0 || dy < 0 || dx >= destination.width || dy >= destination.height) {
                continue;
            }
            const int s = source.pixels[sy * source.width + sx];
            uint8_t& d = out[static_cast<size_t>(dy * destination.width + dx)];
            if (!source.masked && b == 0) {
                d = static_cast<uint8_t>(s);
            } else if (source.masked && b == 0) {
                // The mask is 0xFF where the source pixel was 0 and 0x00 elsewhere, so a zero
                // source keeps d and any other pixel replaces it.
                d = static_cast<uint8_t>((d & source.mask[sy * source.width + sx]) | s);
            } else if (!source.masked) {
                // Each product is shifted before the two are added, so truncations add up: with b
                // = 1, s = d = 255 this gives 254 + 0 = 254; with b = 128, s = 200, d = 100 it
                // gives 100 + 50 = 150.
                d = static_cast<uint8_t>(((s * (256 - b)) >> 8) + ((d * b) >> 8));
            } else if (s != 0) {
                // Source pixels of 0 leave the destination as it was; with b = 64, s = 200, d =
                // 100 this gives 25 + 150 = 175.
                d = static_cast<uint8_t>(((d * b) >> 8) + (((256 - b) * s) >> 8));
            }
        }
    }
    return out;
}

// The two zeros are the pixels that the masked modes leave transparent.
const std::vector<uint8_t> SOURCE_3X2 = {0, 5, 200, 9, 0, 255};

TEST(BlitTest, EveryPlacementAndModeMatchesThePixelRule) {
    struct Mode {
        const char* name;
        bool masked;
        int32_t blend;
        BlitMode mode;
    };
    // Each pair of masked and blend settings must select its own BlitMode through image_blit_mode
    // before any pixel is checked.
    const Mode modes[] = {
        {"copy", false, 0, BlitMode::BLIT_COPY},
        {"masked", true, 0, BlitMode::BLIT_MASKED},
        {"blend 64", false, 64, BlitMode::BLIT_BLEND},
        {"masked blend 200", true, 200, BlitMode::BLIT_MASKED_BLEND},
    };
    for (const Mode& mode : modes) {
        TestImage source(3, 2, SOURCE_3X2);
        if (mode.masked) {
            image_build_mask(source.image);
        }
        source.image.blend = mode.blend;
        ASSERT_EQ(image_blit_mode(source.image), mode.mode) << mode.name;
        // For a 3 x 2 source on a 5 x 4 destination these ranges cover placements wholly off each
        // side, partly clipped at each edge, and wholly inside.
        for (int32_t y = -4; y <= 6; ++y) {
            for (int32_t x = -5; x <= 7; ++x) {
                // A fresh destination of 77s for each placement, so a stray write shows as a
                // changed pixel.
                TestImage destination(5, 4, std::vector<uint8_t>(20, 77));
                const auto expected = reference_blit(source.image, x, y, destination.image);
                // image_blit returns 0 here whether or not any pixel is drawn.
                EXPECT_EQ(image_blit(source.image, x, y, destination.image), 0);
                ASSERT_EQ(destination.pixels(), expected) << mode.name << " at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(BlitTest, ClippingEdges) {
    struct Case {
        const char* name;
        int32_t x;
        int32_t y;
        std::vector<uint8_t> row0;
    };
    // Source 3 x 2 of {1, 2, 3 / 4, 5, 6} onto 4 x 2 of 0s; row 0 of the destination.
    const Case cases[] = {
        {"x = -w draws nothing", -3, 0, {0, 0, 0, 0}},
        {"x = W draws nothing", 4, 0, {0, 0, 0, 0}},
        {"x = W + 1 draws nothing", 5, 0, {0, 0, 0, 0}},
        {"x = -w + 1 draws the last column at 0", -2, 0, {3, 0, 0, 0}},
        {"x = W - 1 draws the first column last", 3, 0, {0, 0, 0, 1}},
        {"y = H draws nothing", 0, 2, {0, 0, 0, 0}},
        {"y = -h draws nothing", 0, -2, {0, 0, 0, 0}},
        {"y = -h + 1 draws the last row at 0", 0, -1, {4, 5, 6, 0}},
        {"far outside", -100000, 100000, {0, 0, 0, 0}},
        {"extreme coordinates", INT32_MIN, INT32_MAX, {0, 0, 0, 0}},
    };
    // Only row 0 is compared; the extreme cases expect nothing drawn, so clipping at INT32_MIN and
    // INT32_MAX must not wrap round onto the destination.
    for (const Case& c : cases) {
        TestImage source(3, 2, {1, 2, 3, 4, 5, 6});
        TestImage destination(4, 2);
        image_blit(source.image, c.x, c.y, destination.image);
        EXPECT_EQ(destination.row(0), c.row0) << c.name;
    }
}

TEST(BlitTest, MaskedZeroKeepsTheDestination) {
    TestImage source(4, 1, {0, 5, 0, 5});
    image_build_mask(source.image);
    TestImage destination(4, 1, {7, 7, 7, 7});
    image_blit(source.image, 0, 0, destination.image);
    // The zeros at columns 0 and 2 show through as the destination's 7s.
    EXPECT_EQ(destination.pixels(), (std::vector<uint8_t>{7, 5, 7, 5}));
}

// Pixels remapped after the mask was built keep the old mask, and the formula holds.
TEST(BlitTest, StaleMaskAppliesAsWritten) {
    TestImage source(2, 1, {0, 4});
    image_build_mask(source.image);
    source.image.pixels[0] = 0x21;
    source.image.pixels[1] = 0;
    TestImage destination(2, 1, {0x0E, 0x0E});
    // The mask built from {0, 4} is {0xFF, 0x00}: column 0 gives (0x0E & 0xFF) | 0x21 = 0x2F,
    // column 1 gives (0x0E & 0x00) | 0 = 0.
    image_blit(source.image, 0, 0, destination.image);
    EXPECT_EQ(destination.pixels(), (std::vector<uint8_t>{0x2F, 0x00}));
}

TEST(BlitTest, BlendKeepsTheLowEightBits) {
    struct Case {
        const char* name;
        bool masked;
        int32_t blend;
        uint8_t source;
        uint8_t destination;
        uint8_t expected;
    };
    // Blend 512 weighs the source by -256: (10 * -256) >> 8 = -10 plus (200 * 512) >> 8 = 400, and
    // 390 keeps its low eight bits.
    const Case cases[] = {
        {"half and half", false, 128, 200, 100, 150},
        {"weights truncate apart", false, 1, 255, 255, 254},
        {"blend 256 keeps the destination", false, 256, 9, 60, 60},
        {"blend above 256 wraps", false, 512, 10, 200, static_cast<uint8_t>(-10 + 400)},
        {"masked blend swaps the weights", true, 64, 200, 100, 175},
        {"masked blend leaves 0 alone", true, 64, 0, 100, 100},
    };
    for (const Case& c : cases) {
        TestImage source(1, 1, {c.source});
        if (c.masked) {
            image_build_mask(source.image);
        }
        source.image.blend = c.blend;
        TestImage destination(1, 1, {c.destination});
        image_blit(source.image, 0, 0, destination.image);
        EXPECT_EQ(destination.image.pixels[0], c.expected) << c.name;
    }
}

TEST(BlitTest, EmptyPicturesDrawNothing) {
    // A width of 0 leaves the picture with no pixel storage at all.
    TestImage empty(0, 5);
    EXPECT_EQ(empty.image.pixels, nullptr);
    TestImage destination(3, 3, std::vector<uint8_t>(9, 1));
    EXPECT_EQ(image_blit(empty.image, 0, 0, destination.image), 0);
    // A scaled width on a picture with no pixels still draws nothing.
    empty.image.scaled_width = 4;
    EXPECT_EQ(image_blit_scaled(empty.image, 0, 0, destination.image), 0);
    TestImage source(2, 2, {1, 2, 3, 4});
    // An empty destination receives nothing and the call still returns 0.
    EXPECT_EQ(image_blit(source.image, 0, 0, empty.image), 0);
    EXPECT_EQ(destination.pixels(), std::vector<uint8_t>(9, 1));
}

TEST(BlitScaledTest, SampledColumnsAndRows) {
    struct Case {
        const char* name;
        int32_t source_width;
        int32_t scaled_width;
        int32_t scaled_height;
        int32_t x;
        int32_t y;
        int32_t destination_width;
        std::vector<uint8_t> row0;
    };
    // Source rows are 10 x row + column: row 0 = 0, 1, 2 ...; 2 rows; destination 2 high.
    const Case cases[] = {
        {"same size copies", 4, 4, 2, 0, 0, 4, {0, 1, 2, 3}},
        {"double width draws each column twice", 3, 6, 2, 0, 0, 6, {0, 0, 1, 1, 2, 2}},
        {"half width takes every second column from 0", 6, 3, 2, 0, 0, 3, {0, 2, 4}},
        {"clipped left starts at the first drawn scaled column", 4, 8, 2, -3, 0, 5, {1, 2, 2, 3, 3}},
        {"clipped right", 3, 6, 2, 3, 0, 5, {99, 99, 99, 0, 0}},
        {"single-precision sums: column 12 of 24 from 2 still samples 0", 2, 24, 2, 0, 0, 24,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"same sums when clipped at the left", 2, 24, 2, -5, 0, 19,
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"rows: double height at y = -1 starts in row 0", 2, 2, 4, 0, -1, 2, {0, 1}},
        {"scaled width 0 draws nothing", 3, 0, 2, 0, 0, 3, {99, 99, 99}},
        {"scaled height 0 draws nothing", 3, 3, 0, 0, 0, 3, {99, 99, 99}},
        {"negative scaled size draws nothing", 3, -3, 2, 0, 0, 3, {99, 99, 99}},
        {"x = W draws nothing", 3, 3, 2, 3, 0, 3, {99, 99, 99}},
        {"x = -scaled width draws nothing", 3, 6, 2, -6, 0, 3, {99, 99, 99}},
    };
    // Clipped left, 4 columns scaled to 8 at x = -3: scaled columns 3 to 7 are drawn and sample
    // source columns 1, 2, 2, 3, 3.
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels;
        for (int32_t row = 0; row < 2; ++row) {
            for (int32_t column = 0; column < c.source_width; ++column) {
                // Each pixel is 10 x row + column, so a sampled value names both the row and the
                // column it came from.
                pixels.push_back(static_cast<uint8_t>(10 * row + column));
            }
        }
        TestImage source(c.source_width, 2, pixels);
        source.image.scaled_width = c.scaled_width;
        source.image.scaled_height = c.scaled_height;
        // The 99s mark destination pixels the blit must not touch.
        TestImage destination(c.destination_width, 2, std::vector<uint8_t>(2 * c.destination_width, 99));
        // Sampling sums single-precision steps, so column 12 of 24 from width 2 still samples
        // column 0, although 12 x 2 / 24 is exactly 1.
        EXPECT_EQ(image_blit_scaled(source.image, c.x, c.y, destination.image), 0);
        EXPECT_EQ(destination.row(0), c.row0) << c.name;
    }
}

TEST(BlitScaledTest, DoubleHeightRepeatsRows) {
    TestImage source(2, 2, {1, 2, 3, 4});
    source.image.scaled_height = 4;
    TestImage destination(2, 4);
    image_blit_scaled(source.image, 0, 0, destination.image);
    // Each source row is drawn twice in turn, 1, 2 over rows 0 and 1, then 3, 4 over rows 2 and 3.
    EXPECT_EQ(destination.pixels(), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 3, 4}));
}

TEST(BlitScaledTest, MaskedDrawsThroughTheMaskAndIgnoresBlend) {
    TestImage source(2, 1, {0, 6});
    image_build_mask(source.image);
    source.image.blend = 128;
    source.image.scaled_width = 4;
    TestImage destination(4, 1, {3, 3, 3, 3});
    image_blit_scaled(source.image, 0, 0, destination.image);
    // The zero is drawn as two transparent columns; with blend applied the 6s would instead be (6
    // x 128 >> 8) + (3 x 128 >> 8) = 4.
    EXPECT_EQ(destination.pixels(), (std::vector<uint8_t>{3, 3, 6, 6}));
}

// Sums of thousands of single-precision steps can reach the picture's width (3 / 40000
// summed 40000 times does); the sample then stays in the last column instead of
// taking the next row's first pixel.
TEST(BlitScaledTest, HugeScaleStaysInsideTheRow) {
    constexpr int32_t scaled_width = 40000;
    // The second row is all 50s, so any sample that slips past the last column of row 0 shows as
    // 50.
    TestImage source(3, 2, {1, 2, 3, 50, 50, 50});
    source.image.scaled_width = scaled_width;
    source.image.scaled_height = 1;
    TestImage destination(scaled_width, 1);
    image_blit_scaled(source.image, 0, 0, destination.image);
    for (int32_t x = 0; x < scaled_width; ++x) {
        // Every column must sample 1 to 3, that is from row 0 only.
        ASSERT_GE(destination.image.pixels[x], 1) << "column " << x;
        ASSERT_LE(destination.image.pixels[x], 3) << "column " << x;
    }
    EXPECT_EQ(destination.image.pixels[scaled_width - 1], 3);
}

TEST(ImageTest, ConstructionAndMasks) {
    Image empty;
    image_construct(empty);
    EXPECT_EQ(empty.pixels, nullptr);
    EXPECT_EQ(empty.width, 0);
    EXPECT_FALSE(empty.masked);
    image_destroy(empty);

    Image sized;
    image_construct_sized(sized, 3, 2);
    // The scaled size starts equal to the picture's own size, and blend starts at 0.
    EXPECT_EQ(sized.scaled_width, 3);
    EXPECT_EQ(sized.scaled_height, 2);
    EXPECT_EQ(sized.blend, 0);
    ASSERT_NE(sized.pixels, nullptr);
    sized.pixels[1] = 4;
    image_build_mask(sized);
    // Building the mask a second time still leaves a valid mask.
    image_build_mask(sized);
    ASSERT_TRUE(sized.masked);
    // Pixel 0 still holds 0, so its mask byte is 0xFF; pixel 1 holds 4, so its mask byte is 0x00.
    EXPECT_EQ(sized.mask[0], 0xFF);
    EXPECT_EQ(sized.mask[1], 0x00);
    image_fill(sized, 9);
    EXPECT_EQ(sized.pixels[5], 9);
    image_drop_mask(sized);
    EXPECT_FALSE(sized.masked);
    EXPECT_EQ(sized.mask, nullptr);
    image_destroy(sized);
    EXPECT_EQ(sized.pixels, nullptr);

    Image zero;
    // A height of 0 also leaves the picture with no pixel storage.
    image_construct_sized(zero, 5, 0);
    EXPECT_EQ(zero.pixels, nullptr);
    image_destroy(zero);
}

}  // namespace
