// The software mixer's update: the voice layer's requests, the four mixing routines and
// the conversion of the sums into the driver's output format.
#include <cstring>
#include <type_traits>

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

// Adds `frames` frames of one voice to the sums at `dest`, without any position check.
// Interrupt time: reads the copy and the volume table, writes only the sums.
template <bool Stereo, bool Interpolate>
inline Sum<Interpolate>* mix_frames(VoiceCursor& voice, Sum<Interpolate>* dest, uint32_t frames) {
    uint64_t position = voice.position;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t p = position >> FRACTION_BITS;
        const uint8_t b0 = voice.data[p];
        if constexpr (Interpolate) {
            // Interpolation uses the fraction as it was before this frame's advance.
            const int64_t f = static_cast<int64_t>(position & FRACTION_MASK);
            const uint8_t b1 = voice.data[p + 1];
            const int64_t a = voice.left[b0];
            dest[0] += a * 65536 + (voice.left[b1] - a) * f;
            if constexpr (Stereo) {
                const int64_t r = voice.right[b0];
                dest[1] += r * 65536 + (voice.right[b1] - r) * f;
            }
        } else {
            dest[0] += voice.left[b0];
            if constexpr (Stereo) {
                dest[1] += voice.right[b0];
            }
        }
        dest += Stereo ? 2 : 1;
        position += voice.step;
    }
    voice.position = position;
    return dest;
}

// The block routine: 64 frames, a constant count the compiler writes out.
// Interrupt time: as mix_frames.
template <bool Stereo, bool Interpolate>
Sum<Interpolate>* mix_block(VoiceCursor& voice, Sum<Interpolate>* dest) {
    return mix_frames<Stereo, Interpolate>(voice, dest, MIXER_BLOCK_FRAMES);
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

// A whole block is mixed while 16 groups remain and the voice is still inside its copy
// (a looping voice always is, once wound back).
// Interrupt time: reads the cursor only.
inline bool mixer_block_fits(const VoiceCursor& voice, const MixerCopy& copy, uint32_t groups) {
    return groups >= MIXER_BLOCK_GROUPS && !voice_ended(voice, copy);
}

// Steps up to 8.0: the end test once per block of 64 frames, the copy's tail covering
// the reads past the end in between.
// Interrupt time: as mix_frames.
template <bool Stereo, bool Interpolate>
void mix_groups_blocked(VoiceCursor& voice, const MixerCopy& copy, Sum<Interpolate>* dest, uint32_t groups) {
    for (;;) {
        wind_back(voice, copy);
        if (!mixer_block_fits(voice, copy, groups)) {
            break;
        }
        dest = mix_block<Stereo, Interpolate>(voice, dest);
        groups -= MIXER_BLOCK_GROUPS;
    }
    if (groups > 0 && !voice_ended(voice, copy)) {
        mix_frames<Stereo, Interpolate>(voice, dest, groups * MIXER_GROUP_FRAMES);
    }
}

// Larger steps would read past a copy's tail within a block: the end test comes before
// every frame instead. Frames after an unlooped end add nothing, as the zero tail does.
// Interrupt time: as mix_frames.
template <bool Stereo, bool Interpolate>
void mix_groups_checked(VoiceCursor& voice, const MixerCopy& copy, Sum<Interpolate>* dest, uint32_t groups) {
    for (uint32_t frame = 0; frame < groups * MIXER_GROUP_FRAMES; ++frame) {
        wind_back(voice, copy);
        if (voice_ended(voice, copy)) {
            return;
        }
        dest = mix_frames<Stereo, Interpolate>(voice, dest, 1);
    }
}

// The four mixing routines: one voice's groups into the sums.
// Interrupt time: as mix_frames.
template <bool Stereo, bool Interpolate>
void mix_routine(VoiceCursor& voice, const MixerCopy& copy, void* sums, uint32_t groups) {
    auto* dest = static_cast<Sum<Interpolate>*>(sums);
    if (voice.step <= MIXER_MAX_BLOCK_STEP) {
        mix_groups_blocked<Stereo, Interpolate>(voice, copy, dest, groups);
    } else {
        mix_groups_checked<Stereo, Interpolate>(voice, copy, dest, groups);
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
template <class T>
inline int32_t clamp16(T value) {
    return value < -32768 ? -32768 : (value > 32767 ? 32767 : static_cast<int32_t>(value));
}

// One of the eight conversion loops: the sums, limited to 16 bits, into output samples.
// Interrupt time: reads the sums, writes one half of the output buffer.
template <bool Interpolate, bool Wide, bool Signed>
void convert(const void* sums, uint8_t* out, uint32_t count) {
    const auto* sum = static_cast<const Sum<Interpolate>*>(sums);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t s = 0;
        if constexpr (Interpolate) {
            s = clamp16(sum[i] >> FRACTION_BITS);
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
