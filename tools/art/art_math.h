// Arithmetic the generator relies on to give the same bytes on every machine: its own
// random generator and sine, built only from IEEE basic operations (which are exactly
// rounded everywhere), and integer-hashed value noise.
#pragma once

#include <cstdint>

namespace art {

inline constexpr double ART_PI = 3.14159265358979323846;
inline constexpr double ART_TWO_PI = 2.0 * ART_PI;

// xorshift32; the state never becomes 0 from a non-zero seed.
class ArtRandom {
 public:
  explicit ArtRandom(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // 0 <= result < limit (limit > 0).
  int below(int limit) { return static_cast<int>(next() % static_cast<uint32_t>(limit)); }
  // 0 <= result < 1, from the top 24 bits.
  double unit() { return static_cast<double>(next() >> 8) / 16777216.0; }

 private:
  uint32_t state_ = 0;
};

double art_sin(double radians);
double art_cos(double radians);

// Integer hash of a lattice point, 0 <= result < 1.
double art_hash(int x, int y, uint32_t seed);

// Smooth value noise on a lattice of cell_px pixels that repeats every period_cells cells
// in both directions, 0..1.
double art_value_noise(double x, double y, int cell_px, int period_cells, uint32_t seed);

// Sum of octaves of value noise, each half the cell size and half the weight of the one
// before, normalised to 0..1. With period_px a multiple of the first cell size times
// 2^(octaves-1) the sum tiles with period period_px.
double art_fractal_noise(double x, double y, int cell_px, int period_px, int octaves,
                         uint32_t seed);

inline double art_clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double art_smoothstep(double edge0, double edge1, double v) {
  const double t = art_clamp((v - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
inline double art_mix(double a, double b, double t) { return a + (b - a) * t; }

// x to a whole power by repeated multiplication (no libm).
inline double art_power(double x, int n) {
  double result = 1.0;
  for (int i = 0; i < n; ++i) result *= x;
  return result;
}

// Rounds half away from zero, the way every index and colour component is formed.
inline int art_round(double v) { return static_cast<int>(v < 0.0 ? v - 0.5 : v + 0.5); }

}  // namespace art
