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
// added to it carries the fraction into the integer part), its volume rows and the
// volumes that name them.
struct VoiceCursor {
    const uint8_t* data = nullptr;
    uint64_t position = 0;
    uint32_t step = 0;
    const int16_t* left = nullptr;
    const int16_t* right = nullptr;
    int64_t left_volume = 0;
    int64_t right_volume = 0;
};

// Plain sums are the 16-bit contributions added in 32 bits; interpolated sums carry 16
// fraction bits in 64. Either way no number of voices can wrap them.
template <bool Interpolate>
using Sum = std::conditional_t<Interpolate, int64_t, int32_t>;

// How a pass mixes: the output's channels, interpolation, the product form of the
// interpolation (see contribution), and whether the pass stores its sums or adds them.
// The half's first pass stores into the uncleared mix buffer, so that only what it does
// not reach needs clearing.
struct MixMode {
    bool stereo = false;
    bool interpolate = false;
    bool product = false;
    bool store = false;

    constexpr uint32_t channels() const { return stereo ? 2 : 1; }
    constexpr MixMode adding() const { return {stereo, interpolate, product, false}; }
};

// One voice's contribution to one sum: the entry for b0 in its row, or, interpolating,
// a x 65536 + (c - a) x f with the fraction f as it was before the frame's advance;
// (c - a) x f reaches 2^32 in magnitude, so the arithmetic is 64-bit.
// With the unity amplification every entry is the plain product s x v of the sample
// value and the volume, so a x 65536 + (c - a) x f is exactly v x (s0 x 65536 +
// (s1 - s0) x f): the Product form interpolates the sample values once and scales the
// result by each channel's volume, the same integer, with two lookups fewer per channel.
// Interrupt time: reads the volume table only.
template <bool Interpolate, bool Product>
inline Sum<Interpolate> contribution(const int16_t* row, int64_t volume, uint8_t b0, uint8_t b1, int64_t f) {
    if constexpr (Product) {
        static_assert(Interpolate, "the product form pays only where it saves lookups");
        static_cast<void>(row);
        const int64_t s0 = static_cast<int8_t>(b0);
        const int64_t s1 = static_cast<int8_t>(b1);
        return volume * (s0 * 65536 + (s1 - s0) * f);
    } else if constexpr (Interpolate) {
        static_cast<void>(volume);
        const int64_t a = row[b0];
        return a * 65536 + (row[b1] - a) * f;
    } else {
        static_cast<void>(volume);
        static_cast<void>(b1);
        static_cast<void>(f);
        return row[b0];
    }
}

// Mixes `frames` frames of Count voices (one or two) into the sums at `dest`, without any
// position check: the caller has made sure that every byte read lies inside each copy
// and its tail. Two voices share one pass so that each sum is read and written once for
// both. Everything the loop uses is a local, and the restrict-qualified sum pointer tells
// the compiler that its stores change neither a copy, a volume row nor a step, so
// nothing is reloaded per frame. Integer sums of bounded terms: the order in which
// voices are added changes no result.
// Interrupt time: reads the copies and the volume table, writes the sums and the
// cursors' positions.
template <MixMode M, size_t Count>
void mix_run(VoiceCursor* const (&voices)[Count], Sum<M.interpolate>* dest, uint32_t frames) {
    const uint8_t* data[Count];
    const int16_t* left[Count];
    const int16_t* right[Count];
    int64_t left_volume[Count];
    int64_t right_volume[Count];
    uint64_t step[Count];
    uint64_t pos[Count];
    for (size_t v = 0; v < Count; ++v) {
        data[v] = voices[v]->data;
        left[v] = voices[v]->left;
        right[v] = voices[v]->right;
        left_volume[v] = voices[v]->left_volume;
        right_volume[v] = voices[v]->right_volume;
        step[v] = voices[v]->step;
        pos[v] = voices[v]->position;
    }
    Sum<M.interpolate>* __restrict out = dest;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < frames; ++i) {
        Sum<M.interpolate> sum_left = 0;
        Sum<M.interpolate> sum_right = 0;
        for (size_t v = 0; v < Count; ++v) {
            const uint64_t p = pos[v] >> FRACTION_BITS;
            const int64_t f = static_cast<int64_t>(pos[v] & FRACTION_MASK);
            const uint8_t b0 = data[v][p];
            const uint8_t b1 = M.interpolate ? data[v][p + 1] : 0;
            sum_left += contribution<M.interpolate, M.product>(left[v], left_volume[v], b0, b1, f);
            if constexpr (M.stereo) {
                sum_right += contribution<M.interpolate, M.product>(right[v], right_volume[v], b0, b1, f);
            }
            pos[v] += step[v];
        }
        if constexpr (M.store) {
            out[0] = sum_left;
        } else {
            out[0] += sum_left;
        }
        if constexpr (M.stereo && M.store) {
            out[1] = sum_right;
        } else if constexpr (M.stereo) {
            out[1] += sum_right;
        }
        out += M.channels();
    }
    for (size_t v = 0; v < Count; ++v) {
        voices[v]->position = pos[v];
    }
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

// One playing voice through the half: its cursor, its copy, the bound below which its
// runs stay, the frame of its last wind and the frame where its current run ends.
struct VoiceRun {
    VoiceCursor cursor;
    const MixerCopy* copy = nullptr;
    uint64_t limit = 0;
    uint32_t last_wind = 0;
    uint32_t run_end = 0;
};

// Where a run has ended, at frame `done`: winds a looping position back and sets where
// the next run ends. False once an unlooped voice is past its end (its remaining frames
// are silence).
// Interrupt time: touches the run only.
inline bool start_next_run(VoiceRun& run, uint32_t done, uint32_t frames) {
    wind_back(run.cursor, *run.copy);
    if (voice_ended(run.cursor, *run.copy)) {
        return false;
    }
    const uint32_t until = done < run.last_wind ? run.last_wind : frames;
    run.run_end = done + frames_below(run.cursor.position, run.limit, run.cursor.step, until - done);
    return true;
}

// One voice from frame `done` to the end of the half, or to the end of an unlooped copy;
// returns the frame where it stopped.
// Interrupt time: as mix_run.
template <MixMode M>
uint32_t mix_alone(VoiceRun& run, Sum<M.interpolate>* sums, uint32_t done, uint32_t frames) {
    VoiceCursor* const voices[1] = {&run.cursor};
    while (done < frames) {
        if (run.run_end == done && !start_next_run(run, done, frames)) {
            break;
        }
        mix_run<M>(voices, sums + done * M.channels(), run.run_end - done);
        done = run.run_end;
    }
    return done;
}

// Two voices through the half together, up to the nearer end of their runs at a time;
// once one of them is over, the other goes on alone. Returns the frame where the last of
// them stopped.
// Interrupt time: as mix_run.
template <MixMode M>
uint32_t mix_pair(VoiceRun& first, VoiceRun& second, Sum<M.interpolate>* sums, uint32_t frames) {
    VoiceCursor* const voices[2] = {&first.cursor, &second.cursor};
    uint32_t done = 0;
    while (done < frames) {
        if (first.run_end == done && !start_next_run(first, done, frames)) {
            return mix_alone<M>(second, sums, done, frames);
        }
        if (second.run_end == done && !start_next_run(second, done, frames)) {
            return mix_alone<M>(first, sums, done, frames);
        }
        const uint32_t until = first.run_end < second.run_end ? first.run_end : second.run_end;
        mix_run<M>(voices, sums + done * M.channels(), until - done);
        done = until;
    }
    return done;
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

// A playing voice's run through the half from its kept position, or false (and the voice
// silent) when it has no copy to play.
// Interrupt time: reads the voice table, the mixer's per-voice state and the copy table;
// writes the voice's flags.
bool begin_voice(uint32_t voice, uint32_t frames, VoiceRun& run) {
    const MixerCopy* copy = choose_copy(voice);
    if (copy == nullptr) {
        voice_table.voice_flags[voice] &= static_cast<uint16_t>(~VOICE_PLAYING);
        return false;
    }
    run.copy = copy;
    run.cursor.data = copy->data;
    run.cursor.position = (uint64_t{voice_table.start_offset[voice]} << FRACTION_BITS) | mixer_position_fraction[voice];
    run.cursor.step = (uint32_t{mixer_step_integer[voice]} << FRACTION_BITS) | mixer_step_fraction[voice];
    run.cursor.left = mixer_volume_table + mixer_left_volume[voice] * MIXER_VOLUME_ROW_ENTRIES;
    run.cursor.right = mixer_volume_table + mixer_right_volume[voice] * MIXER_VOLUME_ROW_ENTRIES;
    run.cursor.left_volume = mixer_left_volume[voice];
    run.cursor.right_volume = mixer_right_volume[voice];
    run.limit = run_limit(*copy);
    run.last_wind = last_wind_frame(run.cursor.step, frames);
    run.run_end = 0;
    return true;
}

// After the half: the last wind when it falls on the half's end, then the voice keeps
// its position or, past an unlooped end, stops.
// Interrupt time: writes the voice's position and flags.
void end_voice(uint32_t voice, uint32_t frames, VoiceRun& run) {
    if (run.last_wind == frames && run.cursor.step <= MIXER_MAX_BLOCK_STEP) {
        wind_back(run.cursor, *run.copy);
    }
    if (voice_ended(run.cursor, *run.copy)) {
        voice_table.voice_flags[voice] &= static_cast<uint16_t>(~VOICE_PLAYING);
        return;
    }
    mixer_position_fraction[voice] = static_cast<uint16_t>(run.cursor.position & FRACTION_MASK);
    voice_table.start_offset[voice] = static_cast<uint32_t>(run.cursor.position >> FRACTION_BITS);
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

// The half's passes over the mix buffer: the first stores and clears what it leaves
// behind (all of it when no voice plays), the others add.
// Interrupt time: writes the sums.
template <MixMode M>
class MixPasses {
public:
    MixPasses(Sum<M.interpolate>* sums, uint32_t frames) : sums_(sums), frames_(frames) {}

    void alone(VoiceRun& run) {
        if (stored_) {
            mix_alone<M.adding()>(run, sums_, 0, frames_);
        } else {
            clear_from(mix_alone<M>(run, sums_, 0, frames_));
        }
    }
    void pair(VoiceRun& first, VoiceRun& second) {
        if (stored_) {
            mix_pair<M.adding()>(first, second, sums_, frames_);
        } else {
            clear_from(mix_pair<M>(first, second, sums_, frames_));
        }
    }
    void finish() {
        if (!stored_) {
            clear_from(0);
        }
    }

private:
    // Every sum of the half after the stored frames, up to the half's last sample: the
    // conversion reads whole groups of 4 samples, which in stereo can reach past the
    // last whole group of 4 frames.
    void clear_from(uint32_t frame) {
        std::memset(sums_ + frame * M.channels(), 0, sizeof(Sum<M.interpolate>) * (mixer_half_size - frame * M.channels()));
        stored_ = true;
    }

    Sum<M.interpolate>* sums_;
    uint32_t frames_;
    bool stored_ = false;
};

// The playing voices mixed into the sums two at a time, after the voice layer's
// requests for each voice in order. Stereo interpolation mixes one voice at a time: two
// voices' pointers, positions and steps for both channels outnumber the registers, and
// the spills cost more than the shared pass saves.
// Interrupt time: reads and writes the voice table and the mixer's per-voice state,
// writes the sums.
template <MixMode M>
void mix_voices_with(uint32_t voices, Sum<M.interpolate>* dest, uint32_t frames) {
    constexpr bool IN_PAIRS = !(M.stereo && M.interpolate);
    MixPasses<M> passes(dest, frames);
    VoiceRun waiting;
    uint32_t waiting_voice = 0;
    bool is_waiting = false;
    for (uint32_t voice = 0; voice < voices; ++voice) {
        apply_requests(voice);
        VoiceRun run;
        if ((voice_table.voice_flags[voice] & VOICE_PLAYING) == 0 || !begin_voice(voice, frames, run)) {
            continue;
        }
        if (!IN_PAIRS) {
            passes.alone(run);
            end_voice(voice, frames, run);
        } else if (!is_waiting) {
            waiting = run;
            waiting_voice = voice;
            is_waiting = true;
        } else {
            passes.pair(waiting, run);
            end_voice(waiting_voice, frames, waiting);
            end_voice(voice, frames, run);
            is_waiting = false;
        }
    }
    if (is_waiting) {
        passes.alone(waiting);
        end_voice(waiting_voice, frames, waiting);
    }
    passes.finish();
}

// The four mixing routines: every voice's groups into the sums. Interpolation takes the
// product form when the volume table is the plain product (see contribution).
// Interrupt time: as mix_voices_with.
template <bool Stereo, bool Interpolate>
void mix_voices(uint32_t voices, void* sums, uint32_t groups) {
    auto* dest = static_cast<Sum<Interpolate>*>(sums);
    const uint32_t frames = groups * MIXER_GROUP_FRAMES;
    if (Interpolate && mixer_amplification == MIXER_UNITY_AMPLIFICATION) {
        mix_voices_with<MixMode{Stereo, Interpolate, Interpolate, true}>(voices, dest, frames);
    } else {
        mix_voices_with<MixMode{Stereo, Interpolate, false, true}>(voices, dest, frames);
    }
}

using MixRoutine = void (*)(uint32_t, void*, uint32_t);

void mixer_mix_mono(uint32_t n, void* s, uint32_t g) { mix_voices<false, false>(n, s, g); }
void mixer_mix_stereo(uint32_t n, void* s, uint32_t g) { mix_voices<true, false>(n, s, g); }
void mixer_mix_mono_interpolated(uint32_t n, void* s, uint32_t g) { mix_voices<false, true>(n, s, g); }
void mixer_mix_stereo_interpolated(uint32_t n, void* s, uint32_t g) { mix_voices<true, true>(n, s, g); }

// Interrupt time: reads the format only.
MixRoutine choose_routine(uint16_t format) {
    const bool stereo = (format & FMT_STEREO) != 0;
    if (format & FMT_INTERPOLATE) {
        return stereo ? mixer_mix_stereo_interpolated : mixer_mix_mono_interpolated;
    }
    return stereo ? mixer_mix_stereo : mixer_mix_mono;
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

    const uint32_t groups = stereo ? mixer_half_size / 8 : mixer_half_size / 4;
    const MixRoutine routine = choose_routine(format);
    const uint32_t voices = device_record.voices_in_use > VOICE_COUNT_MAX ? VOICE_COUNT_MAX
                                                                           : device_record.voices_in_use;
    routine(voices, mixer_mix_buffer, groups);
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
