// Notes to periods, periods to rates, the vibrato wave, and the tables they rest on.
#include <gtest/gtest.h>

#include <cmath>

#include "player/pitch.h"
#include "tests/player/player_fixture.h"

namespace {

// The test sample with relative note and finetune replaced; its other flags, linear mode among
// them, come from make_test_sample.
SampleRecord linear_sample(int8_t relative_note = 0, int32_t finetune = 0) {
    SampleRecord sample = make_test_sample().record;
    sample.relative_note = relative_note;
    sample.finetune = finetune;
    return sample;
}

TEST(PitchTables, HalfSineIsTheTruncatedSine) {
    for (int i = 0; i < 128; ++i) {
        // Entry i is 255 × sin(πi/128) cut to an integer, so entry 64 is 255.
        const int expected = static_cast<int>(255.0 * std::sin(M_PI * i / 128.0));
        EXPECT_EQ(pitch_half_sine[i], expected) << "entry " << i;
        if (i > 0) {
            // The table is symmetric about entry 64.
            EXPECT_EQ(pitch_half_sine[128 - i], pitch_half_sine[i]) << "entry " << i;
        }
    }
}

// Each entry is 32768 x 2^(k/768) rounded, except four that sit one below it.
TEST(PitchTables, PowerOfTwoTablesFollowTheirFormula) {
    struct Exception { int table; int index; };
    // These four entries are the rounded value minus one.
    const Exception below[] = {{0, 11}, {1, 6}, {1, 9}, {2, 8}};
    // The tables step by 1, 16, 256 and 4096 units of 1/768 octave; with sizes 16, 16, 16 and 4
    // they cover 16384 units, the 14 bits that voice_exp2_fraction reads.
    const int step[] = {1, 16, 256, 4096};
    const int size[] = {16, 16, 16, 4};
    auto entry = [](int table, int i) -> uint64_t {
        switch (table) {
        case 0: return pitch_exp2_t0[i];
        case 1: return pitch_exp2_t1[i];
        case 2: return pitch_exp2_t2[i];
        default: return pitch_exp2_t3[i];
        }
    };
    for (int table = 0; table < 4; ++table) {
        for (int i = 0; i < size[table]; ++i) {
            const auto rounded =
                static_cast<uint64_t>(std::llround(32768.0 * std::exp2(step[table] * i / 768.0)));
            bool is_exception = false;
            for (const Exception& e : below) {
                is_exception |= e.table == table && e.index == i;
            }
            EXPECT_EQ(entry(table, i), is_exception ? rounded - 1 : rounded)
                << "T" << table << "[" << i << "]";
        }
    }
}

class Pitch : public PlayerFixture {};

TEST_F(Pitch, NotesGiveLinearPeriodsAndRates) {
    struct Case { uint8_t note; int32_t finetune; int32_t period; uint32_t hz; };
    // Linear periods fall 64 units per note from 0x2100 at note 1, so note 61 is 0x2100 − 60 × 64
    // = 0x1200 at 8363 Hz; each 768 units down doubles the rate, and finetune is subtracted from
    // the period, 0x1200 − 10 = 4598.
    const Case cases[] = {
        {61, 0, 0x1200, 8363}, {1, 0, 0x2100, 261},   {13, 0, 0x1E00, 522},
        {73, 0, 0x0F00, 16726}, {97, 0, 0x0900, 66903}, {61, 10, 4598, 8438},
        {61, -10, 4618, 8287},
    };
    device_record.max_period = 0x7FFF;
    for (const Case& c : cases) {
        SampleRecord sample = linear_sample(0, c.finetune);
        const std::optional<int32_t> period = voice_note_to_period(&sample, c.note);
        ASSERT_TRUE(period.has_value()) << "note " << int(c.note);
        EXPECT_EQ(*period, c.period) << "note " << int(c.note) << " finetune " << c.finetune;
        voice_table.sample[0] = &sample;
        ASSERT_TRUE(voice_period_to_frequency(0, static_cast<uint16_t>(*period)));
        EXPECT_EQ(voice_table.frequency[0], c.hz) << "note " << int(c.note);
    }
}

TEST_F(Pitch, NoteRangeBeforeAndAfterTheRelativeNote) {
    struct Case { uint8_t note; int8_t relative; std::optional<int32_t> period; };
    // The cases fit a sum of note and relative note taken modulo 256 that must land in 1..132: 1 +
    // (−125) wraps to 132, the top note, while 1 + (−1) = 0, 133 and 121 + 12 are refused.
    const Case cases[] = {
        {134, 0, std::nullopt},     {133, 0, std::nullopt},  {0, 0, std::nullopt},
        {1, -1, std::nullopt},      {1, -125, 0x2100 - 64 * 131},
        {1, -128, 0x2100 - 64 * 128}, {132, 0, 0x2100 - 64 * 131}, {120, 12, 0x2100 - 64 * 131},
        {121, 12, std::nullopt},
    };
    for (const Case& c : cases) {
        SampleRecord sample = linear_sample(c.relative);
        EXPECT_EQ(voice_note_to_period(&sample, c.note), c.period)
            << "note " << int(c.note) << " relative " << int(c.relative);
    }
    // Without a sample there is no period.
    EXPECT_EQ(voice_note_to_period(nullptr, 61), std::nullopt);
}

// A finetune from a file can be any 32-bit value: the period wraps, it does not overflow.
TEST_F(Pitch, ExtremeFinetunesWrapThePeriod) {
    // The expected period is 0x1200 minus the finetune, modulo 2^32.
    const struct { int32_t finetune; int32_t period; } cases[] = {
        {INT32_MIN, static_cast<int32_t>(0x1200u + 0x80000000u)},
        {INT32_MAX, static_cast<int32_t>(0x1200u - 0x7FFFFFFFu)},
    };
    for (const auto& c : cases) {
        SampleRecord sample = linear_sample(0, c.finetune);
        EXPECT_EQ(voice_note_to_period(&sample, 61), c.period) << "finetune " << c.finetune;
    }
}

// Without the linear flag the note plus relative note, less one, is the period, and that period
// passes through as the rate: 61 + 2 − 1 = 62.
TEST_F(Pitch, NonLinearSamplesTakeTheNoteIndexAsPeriodAndRate) {
    SampleRecord sample = linear_sample(2);
    sample.sample_flags2 &= static_cast<uint8_t>(~SMP2_LINEAR);
    EXPECT_EQ(voice_note_to_period(&sample, 61), 62);
    voice_table.sample[0] = &sample;
    ASSERT_TRUE(voice_period_to_frequency(0, 62));
    EXPECT_EQ(voice_table.frequency[0], 62u);
}

// A negative finetune on the lowest note, stored by voice_set_note, lies above 0x2100: the
// rate goes on halving every 768 units instead of wrapping the table index.
TEST_F(Pitch, PeriodsAboveTheBaseGoOnDownTheScale) {
    SampleRecord sample = linear_sample();
    voice_table.sample[0] = &sample;
    // Every 768 units above 0x2100 halves the rate, 261, 130, 65; 1152 units, an octave and a
    // half, gives 92.
    const struct { uint16_t period; uint32_t hz; } cases[] = {
        {0x2100, 261}, {0x2100 + 1, 261}, {0x2100 + 768, 130}, {0x2100 + 2 * 768, 65},
        {0x2100 + 768 + 384, 92}, {0xFFFF, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(voice_period_to_frequency(0, c.period));
        EXPECT_EQ(voice_table.frequency[0], c.hz) << "period " << c.period;
    }
    uint32_t previous = 261;
    // Sweeps every period up to 0xFFFF and checks the rate never rises.
    for (uint32_t period = 0x2100; period <= 0xFFFF; ++period) {
        voice_period_to_frequency(0, static_cast<uint16_t>(period));
        ASSERT_LE(voice_table.frequency[0], previous) << "period " << period;
        previous = voice_table.frequency[0];
    }
}

TEST_F(Pitch, AVoiceWithoutSampleKeepsItsRate) {
    voice_table.frequency[3] = 1234;
    // With no sample bound to voice 3 the call returns false and the old rate stays.
    EXPECT_FALSE(voice_period_to_frequency(3, 0x1200));
    EXPECT_EQ(voice_table.frequency[3], 1234u);
}

TEST(PitchExp2, ProductsTruncateAtEachStep) {
    // The argument is in 1/768 octave units and the result is 32768 × 2^(k/768), so 768 doubles
    // it.
    EXPECT_EQ(voice_exp2_fraction(0), 32768u);
    EXPECT_EQ(voice_exp2_fraction(768), 65536u);
    // Bits above bit 13 are ignored.
    EXPECT_EQ(voice_exp2_fraction(0x4000 + 768), 65536u);
    // One unit: T0[1] alone.
    EXPECT_EQ(voice_exp2_fraction(1), 0x801Eu);
}

TEST(PitchVibrato, WavesAtTheirPositions) {
    struct Case { uint8_t waveform; uint8_t position; int16_t depth; int16_t value; };
    // The cases fit sine = pitch_half_sine[position & 127] × depth, negated from 128 on (position
    // 1: 6 × 100 = 600); ramp = 2 × position, less 512 from 128 on (255 gives −2); square = ±255 ×
    // depth; waveform 3 gives −255 × depth at 128.
    const Case cases[] = {
        {VIBRATO_SINE, 64, 8, 2040},    {VIBRATO_SINE, 192, 8, -2040},
        {VIBRATO_SINE, 0, 8, 0},        {VIBRATO_SINE, 1, 100, 600},
        {VIBRATO_RAMP, 128, 3, -768},   {VIBRATO_RAMP, 127, 1, 254},
        {VIBRATO_RAMP, 255, 1, -2},     {VIBRATO_SQUARE, 127, 2, 510},
        {3, 128, 2, -510},
    };
    for (const Case& c : cases) {
        const VibratoStep step = voice_vibrato_wave(c.waveform, c.position, 16, c.depth);
        EXPECT_EQ(step.value, c.value) << "waveform " << int(c.waveform) << " position "
                                       << int(c.position);
        // Each call also returns the position advanced by the speed, 16 here, modulo 256.
        EXPECT_EQ(step.position, static_cast<uint8_t>(c.position + 16));
    }
}

}  // namespace
