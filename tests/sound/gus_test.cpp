// The UltraSound driver: detection by "ULTRASND" alone, memory sizing that stops at
// 1 MB, the active voices and output rate fixed at start, the frequency control against
// that rate, and the 16 pan positions.
#include <string>
#include <vector>

#include "gf1_fixture.h"

namespace {

// Runs once with "ULTRASND" set and once without; "INTERWAVE" is never set and the card is a GF1.
class GusDetectTest : public Gf1MachineTest, public ::testing::WithParamInterface<bool> {
protected:
    GusDetectTest() : Gf1MachineTest(Gf1Setup{GetParam(), false, pc::Gf1Model::gf1}) {}
};

TEST_P(GusDetectTest, NeedsOnlyUltrasnd) {
    const uint64_t before = port_accesses();
    EXPECT_EQ(gus_driver.detect(0), GetParam() ? 1 : 0);
    // Without the variable, detection must not touch any port, so the counter of port reads and
    // writes stays where it was.
    EXPECT_EQ(port_accesses() != before, GetParam()) << "the card is touched only with the variable";
    EXPECT_STREQ(device_record.name, "Gravis UltraSound");
    EXPECT_EQ(device_record.format, 0x22A);
    // Without the variable the port falls back to 0x220; with it the port is the 0x240 the
    // variable names.
    EXPECT_EQ(device_record.port, GetParam() ? GF1_TEST_PORT : 0x220);
}

INSTANTIATE_TEST_SUITE_P(Ultrasnd, GusDetectTest, ::testing::Bool());

// The card model, the bytes installed on it, and the memory size the probe must report.
struct SizeCase {
    pc::Gf1Model card;
    uint32_t installed;
    uint32_t found;
};

class GusMemoryTest : public Gf1MachineTest, public ::testing::WithParamInterface<SizeCase> {
protected:
    GusMemoryTest() : Gf1MachineTest(Gf1Setup{true, false, GetParam().card, GetParam().installed}) {}
};

TEST_P(GusMemoryTest, ProbeCountsBanksUpTo1MB) {
    ASSERT_EQ(gus_driver.detect(0), 1);
    EXPECT_EQ(gus_memory_size, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GusMemoryTest,
                         ::testing::Values(SizeCase{pc::Gf1Model::gf1, 0x40000, 0x40000},
                                           SizeCase{pc::Gf1Model::gf1, 0x100000, 0x100000},
                                           SizeCase{pc::Gf1Model::interwave, 0x1000000, 0x100000}));

class GusTest : public Gf1MachineTest {
protected:
    GusTest() : Gf1MachineTest(Gf1Setup{true, false, pc::Gf1Model::gf1}) {}
    // Detection and init must both succeed before any test body runs; a failed ASSERT here stops
    // the test.
    void SetUp() override {
        ASSERT_EQ(gus_driver.detect(0), 1);
        ASSERT_EQ(gus_driver.init(), SOUND_OK);
    }
    void start(uint32_t voices) {
        device_record.voices_in_use = voices;
        ASSERT_EQ(gus_driver.start_output(no_tick), SOUND_OK);
    }
    // Reads the register back through the driver's own access routine, with the read bit set on
    // the register number.
    uint8_t active_voices_register() { return gf1_read8(GF1_REG_READ | GF1_REG_ACTIVE_VOICES); }
};

TEST_F(GusTest, StartFixesActiveVoicesAndRate) {
    struct Case {
        uint32_t in_use;
        uint32_t handled;
        uint8_t active_register;
        uint32_t rate;
    };
    const Case cases[] = {
        {4, 4, 0xCD, 44100}, {20, 20, 0xD3, 30870}, {32, 32, 0xDF, 19293}, {40, 32, 0xDF, 19293},
    };
    EXPECT_EQ(card().output_rate_hz(), 19293u) << "32 voices after the reset";
    for (const Case& c : cases) {
        start(c.in_use);
        EXPECT_EQ(gus_voice_count, c.handled) << c.in_use << " in use";
        EXPECT_EQ(active_voices_register(), c.active_register) << c.in_use << " in use";
        EXPECT_EQ(gus_output_rate, c.rate) << c.in_use << " in use";
        EXPECT_EQ(card().output_rate_hz(), c.rate) << c.in_use << " in use: the card plays at the rate assumed";
        // Stopping resets the card, which must leave 32 active voices before the next case starts.
        EXPECT_EQ(gus_driver.stop_output(no_tick), SOUND_OK);
        EXPECT_EQ(active_voices_register(), 0xDF) << "the reset sets 32 voices again";
    }
}

TEST_F(GusTest, FrequencyControlCountsAgainstTheOutputRate) {
    struct Case {
        uint32_t in_use;
        uint32_t frequency;
        uint16_t control;
    };
    // The expected controls equal frequency × 1024 / output rate, rounded down: 8363 × 1024 /
    // 19293 ≈ 443.9 gives 443, and at 44100 Hz the same note gives 194.
    for (const Case c : {Case{4, 8363, 194}, Case{32, 8363, 443}, Case{32, 44100, 2340}}) {
        start(c.in_use);
        voice_table.frequency[0] = c.frequency;
        voice_table.voice_flags[0] = VOICE_PERIOD_CHANGED;
        gus_driver.update_voices();
        EXPECT_EQ(card().voice(0).frequency, c.control) << c.frequency << " Hz with " << c.in_use << " voices";
        EXPECT_EQ(gus_driver.stop_output(no_tick), SOUND_OK);
    }
}

TEST_F(GusTest, PanningPicksOneOf16Positions) {
    start(1);
    // The centre 0x80 lands on 7 along with 0x7F, while 0x81 goes to 8; 0 and 255 reach the ends,
    // 0 and 15.
    const std::pair<uint8_t, uint8_t> cases[] = {{0x80, 7}, {0x7F, 7}, {0x81, 8}, {0, 0}, {0x10, 1}, {255, 15}};
    for (const auto& [panning, position] : cases) {
        voice_table.final_panning[0] = panning;
        voice_table.voice_flags[0] = VOICE_PANNING_CHANGED;
        gus_driver.update_voices();
        EXPECT_EQ(card().voice(0).pan, position) << "panning " << int{panning};
        // Once the pan is written, the update must clear the request flag.
        EXPECT_EQ(voice_table.voice_flags[0] & VOICE_PANNING_CHANGED, 0);
    }
}

// Autodetection probes the Interwave driver first, which switches the card's enhanced
// mode on; the UltraSound driver chosen after it resets the card, which ends that mode,
// and then plays at the GF1's rate with its voices running.
class GusOnInterwaveTest : public Gf1MachineTest {
protected:
    GusOnInterwaveTest() : Gf1MachineTest(Gf1Setup{true, true, pc::Gf1Model::interwave}) {}
};

TEST_F(GusOnInterwaveTest, PlaysAfterTheInterwaveDriverHasRun) {
    ASSERT_EQ(interwave_driver.detect(0), 1);
    ASSERT_EQ(interwave_driver.init(), SOUND_OK);
    ASSERT_TRUE(card().enhanced());
    ASSERT_EQ(gus_driver.detect(0), 1);
    ASSERT_EQ(gus_driver.init(), SOUND_OK);
    EXPECT_FALSE(card().enhanced());
    SampleRecord sample = sample_of(4000, SMP_LOOP, 0, 4000);
    // Looping over the whole sample keeps the voice sounding for the full run below.
    const std::vector<int8_t> data = points(4000);
    ASSERT_EQ(gus_driver.load_sample(sample, data.data()), SOUND_OK);
    device_record.voices_in_use = 20;
    ASSERT_EQ(gus_driver.start_output(no_tick), SOUND_OK);
    EXPECT_EQ(card().output_rate_hz(), gus_output_rate);
    const uint64_t before = machine().now();
    play(gus_driver, sample, 22050);
    // The stop's ramp to silence from 0x5000 lasts a few frames, far below the wait's bound.
    EXPECT_LT(machine().now() - before, pc::PIT_CLOCK_HZ / 1000) << "the ramp wait ended on its own";
    // Lets a fiftieth of a second pass, enough for the start's volume ramp to finish.
    machine().run_for(pc::PIT_CLOCK_HZ / 50);
    EXPECT_EQ(voice_now(0).volume, 0xEF00) << "ramped up to the loudest";
    // Position carries the sample address above its low 9 bits, so past the handle means the voice
    // has advanced.
    EXPECT_GT(voice_now(0).position >> 9, uint32_t{sample.data_handle}) << "the voice moves";
    EXPECT_EQ(gus_driver.stop_output(no_tick), SOUND_OK);
}

TEST(GusRateTableTest, EntriesFollowTheirFormula) {
    for (uint32_t i = 0; i < 19; ++i) {
        // Entry i serves 14 + i voices, up to 32 at i = 18; integer division rounds down, so 32
        // voices gives 19293 rather than 19293.75.
        EXPECT_EQ(gus_rate_table[i], 44100u * 14 / (14 + i)) << (14 + i) << " voices";
    }
}

}  // namespace
