// The software mixer's update: the voice layer's requests, the four mixing routines and
// the conversion of the sums into the driver's output format.
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sound/sample_record.h"
#include "sound/drivers/mixer.h"

uint16_t mixer_position_fraction[VOICE_COUNT_MAX] = {};
uint16_t mixer_step_integer[VOICE_COUNT_MAX] = {};
uint16_t mixer_step_fraction[VOICE_COUNT_MAX] = {};
uint8_t mixer_left_volume[VOICE_COUNT_MAX] = {};
uint8_t mixer_right_volume[VOICE_COUNT_MAX] = {};

namespace {

constexpr uint32_t FRACTION_BITS = 16;
constexpr uint64_t FRACTION_MASK = 0xFFFF;
constexpr uint16_t CHANGE_FLAGS = VOICE_PERIOD_CHANGED | VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED;

// One voice while it is mixed: its copy, its position as a 32.16 number (the 16.16 step
// added to it carries the fraction into the integer part) and its volume rows.
struct VoiceCursor {
    const uint8_t* data = nullptr;
    uint64_t position = 0;
    uint32_t step = 0;
    const int16_t* left = nullptr;
    const int16_t* right = nullptr;
};

// Plain sums are the 16-bit contributions added in 32 bits; interpolated sums carry 16
// fraction bits in 64. Either way no number of voices can wrap them.
template <bool Interpolate>
using Sum = std::conditional_t<Interpolate, int64_t, int32_t>;

// Adds `frames` frames of one voice to the sums at `dest`, without any position check:
// the caller has made sure that every byte read lies inside the copy and its tail.
// Everything the loop uses is a local, and the restrict-qualified pointers tell the
// compiler that the stores into the sums change neither the copy, the volume rows nor
// the step, so nothing is reloaded per frame.
// Interrupt time: reads the copy and the volume table, writes only the sums.
template <bool Stereo, bool Interpolate>
Sum<Interpolate>* mix_run(const VoiceCursor& voice, uint64_t& position, Sum<Interpolate>* dest,
                                  uint32_t frames) {
    const uint8_t* __restrict const data = voice.data;
    const int16_t* __restrict const left = voice.left;
    const int16_t* __restrict const right = voice.right;
    Sum<Interpolate>* __restrict out = dest;
    const uint64_t step = voice.step;
    uint64_t pos = position;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t p = pos >> FRACTION_BITS;
        const uint8_t b0 = data[p];
        if constexpr (Interpolate) {
            // Interpolation uses the fraction as it was before this frame's advance:
            // a x 65536 + (c - a) x f, with (c - a) x f up to 2^32 in magnitude.
            const int64_t f = static_cast<int64_t>(pos & FRACTION_MASK);
            const uint8_t b1 = data[p + 1];
            const int64_t a = left[b0];
            out[0] += a * 65536 + (left[b1] - a) * f;
            if constexpr (Stereo) {
                const int64_t r = right[b0];
                out[1] += r * 65536 + (right[b1] - r) * f;
            }
        } else {
            out[0] += left[b0];
            if constexpr (Stereo) {
                out[1] += right[b0];
            }
        }
        out += Stereo ? 2 : 1;
        pos += step;
    }
    position = pos;
    return out;
}

// A looping position at or past the end goes back by whole cycles, into [end - cycle, end).
// Interrupt time: touches the cursor only.
inline void wind_back(VoiceCursor& voice, const MixerCopy& copy) {
    const uint64_t p = voice.position >> FRACTION_BITS;
    if (copy.cycle != 0 && p >= copy.end) {
        const uint64_t cycles = (p - copy.end) / copy.cycle + 1;
        voice.position -= (cycles * copy.cycle) << FRACTION_BITS;
    }
}

// An unlooped voice at or past the end of its copy is over; a looping one never is.
// Interrupt time: reads the cursor only.
inline bool voice_ended(const VoiceCursor& voice, const MixerCopy& copy) {
    return copy.cycle == 0 && (voice.position >> FRACTION_BITS) >= copy.end;
}

// The 32.16 position that a frame must start below for its reads to stay inside the
// copy. An unlooped copy stops at its end: what lies after it is silence, which adds
// nothing. A looping copy may be read on into its tail, which continues the cycle; an
// interpolating frame at integer position p also reads p + 1, so p may go up to
// end + tail - 2.
// Interrupt time: pure arithmetic.
inline uint64_t run_limit(const MixerCopy& copy) {
    const uint64_t last = copy.cycle == 0 ? copy.end : uint64_t{copy.end} + MIXER_TAIL_BYTES - 1;
    return last << FRACTION_BITS;
}

// How many of at most `frames` frames start below `limit`: the run that needs no check.
// Interrupt time: pure arithmetic.
inline uint32_t frames_below(uint64_t position, uint64_t limit, uint32_t step, uint32_t frames) {
    if (position >= limit) {
        return 0;
    }
    if (step == 0) {
        return frames;
    }
    const uint64_t below = (limit - position + step - 1) / step;
    return below < frames ? static_cast<uint32_t>(below) : frames;
}

// The frame at which the position kept between updates is wound back for the last time
// in this half. What is kept matters beyond the half: the next update starts from it,
// and after a sustain release the normal copy takes the same offset. Steps up to 8.0 wind
// at the boundaries of 64-frame blocks, so the last wind is at the half's last block
// boundary (the end of the half when it holds whole blocks); larger steps wind before
// every frame, so the last is before the last frame. In between, the runs may carry a
// looping position past the end without winding, which changes no sum.
// Interrupt time: pure arithmetic.
inline uint32_t last_wind_frame(uint32_t step, uint32_t frames) {
    if (step <= MIXER_MAX_BLOCK_STEP) {
        return frames - frames % MIXER_BLOCK_FRAMES;
    }
    return frames == 0 ? 0 : frames - 1;
}

// The four mixing routines: one voice's groups into the sums, in runs that each end
// where the position could next leave the copy, or at the last wind.
// Interrupt time: as mix_run.
template <bool Stereo, bool Interpolate>
void mix_routine(VoiceCursor& voice, const MixerCopy& copy, void* sums, uint32_t groups) {
    auto* dest = static_cast<Sum<Interpolate>*>(sums);
    const uint32_t frames = groups * MIXER_GROUP_FRAMES;
    const uint32_t last_wind = last_wind_frame(voice.step, frames);
    const uint64_t limit = run_limit(copy);
    uint32_t done = 0;
    while (done < frames) {
        wind_back(voice, copy);
        if (voice_ended(voice, copy)) {
            return;
        }
        const uint32_t until = done < last_wind ? last_wind : frames;
        const uint32_t run = frames_below(voice.position, limit, voice.step, until - done);
        dest = mix_run<Stereo, Interpolate>(voice, voice.position, dest, run);
        done += run;
    }
    if (last_wind == frames && voice.step <= MIXER_MAX_BLOCK_STEP) {
        wind_back(voice, copy);
    }
}

using MixRoutine = void (*)(VoiceCursor&, const MixerCopy&, void*, uint32_t);

void mixer_mix_mono(VoiceCursor& v, const MixerCopy& c, void* s, uint32_t g) { mix_routine<false, false>(v, c, s, g); }
void mixer_mix_stereo(VoiceCursor& v, const MixerCopy& c, void* s, uint32_t g) { mix_routine<true, false>(v, c, s, g); }
void mixer_mix_mono_interpolated(VoiceCursor& v, const MixerCopy& c, void* s, uint32_t g) { mix_routine<false, true>(v, c, s, g); }
void mixer_mix_stereo_interpolated(VoiceCursor& v, const MixerCopy& c, void* s, uint32_t g) { mix_routine<true, true>(v, c, s, g); }

// Interrupt time: reads the format only.
MixRoutine choose_routine(uint16_t format) {
    const bool stereo = (format & FMT_STEREO) != 0;
    if (format & FMT_INTERPOLATE) {
        return stereo ? mixer_mix_stereo_interpolated : mixer_mix_mono_interpolated;
    }
    return stereo ? mixer_mix_stereo : mixer_mix_mono;
}

// The copy a voice plays now: the sustain copy until the key is released, else the
// normal one.
// Interrupt time: reads the voice table, the sample record and the copy table.
const MixerCopy* choose_copy(uint32_t voice) {
    const SampleRecord* sample = voice_table.sample[voice];
    if (sample == nullptr) {
        return nullptr;
    }
    const bool sustained = (voice_table.voice_flags[voice] & VOICE_SUSTAIN_RELEASED) == 0 &&
                           (sample->sample_flags & SMP_SUSTAIN_LOOP) != 0 && sample->sustain_handle != 0;
    return mixer_copy(sustained ? sample->sustain_handle : sample->data_handle);
}

// Mixes one playing voice into the sums, keeps its position or ends it.
// Interrupt time: reads the voice table, its copy and the volume table; writes the sums
// and the voice's position and flags.
void mixer_mix_voice(uint32_t voice, MixRoutine routine, uint32_t groups) {
    const MixerCopy* copy = choose_copy(voice);
    if (copy == nullptr) {
        voice_table.voice_flags[voice] &= static_cast<uint16_t>(~VOICE_PLAYING);
        return;
    }
    VoiceCursor cursor;
    cursor.data = copy->data;
    cursor.position = (uint64_t{voice_table.start_offset[voice]} << FRACTION_BITS) | mixer_position_fraction[voice];
    cursor.step = (uint32_t{mixer_step_integer[voice]} << FRACTION_BITS) | mixer_step_fraction[voice];
    cursor.left = mixer_volume_table + mixer_left_volume[voice] * MIXER_VOLUME_ROW_ENTRIES;
    cursor.right = mixer_volume_table + mixer_right_volume[voice] * MIXER_VOLUME_ROW_ENTRIES;
    routine(cursor, *copy, mixer_mix_buffer, groups);
    if (voice_ended(cursor, *copy)) {
        voice_table.voice_flags[voice] &= static_cast<uint16_t>(~VOICE_PLAYING);
        return;
    }
    mixer_position_fraction[voice] = static_cast<uint16_t>(cursor.position & FRACTION_MASK);
    voice_table.start_offset[voice] = static_cast<uint32_t>(cursor.position >> FRACTION_BITS);
}

// step = frequency x 65536 / rate. A step that does not fit 16.16 is held at the largest
// that does.
// Interrupt time: reads the voice table, writes the voice's step.
void set_step(uint32_t voice) {
    const uint32_t rate = device_record.rate;
    uint64_t step = rate == 0 ? 0 : (uint64_t{voice_table.frequency[voice]} << FRACTION_BITS) / rate;
    if (step > UINT32_MAX) {
        step = UINT32_MAX;
    }
    mixer_step_fraction[voice] = static_cast<uint16_t>(step & FRACTION_MASK);
    mixer_step_integer[voice] = static_cast<uint16_t>(step >> FRACTION_BITS);
}

// The voice's volume-table rows; a volume above 64 would name a row past the table.
// Interrupt time: reads the voice table, writes the voice's rows.
void set_volumes(uint32_t voice) {
    const uint32_t volume = voice_table.final_volume[voice] > MIXER_MAX_VOLUME ? MIXER_MAX_VOLUME
                                                                                : voice_table.final_volume[voice];
    mixer_left_volume[voice] = static_cast<uint8_t>(volume);
    if (device_record.format & FMT_STEREO) {
        const uint32_t panning = voice_table.final_panning[voice];
        mixer_right_volume[voice] = static_cast<uint8_t>(((panning + 1) * volume) >> 8);
        mixer_left_volume[voice] = static_cast<uint8_t>(((256 - panning) * volume) >> 8);
    }
}

// The voice layer's requests, in the order stop, start, period, volume and panning.
// Interrupt time: reads and writes the voice's flags and mixer state.
void apply_requests(uint32_t voice) {
    uint16_t& flags = voice_table.voice_flags[voice];
    if (flags & VOICE_STOP) {
        flags &= static_cast<uint16_t>(~(VOICE_STOP | VOICE_PLAYING));
    }
    if (flags & VOICE_START) {
        flags = static_cast<uint16_t>((flags & ~VOICE_START) | VOICE_PLAYING);
        mixer_position_fraction[voice] = 0;
    }
    if (flags & VOICE_PERIOD_CHANGED) {
        set_step(voice);
    }
    if (flags & (VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED)) {
        set_volumes(voice);
    }
    flags &= static_cast<uint16_t>(~CHANGE_FLAGS);
}

// A sum held to the 16-bit range instead of wrapping.
// Interrupt time: pure arithmetic.
inline int32_t clamp16(int32_t value) {
    return value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
}

// The integer part of an interpolated sum. One voice adds a x (65536 - f) + c x f, a
// weighted mean of two 16-bit entries times 65536, so at most 2^31 in magnitude, and 64
// voices at most 2^37: the integer part fits 22 bits. Bits 16 to 47 of the sum are
// therefore the whole of it, and taking them with an unsigned shift (which SSE2 has for
// 64-bit lanes, unlike the signed one) lets the conversion loop be vectorised.
// Interrupt time: pure arithmetic.
inline int32_t integer_part(int64_t sum) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum) >> FRACTION_BITS));
}

#if defined(__SSE2__)
// The 16-bit conversions eight sums at a time: the signed saturating pack limits each
// 32-bit lane to the 16-bit range exactly as clamp16 does, and x86 stores the words
// little-endian, as the output wants them. Returns how many sums it converted.
// Interrupt time: reads the sums, writes one half of the output buffer.
template <bool Interpolate, bool Signed>
size_t convert_wide_in_eights(const Sum<Interpolate>* sum, uint8_t* out, size_t count) {
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(Signed ? 0 : 0x8000));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i low;
        __m128i high;
        if constexpr (Interpolate) {
            // Two 64-bit sums per register; bits 16 to 47 of each (see integer_part) are
            // gathered into four 32-bit lanes.
            const auto* from = reinterpret_cast<const __m128i*>(sum + i);
            const __m128 q0 = _mm_castsi128_ps(_mm_srli_epi64(_mm_loadu_si128(from), FRACTION_BITS));
            const __m128 q1 = _mm_castsi128_ps(_mm_srli_epi64(_mm_loadu_si128(from + 1), FRACTION_BITS));
            const __m128 q2 = _mm_castsi128_ps(_mm_srli_epi64(_mm_loadu_si128(from + 2), FRACTION_BITS));
            const __m128 q3 = _mm_castsi128_ps(_mm_srli_epi64(_mm_loadu_si128(from + 3), FRACTION_BITS));
            low = _mm_castps_si128(_mm_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0)));
            high = _mm_castps_si128(_mm_shuffle_ps(q2, q3, _MM_SHUFFLE(2, 0, 2, 0)));
        } else {
            low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
            high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4));
        }
        const __m128i words = _mm_xor_si128(_mm_packs_epi32(low, high), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), words);
    }
    return i;
}
#endif

// One of the eight conversion loops: the sums, limited to 16 bits, into output samples.
// A size_t index keeps 2 x i from wrapping, which the vectoriser needs to know.
// Interrupt time: reads the sums, writes one half of the output buffer.
template <bool Interpolate, bool Wide, bool Signed>
void convert(const void* sums, uint8_t* __restrict out, uint32_t count) {
    const auto* __restrict sum = static_cast<const Sum<Interpolate>*>(sums);
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (Wide) {
        i = convert_wide_in_eights<Interpolate, Signed>(sum, out, count);
    }
#endif
    for (; i < count; ++i) {
        int32_t s = 0;
        if constexpr (Interpolate) {
            s = clamp16(integer_part(sum[i]));
        } else {
            s = clamp16(sum[i]);
        }
        if constexpr (Wide) {
            const uint16_t word = static_cast<uint16_t>(Signed ? s : (s ^ 0x8000));
            out[2 * i] = static_cast<uint8_t>(word);
            out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
        } else {
            const uint8_t high = static_cast<uint8_t>(static_cast<uint32_t>(s) >> 8);
            out[i] = Signed ? high : static_cast<uint8_t>(high ^ 0x80);
        }
    }
}

using ConvertRoutine = void (*)(const void*, uint8_t*, uint32_t);

// Interrupt time: reads the format only.
ConvertRoutine choose_conversion(uint16_t format) {
    static constexpr ConvertRoutine ROUTINES[8] = {
        convert<false, false, false>, convert<false, false, true>, convert<false, true, false>,
        convert<false, true, true>,   convert<true, false, false>, convert<true, false, true>,
        convert<true, true, false>,   convert<true, true, true>,
    };
    const uint32_t index = ((format & FMT_INTERPOLATE) ? 4u : 0u) | ((format & FMT_16BIT) ? 2u : 0u) |
                           ((format & FMT_SIGNED) ? 1u : 0u);
    return ROUTINES[index];
}

}  // namespace

// Mixes every voice into the half that the toggle names and flips the toggle.
// Interrupt time: called once per half buffer from the driver's tick; allocates nothing.
SoundStatus mixer_update_voices() {
    const uint16_t format = device_record.format;
    const bool wide = (format & FMT_16BIT) != 0;
    const bool stereo = (format & FMT_STEREO) != 0;
    const uint32_t half_bytes = mixer_half_size * (wide ? 2 : 1);
    uint8_t* destination = mixer_output_buffer + (mixer_half_toggle ? half_bytes : 0);
    const size_t sum_bytes = (format & FMT_INTERPOLATE) ? sizeof(int64_t) : sizeof(int32_t);
    std::memset(mixer_mix_buffer, 0, sum_bytes * mixer_half_size);

    const uint32_t groups = stereo ? mixer_half_size / 8 : mixer_half_size / 4;
    const MixRoutine routine = choose_routine(format);
    const uint32_t voices = device_record.voices_in_use > VOICE_COUNT_MAX ? VOICE_COUNT_MAX
                                                                           : device_record.voices_in_use;
    for (uint32_t voice = 0; voice < voices; ++voice) {
        apply_requests(voice);
        if (voice_table.voice_flags[voice] & VOICE_PLAYING) {
            mixer_mix_voice(voice, routine, groups);
        }
    }
    choose_conversion(format)(mixer_mix_buffer, destination, 4 * (mixer_half_size / 4));
    mixer_half_toggle ^= 1;
    return SOUND_OK;
}

void mixer_reset_voices() {
    std::memset(mixer_position_fraction, 0, sizeof mixer_position_fraction);
    std::memset(mixer_step_integer, 0, sizeof mixer_step_integer);
    std::memset(mixer_step_fraction, 0, sizeof mixer_step_fraction);
    std::memset(mixer_left_volume, 0, sizeof mixer_left_volume);
    std::memset(mixer_right_volume, 0, sizeof mixer_right_volume);
}
