/*
 * Computes sine by range reduction and a Taylor series, with cosine as sine shifted by a quarter
 * turn. It also provides an integer mixing hash that maps a lattice point and seed into [0, 1).
 * Value noise blends the four hashed corners of a cell with a quintic fade, wrapping lattice
 * indices so the noise repeats. Fractal noise sums octaves of that noise.
 */
#include "tools/art/art_math.h"

#include <cmath>

namespace art {

double art_sin(double radians) {
  // Reduce to [-pi, pi], then fold into [-pi/2, pi/2] where the odd Taylor series up to
  // x^17 is accurate to about 1e-13.
  const double turns = std::floor(radians / ART_TWO_PI + 0.5);
  // Turns are rounded to the nearest whole number, so r lands in [-pi, pi].
  double r = radians - turns * ART_TWO_PI;
  // Folds by sin(pi - r) = sin(r), and by the mirror rule on the negative side.
  if (r > ART_PI / 2.0) {
    r = ART_PI - r;
  } else if (r < -ART_PI / 2.0) {
    r = -ART_PI - r;
  }
  const double r2 = r * r;
  double term = r;
  double sum = r;
  // Eight iterations add the terms x^3 through x^17. Each term is made from the previous one by
  // multiplying by -r^2 / ((2n)(2n+1)).
  for (int n = 1; n <= 8; ++n) {
    term = -term * r2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double art_cos(double radians) { return art_sin(radians + ART_PI / 2.0); }

double art_hash(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
               seed * 0xCB1AB31Fu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  // Keeps the top 24 bits and divides by 2^24, so the result is always below 1.
  return static_cast<double>(h >> 8) / 16777216.0;
}

namespace {

// C++ % keeps the sign of v, so negatives are shifted up. For example, wrap(-1, 4) = 3.
int wrap(int v, int period) {
  const int r = v % period;
  return r < 0 ? r + period : r;
}

// 6t^5 - 15t^4 + 10t^3 has zero first and second derivatives at 0 and 1, so cells join without
// visible creases.
double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

}  // namespace

double art_value_noise(double x, double y, int cell_px, int period_cells, uint32_t seed) {
  const double fx = x / cell_px;
  const double fy = y / cell_px;
  const double x0f = std::floor(fx);
  const double y0f = std::floor(fy);
  const int x0 = static_cast<int>(x0f);
  const int y0 = static_cast<int>(y0f);
  const double tx = fade(fx - x0f);
  const double ty = fade(fy - y0f);
  const int xa = wrap(x0, period_cells);
  const int xb = wrap(x0 + 1, period_cells);
  const int ya = wrap(y0, period_cells);
  const int yb = wrap(y0 + 1, period_cells);
  const double top = art_mix(art_hash(xa, ya, seed), art_hash(xb, ya, seed), tx);
  const double bottom = art_mix(art_hash(xa, yb, seed), art_hash(xb, yb, seed), tx);
  return art_mix(top, bottom, ty);
}

double art_fractal_noise(double x, double y, int cell_px, int period_px, int octaves,
                         uint32_t seed) {
  double sum = 0.0;
  double weight = 1.0;
  double total = 0.0;
  int cell = cell_px;
  // Stops early once halving drives the cell size below 1 pixel.
  for (int octave = 0; octave < octaves && cell >= 1; ++octave) {
    // Never lets the period drop below one cell.
    const int period_cells = period_px / cell > 0 ? period_px / cell : 1;
    sum += weight * art_value_noise(x, y, cell, period_cells, seed + static_cast<uint32_t>(octave));
    total += weight;
    weight *= 0.5;
    cell /= 2;
  }
  // total holds only the weights of the octaves that ran, keeping the result in 0..1.
  return sum / total;
}

}  // namespace art
