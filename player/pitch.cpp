// Linear periods fall by 64 per semitone and 768 per octave, so slides and vibrato are
// plain additions; the rate is 8363 x 2^((0x2100 - period - 3840) / 768), built from four
// table reads and three 32 x 32 -> 64-bit products.
#include "player/pitch.h"

#include "sound/device.h"

const uint8_t pitch_half_sine[128] = {
      0,   6,  12,  18,  24,  31,  37,  43,  49,  55,  61,  68,  74,  79,  85,  91,
     97, 103, 109, 114, 120, 125, 131, 136, 141, 146, 151, 156, 161, 166, 171, 175,
    180, 184, 188, 193, 197, 201, 204, 208, 212, 215, 218, 221, 224, 227, 230, 233,
    235, 237, 240, 242, 244, 245, 247, 248, 250, 251, 252, 253, 253, 254, 254, 254,
    255, 254, 254, 254, 253, 253, 252, 251, 250, 248, 247, 245, 244, 242, 240, 237,
    235, 233, 230, 227, 224, 221, 218, 215, 212, 208, 204, 201, 197, 193, 188, 184,
    180, 175, 171, 166, 161, 156, 151, 146, 141, 136, 131, 125, 120, 114, 109, 103,
     97,  91,  85,  79,  74,  68,  61,  55,  49,  43,  37,  31,  24,  18,  12,   6,
};

const uint16_t pitch_exp2_t0[16] = {
    0x8000, 0x801E, 0x803B, 0x8059, 0x8077, 0x8094, 0x80B2, 0x80D0,
    0x80ED, 0x810B, 0x8129, 0x8146, 0x8165, 0x8183, 0x81A1, 0x81BF,
};
const uint16_t pitch_exp2_t1[16] = {
    0x8000, 0x81DD, 0x83C0, 0x85AB, 0x879C, 0x8995, 0x8B95, 0x8D9E,
    0x8FAD, 0x91C3, 0x93E3, 0x9609, 0x9838, 0x9A6F, 0x9CAE, 0x9EF5,
};
const uint32_t pitch_exp2_t2[16] = {
    0x8000, 0xA145, 0xCB30, 0x10000, 0x1428A, 0x19660, 0x20000, 0x28514,
    0x32CBF, 0x40000, 0x50A29, 0x65980, 0x80000, 0xA1451, 0xCB2FF, 0x100000,
};
const uint32_t pitch_exp2_t3[4] = {0x8000, 0x1428A3, 0x32CBFD5, 0x80000000};

namespace {

// voice_exp2_fraction stays below 2^16 for x below 768, so 16 halvings leave nothing.
constexpr uint32_t PITCH_OCTAVES_TO_SILENCE = 16;

// Fixed point with 15 fraction bits: the product in 64 bits, the shifted value kept to
// its low 32 bits.
uint32_t multiply_q15(uint32_t a, uint32_t b) {
    return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 15);
}

}  // namespace

// Interrupt time: reads the sample record only.
std::optional<int32_t> voice_note_to_period(const SampleRecord* sample, uint8_t note) {
    if (sample == nullptr || note == 0 || note - 1 > static_cast<int>(PITCH_NOTE_INDEX_COUNT)) {
        return std::nullopt;
    }
    // The sum wraps as a byte: relative notes of -128..-125 on note 1 reach 128..131.
    const uint8_t index = static_cast<uint8_t>(note - 1 + sample->relative_note);
    if (index >= PITCH_NOTE_INDEX_COUNT) {
        return std::nullopt;
    }
    if ((sample->sample_flags2 & SMP2_LINEAR) == 0) {
        return index;
    }
    // A file may give any 32-bit finetune: the difference wraps as the 32-bit machine's
    // does instead of overflowing.
    const auto base = static_cast<uint32_t>(PERIOD_BASE - PERIOD_UNITS_PER_SEMITONE * index);
    return static_cast<int32_t>(base - static_cast<uint32_t>(sample->finetune));
}

// Interrupt time: reads the constant tables only.
uint32_t voice_exp2_fraction(uint32_t x) {
    const uint32_t a = pitch_exp2_t3[(x >> 12) & 3];
    const uint32_t b = pitch_exp2_t2[(x >> 8) & 15];
    const uint32_t c = pitch_exp2_t1[(x >> 4) & 15];
    const uint32_t d = pitch_exp2_t0[x & 15];
    return multiply_q15(multiply_q15(multiply_q15(a, b), c), d);
}

// Interrupt time: writes only this voice's frequency.
bool voice_period_to_frequency(uint32_t voice, uint16_t period) {
    const SampleRecord* sample = voice_table.sample[voice];
    if (sample == nullptr) {
        return false;
    }
    if ((sample->sample_flags2 & SMP2_LINEAR) == 0) {
        voice_table.frequency[voice] = period;
        return true;
    }
    // A period above the base (a negative finetune on the lowest notes, stored unlimited
    // by voice_set_note) lies below the tables' range: whole octaves are taken out and
    // halve the rate, instead of letting a negative x wrap the table indices.
    int32_t x = PERIOD_BASE - period;
    uint32_t octaves = 0;
    while (x < 0) {
        x += PERIOD_UNITS_PER_OCTAVE;
        ++octaves;
    }
    const uint32_t fraction = octaves < PITCH_OCTAVES_TO_SILENCE
                                  ? voice_exp2_fraction(static_cast<uint32_t>(x)) >> octaves
                                  : 0;
    const uint64_t scaled = static_cast<uint64_t>(fraction) * PITCH_REFERENCE_HZ;
    voice_table.frequency[voice] = static_cast<uint32_t>(scaled >> 20);
    return true;
}

// Interrupt time: reads the half-sine table only.
VibratoStep voice_vibrato_wave(uint8_t waveform, uint8_t position, uint8_t speed,
                               int16_t depth) {
    int32_t wave = 0;
    switch (waveform & 3) {
    case VIBRATO_SINE:
        wave = pitch_half_sine[position & 127];
        if (position >= 128) {
            wave = -wave;
        }
        break;
    case VIBRATO_RAMP:
        wave = 2 * static_cast<int8_t>(position);
        break;
    default:
        wave = position < 128 ? 255 : -255;
        break;
    }
    VibratoStep step;
    step.value = static_cast<int16_t>(static_cast<uint16_t>(wave * depth));
    step.position = static_cast<uint8_t>(position + speed);
    return step;
}
