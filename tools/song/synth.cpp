/*
 * Builds the instrument samples from integer and fixed-point arithmetic alone. Drum generators run
 * a per-frame loop that advances a sine phase by a swept frequency, mixes in xorshift noise and
 * one-pole filters, and shapes each part with piecewise-linear curves. Tonal generators sum sine
 * harmonics whose phase wraps at a power-of-two loop length, so whole cycles make loops join
 * exactly. Every generator fills an int64 mix that finish scales to signed 8-bit frames, and
 * sine_q15 builds one shared table on its first call.
 */
#include "tools/song/synth.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace songgen {
namespace {

// Fixed point with 30 fraction bits: Q30 itself stands for 1.0, so the product of two Q30 values
// is shifted right by 30.
constexpr int64_t Q30 = int64_t{1} << 30;
constexpr int64_t PI_Q30 = 3373259426;   // pi x 2^30, rounded
constexpr int SINE_TABLE_SIZE = 4096;
// finish maps each mix's largest absolute value to this, so every sample reaches the same peak
// whatever its raw scale.
constexpr int32_t SAMPLE_PEAK = 118;     // a little headroom below 127

// sin(x) for 0 <= x <= pi/2 in Q30, by its series to the x^15 term (error below 2^-30).
int64_t sine_series_q30(int64_t x) {
    // Each step turns the previous term into the next by multiplying by -x^2 and dividing by
    // (2k)(2k+1): k = 1 gives -x^3/6, and k = 7 ends at x^15/15!. Shifting before dividing keeps
    // term * x2 inside int64 for x up to pi/2 in Q30.
    const int64_t x2 = (x * x) >> 30;
    int64_t term = x;
    int64_t sum = x;
    for (int64_t k = 1; k <= 7; ++k) {
        term = -((term * x2) >> 30) / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// The 4097 entries hold one full cycle scaled to +-32767. Only the first quarter (angles 0..pi/2
// at i = 0..1024) comes from the series; the second quarter mirrors it (table[1025] = table[1023])
// and the second half negates the first. Entry 4096 is entry 0 negated, so 0, which lets sine_q15
// always read index + 1.
std::array<int32_t, SINE_TABLE_SIZE + 1> build_sine_table() {
    constexpr int QUARTER = SINE_TABLE_SIZE / 4;
    std::array<int32_t, SINE_TABLE_SIZE + 1> table{};
    for (int i = 0; i <= QUARTER; ++i) {
        // PI_Q30 * i / 2048 is the angle of entry i. Adding half of Q30 before the shift rounds s
        // * 32767 / 2^30 to the nearest integer.
        const int64_t s = sine_series_q30(PI_Q30 * i / (2 * QUARTER));
        table[i] = static_cast<int32_t>((s * 32767 + (Q30 >> 1)) >> 30);
    }
    for (int i = QUARTER + 1; i <= 2 * QUARTER; ++i) table[i] = table[2 * QUARTER - i];
    for (int i = 2 * QUARTER + 1; i <= SINE_TABLE_SIZE; ++i) {
        table[i] = -table[i - 2 * QUARTER];
    }
    return table;
}

// 2^(semitones / 12) in Q30, the smallest value whose twelfth power reaches 2^semitones.
int64_t semitone_ratio_q30(int semitones) {
    // Binary search that keeps low below the target and high at or above it. High starts at 4.0,
    // whose twelfth power 2^24 covers any semitones up to 24. __int128 keeps the twelve
    // multiplications from overflowing, and about 32 halvings leave one unit between the bounds.
    // For 0 semitones the result is Q30 + 1, which tone_cycles still rounds back to the root.
    int64_t low = Q30;
    int64_t high = 4 * Q30;
    while (high - low > 1) {
        const int64_t mid = (low + high) / 2;
        __int128 power = Q30;
        for (int i = 0; i < 12; ++i) power = (power * mid) >> 30;
        if (power >= (static_cast<__int128>(Q30) << semitones)) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return high;
}

// Whole cycles of a chord tone `semitones` above a root of `root_cycles` cycles.
int32_t tone_cycles(int32_t root_cycles, int semitones) {
    // Rounds to whole cycles so the tone repeats exactly within its loop. With a root of 256
    // cycles (a 16384-frame loop), a fifth gives 256 x 1.4983 = 383.6, written as 384.
    return static_cast<int32_t>((root_cycles * semitone_ratio_q30(semitones) + (Q30 >> 1)) >> 30);
}

// Every seed passed in this file is nonzero. A zero state would stay zero under these shifts, and
// each drum builds its own Noise from a fixed seed, so every run yields the same sequence.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    // -32768..32767, xorshift32.
    int32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Takes the top 16 bits of the state and moves them from 0..65535 down to a signed range.
        return static_cast<int32_t>(state_ >> 16) - 32768;
    }

private:
    uint32_t state_;
};

// frame is a sample frame index; value is in whatever unit the caller's curve uses: millihertz,
// level, per mille or a filter coefficient.
struct CurvePoint {
    int32_t frame;
    int32_t value;
};

// Piecewise-linear curve through the points; flat before the first and after the last.
int32_t curve(const std::vector<CurvePoint>& points, int32_t frame) {
    // Needs at least one point, with frames in increasing order. Example: the kick's pitch runs
    // from 170000 at frame 0 to 78000 at frame 418, so frame 209 gives 170000 + (-92000) x 209 /
    // 418 = 124000.
    if (frame <= points.front().frame) return points.front().value;
    for (size_t i = 1; i < points.size(); ++i) {
        if (frame < points[i].frame) {
            const CurvePoint& a = points[i - 1];
            const CurvePoint& b = points[i];
            // The difference is widened to int64 before the multiplication, since level
            // differences near 32767 times spans of thousands of frames would overflow int32.
            return a.value + static_cast<int32_t>(int64_t{b.value - a.value} *
                                                  (frame - a.frame) / (b.frame - a.frame));
        }
    }
    return points.back().value;
}

// Truncates: 380 ms at 16726 Hz is 6355880 / 1000 = 6355 frames.
int32_t ms_frames(int32_t ms, int32_t rate_hz) { return ms * rate_hz / 1000; }

// One-pole low-pass with coefficient a/65536 per frame.
class LowPass {
public:
    // An a_q16 of 65536 follows the input exactly, and smaller values smooth more. Subtracting the
    // output from the input, as the snare and metal do, gives the matching high-pass.
    int64_t step(int64_t x, int64_t a_q16) {
        y_ += ((x - y_) * a_q16) >> 16;
        return y_;
    }

private:
    // Starts at rest, so the first outputs rise from 0 toward the input.
    int64_t y_ = 0;
};

// Scales the mix to SAMPLE_PEAK, rounding half away from zero.
std::vector<int8_t> finish(const std::vector<int64_t>& mix) {
    // Starting at 1 keeps an all-zero mix from dividing by zero; such a mix comes out as all
    // zeros.
    int64_t peak = 1;
    for (const int64_t v : mix) peak = std::max(peak, std::abs(v));
    std::vector<int8_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) {
        const int64_t scaled = 2 * mix[i] * SAMPLE_PEAK;
        // Adding peak to twice the numerator and dividing by 2 x peak rounds v x 118 / peak to the
        // nearest integer. With peak 1000, v = 500 gives (118000 + 1000) / 2000 = 59, and v =
        // -1000 gives -118.
        const int64_t rounded = (scaled + (scaled < 0 ? -peak : peak)) / (2 * peak);
        out[i] = static_cast<int8_t>(rounded);
    }
    return out;
}

// Phase of harmonic h of a tone of `cycles` whole cycles per 2^loop_bits frames.
uint32_t loop_phase(int64_t frame, int32_t cycles, int32_t harmonic, int loop_bits) {
    // The cast keeps the low 32 bits and the shift then keeps only the low loop_bits bits, so the
    // phase returns to 0 at frame 2^loop_bits for any whole number of cycles. Example: loop_bits
    // 12, 64 cycles, frame 1 gives 64 << 20, which is 1/64 of a cycle.
    return static_cast<uint32_t>(frame * cycles * harmonic) << (32 - loop_bits);
}

// A band-limited tone: harmonics 1..weights.size() with the given weights (per mille).
int64_t harmonic_tone(int64_t frame, int32_t cycles, int loop_bits,
                      const std::vector<int32_t>& weights) {
    // Each weight scales a full-scale sine, so the sum can reach the weights' total x 32767;
    // finish removes that scale later.
    int64_t sum = 0;
    for (size_t h = 0; h < weights.size(); ++h) {
        const auto harmonic = static_cast<int32_t>(h + 1);
        sum += int64_t{weights[h]} * sine_q15(loop_phase(frame, cycles, harmonic, loop_bits));
    }
    return sum;
}

std::vector<int> chord_semitones(ChordQuality quality) {
    return quality == ChordQuality::Minor ? std::vector<int>{0, 3, 7, 12}
                                          : std::vector<int>{0, 4, 7, 12};
}

const char* chord_suffix(ChordQuality quality) {
    return quality == ChordQuality::Minor ? " min" : " maj";
}

// Drums are one-shot: looped stays false, and panning and relative note keep their defaults unless
// the caller changes them.
Sample drum_sample(const char* name, std::vector<int64_t> mix, uint8_t volume) {
    Sample s;
    s.name = name;
    s.frames = finish(mix);
    s.volume = volume;
    return s;
}

}  // namespace

int32_t sine_q15(uint32_t phase) {
    // Built on the first call and shared by every later one.
    static const auto table = build_sine_table();
    // The top 12 bits pick one of 4096 table steps and the next 16 bits interpolate toward the
    // following entry; the low 4 bits are dropped. A quarter cycle, 0x40000000, gives index 1024,
    // fraction 0 and the value 32767.
    const uint32_t index = phase >> 20;
    const int64_t fraction = (phase >> 4) & 0xFFFF;
    const int64_t a = table[index];
    const int64_t b = table[index + 1];
    return static_cast<int32_t>(a + (((b - a) * fraction) >> 16));
}

// A sine swept from 170 Hz down to 44 Hz (pitches in millihertz) under a falling level, with a few
// milliseconds of fading noise as the click. The sample is 380 ms long, which is 6355 frames.
Sample make_kick() {
    const int32_t r = DRUM_RATE_HZ;
    const int32_t length = ms_frames(380, r);
    const std::vector<CurvePoint> pitch_mhz{
        {0, 170000}, {ms_frames(25, r), 78000}, {ms_frames(120, r), 52000}, {length, 44000}};
    const std::vector<CurvePoint> level{{0, 32767},
                                        {ms_frames(60, r), 29000},
                                        {ms_frames(180, r), 14000},
                                        {ms_frames(300, r), 4000},
                                        {length, 0}};
    Noise noise(0x1234567u);
    std::vector<int64_t> mix(length);
    uint32_t phase = 0;
    for (int32_t i = 0; i < length; ++i) {
        // Adds f / rate of a cycle per frame. For example, 170000 mHz gives 170 x 2^32 / 16726,
        // about 43.7 million phase units. Because the phase accumulates, pitch changes never make
        // it jump.
        phase += static_cast<uint32_t>((int64_t{curve(pitch_mhz, i)} << 32) / (int64_t{r} * 1000));
        int64_t v = int64_t{sine_q15(phase)} * curve(level, i);
        // ms_frames(4, r) is 66 frames, and the noise weight falls linearly from 8000 to 122 by
        // the last of them.
        if (i < ms_frames(4, r)) v += int64_t{noise.next()} * (8000 - i * 8000 / ms_frames(4, r));
        mix[i] = v;
    }
    return drum_sample("kick", std::move(mix), 64);
}

Sample make_snare() {
    const int32_t r = DRUM_RATE_HZ;
    const int32_t length = ms_frames(260, r);
    const std::vector<CurvePoint> tone_level{
        {0, 30000}, {ms_frames(40, r), 12000}, {ms_frames(90, r), 0}};
    const std::vector<CurvePoint> noise_level{
        {0, 32767}, {ms_frames(50, r), 16000}, {ms_frames(140, r), 5000}, {length, 0}};
    Noise noise(0xBEEF01u);
    LowPass body;
    std::vector<int64_t> mix(length);
    uint32_t phase = 0;
    for (int32_t i = 0; i < length; ++i) {
        // A fixed 190 Hz tone. Its level reaches 0 at 90 ms and stays there, so only the noise
        // rings on.
        phase += static_cast<uint32_t>((int64_t{190} << 32) / r);
        const int64_t n = noise.next();
        // The input minus its low-pass (a = 9000/65536) keeps the bright part of the noise; adding
        // n / 2 restores some of the full-band noise.
        const int64_t bright = n - body.step(n, 9000);
        mix[i] = int64_t{sine_q15(phase)} * curve(tone_level, i) +
                 (bright + n / 2) * curve(noise_level, i);
    }
    return drum_sample("snare", std::move(mix), 60);
}

namespace {

// Noise with its low end removed, plus six square partials at inharmonic ratios: the
// metallic body of hats and cymbals.
std::vector<int64_t> metal(int32_t length, const std::vector<CurvePoint>& level, uint32_t seed) {
    // These frequencies are shared by the closed hat, open hat and crash, which differ only in
    // noise seed, length and level curve.
    static const int32_t partials_hz[] = {2210, 3090, 4190, 5370, 6470, 7130};
    Noise noise(seed);
    LowPass low;
    std::vector<int64_t> mix(length);
    std::array<uint32_t, 6> phases{};
    for (int32_t i = 0; i < length; ++i) {
        const int64_t n = noise.next();
        // High-passed noise (low-pass coefficient 30000/65536 subtracted), then doubled.
        int64_t v = (n - low.step(n, 30000)) * 2;
        for (size_t p = 0; p < phases.size(); ++p) {
            phases[p] += static_cast<uint32_t>((int64_t{partials_hz[p]} << 32) / DRUM_RATE_HZ);
            // Each partial is a square wave taken from the top phase bit: +6000 for the second
            // half of its cycle and -6000 for the first.
            v += (phases[p] & 0x80000000u) ? 6000 : -6000;
        }
        mix[i] = v * curve(level, i);
    }
    return mix;
}

}  // namespace

Sample make_closed_hat() {
    const int32_t r = DRUM_RATE_HZ;
    const int32_t length = ms_frames(70, r);
    const std::vector<CurvePoint> level{{0, 32767}, {ms_frames(15, r), 12000}, {length, 0}};
    Sample s = drum_sample("hat closed", metal(length, level, 0xC105EDu), 40);
    // Moves the panning from the default 0x80 to 0xA0; the open hat uses the same value.
    s.panning = 0xA0;
    return s;
}

Sample make_open_hat() {
    const int32_t r = DRUM_RATE_HZ;
    const int32_t length = ms_frames(380, r);
    const std::vector<CurvePoint> level{
        {0, 32767}, {ms_frames(60, r), 20000}, {ms_frames(250, r), 6000}, {length, 0}};
    Sample s = drum_sample("hat open", metal(length, level, 0x0BE7EDu), 36);
    s.panning = 0xA0;
    return s;
}

Sample make_crash() {
    const int32_t r = DRUM_RATE_HZ;
    const int32_t length = ms_frames(1400, r);
    const std::vector<CurvePoint> level{{0, 32767},
                                        {ms_frames(100, r), 22000},
                                        {ms_frames(500, r), 9000},
                                        {ms_frames(1000, r), 2500},
                                        {length, 0}};
    Sample s = drum_sample("crash", metal(length, level, 0xC4A54u), 44);
    s.panning = 0x60;
    return s;
}

Sample make_tom() {
    const int32_t r = DRUM_RATE_HZ;
    const int32_t length = ms_frames(320, r);
    const std::vector<CurvePoint> pitch_mhz{{0, 190000}, {ms_frames(60, r), 130000}, {length, 95000}};
    const std::vector<CurvePoint> level{
        {0, 32767}, {ms_frames(100, r), 18000}, {ms_frames(250, r), 4000}, {length, 0}};
    std::vector<int64_t> mix(length);
    uint32_t phase = 0;
    for (int32_t i = 0; i < length; ++i) {
        phase += static_cast<uint32_t>((int64_t{curve(pitch_mhz, i)} << 32) / (int64_t{r} * 1000));
        const int64_t s = sine_q15(phase);
        // Adds s^3 / 2^31 to the sine, thickening its crests: at s = 32767 the cube term is about
        // 16382, so the wave peaks near 49149 before the level is applied.
        mix[i] = (s + (s * s * s >> 31)) * curve(level, i);
    }
    return drum_sample("tom", std::move(mix), 56);
}

// Noise through a low-pass whose coefficient opens from 1500 to 40000 across the sample, plus a
// sine sweeping from 220 Hz to 880 Hz at a third of full scale. The level swells until 1.5 s,
// peaks at 1.8 s and is back at 0 by 1.9 s.
Sample make_riser() {
    const int32_t r = DRUM_RATE_HZ;
    const int32_t length = ms_frames(1900, r);
    const std::vector<CurvePoint> level{
        {0, 0}, {ms_frames(1500, r), 26000}, {ms_frames(1800, r), 32767}, {length, 0}};
    const std::vector<CurvePoint> cutoff{{0, 1500}, {length, 40000}};
    const std::vector<CurvePoint> pitch_mhz{{0, 220000}, {length, 880000}};
    Noise noise(0x215E5u);
    LowPass band;
    std::vector<int64_t> mix(length);
    uint32_t phase = 0;
    for (int32_t i = 0; i < length; ++i) {
        phase += static_cast<uint32_t>((int64_t{curve(pitch_mhz, i)} << 32) / (int64_t{r} * 1000));
        const int64_t filtered = band.step(noise.next(), curve(cutoff, i));
        mix[i] = (filtered * 2 + sine_q15(phase) / 3) * curve(level, i);
    }
    Sample s = drum_sample("riser", std::move(mix), 48);
    s.panning = 0x70;
    return s;
}

Sample make_bass() {
    // 2048 frames of a saw whose upper harmonics die away, then 2048 steady frames that
    // loop: every part holds whole 64-frame cycles, so the loop joins without a click.
    constexpr int LOOP_BITS = 12;
    constexpr int32_t LENGTH = 1 << LOOP_BITS;
    // 4096 / 64 = 64 cycles in the sample, so the looped half from frame 2048 holds exactly 32 of
    // them.
    constexpr int32_t CYCLES = LENGTH / TONE_CYCLE_FRAMES;
    constexpr int HARMONICS = 16;
    const std::vector<CurvePoint> brightness{{0, 1000}, {LENGTH / 2, 120}};
    std::vector<int64_t> mix(LENGTH);
    for (int32_t i = 0; i < LENGTH; ++i) {
        const int32_t bright = curve(brightness, i);
        std::vector<int32_t> weights(HARMONICS);
        for (int h = 1; h <= HARMONICS; ++h) {
            // Harmonic h loses (h - 1) quarters of the brightness drop. At brightness 1000 every
            // harmonic keeps its weight, with the fundamental at 1600 rather than 1000. At 120 the
            // step is 220, so h = 2 keeps 780 of 1000 and h = 6 and above reach 0, which leaves
            // five harmonics.
            const int32_t fall = std::max<int32_t>(0, 1000 - (h - 1) * (1000 - bright) / 4);
            weights[h - 1] = (h == 1 ? 1600 : 1000 / h) * std::min<int32_t>(fall, 1000) / 1000;
        }
        mix[i] = harmonic_tone(i, CYCLES, LOOP_BITS, weights);
    }
    Sample s;
    s.name = "bass";
    s.frames = finish(mix);
    s.looped = true;
    // The brightness curve is flat from this frame on, so the timbre never changes inside the
    // loop.
    s.loop_start_frames = LENGTH / 2;
    s.volume = 60;
    return s;
}

Sample make_lead() {
    // Two detuned pulse-like voices, 256 and 257 cycles in the loop: a slow beat of one
    // cycle per loop keeps it alive.
    constexpr int LOOP_BITS = 13;
    constexpr int32_t LENGTH = 1 << LOOP_BITS;
    // 8192 / 32 = 256 cycles. The second voice's 257 also wraps exactly at the end, and since loop
    // start stays 0 the whole sample loops.
    constexpr int32_t CYCLES = LENGTH / HIGH_TONE_CYCLE_FRAMES;
    const std::vector<int32_t> weights{1000, 260, 333, 160, 200, 90, 140, 50, 100, 30, 60};
    std::vector<int64_t> mix(LENGTH);
    for (int32_t i = 0; i < LENGTH; ++i) {
        mix[i] = harmonic_tone(i, CYCLES, LOOP_BITS, weights) +
                 harmonic_tone(i, CYCLES + 1, LOOP_BITS, weights);
    }
    Sample s;
    s.name = "lead";
    s.frames = finish(mix);
    s.looped = true;
    s.relative_note = HIGH_TONE_RELATIVE_NOTE;
    s.volume = 48;
    s.panning = 0x70;
    return s;
}

Sample make_bell() {
    // Inharmonic partials (ratios 1, 2, 2.76, 5.4, 8.93) that die away faster the
    // higher they are.
    constexpr int LOOP_BITS = 14;
    constexpr int32_t LENGTH = 20000;
    // ROOT is 16384 / 32 = 512, so the partials get 512, 1024, 1413, 2764 and 4572 cycles after
    // truncation. The 20000 frames run past the phase wrap at 16384, and because every partial
    // holds whole cycles per 16384 frames, its waveform continues unbroken there.
    constexpr int32_t ROOT = (1 << LOOP_BITS) / HIGH_TONE_CYCLE_FRAMES;
    const int32_t cycles[] = {ROOT, 2 * ROOT, ROOT * 276 / 100, ROOT * 540 / 100, ROOT * 893 / 100};
    const int32_t weights[] = {1000, 450, 380, 200, 120};
    const int32_t decay_frames[] = {20000, 13000, 8000, 4500, 2200};
    std::vector<int64_t> mix(LENGTH);
    for (int32_t i = 0; i < LENGTH; ++i) {
        int64_t v = 0;
        for (int p = 0; p < 5; ++p) {
            // Each partial falls to half its weight at a quarter of its decay and to 0 at its
            // decay. The fundamental's 20000 ends exactly at the sample's last frame, and the
            // sample is not looped.
            const std::vector<CurvePoint> level{
                {0, weights[p]}, {decay_frames[p] / 4, weights[p] / 2}, {decay_frames[p], 0}};
            v += int64_t{curve(level, i)} * sine_q15(loop_phase(i, cycles[p], 1, LOOP_BITS));
        }
        mix[i] = v;
    }
    Sample s;
    s.name = "bell";
    s.frames = finish(mix);
    s.relative_note = HIGH_TONE_RELATIVE_NOTE;
    s.volume = 44;
    s.panning = 0x50;
    return s;
}

namespace {

// A looped chord of 2^loop_bits frames, root TONE_CYCLE_FRAMES long; every tone also
// sounds one cycle sharp, a slow chorus that the loop repeats seamlessly.
Sample detuned_chord(ChordQuality quality, int loop_bits, const std::vector<int32_t>& weights) {
    const int32_t length = 1 << loop_bits;
    // With loop_bits 14 the root has 256 cycles. Each tone c is paired with c + 1, which drifts
    // one whole cycle against it per loop and is back in phase at the loop point.
    const int32_t root = length / TONE_CYCLE_FRAMES;
    std::vector<int32_t> tones;
    for (const int s : chord_semitones(quality)) tones.push_back(tone_cycles(root, s));
    std::vector<int64_t> mix(length);
    for (int32_t i = 0; i < length; ++i) {
        int64_t v = 0;
        for (const int32_t c : tones) {
            v += harmonic_tone(i, c, loop_bits, weights) +
                 harmonic_tone(i, c + 1, loop_bits, weights);
        }
        mix[i] = v;
    }
    // Name, volume and panning are left for make_pad and make_stab to set; loop start stays 0, so
    // the whole sample loops.
    Sample s;
    s.frames = finish(mix);
    s.looped = true;
    return s;
}

}  // namespace

Sample make_pad(ChordQuality quality) {
    // 16384 frames: the chorus beats once every two seconds at note 61.
    Sample s = detuned_chord(quality, 14, {1000, 420, 260, 160, 90, 50});
    s.name = std::string("pad") + chord_suffix(quality);
    s.volume = 40;
    s.panning = 0x68;
    return s;
}

// Weights 1000 / h over 14 harmonics give a saw-like spectrum, over a 4096-frame loop whose root
// has 64 cycles.
Sample make_stab(ChordQuality quality) {
    std::vector<int32_t> weights;
    for (int h = 1; h <= 14; ++h) weights.push_back(1000 / h);
    Sample s = detuned_chord(quality, 12, weights);
    s.name = std::string("stab") + chord_suffix(quality);
    s.volume = 44;
    s.panning = 0x98;
    return s;
}

Sample make_pluck(ChordQuality quality) {
    // Each harmonic h of each tone decays h times faster than the fundamental.
    constexpr int LOOP_BITS = 13;
    constexpr int32_t LENGTH = 7000;
    // ROOT is 8192 / 64 = 128 cycles, but LENGTH stops at 7000 frames, so the phase never wraps;
    // the sample is not looped.
    constexpr int32_t ROOT = (1 << LOOP_BITS) / TONE_CYCLE_FRAMES;
    constexpr int HARMONICS = 10;
    std::vector<int32_t> tones;
    for (const int s : chord_semitones(quality)) tones.push_back(tone_cycles(ROOT, s));
    std::vector<int64_t> mix(LENGTH);
    for (int32_t i = 0; i < LENGTH; ++i) {
        std::vector<int32_t> weights(HARMONICS);
        for (int h = 1; h <= HARMONICS; ++h) {
            // Harmonic h starts at 1000 / h, falls to 400 / h at LENGTH / (4h) and reaches 0 at
            // LENGTH / h. So h = 10 is gone by frame 700, while the fundamental lasts to the end.
            const std::vector<CurvePoint> level{
                {0, 1000 / h}, {LENGTH / (4 * h), 400 / h}, {LENGTH / h, 0}};
            weights[h - 1] = curve(level, i);
        }
        int64_t v = 0;
        for (const int32_t c : tones) v += harmonic_tone(i, c, LOOP_BITS, weights);
        mix[i] = v;
    }
    Sample s;
    s.name = std::string("pluck") + chord_suffix(quality);
    s.frames = finish(mix);
    s.volume = 50;
    s.panning = 0x90;
    return s;
}

}  // namespace songgen
