// Every committed picture against what its scene needs of it: the size the scene relies
// on and the colour rule its remapping and masking assume, one row per record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tools/art/pcx.h"
#include "tools/art/pictures.h"

namespace art {
namespace {

// Reads ZF_DATA_DIR/<name>.pcx whole and decodes it. A missing file gives an empty byte vector to
// pcx_decode. A decode failure is recorded as a non-fatal test failure naming the path and reason,
// and whatever pcx_decode left in the Picture is still returned, so callers carry on.
Picture load(const std::string& name) {
  const std::string path = std::string(ZF_DATA_DIR) + "/" + name + ".pcx";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Picture picture;
  std::string error;
  EXPECT_TRUE(pcx_decode(bytes, picture, error)) << path << ": " << error;
  return picture;
}

// Caches decoded pictures by name for the whole test run, so a file shared by several checks
// (palette_of, the layout test) is decoded once. The returned reference stays valid because
// std::map never moves its nodes when later names are inserted.
const Picture& library(const std::string& name) {
  static std::map<std::string, Picture> loaded;
  auto found = loaded.find(name);
  if (found == loaded.end()) found = loaded.emplace(name, load(name)).first;
  return found->second;
}

// Each check returns an empty string when the picture meets the rule, else what is wrong.
using Check = std::function<std::string(const Picture&)>;

int count_if_pixel(const Picture& p, const std::function<bool(uint8_t)>& pred) {
  // Counts the pixels whose palette index satisfies pred.
  return static_cast<int>(std::count_if(p.pixels.begin(), p.pixels.end(), pred));
}

// Both bounds are inclusive and captured by value, because the returned check outlives this call.
Check pixels_within(int low, int high) {
  return [=](const Picture& p) -> std::string {
    const int outside = count_if_pixel(p, [&](uint8_t v) { return v < low || v > high; });
    return outside ? std::to_string(outside) + " pixels outside " + std::to_string(low) + ".." + std::to_string(high) : "";
  };
}

// Masked pictures: some transparent 0s, some opaque pixels, and every opaque pixel
// above the scene's transparency threshold.
Check masked(int opaque_above) {
  // For example, with opaque_above 31 a pixel of 20 counts as lost and a pixel of 32 as opaque.
  // With opaque_above 0 nothing can be lost, so masked(0) only demands at least one 0 and at least
  // one non-zero pixel.
  return [=](const Picture& p) -> std::string {
    const int zeros = count_if_pixel(p, [](uint8_t v) { return v == 0; });
    const int opaque = count_if_pixel(p, [&](uint8_t v) { return v > opaque_above; });
    const int lost = count_if_pixel(p, [&](uint8_t v) { return v != 0 && v <= opaque_above; });
    // The presence test comes first, so a picture with no zeros reports that rather than a count
    // of lost pixels.
    if (zeros == 0 || opaque == 0) return "needs both transparent and opaque pixels";
    return lost ? std::to_string(lost) + " non-zero pixels would turn transparent" : "";
  };
}

// Outlined pictures: a transparent border leaves room for the outline the scene draws.
Check outline_room() {
  // Every pixel of the outer ring must be index 0. Rows that need this rule also set min_height 3,
  // so at least one row lies inside the ring.
  return [](const Picture& p) -> std::string {
    for (int x = 0; x < p.width; ++x) {
      if (p.at(x, 0) || p.at(x, p.height - 1)) return "opaque pixel on the top or bottom row";
    }
    for (int y = 0; y < p.height; ++y) {
      if (p.at(0, y) || p.at(p.width - 1, y)) return "opaque pixel on the left or right column";
    }
    return masked(0)(p);
  };
}

// Compares the whole palette with the named picture's palette, which is loaded through library on
// first use.
Check palette_of(const char* other) {
  return [=](const Picture& p) -> std::string {
    return p.palette == library(other).palette ? "" : std::string("palette differs from ") + other;
  };
}

// Runs the checks in the listed order and stops at the first problem. For example, a masked
// failure hides any palette_of result after it.
Check all_of(std::vector<Check> checks) {
  return [=](const Picture& p) -> std::string {
    for (const Check& check : checks) {
      const std::string problem = check(p);
      if (!problem.empty()) return problem;
    }
    return "";
  };
}

// The sum of the three components of palette entry index, used to rank entries from dark to light.
int brightness(const Picture& p, int index) {
  const Rgb c = p.colour(index);
  return c[0] + c[1] + c[2];
}

// Entries first..last inclusive must each be strictly brighter than the one before. For example,
// (1, 7) makes six comparisons, from 2 against 1 up to 7 against 6.
Check ramp_brightens(int first, int last) {
  return [=](const Picture& p) -> std::string {
    for (int i = first; i < last; ++i) {
      if (brightness(p, i + 1) <= brightness(p, i)) return "entry " + std::to_string(i + 1) + " is not brighter";
    }
    return "";
  };
}

// Walks all 255 adjacent pairs of the 256 entries. Each channel may change by at most max_step
// between neighbours.
Check smooth_palette(int max_step) {
  return [=](const Picture& p) -> std::string {
    for (int i = 0; i < 255; ++i) {
      const Rgb a = p.colour(i), b = p.colour(i + 1);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(a[c] - b[c]) > max_step) return "entries " + std::to_string(i) + " and " + std::to_string(i + 1) + " are far apart";
      }
    }
    return "";
  };
}

// Entry i must be exactly (i, i, i) for all 256 entries.
Check grey_ramp_palette() {
  return [](const Picture& p) -> std::string {
    for (int i = 0; i < 256; ++i) {
      if (p.colour(i) != Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)}) {
        return "entry " + std::to_string(i) + " is not (i, i, i)";
      }
    }
    return "";
  };
}

// Splits indices into eight bands of 32 by their top three bits. For example, 100 >> 5 = 3, so
// 96..127 is band 3. Bands 1..7 must all appear. Band 0 is then limited to index 0 by masked(31),
// which also rejects 1..31.
Check tork_bands() {
  return [](const Picture& p) -> std::string {
    bool band_used[8] = {};
    for (uint8_t v : p.pixels) band_used[v >> 5] = true;
    for (int band = 1; band < 8; ++band) {
      if (!band_used[band]) return "band " + std::to_string(band) + " unused";
    }
    return masked(31)(p);
  };
}

// v >> 3 gives 32 levels of eight indices each; for example, 200 lands in level 25. At least 24
// distinct levels must occur.
Check tork2_levels() {
  return [](const Picture& p) -> std::string {
    bool level_used[32] = {};
    for (uint8_t v : p.pixels) level_used[v >> 3] = true;
    return std::count(std::begin(level_used), std::end(level_used), true) >= 24 ? "" : "uses fewer than 24 of 32 levels";
  };
}

Check dark_on_average(int max_mean) {
  return [=](const Picture& p) -> std::string {
    long sum = 0;
    for (uint8_t v : p.pixels) sum += v;
    // The mean is integer division and rounds down. For example, a sum of 100 over 3 pixels gives
    // 33.
    return sum / static_cast<long>(p.pixels.size()) <= max_mean ? "" : "too bright for glows to add to";
  };
}

// A texture that wraps: the step across each seam is no larger than the largest step
// across any column (or row) boundary inside the picture, so the seam looks like one of
// the texture's own edges (a brick joint, say) rather than a cut.
Check tiles_seamlessly() {
  // Steps are mean absolute differences of palette indices, not of colours. column_step(w-1, 0)
  // measures the wrap from the right edge back to the left.
  return [](const Picture& p) -> std::string {
    auto column_step = [&](int a, int b) {
      long sum = 0;
      for (int y = 0; y < p.height; ++y) sum += std::abs(p.at(a, y) - p.at(b, y));
      return static_cast<double>(sum) / p.height;
    };
    auto row_step = [&](int a, int b) {
      long sum = 0;
      for (int x = 0; x < p.width; ++x) sum += std::abs(p.at(x, a) - p.at(x, b));
      return static_cast<double>(sum) / p.width;
    };
    double widest_column = 0.0, widest_row = 0.0;
    for (int x = 0; x + 1 < p.width; ++x) widest_column = std::max(widest_column, column_step(x, x + 1));
    for (int y = 0; y + 1 < p.height; ++y) widest_row = std::max(widest_row, row_step(y, y + 1));
    // The seam may exceed the widest inner step by 10% plus one index. For example, an inner
    // maximum of 20 allows a seam of up to 23.0.
    if (column_step(p.width - 1, 0) > widest_column * 1.1 + 1.0) return "seam between the right and left edges";
    if (row_step(p.height - 1, 0) > widest_row * 1.1 + 1.0) return "seam between the bottom and top edges";
    return "";
  };
}

Check opaque_near_top() {
  return [](const Picture& p) -> std::string {
    const int zeros = count_if_pixel(p, [](uint8_t v) { return v == 0; });
    if (zeros * 2 < static_cast<int>(p.pixels.size())) return "not mostly transparent";
    for (int y = p.height / 2; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (p.at(x, y)) return "opaque pixel in the lower half";
      }
    }
    for (int x = 0; x < p.width; ++x) {
      if (p.at(x, 0) == 0) return "top row not opaque";
    }
    return pixels_within(0, 127)(p);
  };
}

// The picture slides up over a screen filled with its top-left colour: its top row and
// side columns keep to that colour so it blends in, and it leaves 128..191 to the grey ramp.
Check blends_into_fill() {
  // The fill is whatever index the top-left pixel has. The bottom row is not checked, but the
  // 128..191 ban covers every pixel.
  return [](const Picture& p) -> std::string {
    const uint8_t fill = p.at(0, 0);
    for (int x = 0; x < p.width; ++x) {
      if (p.at(x, 0) != fill) return "top row leaves the fill colour";
    }
    for (int y = 0; y < p.height; ++y) {
      if (p.at(0, y) != fill || p.at(p.width - 1, y) != fill) return "side column leaves the fill colour";
    }
    const int grey = count_if_pixel(p, [](uint8_t v) { return v >= 128 && v <= 191; });
    return grey ? std::to_string(grey) + " pixels in the grey ramp 128..191" : "";
  };
}

// Besides a top-left 31 and at least one pixel in 1..30, the final range check forbids index 0
// anywhere.
Check logo_colours() {
  return [](const Picture& p) -> std::string {
    if (p.at(0, 0) != 31) return "surround is not colour 31";
    const int used = count_if_pixel(p, [](uint8_t v) { return v >= 1 && v <= 30; });
    if (used == 0) return "no colours 1..30";
    return pixels_within(1, 31)(p);
  };
}

Check outline_colour_dark() {
  // Looks only at palette entry 1, whose component sum must stay under 96.
  return [](const Picture& p) -> std::string { return brightness(p, 1) < 96 ? "" : "entry 1 is too light for an outline"; };
}

// Used where only the size fields of the rule matter.
Check nothing() {
  return [](const Picture&) -> std::string { return ""; };
}

// An exact width or height is checked only when non-zero. The min checks always run, and 0 accepts
// any size.
struct PictureRule {
  const char* name;
  int width;       // 0: free
  int height;      // 0: free
  int min_width;   // at least (0: any)
  int min_height;  // at least (0: any)
  Check check;
};

// The order of rows must match the order of art_records(), which EveryGeneratedRecordHasARule
// compares element by element.
std::vector<PictureRule> rules() {
  return {
      {"pal", 0, 0, 0, 0, all_of({ramp_brightens(1, 7), ramp_brightens(32, 63)})},
      {"tork", 320, 0, 0, 0, tork_bands()},
      {"tork2", 320, 200, 0, 0, tork2_levels()},
      {"rimpo", 0, 0, 0, 0, masked(31)},
      {"ghetto", 0, 0, 0, 0, masked(31)},
      {"pimps", 640, 0, 0, 200, smooth_palette(12)},
      {"pimpsd", 0, 0, 0, 0, all_of({masked(0), palette_of("pimps")})},
      {"pimpsa", 0, 0, 0, 0, all_of({masked(0), palette_of("pimps")})},
      {"meno", 0, 0, 0, 0, all_of({masked(0), palette_of("pimps")})},
      {"kepakko", 0, 0, 0, 0, all_of({masked(0), palette_of("pimps")})},
      {"bat02", 0, 0, 321, 0, all_of({masked(0), pixels_within(0, 127)})},
      {"b17", 640, 0, 0, 200, nothing()},
      {"hah", 0, 0, 0, 0, masked(32)},
      {"bat01", 0, 0, 0, 0, all_of({masked(0), pixels_within(0, 127)})},
      {"der01", 0, 0, 0, 0, all_of({masked(0), pixels_within(0, 127)})},
      {"logo", 0, 0, 0, 0, logo_colours()},
      {"tissit", 320, 200, 0, 0, nothing()},
      {"der03", 0, 0, 0, 0, opaque_near_top()},
      {"tex01", 256, 256, 0, 0, tiles_seamlessly()},
      {"qev01", 320, 200, 0, 0, all_of({grey_ramp_palette(), dark_on_average(48)})},
      {"der02", 320, 200, 0, 0, palette_of("qev01")},
      {"komme2", 320, 200, 0, 0, palette_of("qev01")},
      {"aber01", 0, 0, 0, 0, all_of({masked(0), palette_of("qev01")})},
      {"aber02", 0, 0, 0, 0, all_of({masked(0), palette_of("qev01")})},
      {"komme", 0, 0, 0, 3, all_of({outline_room(), palette_of("qev01")})},
      {"aber03", 0, 0, 0, 3, all_of({outline_room(), palette_of("qev01")})},
      {"morla", 0, 0, 0, 0, blends_into_fill()},
      {"morla2", 0, 0, 0, 0, nothing()},
      {"morla3", 320, 200, 0, 0, outline_colour_dark()},
      {"morla4", 0, 0, 0, 3, outline_room()},
      {"loppu", 320, 200, 0, 0, nothing()},
  };
}

// Lets gtest print a parameter as its record name instead of raw bytes.
void PrintTo(const PictureRule& rule, std::ostream* out) { *out << rule.name; }

class ArtPictures : public testing::TestWithParam<PictureRule> {};

TEST_P(ArtPictures, SizeAndColourRule) {
  const PictureRule& rule = GetParam();
  const Picture& picture = library(rule.name);
  // Stops this test when the decode produced no picture, before the size and colour checks read
  // its pixels.
  ASSERT_GT(picture.width, 0) << rule.name;
  if (rule.width) {
    EXPECT_EQ(picture.width, rule.width) << rule.name;
  }
  if (rule.height) {
    EXPECT_EQ(picture.height, rule.height) << rule.name;
  }
  EXPECT_GE(picture.width, rule.min_width) << rule.name;
  EXPECT_GE(picture.height, rule.min_height) << rule.name;
  EXPECT_EQ(rule.check(picture), "") << rule.name;
}

// Each test is named after its record, so names must be unique and valid gtest name characters.
INSTANTIATE_TEST_SUITE_P(Records, ArtPictures, testing::ValuesIn(rules()),
                         [](const testing::TestParamInfo<PictureRule>& info) { return std::string(info.param.name); });

TEST(ArtPictureRules, EveryGeneratedRecordHasARule) {
  std::vector<std::string> generated, checked;
  for (const ArtRecord& record : art_records()) generated.push_back(record.name);
  for (const PictureRule& rule : rules()) checked.push_back(rule.name);
  // Vector equality requires the same names in the same order, with none extra or missing.
  EXPECT_EQ(generated, checked);
}

// Captions that come to rest together on the screen, each at the column and row its
// scene stops it at; the upper one of a pair is drawn over the lower. 0 is transparent
// in both.
struct RestingPair {
  const char* under;
  int under_x, under_y;
  const char* over;
  int over_x, over_y;
};

// For each pair, every non-zero pixel of the lower caption is mapped into the upper caption's own
// coordinates and must not meet a non-zero pixel there.
TEST(ArtPictureLayout, CaptionsAtRestDoNotCoverEachOther) {
  const RestingPair pairs[] = {
      {"aber01", 10, 140, "aber02", 10, 160},
      {"pimpsa", 40, 20, "kepakko", 100, 60},
      {"pimpsd", 32, 120, "meno", 15, 102},
  };
  for (const RestingPair& pair : pairs) {
    const Picture& under = library(pair.under);
    const Picture& over = library(pair.over);
    int covered = 0, first_row = -1;
    for (int y = 0; y < under.height; ++y) {
      for (int x = 0; x < under.width; ++x) {
        // Converts through screen coordinates. For example, aber01 at (10, 140) against aber02 at
        // (10, 160): aber01's pixel (0, 25) sits at screen (10, 165), which is aber02's pixel (0,
        // 5).
        const int ox = pair.under_x + x - pair.over_x, oy = pair.under_y + y - pair.over_y;
        // Pixels falling outside the upper caption cannot be covered.
        if (ox < 0 || oy < 0 || ox >= over.width || oy >= over.height) continue;
        if (under.at(x, y) != 0 && over.at(ox, oy) != 0) {
          ++covered;
          // Records the first overlapping row in the lower caption's coordinates; it stays -1 when
          // nothing overlaps.
          if (first_row < 0) first_row = y;
        }
      }
    }
    EXPECT_EQ(covered, 0) << pair.over << " covers " << covered << " pixels of " << pair.under
                          << ", the first in its row " << first_row;
  }
}

}  // namespace
}  // namespace art
