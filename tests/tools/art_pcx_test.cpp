// The PCX writer against the format the demo's loader reads: header fields, the run
// rules (0xC0 and above always as a run, at most 63 per run), even line padding, the
// palette at the end; and the reader's refusal of damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/art/pcx.h"

namespace art {
namespace {

Picture row_picture(const std::vector<uint8_t>& row) {
  Picture picture(static_cast<int>(row.size()), 1);
  picture.pixels = row;
  return picture;
}

// Drops the header and the last 769 bytes, which are the marker plus the palette, leaving only the
// encoded lines.
std::vector<uint8_t> pixel_data(const std::vector<uint8_t>& file) {
  return {file.begin() + PCX_HEADER_SIZE, file.end() - 1 - static_cast<ptrdiff_t>(PCX_PALETTE_SIZE)};
}

struct EncodeCase {
  const char* name;
  std::vector<uint8_t> row;
  std::vector<uint8_t> expected;
};

// A byte of 0xC0 or above is a count in its low six bits followed by the value. So such values are
// written as runs even when alone, and one run holds at most 63. Lines are padded to even length
// with zero, and three zeros plus the pad make 0xC4, 0.
TEST(ArtPcxEncode, RunsFollowTheLoadersRules) {
  const std::vector<uint8_t> hundred_sevens(100, 7);
  const std::vector<uint8_t> sixty_four_highs(64, 0xE0);
  const EncodeCase cases[] = {
      {"plain values stay single bytes", {1, 2, 0xBF, 4}, {1, 2, 0xBF, 4}},
      {"0xC0 is written as a run of one", {0xC0, 0x10}, {0xC1, 0xC0, 0x10}},
      {"0xFF is written as a run of one", {0xFF, 0x00}, {0xC1, 0xFF, 0x00}},
      {"two equal values make a run", {9, 9}, {0xC2, 9}},
      {"100 equal values split at 63", hundred_sevens, {0xC0 | 63, 7, 0xC0 | 37, 7}},
      {"64 high values split at 63", sixty_four_highs, {0xC0 | 63, 0xE0, 0xC1, 0xE0}},
      {"odd width is padded with a zero", {5, 6, 7}, {5, 6, 7, 0}},
      {"padding joins a run of zeros", {0, 0, 0}, {0xC4, 0}},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(pixel_data(pcx_encode(row_picture(c.row))), c.expected) << c.name;
  }
}

// Eight equal pixels still give two runs of four, one per line.
TEST(ArtPcxEncode, RunsDoNotCrossLines) {
  Picture picture(4, 2, 3);
  EXPECT_EQ(pixel_data(pcx_encode(picture)), (std::vector<uint8_t>{0xC4, 3, 0xC4, 3}));
}

// Width 287 gives XMAX 286 and 288 bytes per line. The palette starts with the 0x0C marker 769
// bytes from the end, and colour 255 is the last three bytes.
TEST(ArtPcxEncode, HeaderAndPaletteFields) {
  Picture picture(287, 34, 1);
  picture.set_colour(255, {1, 2, 3});
  const std::vector<uint8_t> file = pcx_encode(picture);
  auto u16 = [&](size_t at) { return file[at] | (file[at + 1] << 8); };
  EXPECT_EQ(file[0], 0x0A);
  EXPECT_EQ(file[1], 5);
  EXPECT_EQ(file[2], 1);
  EXPECT_EQ(file[3], 8);
  EXPECT_EQ(u16(PCX_OFFSET_XMIN), 0);
  EXPECT_EQ(u16(PCX_OFFSET_YMIN), 0);
  EXPECT_EQ(u16(PCX_OFFSET_XMAX), 286);
  EXPECT_EQ(u16(PCX_OFFSET_YMAX), 33);
  EXPECT_EQ(u16(PCX_OFFSET_HDPI), 72);
  EXPECT_EQ(u16(PCX_OFFSET_VDPI), 72);
  EXPECT_EQ(file[PCX_OFFSET_PLANES], 1);
  EXPECT_EQ(u16(PCX_OFFSET_BYTES_PER_LINE), 288);
  EXPECT_EQ(u16(PCX_OFFSET_PALETTE_INFO), 1);
  ASSERT_GT(file.size(), PCX_HEADER_SIZE + 769);
  EXPECT_EQ(file[file.size() - 769], 0x0C);
  EXPECT_EQ(file[file.size() - 3], 1);
  EXPECT_EQ(file[file.size() - 1], 3);
}

TEST(ArtPcxRoundTrip, EveryValueAndOddWidthComeBack) {
  Picture picture(257, 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      picture.at(x, y) = static_cast<uint8_t>(y == 1 ? 0xC7 : (x * 7 + y) & 0xFF);
    }
  }
  for (int i = 0; i < 768; ++i) picture.palette[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 5);
  Picture decoded;
  std::string error;
  ASSERT_TRUE(pcx_decode(pcx_encode(picture), decoded, error)) << error;
  EXPECT_EQ(decoded.width, 257);
  EXPECT_EQ(decoded.height, 3);
  EXPECT_EQ(decoded.pixels, picture.pixels);
  EXPECT_EQ(decoded.palette, picture.palette);
}

// The 10 x 4 picture of 0xD0 encodes as four pairs 0xCA, 0xD0, so data offset 6 is the last line's
// count. Setting it to 0xFF asks for 63 pixels when only 10 remain. The cut file keeps just the
// first line's run before the palette.
TEST(ArtPcxDecode, RefusesDamagedFiles) {
  Picture picture(10, 4, 0xD0);
  const std::vector<uint8_t> good = pcx_encode(picture);
  struct Damage {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Damage> damages;
  damages.push_back({"too short", std::vector<uint8_t>(good.begin(), good.begin() + 200)});
  damages.push_back({"wrong version", good});
  damages.back().file[1] = 3;
  damages.push_back({"bytes per line below width", good});
  damages.back().file[PCX_OFFSET_BYTES_PER_LINE] = 9;
  damages.push_back({"no palette marker", good});
  damages.back().file[good.size() - 769] = 0;
  damages.push_back({"run past the end", good});
  damages.back().file[PCX_HEADER_SIZE + 6] = 0xFF;
  std::vector<uint8_t> cut(good.begin(), good.begin() + PCX_HEADER_SIZE + 2);
  cut.push_back(PCX_PALETTE_MARKER);
  cut.insert(cut.end(), PCX_PALETTE_SIZE, 0);
  damages.push_back({"pixel data ends early", cut});
  for (const Damage& damage : damages) {
    Picture decoded;
    std::string error;
    EXPECT_FALSE(pcx_decode(damage.file, decoded, error)) << damage.name;
    EXPECT_FALSE(error.empty()) << damage.name;
  }
}

}  // namespace
}  // namespace art
