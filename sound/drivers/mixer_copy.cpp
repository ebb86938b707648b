// The software mixer's storage: sample copies with their tails, the volume table and the
// output and mix buffers.
#include <cstring>
#include <vector>

#include "sound/sample_record.h"
#include "sound/drivers/mixer.h"
#include "sound/memory.h"

uint16_t mixer_amplification = MIXER_DEFAULT_AMPLIFICATION;
void* mixer_volume_block = nullptr;
int16_t* mixer_volume_table = nullptr;
uint32_t mixer_half_size = 0;
uint8_t* mixer_output_buffer = nullptr;
void* mixer_mix_buffer = nullptr;
uint16_t mixer_half_toggle = 0;

namespace {

// The copies, indexed by handle - 1. Grown only by loads in the main program, before
// output starts; the update reads it in interrupt context.
std::vector<MixerCopy> g_copies;

// A silence unit of the output buffer: four bytes of 0 (signed) or 0x80 (offset binary).
constexpr uint32_t SILENCE_SIGNED = 0x00000000;
constexpr uint32_t SILENCE_UNSIGNED = 0x80808080;

// The mix buffer holds 64-bit sums, so that any number of voices adds up without
// wrapping; the conversion limits the sum to the output's range.
constexpr uint32_t MIX_BYTES_PER_SAMPLE = 8;

void* alloc_or_die(uint32_t size_bytes, bool zeroed) {
    void* block = zeroed ? memory_alloc_zeroed(size_bytes) : memory_alloc(size_bytes);
    if (block == nullptr) {
        memory_fatal_error(MEM_ERR_OUT_OF_MEMORY);
    }
    return block;
}

uint32_t store_copy(const MixerCopy& copy) {
    for (size_t i = 0; i < g_copies.size(); ++i) {
        if (g_copies[i].data == nullptr) {
            g_copies[i] = copy;
            return static_cast<uint32_t>(i + 1);
        }
    }
    g_copies.push_back(copy);
    return static_cast<uint32_t>(g_copies.size());
}

// Appends `count` bytes that continue the cycle starting again at loop_start, in pieces
// of at most one cycle each.
void append_cycle(uint8_t* copy, uint32_t at, uint32_t loop_start, uint32_t cycle, uint32_t count) {
    while (count > 0) {
        const uint32_t piece = count < cycle ? count : cycle;
        std::memcpy(copy + at, copy + loop_start, piece);
        at += piece;
        count -= piece;
    }
}

MixerCopy make_unlooped(const int8_t* data, uint32_t length) {
    MixerCopy copy;
    copy.data = static_cast<uint8_t*>(alloc_or_die(length + MIXER_TAIL_BYTES, true));
    std::memcpy(copy.data, data, length);
    copy.end = length;
    copy.cycle = 0;
    return copy;
}

MixerCopy make_looped(const int8_t* data, uint32_t loop_start, uint32_t loop_end, bool pingpong) {
    const uint32_t n = loop_end - loop_start;
    MixerCopy copy;
    copy.end = pingpong ? loop_end + n : loop_end;
    copy.cycle = pingpong ? 2 * n : n;
    copy.data = static_cast<uint8_t*>(alloc_or_die(copy.end + MIXER_TAIL_BYTES, false));
    std::memcpy(copy.data, data, loop_end);
    if (pingpong) {
        for (uint32_t i = 0; i < n; ++i) {
            copy.data[loop_end + i] = static_cast<uint8_t>(data[loop_end - 1 - i]);
        }
    }
    append_cycle(copy.data, copy.end, loop_start, copy.cycle, MIXER_TAIL_BYTES);
    return copy;
}

void release_copy(uint32_t handle) {
    if (handle == 0 || handle > g_copies.size() || g_copies[handle - 1].data == nullptr) {
        return;
    }
    memory_free(g_copies[handle - 1].data);
    g_copies[handle - 1] = MixerCopy{};
}

}  // namespace

int16_t mixer_volume_entry(uint16_t amplification, uint8_t volume, uint8_t sample_byte) {
    const uint32_t q = amplification == 0 ? MIXER_ZERO_AMPLIFICATION_Q
                                          : MIXER_AMPLIFICATION_NUMERATOR / amplification;
    const int32_t divisor = static_cast<int32_t>(q * 64);
    const int32_t s = static_cast<int8_t>(sample_byte);
    // |s x v x 65536| <= 128 x 64 x 65536 = 2^29: the product fits; C++ division
    // truncates toward zero, and the entry keeps the quotient's low 16 bits.
    const int32_t quotient = s * volume * 65536 / divisor;
    return static_cast<int16_t>(static_cast<uint16_t>(quotient));
}

SoundStatus mixer_set_amplification(uint16_t amplification) {
    mixer_amplification = amplification;
    if (mixer_volume_block == nullptr) {
        return SOUND_OK;
    }
    for (uint32_t v = 0; v < MIXER_VOLUME_ROWS; ++v) {
        int16_t* row = mixer_volume_table + v * MIXER_VOLUME_ROW_ENTRIES;
        for (uint32_t b = 0; b < MIXER_VOLUME_ROW_ENTRIES; ++b) {
            row[b] = mixer_volume_entry(amplification, static_cast<uint8_t>(v), static_cast<uint8_t>(b));
        }
    }
    return SOUND_OK;
}

uint16_t mixer_get_amplification() {
    return mixer_amplification;
}

void mixer_alloc_volume_table() {
    mixer_volume_block = alloc_or_die(MIXER_VOLUME_BLOCK_BYTES, false);
    const uintptr_t start = reinterpret_cast<uintptr_t>(mixer_volume_block);
    const uintptr_t aligned = (start & ~uintptr_t{MIXER_VOLUME_ROW_BYTES - 1}) + MIXER_VOLUME_ROW_BYTES;
    mixer_volume_table = static_cast<int16_t*>(mixer_volume_block) + (aligned - start) / sizeof(int16_t);
    mixer_set_amplification(mixer_amplification);
}

void mixer_alloc_buffers() {
    mixer_half_toggle = 0;
    const bool wide = (device_record.format & FMT_16BIT) != 0;
    const uint32_t units = wide ? mixer_half_size : mixer_half_size / 2;
    const uint32_t silence = (device_record.format & FMT_SIGNED) ? SILENCE_SIGNED : SILENCE_UNSIGNED;
    for (uint32_t i = 0; i < units; ++i) {
        std::memcpy(mixer_output_buffer + 4 * i, &silence, sizeof silence);
    }
    mixer_mix_buffer = alloc_or_die(MIX_BYTES_PER_SAMPLE * (mixer_half_size == 0 ? 1 : mixer_half_size), false);
    mixer_alloc_volume_table();
}

void mixer_free_buffers() {
    if (mixer_mix_buffer != nullptr) {
        memory_free(mixer_mix_buffer);
    }
    if (mixer_volume_block != nullptr) {
        memory_free(mixer_volume_block);
    }
    mixer_mix_buffer = nullptr;
    mixer_volume_block = nullptr;
    mixer_volume_table = nullptr;
}

uint32_t mixer_copy_sample(const int8_t* data, uint32_t length, uint32_t loop_start,
                           uint32_t loop_end, uint8_t loop_bits) {
    // A loop needs at least one sample and must end within the data; any other loop
    // plays as no loop at all.
    const bool looped = (loop_bits & SMP_LOOP) != 0 && loop_start < loop_end && loop_end <= length;
    const bool pingpong = looped && (loop_bits & SMP_PINGPONG) != 0;
    // The copy's size in 64 bits: the ping-pong part and the tail added to a length near
    // 4 GB would wrap to a small block that the copy then overruns.
    const uint64_t end = !looped ? length : pingpong ? 2 * uint64_t{loop_end} - loop_start : loop_end;
    if (end + MIXER_TAIL_BYTES > UINT32_MAX) {
        return 0;
    }
    if (!looped) {
        return store_copy(make_unlooped(data, length));
    }
    return store_copy(make_looped(data, loop_start, loop_end, pingpong));
}

const MixerCopy* mixer_copy(uint32_t handle) {
    if (handle == 0 || handle > g_copies.size() || g_copies[handle - 1].data == nullptr) {
        return nullptr;
    }
    return &g_copies[handle - 1];
}

SoundStatus mixer_load_sample(SampleRecord& sample, const int8_t* data) {
    const uint32_t handle = mixer_copy_sample(data, sample.length, sample.loop_start,
                                              sample.loop_end, sample.sample_flags);
    if (handle == 0) {
        return ERR_UNSPECIFIED;
    }
    uint32_t sustain_handle = 0;
    if (sample.sample_flags & SMP_SUSTAIN_LOOP) {
        // The shift puts the sustain bits (0x20, 0x40) where the loop bits (0x08, 0x10)
        // are read, so the sustain copy is always made as a looped one.
        sustain_handle = mixer_copy_sample(data, sample.length, sample.sustain_start,
                                           sample.sustain_end,
                                           static_cast<uint8_t>(sample.sample_flags >> 2));
        if (sustain_handle == 0) {
            release_copy(handle);
            return ERR_UNSPECIFIED;
        }
    }
    sample.data_handle = handle;
    sample.sustain_handle = sustain_handle;
    sample.sample_flags2 |= SMP2_RESIDENT;
    return SOUND_OK;
}

SoundStatus mixer_free_sample(SampleRecord& sample) {
    if ((sample.sample_flags2 & SMP2_RESIDENT) == 0) {
        return SOUND_OK;
    }
    release_copy(sample.data_handle);
    if (sample.sustain_handle != 0) {
        release_copy(sample.sustain_handle);
    }
    sample.sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
    return SOUND_OK;
}

void mixer_reset_state() {
    mixer_free_buffers();
    for (MixerCopy& copy : g_copies) {
        if (copy.data != nullptr) {
            memory_free(copy.data);
        }
    }
    g_copies.clear();
    mixer_amplification = MIXER_DEFAULT_AMPLIFICATION;
    mixer_half_size = 0;
    mixer_output_buffer = nullptr;
    mixer_half_toggle = 0;
    mixer_reset_voices();
}
