/*
 * Tests image_load_pcx and palette_load_pcx on PCX records built in code with make_pcx and
 * encode_pcx_lines. The fixture's load stores the picture as the first record of an in-memory pack
 * and follows it with a record of marker bytes. A decoder that ran past its own record would show
 * those markers in the pixels. Each test checks width, height and the exact pixel bytes, and
 * TearDown frees the image and returns the pack to loose-file mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/image.h"
#include "demo/pack.h"
#include "demo/palette.h"
#include "tests/demo/pack_builder.h"

namespace {

using zf_test::encode_pcx_lines;
using zf_test::make_pack;
using zf_test::make_pcx;

// The bytes of the record that follows a malformed one: a decoder that read on past
// its record's end would store 0x99s.
const std::string FOLLOWING_NAME = "\xFF\x99\xFF\x99\xFF\x99";

// width * height bytes of the loaded picture, or nothing when no pixels were allocated.
std::vector<uint8_t> pixels_of(const Image& image) {
    if (image.pixels == nullptr) {
        return {};
    }
    return std::vector<uint8_t>(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height);
}

class PcxTest : public ::testing::Test {
protected:
    // Loads `pcx`, stored as the first record of a pack, into a fresh image.
    void load(const std::vector<uint8_t>& pcx) {
        // Kept in a member, so the bytes given to pack_init stay alive until the next load.
        pack_ = make_pack({{"data\\pic.pcx", pcx}, {FOLLOWING_NAME, std::vector<uint8_t>(64, 0x99)}});
        ASSERT_EQ(pack_init(nullptr, pack_.data(), static_cast<uint32_t>(pack_.size())), 1);
        image_load_pcx(image_, "data\\pic.pcx");
    }
    void TearDown() override {
        image_destroy(image_);
        pack_init(nullptr, nullptr, 0);
    }

    std::vector<uint8_t> pack_;
    Image image_;
};

// Each case is a 5 x 1 picture with 5 bytes per line. A byte of 0xC1 or above is a count in its
// low six bits, followed by the value. A lone 0xC0 counts as one pixel of 192, and a run longer
// than the line stops at the picture's end.
TEST_F(PcxTest, RunsAndSinglePixels) {
    struct Case {
        const char* name;
        std::vector<uint8_t> encoded;
        std::vector<uint8_t> pixels;
    };
    const std::vector<Case> cases = {
        {"run C3 07 gives three 7s", {0xC3, 0x07, 1, 2}, {7, 7, 7, 1, 2}},
        {"C0 is one pixel of 192", {0xC0, 0xC0, 0xC0, 0xC0, 0xC0}, {192, 192, 192, 192, 192}},
        {"C1 C0 is one pixel of 192", {0xC1, 0xC0, 0xC1, 0xFF, 0xBF, 0x00, 0x05}, {192, 255, 191, 0, 5}},
        {"run of 63 cut at the buffer", {0xFF, 0x42}, {0x42, 0x42, 0x42, 0x42, 0x42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(make_pcx(5, 1, 5, c.encoded));
        EXPECT_EQ(image_.width, 5);
        EXPECT_EQ(image_.height, 1);
        EXPECT_EQ(pixels_of(image_), c.pixels);
        // Freed inside the loop so each case loads into an empty image.
        image_destroy(image_);
    }
}

// An odd width of 287 with 288 bytes per line. Column 287 is padding of 0xEE that must not reach
// the pixels, even though encode_pcx_lines lets runs cross into it.
TEST_F(PcxTest, PaddedLinesLoadAtTheirWidth) {
    const int width = 287;
    const int height = 3;
    std::vector<uint8_t> lines;
    std::vector<uint8_t> expected;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < 288; ++column) {
            // column / 7 repeats each value seven times, so the encoder produces runs as well as
            // single bytes.
            const auto value = static_cast<uint8_t>(column == 287 ? 0xEE : (row * 31 + column / 7) % 256);
            lines.push_back(value);
            if (column < width) {
                expected.push_back(value);
            }
        }
    }
    load(make_pcx(width, height, 288, encode_pcx_lines(lines)));
    EXPECT_EQ(image_.width, width);
    EXPECT_EQ(image_.height, height);
    EXPECT_EQ(image_.scaled_width, width);
    EXPECT_EQ(image_.scaled_height, height);
    EXPECT_EQ(pixels_of(image_), expected);
}

// The window replaces make_pcx's 1 x 1 one: width = 13 - 10 + 1 = 4 and height = 21 - 20 + 1 = 2,
// independent of where the window starts.
TEST_F(PcxTest, WindowNeedNotStartAtZero) {
    auto pcx = make_pcx(1, 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    zf_test::put_u16_le(pcx, 4, 10);   // xmin
    zf_test::put_u16_le(pcx, 6, 20);   // ymin
    zf_test::put_u16_le(pcx, 8, 13);   // xmax
    zf_test::put_u16_le(pcx, 10, 21);  // ymax
    load(pcx);
    EXPECT_EQ(image_.width, 4);
    EXPECT_EQ(image_.height, 2);
    EXPECT_EQ(pixels_of(image_), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A 2 x 2 image with a mask and blend 40 is loaded over with a 3 x 1 picture. The pixels are
// replaced, but the mask and blend stay. With 4 bytes per line, the 6 is padding and is dropped.
TEST_F(PcxTest, LoadingLeavesMaskAndBlendAndReplacesPixels) {
    image_construct_sized(image_, 2, 2);
    image_build_mask(image_);
    image_.blend = 40;
    load(make_pcx(3, 1, 4, {9, 8, 7, 6}));
    EXPECT_TRUE(image_.masked);
    EXPECT_NE(image_.mask, nullptr);
    EXPECT_EQ(image_.blend, 40);
    EXPECT_EQ(pixels_of(image_), (std::vector<uint8_t>{9, 8, 7}));
}

// Malformed records decode without reading or writing out of bounds (the sanitizer
// build catches the accesses); what the record does not supply stays 0.
TEST_F(PcxTest, MalformedRecordsStayInBounds) {
    // The first five cases keep the header's size and fill what the data lacks with 0. The rest
    // are dropped with 0 x 0 and no pixels. A lone 0xFF run can cover both lines: 3 x 2 gives six
    // 4s. Two runs of 63 encode at most 126 pixels, so 64 x 2 (128) is dropped while 63 x 2 (126)
    // loads.
    struct Case {
        const char* name;
        std::vector<uint8_t> pcx;
        int width;
        int height;
        std::vector<uint8_t> pixels;
    };
    const std::vector<Case> cases = {
        {"runs overflow the lines", make_pcx(3, 2, 3, {0xFF, 4, 0xFF, 5, 0xFF, 6}), 3, 2, {4, 4, 4, 4, 4, 4}},
        {"bytes per line below the width", make_pcx(4, 2, 2, {1, 2, 3, 4}), 4, 2, {1, 2, 0, 0, 3, 4, 0, 0}},
        {"bytes per line 0", make_pcx(3, 1, 0, {1, 2, 3}), 3, 1, {0, 0, 0}},
        {"data ends early", make_pcx(3, 2, 3, {0xC2, 7}), 3, 2, {7, 7, 0, 0, 0, 0}},
        {"data ends inside a run", make_pcx(3, 2, 3, {1, 0xC5}), 3, 2, {1, 0, 0, 0, 0, 0}},
        {"no data at all", make_pcx(2, 2, 2, {}), 0, 0, {}},
        {"more lines than the data could encode", make_pcx(64, 2, 64, {0xFF, 1, 0xFF, 2}), 0, 0, {}},
        {"exactly as many pixels as the data could encode", make_pcx(63, 2, 63, {0xFF, 1, 0xFF, 2}), 63, 2,
         [] {
             std::vector<uint8_t> pixels(63, 1);
             pixels.insert(pixels.end(), 63, 2);
             return pixels;
         }()},
        {"65535 x 65535 pixels", [] {
             auto pcx = make_pcx(1, 1, 0xFFFF, {0xFF, 1});
             // 0x8000 read as a signed 16-bit value is -32768, so the width is 32766 + 32768 + 1 =
             // 65535.
             zf_test::put_u16_le(pcx, 4, 0x8000);    // xmin -32768
             zf_test::put_u16_le(pcx, 6, 0x8000);    // ymin
             zf_test::put_u16_le(pcx, 8, 0x7FFE);    // xmax 32766
             zf_test::put_u16_le(pcx, 10, 0x7FFE);   // ymax
             return pcx;
         }(), 0, 0, {}},
        {"a picture wider than its lines and the data", make_pcx(0x7FFF, 0x7FFF, 1, {1, 2}), 0, 0, {}},
        {"header cut short", std::vector<uint8_t>(100, 0xC9), 0, 0, {}},
        {"window reversed", make_pcx(-2, 3, 2, {1, 2}), 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.pcx);
        EXPECT_EQ(image_.width, c.width);
        EXPECT_EQ(image_.height, c.height);
        EXPECT_EQ(pixels_of(image_), c.pixels);
        image_destroy(image_);
    }
}

// Loads a real picture and frees it first, so the empty result below comes from the failed lookup
// alone. No record name starts with "data\\nothing.pcx".
TEST_F(PcxTest, MissingRecordGivesAnEmptyPicture) {
    load(make_pcx(2, 1, 2, {1, 2}));
    image_destroy(image_);
    image_load_pcx(image_, "data\\nothing.pcx");
    EXPECT_EQ(image_.pixels, nullptr);
    EXPECT_EQ(image_.width, 0);
    EXPECT_EQ(image_.height, 0);
}

// Reuses PcxTest's TearDown, which returns the pack to loose-file mode.
class PaletteLoadTest : public PcxTest {};

// The palette is the last 768 bytes of the record, each shifted right by two. Byte i holds i * 7 +
// 3, wrapping past 255, so a palette read from the wrong place does not match.
TEST_F(PaletteLoadTest, LastBytesOfTheRecordShiftedToSixBits) {
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    pack_ = make_pack({{"data\\pal.pcx", make_pcx(2, 1, 2, {0xC2, 9}, palette)}});
    ASSERT_EQ(pack_init(nullptr, pack_.data(), static_cast<uint32_t>(pack_.size())), 1);
    Palette loaded;
    palette_construct(loaded);
    palette_load_pcx(loaded, "data\\pal.pcx");
    for (size_t i = 0; i < palette.size(); ++i) {
        ASSERT_EQ(loaded.rgb[i], palette[i] >> 2) << "byte " << i;
    }
    palette_destroy(loaded);
}

// A record shorter than 768 bytes fills as many bytes as it holds and is not read
// before its start (the bytes there are the record's header, 0xEE in its name).
TEST_F(PaletteLoadTest, ShortRecordIsNotReadBeforeItsStart) {
    // The first record fills the bytes in front of the short record with 0xEE. The short record's
    // 300 bytes of 0x80 must give 0x80 >> 2 = 0x20 in rgb[0..299], with the rest left 0.
    pack_ = make_pack({{std::string(PACK_NAME_SIZE - 1, '\xEE'), std::vector<uint8_t>(500, 0xEE)},
                       {"data\\short.pcx", std::vector<uint8_t>(300, 0x80)}});
    ASSERT_EQ(pack_init(nullptr, pack_.data(), static_cast<uint32_t>(pack_.size())), 1);
    Palette loaded;
    palette_construct(loaded);
    palette_load_pcx(loaded, "data\\short.pcx");
    for (size_t i = 0; i < 768; ++i) {
        ASSERT_EQ(loaded.rgb[i], i < 300 ? 0x20 : 0) << "byte " << i;
    }
    palette_destroy(loaded);
}

}  // namespace
