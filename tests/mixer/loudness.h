// Loudness measures shared by the song tests: RMS over a stretch of mono levels, the
// envelope of RMS per window, and the correlation of two envelopes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace loudness {

// Every second after the first must be louder than this. One voice at volume 16 on a
// quarter-scale sample is about 500; the song's quiet passages stay well above it.
inline constexpr double MUSIC_RMS_FLOOR = 200.0;
inline constexpr double CORRELATION_MIN = 0.9;
inline constexpr double ENVELOPE_SECONDS = 10.0;
inline constexpr double WINDOW_SECONDS = 0.05;

inline double rms(const std::vector<double>& mono, size_t first, size_t count) {
    double sum = 0;
    for (size_t i = first; i < first + count && i < mono.size(); ++i) sum += mono[i] * mono[i];
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

// RMS per 50 ms over the first ten seconds.
inline std::vector<double> envelope(const std::vector<double>& mono, uint32_t rate_hz) {
    const auto window = static_cast<size_t>(rate_hz * WINDOW_SECONDS);
    std::vector<double> result;
    for (size_t w = 0; w < static_cast<size_t>(ENVELOPE_SECONDS / WINDOW_SECONDS); ++w) {
        result.push_back(rms(mono, w * window, window));
    }
    return result;
}

// Pearson's correlation over the common length; 0 when either side is flat.
inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    if (n == 0) return 0.0;
    double mean_a = 0;
    double mean_b = 0;
    for (size_t i = 0; i < n; ++i) {
        mean_a += a[i];
        mean_b += b[i];
    }
    mean_a /= static_cast<double>(n);
    mean_b /= static_cast<double>(n);
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - mean_a) * (b[i] - mean_b);
        aa += (a[i] - mean_a) * (a[i] - mean_a);
        bb += (b[i] - mean_b) * (b[i] - mean_b);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace loudness
