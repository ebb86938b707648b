// The device layer: autodetection, global model indices, selection and the guards of
// starting and stopping output, with the real driver table and with a counting fake.
#include <algorithm>
#include <cstring>
#include <string>

#include "sound/system.h"
#include "sound_fixture.h"

namespace {

// Inheriting the base constructors lets the parameterised fixture below build its machine from a
// MachineConfig.
class DeviceTest : public SoundMachineTest {
protected:
    using SoundMachineTest::SoundMachineTest;
};

// Each instantiation builds the machine with a different set of environment variables, so
// autodetection sees different card settings.
class DeviceEnvironmentTest : public DeviceTest,
                              public ::testing::WithParamInterface<std::vector<pc::EnvironmentVariable>> {
protected:
    // GetParam is already available in the constructor, so the environment goes into the config
    // before the machine is made.
    DeviceEnvironmentTest() : DeviceTest(config_with(GetParam())) {}
    static pc::MachineConfig config_with(std::vector<pc::EnvironmentVariable> environment) {
        pc::MachineConfig config;
        config.environment = std::move(environment);
        return config;
    }
};

TEST_P(DeviceEnvironmentTest, AutodetectionWithoutACardEndsOnNoSound) {
    // system_init receives the machine's PSP before autodetection.
    system_init(machine().build_psp());
    const AutodetectResult found = device_autodetect();
    // No card is emulated, so the best model is index 9, the last of the nine global models, which
    // the table below maps to "No sound".
    EXPECT_EQ(found.best_index, 9);
    EXPECT_EQ(found.total_models, 9);
    EXPECT_EQ(device_record.driver, nullptr) << "autodetection does not select";
    EXPECT_STREQ(device_record.name, "No sound");
    // Each driver's detect starts from reset settings: what a card's variable put into the
    // record before its probe failed does not reach the silent device.
    EXPECT_EQ(device_record.port, DEV_PORT_NONE);
    EXPECT_EQ(device_record.irq, DEV_IRQ_NONE);
    EXPECT_EQ(device_record.dma, DEV_DMA_NONE);
    EXPECT_EQ(device_record.rate, DEV_RATE_NONE);
    EXPECT_EQ(device_record.format, DEV_FORMAT_NONE);

    // Unlike device_autodetect, device_auto_init also installs the found driver in the record.
    EXPECT_EQ(device_auto_init(), SOUND_OK);
    EXPECT_EQ(device_record.driver, &nosound_driver);
}

// The environments are none, a BLASTER variable, an ULTRASND variable, and ULTRASND with
// INTERWAVE; every one must still end on the silent device.
INSTANTIATE_TEST_SUITE_P(
    Environments, DeviceEnvironmentTest,
    ::testing::Values(std::vector<pc::EnvironmentVariable>{},
                      std::vector<pc::EnvironmentVariable>{{"BLASTER", "A220 I5 D1 H5 T6"}},
                      std::vector<pc::EnvironmentVariable>{{"ULTRASND", "240,1,1,11,7"}},
                      std::vector<pc::EnvironmentVariable>{{"ULTRASND", "240,1,1,11,7"},
                                                           {"INTERWAVE", "C:\\IW.INI"}}));

// Global indices run through the drivers in table order: Interwave 1, UltraSound 2, five Sound
// Blaster models 3 to 7, speaker 8 and no sound 9. The model is 1-based within its driver, so
// index 6 is model 4 of sb_driver.
TEST_F(DeviceTest, GlobalIndexSelectsDriverAndRelativeModel) {
    struct Case {
        uint16_t index;
        const DriverRecord* driver;
        uint16_t model;
        const char* model_name;
    };
    const Case cases[] = {
        {1, &interwave_driver, 1, "AMD Interwave"},
        {2, &gus_driver, 1, "Gravis UltraSound"},
        {3, &sb_driver, 1, "Sound Blaster v1.0 or clone"},
        {4, &sb_driver, 2, "Sound Blaster v1.5"},
        {5, &sb_driver, 3, "Sound Blaster v2.0"},
        {6, &sb_driver, 4, "Sound Blaster Pro"},
        {7, &sb_driver, 5, "Sound Blaster 16"},
        {8, &speaker_driver, 1, "Internal Speaker"},
        {9, &nosound_driver, 1, "No sound"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device_select(c.index), SOUND_OK) << "index " << c.index;
        EXPECT_EQ(device_record.driver, c.driver) << "index " << c.index;
        EXPECT_EQ(device_record.model, c.model) << "index " << c.index;
        // model_names is indexed from 0, hence model - 1.
        const char* name = c.driver->model_names[c.model - 1];
        EXPECT_STREQ(name, c.model_name) << "index " << c.index;
        // A '$' sits right after each name's NUL, so one string serves as a C string and as a
        // '$'-terminated string.
        EXPECT_EQ(name[std::strlen(name) + 1], '$') << "name of index " << c.index;
    }
}

TEST(DeviceTableTest, ConstantsFollowTheirFormulas) {
    // The player timer runs at 140 Hz and a Sound Blaster half buffer lasts 1/50 s, both counted
    // in PIT clocks.
    EXPECT_EQ(PLAYER_TIMER_PERIOD, PIT_CLOCK_HZ / 140);
    EXPECT_EQ(SB_HALF_BUFFER_CLOCKS, PIT_CLOCK_HZ / 50);
    // The shared list holds ports 0x210 to 0x260 in steps of 0x10, followed by PORT_LIST_END.
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sound_card_ports[i], 0x210 + 0x10 * i) << "port " << i;
    }
    EXPECT_EQ(sound_card_ports[6], PORT_LIST_END);
    // The three card drivers point to the same list; the speaker has no ports to probe.
    for (const DriverRecord* card : {&interwave_driver, &gus_driver, &sb_driver}) {
        EXPECT_EQ(card->port_list, sound_card_ports) << card->model_names[0];
    }
    EXPECT_EQ(speaker_driver.port_list, nullptr);
    // The two sums fix the bit values of the format flags: the hardware-mix set gives 0x22A and
    // the software-mix set gives 0x11A.
    EXPECT_EQ(FMT_HARDWARE_MIX | FMT_INTERPOLATE | FMT_STEREO | FMT_16BIT, 0x22A);
    EXPECT_EQ(FMT_SOFTWARE_MIX | FMT_SIGNED | FMT_STEREO | FMT_16BIT, 0x11A);
}

TEST_F(DeviceTest, IndexPastTheLastModelFails) {
    // Index 9 is the last valid one; 10 fails and leaves driver, name and model as they were.
    ASSERT_EQ(device_select(9), SOUND_OK);
    const DeviceRecord before = device_record;
    EXPECT_NE(device_select(10), SOUND_OK);
    EXPECT_EQ(device_record.driver, before.driver);
    EXPECT_EQ(device_record.name, before.name);
    EXPECT_EQ(device_record.model, before.model);

    // A failed device_init leaves the record with no driver, even though nosound_driver was
    // selected before it.
    EXPECT_NE(device_init(AUTODETECT_NONE), SOUND_OK);
    EXPECT_EQ(device_record.driver, nullptr);
}

TEST_F(DeviceTest, ResetSettingsMarksDeviceFieldsNotApplicable) {
    // Every field gets a value unlike its reset value, so the checks below show which fields the
    // reset touches: name, port, IRQ, DMA, rate and format. Driver, model, voice limits, periods
    // and voices in use are kept.
    device_record = DeviceRecord{&sb_driver, "x", 3, 0x220, 5, 1, 22050, 0x105, 64, 10, 20, 8};
    device_reset_settings();
    EXPECT_STREQ(device_record.name, "No device");
    EXPECT_EQ(device_record.port, DEV_PORT_NONE);
    EXPECT_EQ(device_record.irq, DEV_IRQ_NONE);
    EXPECT_EQ(device_record.dma, DEV_DMA_NONE);
    EXPECT_EQ(device_record.rate, DEV_RATE_NONE);
    EXPECT_EQ(device_record.format, DEV_FORMAT_NONE);
    EXPECT_EQ(device_record.driver, &sb_driver);
    EXPECT_EQ(device_record.model, 3);
    EXPECT_EQ(device_record.max_voices, 64);
    EXPECT_EQ(device_record.min_period, 10);
    EXPECT_EQ(device_record.max_period, 20);
    EXPECT_EQ(device_record.voices_in_use, 8u);
}

TEST_F(DeviceTest, VoiceCountUpToSixtyFour) {
    // 64 is accepted; 65 fails with ERR_TOO_MANY_VOICES and leaves the count at 64.
    EXPECT_EQ(device_set_voice_count(4), SOUND_OK);
    EXPECT_EQ(device_record.voices_in_use, 4u);
    EXPECT_EQ(device_set_voice_count(64), SOUND_OK);
    EXPECT_EQ(device_set_voice_count(65), ERR_TOO_MANY_VOICES);
    EXPECT_EQ(device_record.voices_in_use, 64u);
}

// A driver that counts what it is asked to do.
struct FakeDriver {
    // The counters are static and outlive a test, so OutputGuardTest clears them in its
    // constructor.
    static inline int starts = 0;
    static inline int stops = 0;
    // Holds the callback the device layer passed to stop, so a test can compare it with the one
    // given to start.
    static inline TickCallback stopped_with = nullptr;
    // A test sets this to make the driver's start fail.
    static inline SoundStatus start_result = SOUND_OK;

    // Reports one model whatever port it is given.
    static uint16_t detect(uint16_t) { return 1; }
    static SoundStatus ok() { return SOUND_OK; }
    static SoundStatus load(SampleRecord&, const int8_t*) { return SOUND_OK; }
    static SoundStatus free(SampleRecord&) { return SOUND_OK; }
    static SoundStatus amplify(uint16_t) { return SOUND_OK; }
    static SoundStatus start(TickCallback) {
        ++starts;
        return start_result;
    }
    static SoundStatus stop(TickCallback callback) {
        ++stops;
        stopped_with = callback;
        return SOUND_OK;
    }
};
// The name ends in "\0$", the same NUL-then-'$' layout the real driver names have.
const char* const FAKE_NAMES[] = {"Fake\0$"};
// FakeDriver::ok fills two slots, and nullptr leaves the fake without a port list, as the speaker
// driver has.
const DriverRecord fake_driver = {FakeDriver::detect, FakeDriver::ok,     FakeDriver::load,
                                  FakeDriver::free,   FakeDriver::amplify, FakeDriver::start,
                                  FakeDriver::stop,   FakeDriver::ok,     1,
                                  nullptr,            FAKE_NAMES};

// Does nothing; only its address matters, as the value checked in stopped_with.
void tick_a(uint32_t) {}

class OutputGuardTest : public DeviceTest {
protected:
    OutputGuardTest() {
        FakeDriver::starts = 0;
        FakeDriver::stops = 0;
        FakeDriver::stopped_with = nullptr;
        FakeDriver::start_result = SOUND_OK;
    }
};

TEST_F(OutputGuardTest, WithoutADeviceStartAndStopFail) {
    // With no driver in the record, both calls fail with ERR_NO_DEVICE and output_running stays 0.
    EXPECT_EQ(device_start_output(tick_a), ERR_NO_DEVICE);
    EXPECT_EQ(device_stop_output(), ERR_NO_DEVICE);
    EXPECT_EQ(output_running, 0);
}

TEST_F(OutputGuardTest, SecondStartFailsWithoutReachingTheDriver) {
    device_record.driver = &fake_driver;
    EXPECT_EQ(device_start_output(tick_a), SOUND_OK);
    // The device layer refuses the second start itself, so the driver's count stays at 1.
    EXPECT_EQ(device_start_output(tick_a), ERR_OUTPUT_RUNNING);
    EXPECT_EQ(FakeDriver::starts, 1);

    EXPECT_EQ(device_stop_output(), SOUND_OK);
    EXPECT_EQ(FakeDriver::stops, 1);
    // Stop hands the driver the same callback that start was given.
    EXPECT_EQ(FakeDriver::stopped_with, &tick_a);
    // Stopping output that is not running succeeds without calling the driver again.
    EXPECT_EQ(device_stop_output(), SOUND_OK) << "stopping a stopped output";
    EXPECT_EQ(FakeDriver::stops, 1);
}

TEST_F(OutputGuardTest, FailedStartStillCountsAsRunning) {
    device_record.driver = &fake_driver;
    // Even when the driver's start fails, output_running becomes 1, so a second start is refused
    // and a stop still reaches the driver once.
    FakeDriver::start_result = ERR_DEVICE_INIT;
    EXPECT_EQ(device_start_output(tick_a), ERR_DEVICE_INIT);
    EXPECT_EQ(output_running, 1);
    EXPECT_EQ(device_start_output(tick_a), ERR_OUTPUT_RUNNING);
    EXPECT_EQ(device_stop_output(), SOUND_OK);
    EXPECT_EQ(FakeDriver::stops, 1);
}

TEST_F(OutputGuardTest, ClearVoicesWaitsForOutputToStop) {
    device_record.driver = &fake_driver;
    // Entries at both ends of the arrays are set so a partial clear would show.
    voice_table.voice_flags[3] = VOICE_PLAYING;
    voice_table.env_volume[63] = 64;
    voice_table.env_panning[0] = 32;
    ASSERT_EQ(device_start_output(tick_a), SOUND_OK);
    // While output runs, the clear does nothing and the marked entries stay.
    device_clear_voices();
    EXPECT_EQ(voice_table.voice_flags[3], VOICE_PLAYING);
    EXPECT_EQ(voice_table.env_volume[63], 64);

    ASSERT_EQ(device_stop_output(), SOUND_OK);
    device_clear_voices();
    // After output stops, every byte of voice_table must be zero.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&voice_table);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof voice_table, [](uint8_t b) { return b == 0; }));
}

TEST_F(OutputGuardTest, RequestsWithoutADeviceSucceedAndDoNothing) {
    // With no driver, the request returns SOUND_OK and installs nothing.
    EXPECT_EQ(device_set_amplification(250), SOUND_OK);
    EXPECT_EQ(device_record.driver, nullptr);
}

}  // namespace
