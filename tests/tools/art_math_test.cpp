// The generator's own arithmetic: its sine, its random sequence and its dither matrix,
// each against an independent reference, since every committed byte depends on them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tools/art/art_math.h"
#include "tools/art/raster.h"

namespace art {
namespace {

TEST(ArtMath, SineAndCosineMatchTheLibraryClosely) {
  const double angles[] = {0.0, 0.5, 1.5707963267948966, 3.0, -3.0, 7.5, -100.25, 1000.0};
  for (const double a : angles) {
    EXPECT_NEAR(art_sin(a), std::sin(a), 1e-12) << "sin " << a;
    EXPECT_NEAR(art_cos(a), std::cos(a), 1e-12) << "cos " << a;
  }
}

TEST(ArtMath, RandomSequenceIsTheStandardXorshift32) {
  // xorshift32 (shifts 13, 17, 5) from state 1 starts 270369, 67634689, 2647435461.
  ArtRandom random(1);
  EXPECT_EQ(random.next(), 270369u);
  EXPECT_EQ(random.next(), 67634689u);
  EXPECT_EQ(random.next(), 2647435461u);
}

TEST(ArtMath, BayerMatrixFollowsItsRecursiveDefinition) {
  // B(2n) = [[4B, 4B+2], [4B+3, 4B+1]] from B(1) = [0].
  static const int B2[2][2] = {{0, 2}, {3, 1}};
  std::set<int> seen;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int expected = 4 * B2[y & 1][x & 1] + B2[y >> 1][x >> 1];
      const int actual = static_cast<int>(bayer4(x, y) * 16.0);
      EXPECT_EQ(actual, expected) << "at " << x << "," << y;
      seen.insert(actual);
    }
  }
  EXPECT_EQ(seen.size(), 16u);
}

TEST(ArtMath, FractalNoiseTilesWithItsPeriod) {
  for (const double x : {0.0, 13.0, 100.5}) {
    for (const double y : {0.0, 7.0, 255.0}) {
      EXPECT_DOUBLE_EQ(art_fractal_noise(x, y, 32, 256, 5, 9), art_fractal_noise(x + 256.0, y - 256.0, 32, 256, 5, 9))
          << "at " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace art
