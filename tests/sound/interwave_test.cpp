// The Interwave driver: detection by both variables and the port "ULTRASND" names,
// memory sizing up to 16 MB, the enhanced-mode reset, voices switched on at start, and
// the frequency and offset writes of the update.
#include <cmath>
#include <string>

#include "gf1_fixture.h"

namespace {

// Each value is read as three hex digits, skipping spaces: "2 6 0" gives 0x260. A digit past '9'
// counts by its distance from '0', so 'A' is 17 and "2A0" gives 0x200 + 17 x 0x10 = 0x310. Text
// with fewer than three digits, only spaces or nothing at all is not found.
TEST(Gf1PortTest, UltrasndValueReadsThreeCharactersAsHexDigits) {
    struct Case {
        const char* value;
        bool found;
        uint16_t port;
    };
    const Case cases[] = {
        {"220,5,5,11,7", true, 0x220}, {" 240,1,1", true, 0x240}, {"2 6 0", true, 0x260},
        {"2A0", true, 0x310},          {"22", false, 0},          {"  ", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at 0 in each case, so the failing cases check that the port comes back as 0 along
        // with the false result.
        uint16_t port = 0;
        EXPECT_EQ(gf1_read_port(c.value, port), c.found) << '"' << c.value << '"';
        EXPECT_EQ(port, c.port) << '"' << c.value << '"';
    }
}

// One detection setup: the machine's configuration, the value detect must return, and whether
// detect may reach the card's ports at all.
struct DetectCase {
    const char* name;
    Gf1Setup setup;
    uint16_t model;
    bool touches_card;
};

class InterwaveDetectTest : public Gf1MachineTest, public ::testing::WithParamInterface<DetectCase> {
protected:
    // GetParam already works in the constructor, so the machine is built from the case's setup
    // before the test body runs.
    InterwaveDetectTest() : Gf1MachineTest(GetParam().setup) {}
};

TEST_P(InterwaveDetectTest, NeedsBothVariablesAndACardThatAnswers) {
    // The port-access count taken before detect shows whether it probed. With a variable missing
    // it returns 0 without a single access, while with no card it probes and still returns 0.
    const uint64_t before = port_accesses();
    EXPECT_EQ(interwave_driver.detect(0), GetParam().model);
    EXPECT_EQ(port_accesses() != before, GetParam().touches_card);
    // The device record is filled in every case, found or not. Only the port differs:
    // GF1_TEST_PORT once the card was reached, 0x220 otherwise.
    EXPECT_STREQ(device_record.name, "AMD Interwave");
    EXPECT_EQ(device_record.format, 0x22A);
    EXPECT_EQ(device_record.max_voices, 32);
    EXPECT_EQ(device_record.port, GetParam().touches_card ? GF1_TEST_PORT : 0x220);
}

// Each instance is named after its case. std::nullopt in the no_card setup leaves nothing to
// answer the probe.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterwaveDetectTest,
    ::testing::Values(DetectCase{"both", Gf1Setup{}, 1, true},
                      DetectCase{"no_interwave", Gf1Setup{true, false}, 0, false},
                      DetectCase{"no_ultrasnd", Gf1Setup{false, true}, 0, false},
                      DetectCase{"no_card", Gf1Setup{true, true, std::nullopt}, 0, true}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

class InterwaveMemoryTest : public Gf1MachineTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The fourth setup field is the installed memory, which is the test's parameter.
    InterwaveMemoryTest() : Gf1MachineTest(Gf1Setup{true, true, pc::Gf1Model::interwave, GetParam()}) {}
};

// detect already finds the size by probing the banks, and init must leave it unchanged. 256 KB, 1
// MB and 16 MB run from a small card up to the largest size.
TEST_P(InterwaveMemoryTest, ProbeCountsTheInstalledBanks) {
    ASSERT_EQ(interwave_driver.detect(0), 1);
    EXPECT_EQ(interwave_memory_size, GetParam());
    EXPECT_EQ(interwave_driver.init(), SOUND_OK);
    EXPECT_EQ(interwave_memory_size, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Sizes, InterwaveMemoryTest, ::testing::Values(0x40000u, 0x100000u, 0x1000000u));

// Every test here starts from a card that detect found and init reset. start sets voices_in_use
// first, since the number of voices start_output handles follows that count.
class InterwaveTest : public Gf1MachineTest {
protected:
    void SetUp() override {
        ASSERT_EQ(interwave_driver.detect(0), 1);
        ASSERT_EQ(interwave_driver.init(), SOUND_OK);
    }
    void start(uint32_t voices) {
        device_record.voices_in_use = voices;
        ASSERT_EQ(interwave_driver.start_output(no_tick), SOUND_OK);
    }
};

// init alone leaves the card in enhanced mode at 44100 Hz. Each of the GF1_VOICES voices has its
// voice and volume ramp stopped and its offsets at the centre value 0x0FD0, which is pan-table
// entry 64. The machine's interrupt flag is set again afterwards.
TEST_F(InterwaveTest, ResetLeavesEveryVoiceStoppedSilentCentredAndOff) {
    EXPECT_TRUE(card().enhanced());
    EXPECT_EQ(card().output_rate_hz(), 44100u);
    for (uint32_t v = 0; v < GF1_VOICES; ++v) {
        const pc::Gf1Voice& voice = card().voice(v);
        EXPECT_TRUE(voice.control & pc::gf1::CONTROL_STOPPED) << "voice " << v;
        EXPECT_TRUE(voice.volume_control & pc::gf1::CONTROL_STOPPED) << "voice " << v;
        EXPECT_EQ(voice.volume, 0x5000) << "voice " << v;
        EXPECT_EQ(voice.ramp_rate, 0x3F) << "voice " << v;
        EXPECT_EQ(voice.mode, 0x22) << "voice " << v;
        EXPECT_EQ(voice.left_offset, 0x0FD0) << "voice " << v;
        EXPECT_EQ(voice.right_offset, 0x0FD0) << "voice " << v;
        EXPECT_EQ(voice.left_offset_final, 0x0FD0) << "voice " << v;
        EXPECT_EQ(voice.right_offset_final, 0x0FD0) << "voice " << v;
    }
    EXPECT_TRUE(machine().interrupt_flag());
}

TEST_F(InterwaveTest, StartSwitchesOnTheVoicesInUse) {
    struct Case {
        uint32_t in_use;
        uint32_t handled;
    };
    // 40 voices in use are cut to the 32 the driver handles. Only handled voices get mode 0x20 and
    // the rest keep the reset's 0x22, which also shows that each stop resets the card before the
    // next start.
    for (const Case c : {Case{4, 4}, Case{40, 32}, Case{0, 0}}) {
        start(c.in_use);
        EXPECT_EQ(interwave_voice_count, c.handled) << c.in_use << " in use";
        EXPECT_EQ(interwave_output_rate, 44100u);
        for (uint32_t v = 0; v < GF1_VOICES; ++v) {
            EXPECT_EQ(card().voice(v).mode, v < c.handled ? 0x20 : 0x22) << c.in_use << " in use, voice " << v;
        }
        const uint64_t before = port_accesses();
        interwave_driver.update_voices();
        // With no voice in use, an update does not touch the card at all.
        if (c.handled == 0) {
            EXPECT_EQ(port_accesses(), before) << "no voices, no card access";
        }
        EXPECT_EQ(interwave_driver.stop_output(no_tick), SOUND_OK);
    }
    // A second stop has no timer to remove and reports ERR_TIMER_NOT_FOUND, yet voice 0 is back at
    // mode 0x22.
    EXPECT_EQ(interwave_driver.stop_output(no_tick), ERR_TIMER_NOT_FOUND) << "stopped twice";
    EXPECT_EQ(card().voice(0).mode, 0x22) << "the card was reset all the same";
}

// The control value scales the frequency so that 44100 Hz is 1024. 22050 gives 512, and 8363 x
// 1024 / 44100 = 194.2 gives 194. Each update clears VOICE_PERIOD_CHANGED once the value is
// written.
TEST_F(InterwaveTest, FrequencyControlCountsAgainst44100) {
    start(1);
    for (const auto& [frequency, control] : {std::pair{44100u, 1024}, {22050u, 512}, {8363u, 194}}) {
        voice_table.frequency[0] = frequency;
        voice_table.voice_flags[0] = VOICE_PERIOD_CHANGED;
        interwave_driver.update_voices();
        EXPECT_EQ(card().voice(0).frequency, control) << frequency << " Hz";
        EXPECT_EQ(voice_table.voice_flags[0] & VOICE_PERIOD_CHANGED, 0);
    }
}

// Both the current and the final offset of a side get the same value. The expected offsets are
// pan-table entries: 0x80 gives entry 64 on both sides, 0 gives entry 32 on the right and 96 on
// the left, and 255 gives 95 on the right and 33 on the left.
TEST_F(InterwaveTest, PanningSetsBothOffsetsAndTheirFinals) {
    start(1);
    struct Case {
        uint8_t panning;
        uint16_t right;
        uint16_t left;
    };
    for (const Case c : {Case{0x80, 0x0FD0, 0x0FD0}, Case{0, 0x1FD0, 0x0670}, Case{255, 0x06B0, 0x1F20}}) {
        voice_table.final_panning[0] = c.panning;
        voice_table.voice_flags[0] = VOICE_PANNING_CHANGED;
        interwave_driver.update_voices();
        const pc::Gf1Voice& voice = card().voice(0);
        EXPECT_EQ(voice.right_offset, c.right) << "panning " << int{c.panning};
        EXPECT_EQ(voice.right_offset_final, c.right) << "panning " << int{c.panning};
        EXPECT_EQ(voice.left_offset, c.left) << "panning " << int{c.panning};
        EXPECT_EQ(voice.left_offset_final, c.left) << "panning " << int{c.panning};
    }
}

// Entry 0 has no finite log2(127 / 0) and holds 0xFFF0. The others are 256 x log2(127 / i),
// rounded and multiplied by 16: entry 64 is lround(253.1) x 16 = 4048 = 0x0FD0, and entry 127 is
// 0.
TEST(InterwavePanTableTest, EntriesFollowTheirFormula) {
    EXPECT_EQ(interwave_pan_table[0], 0xFFF0);
    for (int i = 1; i < 128; ++i) {
        const long expected = std::lround(256.0 * std::log2(127.0 / i)) * 16;
        EXPECT_EQ(interwave_pan_table[i], expected) << "entry " << i;
    }
}

}  // namespace
