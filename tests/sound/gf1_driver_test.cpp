// What the Interwave and UltraSound drivers share, run against each on its own card:
// the card-memory layout with guard bytes, bump allocation, volume moves and ramps, the
// ramp wait of the update, note starts at and past the end, key off and the end step.
// Fields of the packed sample records are read by value.
#include <cmath>
#include <string>

#include "gf1_fixture.h"

namespace {

// The name labels the instantiation, card selects the emulated chip, and memory_next points to
// that driver's next-free card-memory counter, so tests can read the bump allocator.
struct DriverCase {
    const char* name;
    const DriverRecord* driver;
    pc::Gf1Model card;
    uint32_t* memory_next;
};

class Gf1DriverTest : public Gf1MachineTest, public ::testing::WithParamInterface<DriverCase> {
protected:
    // The card has 0x40000 bytes of memory, the limit the fit test below works against.
    Gf1DriverTest() : Gf1MachineTest(Gf1Setup{true, true, GetParam().card, 0x40000}) {}

    const DriverRecord& driver() { return *GetParam().driver; }
    void detect_and_init() {
        ASSERT_EQ(driver().detect(0), 1);
        ASSERT_EQ(driver().init(), SOUND_OK);
    }
    // Sets the voice count the driver is started with.
    void start(uint32_t voices) {
        device_record.voices_in_use = voices;
        ASSERT_EQ(driver().start_output(no_tick), SOUND_OK);
    }
    void stop() { EXPECT_EQ(driver().stop_output(no_tick), SOUND_OK); }
};

TEST_P(Gf1DriverTest, SamplesUploadBehindGuardBytesOneAfterAnother) {
    detect_and_init();
    SampleRecord first = sample_of(100);
    SampleRecord second = sample_of(50);
    const std::vector<int8_t> first_points = points(100);
    const std::vector<int8_t> second_points(50, -7);
    // Interrupts are disabled before the upload to show that the upload enables them when it ends.
    cpu_cli();
    ASSERT_EQ(driver().load_sample(first, first_points.data()), SOUND_OK);
    EXPECT_TRUE(cpu_interrupt_flag()) << "the upload enables interrupts at its end, whatever before";
    ASSERT_EQ(driver().load_sample(second, second_points.data()), SOUND_OK);
    // Layout: guard at 0, first data 1 to 100, guard 101; the second sample's guard is at 102 and
    // its data is 103 to 152, with a guard at 153, so the next free byte is 154 = 103 + 51.
    EXPECT_EQ(uint32_t{first.data_handle}, 1u);
    EXPECT_EQ(uint32_t{second.data_handle}, 103u);
    EXPECT_EQ(*GetParam().memory_next, 103u + 51u);
    EXPECT_TRUE(first.sample_flags2 & SMP2_RESIDENT);
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(static_cast<int8_t>(gf1_peek(1 + i)), first_points[i]) << "byte " << i;
    }
    // The leading guard repeats the first point and the trailing guard repeats the last.
    EXPECT_EQ(static_cast<int8_t>(gf1_peek(0)), first_points[0]) << "leading guard";
    EXPECT_EQ(static_cast<int8_t>(gf1_peek(101)), first_points[99]) << "trailing guard";
    EXPECT_EQ(static_cast<int8_t>(gf1_peek(102)), -7) << "second sample's leading guard";
}

TEST_P(Gf1DriverTest, ASampleThatDoesNotFitStaysOutAndFreeingStartsOver) {
    detect_and_init();
    // The first sample occupies 0 to 1001, so the next sample's leading guard is at 1002 and its
    // data starts at 1003.
    SampleRecord first = sample_of(1000);
    const std::vector<int8_t> first_points = points(1000);
    ASSERT_EQ(driver().load_sample(first, first_points.data()), SOUND_OK);
    // 256 KB: data from 1003 on, and its trailing guard byte must fit below 0x40000.
    const uint32_t room = 0x40000 - 1003 - 1;
    const std::vector<int8_t> big(room + 1, 5);
    SampleRecord too_big = sample_of(room + 1);
    // A failed load leaves the record non-resident with handle 0 and does not overwrite card
    // memory already in use.
    EXPECT_NE(driver().load_sample(too_big, big.data()), SOUND_OK);
    EXPECT_FALSE(too_big.sample_flags2 & SMP2_RESIDENT);
    EXPECT_EQ(uint32_t{too_big.data_handle}, 0u);
    EXPECT_EQ(static_cast<int8_t>(gf1_peek(1 + 999)), first_points[999]) << "the first sample is untouched";
    SampleRecord fits = sample_of(room);
    EXPECT_EQ(driver().load_sample(fits, big.data()), SOUND_OK);
    EXPECT_EQ(*GetParam().memory_next, 0x40000u);

    // Freeing resets the bump allocator to the start, so the next load gets handle 1 again. Only
    // the freed record loses SMP2_RESIDENT.
    EXPECT_EQ(driver().free_sample(first), SOUND_OK);
    EXPECT_FALSE(first.sample_flags2 & SMP2_RESIDENT);
    EXPECT_TRUE(fits.sample_flags2 & SMP2_RESIDENT) << "only the given record is marked";
    SampleRecord again = sample_of(10);
    ASSERT_EQ(driver().load_sample(again, big.data()), SOUND_OK);
    EXPECT_EQ(uint32_t{again.data_handle}, 1u);
}

TEST_P(Gf1DriverTest, VolumeMovesWriteSmallStepsAndRampLargeOnes) {
    detect_and_init();
    start(4);
    struct Case {
        const char* name;
        uint16_t from;
        uint16_t to;
        bool ramps;
        uint8_t ramp_start;
        uint8_t ramp_end;
        bool down;
    };
    // Moves are made between high bytes of the volume: 0x5000 to 0xEF80 ramps from 0x50 to 0xEF.
    // The ramp start byte always holds the lower bound, even when going down. A start of 0x0400
    // gives 0x10, not 0x04. The small step 0xE000 to 0xE800 is written directly.
    const Case cases[] = {
        {"small step written", 0xE000, 0xE800, false, 0, 0, false},
        {"silence to loudest", 0x5000, 0xEF80, true, 0x50, 0xEF, false},
        {"after a stop", 0x0400, 0xEF80, true, 0x10, 0xEF, false},
        {"loudest to silence", 0xEF80, 0x5000, true, 0x50, 0xEF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gf1_select_voice(3);
        // Any running ramp is stopped and the start volume is set directly before each move.
        gf1_write8(GF1_REG_VOLUME_CONTROL, GF1_CONTROL_STOP);
        gf1_write16(GF1_REG_VOLUME, c.from);
        gf1_ramp_volume(c.to);
        const pc::Gf1Voice& voice = card().voice(3);
        if (!c.ramps) {
            EXPECT_EQ(voice.volume, c.to);
            EXPECT_TRUE(voice.volume_control & pc::gf1::CONTROL_STOPPED);
            continue;
        }
        EXPECT_EQ(voice.ramp_start, c.ramp_start);
        EXPECT_EQ(voice.ramp_end, c.ramp_end);
        EXPECT_EQ((voice.volume_control & pc::gf1::CONTROL_DECREASING) != 0, c.down);
        EXPECT_FALSE(voice.volume_control & pc::gf1::CONTROL_STOPPED) << "the ramp runs";
        // 10 ms of machine time lets any ramp finish; the volume then ends at the limit byte times
        // 256, for example 0xEF00 going up, so the low byte of 0xEF80 is lost.
        machine().run_for(pc::PIT_CLOCK_HZ / 100);
        EXPECT_TRUE(voice_now(3).volume_control & pc::gf1::CONTROL_STOPPED);
        EXPECT_EQ(voice.volume, (c.down ? c.ramp_start : c.ramp_end) << 8);
    }
    stop();
}

TEST_P(Gf1DriverTest, AStopRampsToSilenceAndTheUpdateWaitsForIt) {
    detect_and_init();
    SampleRecord sample = sample_of(4000, SMP_LOOP, 0, 4000);
    const std::vector<int8_t> data = points(4000);
    ASSERT_EQ(driver().load_sample(sample, data.data()), SOUND_OK);
    start(4);
    play(driver(), sample, 22050);
    // 20 ms at 22050 Hz lets the note's start ramp reach 0xEF00.
    machine().run_for(pc::PIT_CLOCK_HZ / 50);
    ASSERT_EQ(voice_now(0).volume, 0xEF00) << "ramped up to the loudest";
    // After a stop request, update_voices returns only when the ramp down is done: voice and ramp
    // stopped, volume 0x0400 and VOICE_PLAYING cleared.
    voice_table.voice_flags[0] |= VOICE_STOP;
    const uint64_t before = machine().now();
    driver().update_voices();
    const pc::Gf1Voice& voice = card().voice(0);
    EXPECT_TRUE(voice.control & pc::gf1::CONTROL_STOPPED);
    EXPECT_TRUE(voice.volume_control & pc::gf1::CONTROL_STOPPED);
    EXPECT_EQ(voice.volume, 0x0400);
    // (0xEF0 - 0x040) / 63 steps, one per frame: at least 1 ms of card time.
    EXPECT_GT(machine().now() - before, pc::PIT_CLOCK_HZ / 1000);
    EXPECT_FALSE(voice_table.voice_flags[0] & VOICE_PLAYING);
    stop();
}

// The player's tick as the timer calls it: one update, after a stop request when the
// test asks for one.
const DriverRecord* g_ticked_driver = nullptr;
// volatile because the wait loop in the test and the tick run from the timer interrupt share these
// flags.
volatile bool g_stop_asked = false;
volatile bool g_stop_done = false;
void tick_with_stop(uint32_t /*elapsed_clocks*/) {
    // The request is read once and cleared, so exactly one tick sets VOICE_STOP. The done flag is
    // set only after the update with that stop has returned.
    const bool stop = g_stop_asked;
    if (stop) {
        voice_table.voice_flags[0] |= VOICE_STOP;
        g_stop_asked = false;
    }
    g_ticked_driver->update_voices();
    g_stop_done = g_stop_done || stop;
}

TEST_P(Gf1DriverTest, TheRampWaitRunsCardTimeInsideTheTimerInterrupt) {
    detect_and_init();
    SampleRecord sample = sample_of(4000, SMP_LOOP, 0, 4000);
    const std::vector<int8_t> data = points(4000);
    ASSERT_EQ(driver().load_sample(sample, data.data()), SOUND_OK);
    // One voice; the note is requested before output starts, so the first ticks start it.
    device_record.voices_in_use = 1;
    g_ticked_driver = &driver();
    g_stop_asked = false;
    g_stop_done = false;
    request_note(sample, 22050);
    ASSERT_EQ(driver().start_output(tick_with_stop), SOUND_OK);
    machine().run_for(pc::PIT_CLOCK_HZ / 50);
    ASSERT_EQ(voice_now(0).volume, 0xEF00) << "the ticks started the note";
    g_stop_asked = true;
    // cpu_idle lets machine time and the timer interrupt run until the tick has finished the
    // stopping update.
    while (!g_stop_done) {
        cpu_idle();
    }
    EXPECT_TRUE(voice_now(0).volume_control & pc::gf1::CONTROL_STOPPED) << "the interrupt waited for the ramp";
    EXPECT_EQ(voice_now(0).volume, 0x0400);
    EXPECT_FALSE(voice_table.voice_flags[0] & VOICE_PLAYING);
    EXPECT_EQ(driver().stop_output(tick_with_stop), SOUND_OK);
}

TEST_P(Gf1DriverTest, TheRampWaitGivesUpOnARampThatNeverEnds) {
    detect_and_init();
    start(1);
    gf1_select_voice(0);
    gf1_write8(GF1_REG_RAMP_RATE, 0);   // steps of 0: the ramp never reaches its limit
    gf1_write8(GF1_REG_RAMP_START, 0x10);
    // The ramp goes down toward 0x10 at rate 0 and never ends; the update must stop it rather than
    // wait forever.
    gf1_write8(GF1_REG_VOLUME_CONTROL, GF1_RAMP_DOWN);
    ASSERT_FALSE(card().voice(0).volume_control & pc::gf1::CONTROL_STOPPED);
    driver().update_voices();
    EXPECT_TRUE(card().voice(0).volume_control & pc::gf1::CONTROL_STOPPED) << "the wait stopped the ramp";
    stop();
}

TEST_P(Gf1DriverTest, NoteStartsAtTheEndButNotPastIt) {
    detect_and_init();
    // The looped sample loops from 50 to 150; the plain one is 200 points long.
    SampleRecord looped = sample_of(200, SMP_LOOP, 50, 150);
    SampleRecord plain = sample_of(200);
    const std::vector<int8_t> data = points(200);
    ASSERT_EQ(driver().load_sample(looped, data.data()), SOUND_OK);
    ASSERT_EQ(driver().load_sample(plain, data.data()), SOUND_OK);
    start(1);
    struct Case {
        const char* name;
        SampleRecord* sample;
        uint32_t offset;
        bool starts;
    };
    // Offsets equal to the loop end or the length start the note. One past either, or an offset
    // that overflows when added to the address, is refused.
    const Case cases[] = {
        {"loop end", &looped, 150, true},
        {"past the loop end", &looped, 151, false},
        {"length", &plain, 200, true},
        {"past the length", &plain, 201, false},
        {"address sum overflows", &plain, 0xFFFFFFFF, false},
    };
    // A start writes the current address (a looped voice at its loop end goes round at
    // once); one not made leaves the marker there.
    constexpr uint32_t MARKER = 0x3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gf1_select_voice(0);
        // Written before each play, so a refused start leaves this value in the current address.
        gf1_write_address(GF1_REG_CURRENT, MARKER);
        play(driver(), *c.sample, 8363, c.offset);
        // Card positions carry 9 fractional bits, so shifting right by 9 gives the sample address.
        const uint32_t address = voice_now(0).position >> 9;
        EXPECT_EQ(address != MARKER, c.starts) << "address " << address;
        // The update clears the start and stop request bits whether or not the note started.
        EXPECT_EQ(voice_table.voice_flags[0] & (VOICE_STOP | VOICE_START), 0);
        if (!c.starts) {
            EXPECT_FALSE(voice_table.voice_flags[0] & VOICE_PLAYING) << "cleared by the same update";
        }
    }
    stop();
}

TEST_P(Gf1DriverTest, LoopedSamplesPlayOnAndOthersEnd) {
    detect_and_init();
    SampleRecord looped = sample_of(1000, SMP_LOOP | SMP_PINGPONG, 100, 900);
    SampleRecord plain = sample_of(1000);
    const std::vector<int8_t> data = points(1000);
    ASSERT_EQ(driver().load_sample(looped, data.data()), SOUND_OK);
    ASSERT_EQ(driver().load_sample(plain, data.data()), SOUND_OK);
    start(2);
    // Voice 1 gets the plain sample directly in the voice table with start, stop and period bits
    // together, and it is still playing after the update.
    voice_table.sample[1] = &plain;
    voice_table.frequency[1] = 44100;
    voice_table.voice_flags[1] = VOICE_PLAYING | VOICE_STOP | VOICE_START | VOICE_PERIOD_CHANGED;
    play(driver(), looped, 44100);
    // The low five control bits hold the loop and forward-and-backward flags at the same bit
    // positions as SMP_LOOP and SMP_PINGPONG.
    EXPECT_EQ(card().voice(0).control & 0x1F, SMP_LOOP | SMP_PINGPONG) << "loop and forward-and-backward bits";
    EXPECT_TRUE(voice_table.voice_flags[1] & VOICE_PLAYING);
    machine().run_for(pc::PIT_CLOCK_HZ / 10);   // 4410 frames, more than either sample
    driver().update_voices();
    EXPECT_TRUE(voice_table.voice_flags[0] & VOICE_PLAYING);
    EXPECT_FALSE(voice_table.voice_flags[1] & VOICE_PLAYING);
    const uint32_t position = card().voice(0).position >> 9;
    // The looped voice stays between the loop start and end, at handle + 100 and handle + 900.
    EXPECT_GE(position, looped.data_handle + 100);
    EXPECT_LE(position, looped.data_handle + 900);
    stop();
}

TEST_P(Gf1DriverTest, KeyOffLeavesTheSustainLoopForTheNormalLoop) {
    detect_and_init();
    // The sustain loop runs from 100 to 300 inside the normal loop from 500 to 900.
    SampleRecord sustained = sample_of(1000, SMP_LOOP | SMP_SUSTAIN_LOOP | SMP_SUSTAIN_PINGPONG, 500, 900);
    sustained.sustain_start = 100;
    sustained.sustain_end = 300;
    SampleRecord plain = sample_of(1000, SMP_LOOP, 500, 900);
    const std::vector<int8_t> data = points(1000);
    ASSERT_EQ(driver().load_sample(sustained, data.data()), SOUND_OK);
    ASSERT_EQ(driver().load_sample(plain, data.data()), SOUND_OK);
    start(1);
    play(driver(), sustained, 8363);
    const uint32_t h = sustained.data_handle;
    // Card addresses are the handle plus the point offset, shifted left by 9.
    EXPECT_EQ(card().voice(0).end, (h + 300) << 9);
    EXPECT_EQ(card().voice(0).start, (h + 100) << 9);
    // While the key is held, the sustain loop's bits are written as the card's loop bits.
    EXPECT_EQ(card().voice(0).control & 0x1F, SMP_LOOP | SMP_PINGPONG) << "sustain bits as loop bits";
    // Key off switches the boundaries to the normal loop, drops ping-pong and clears the key-off
    // bit in the same update.
    voice_table.voice_flags[0] |= VOICE_KEY_OFF;
    driver().update_voices();
    EXPECT_EQ(card().voice(0).end, (h + 900) << 9);
    EXPECT_EQ(card().voice(0).start, (h + 500) << 9);
    EXPECT_EQ(card().voice(0).control & 0x1F, SMP_LOOP);
    EXPECT_FALSE(voice_table.voice_flags[0] & VOICE_KEY_OFF);

    play(driver(), plain, 8363);
    voice_table.voice_flags[0] |= VOICE_KEY_OFF;
    // Without a sustain loop, key off only clears the bit; the position keeps advancing from where
    // it was.
    const uint32_t position = card().voice(0).position;
    driver().update_voices();
    EXPECT_FALSE(voice_table.voice_flags[0] & VOICE_KEY_OFF);
    EXPECT_EQ(card().voice(0).end, (plain.data_handle + 900) << 9) << "no sustain loop: nothing written";
    EXPECT_GE(card().voice(0).position, position) << "the current address is left alone";
    stop();
}

TEST_P(Gf1DriverTest, TheCardPlaysAtTheFrequencyAsked) {
    detect_and_init();
    // 60000 points outlast half a second even at 44100 Hz, so the sample does not end while it is
    // measured.
    constexpr uint32_t LENGTH = 60000;
    SampleRecord sample = sample_of(LENGTH);
    const std::vector<int8_t> data = points(LENGTH);
    ASSERT_EQ(driver().load_sample(sample, data.data()), SOUND_OK);
    struct Case {
        uint32_t voices;
        uint32_t frequency_hz;
    };
    // The voice counts change the card's output rate, so the frequency control is checked at
    // several rates.
    for (const Case c : {Case{4, 8363}, Case{4, 44100}, Case{20, 22050}, Case{32, 8363}, Case{32, 44100}}) {
        start(c.voices);
        play(driver(), sample, c.frequency_hz);
        const uint32_t first = voice_now(0).position;
        machine().run_for(pc::PIT_CLOCK_HZ / 2);
        // The position difference over half a second, divided by 512 for the 9 fractional bits and
        // doubled, gives points per second.
        const double points_per_second = 2.0 * (voice_now(0).position - first) / 512.0;
        // The frequency control truncates to 1/1024 of the output rate, and the card
        // drops its bit 0: up to 2 / 1024 of the rate below the frequency asked.
        const double rate = card().output_rate_hz();
        EXPECT_LE(points_per_second, c.frequency_hz + 1.0) << c.frequency_hz << " Hz, " << c.voices << " voices";
        EXPECT_GE(points_per_second, c.frequency_hz - 2 * rate / 1024 - 1.0)
            << c.frequency_hz << " Hz, " << c.voices << " voices";
        stop();
    }
}

TEST_P(Gf1DriverTest, NoCardFailsInitialisation) {
    // Unmapping the test port and the six ports from GF1_TEST_PORT + 0x102 removes the card;
    // detect then finds no model and init fails.
    machine().map_ports(GF1_TEST_PORT, 1, nullptr);
    machine().map_ports(GF1_TEST_PORT + 0x102, 6, nullptr);
    EXPECT_EQ(driver().detect(0), 0);
    EXPECT_EQ(driver().init(), ERR_DEVICE_INIT);
}

// Entry 0 is 0x5000. For v from 1 to 63, e = floor(log2 v) and m is v's remainder above 2^e scaled
// to 8 bits; the entry is (9 + e) * 4096 + m * 16, less 16 at exact powers of two. For v = 63, e =
// 5 and m = 248, giving 57344 + 3968 = 0xEF80. For v = 32, m = 0, giving 0xE000 - 16 = 0xDFF0.
// Entry 64 repeats entry 63.
TEST(Gf1VolumeTableTest, EntriesFollowTheirFormula) {
    EXPECT_EQ(gf1_volume_table[0], 0x5000);
    for (uint32_t v = 1; v < 64; ++v) {
        const uint32_t e = static_cast<uint32_t>(std::floor(std::log2(v)));
        const uint32_t m = ((v - (1u << e)) * 256) >> e;
        const uint32_t power_of_two = (v & (v - 1)) == 0 ? 16 : 0;
        EXPECT_EQ(gf1_volume_table[v], (9 + e) * 4096 + m * 16 - power_of_two) << "final_volume " << v;
    }
    EXPECT_EQ(gf1_volume_table[64], gf1_volume_table[63]);
    EXPECT_EQ(gf1_volume_table[32], 0xDFF0);
    EXPECT_EQ(gf1_volume_table[63], 0xEF80);
}

// Every test runs once per driver on its own card model with its own allocator counter; the lambda
// names each instantiation after the case.
INSTANTIATE_TEST_SUITE_P(Drivers, Gf1DriverTest,
                         ::testing::Values(DriverCase{"Interwave", &interwave_driver, pc::Gf1Model::interwave,
                                                      &interwave_memory_next},
                                           DriverCase{"UltraSound", &gus_driver, pc::Gf1Model::gf1,
                                                      &gus_memory_next}),
                         [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

}  // namespace
