// The wavetable cards, driven through their ports as a driver does: card memory and
// its missing banks, the output rate, voices playing, looping and stopping with
// interpolation, volume ramps, pan and offsets, and the reset register.
#include <cstdlib>
#include <optional>
#include <vector>

#include "pc/gf1.h"
#include "pc_test.h"

namespace {

using namespace pc::gf1;

// Port base the card is configured at; every port below is an offset from it.
constexpr uint16_t BASE = 0x240;
// Card memory address of the five test sample bytes.
constexpr uint32_t SAMPLE_ADDRESS = 0x1000;

struct Frame {
    int16_t left = 0;
    int16_t right = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

class FrameSink : public pc::AudioSink {
public:
    // Only the card's blocks: the machine's speaker sends its own, in mono.
    void on_audio(const pc::AudioBlock& block) override {
        if (block.channels != 2) {
            return;
        }
        // Keeps the rate of the most recent stereo block.
        rate_hz = block.rate_hz;
        for (uint32_t i = 0; i < block.frames; ++i) {
            frames.push_back(Frame{block.samples[2 * i], block.samples[2 * i + 1]});
        }
    }
    std::vector<Frame> frames;
    uint32_t rate_hz = 0;
};

// A machine of one table case's own, current while it lives, with a card and a sink.
struct CaseMachine {
    // Members are built in declaration order: the machine, then the scope that makes it current,
    // then the card. The card's port traffic therefore reaches this machine, and the sink is
    // attached once it exists.
    explicit CaseMachine(pc::Gf1Model model, uint32_t memory_bytes = 0x40000)
        : scope(machine), card(machine.add_device<pc::Gf1Card>(pc::Gf1Config{model, BASE, memory_bytes})) {
        machine.attach_audio(&frames);
    }
    pc::Machine machine;
    pc::MachineScope scope;
    pc::Gf1Card& card;
    FrameSink frames;
};

void select_voice(uint8_t voice) { cpu_outb(BASE + PORT_VOICE_SELECT, voice); }
// Registers are reached by writing the number to the select port. 8-bit values go through the data
// high port, and 16-bit values go through the data low port as one word.
void write8(uint8_t reg, uint8_t value) {
    cpu_outb(BASE + PORT_REGISTER_SELECT, reg);
    cpu_outb(BASE + PORT_DATA_HIGH, value);
}
void write16(uint8_t reg, uint16_t value) {
    cpu_outb(BASE + PORT_REGISTER_SELECT, reg);
    cpu_outw(BASE + PORT_DATA_LOW, value);
}
uint8_t read8(uint8_t reg) {
    cpu_outb(BASE + PORT_REGISTER_SELECT, reg);
    return cpu_inb(BASE + PORT_DATA_HIGH);
}
uint16_t read16(uint8_t reg) {
    cpu_outb(BASE + PORT_REGISTER_SELECT, reg);
    return cpu_inw(BASE + PORT_DATA_LOW);
}
// Splits a card address across two registers: the high one gets address >> 7 and the low one gets
// address << 9, cut to 16 bits. For example, 0x1001 gives 0x0020 and 0x0200.
void write_address(uint8_t first_reg, uint32_t address) {
    write16(first_reg, static_cast<uint16_t>(address >> 7));
    write16(static_cast<uint8_t>(first_reg + 1), static_cast<uint16_t>(address << 9));
}
// Card memory is reached through a 24-bit address, with the low 16 bits in one register and the
// top 8 in another, and the byte itself goes through the DRAM port.
void poke(uint32_t address, uint8_t value) {
    write16(REG_DRAM_LOW, static_cast<uint16_t>(address));
    write8(REG_DRAM_HIGH, static_cast<uint8_t>(address >> 16));
    cpu_outb(BASE + PORT_DRAM, value);
}
uint8_t peek(uint32_t address) {
    write16(REG_DRAM_LOW, static_cast<uint16_t>(address));
    write8(REG_DRAM_HIGH, static_cast<uint8_t>(address >> 16));
    return cpu_inb(BASE + PORT_DRAM);
}

class Gf1Test : public pc_test::MachineTest {
protected:
    pc::Gf1Card& install(pc::Gf1Model model, uint32_t memory_bytes = GF1_MEMORY_MAX) {
        return machine.add_device<pc::Gf1Card>(pc::Gf1Config{model, BASE, memory_bytes});
    }
    // Runs with output on and 14 active voices (44100 Hz); Interwave enhanced mode when asked.
    pc::Gf1Card& running_card(pc::Gf1Model model, bool enhanced = false) {
        pc::Gf1Card& card = install(model);
        machine.attach_audio(&sink);
        write8(REG_RESET, RESET_RUN | RESET_DAC);
        // Low 5 bits 0x0D mean 14 active voices. The rate is GF1_CLOCK_HZ divided by the voice
        // count, and 14 voices give 44100 Hz.
        write8(REG_ACTIVE_VOICES, 0xCD);
        if (enhanced) {
            write8(REG_GLOBAL_MODE, GLOBAL_MODE_ENHANCED);
        }
        return card;
    }
    // Voice 0 over the bytes 10, 20, 30, 40, 50 at SAMPLE_ADDRESS, loop 1..4, at full
    // volume; started with the given control bits while the card is held, so the first
    // frame after the release is the voice's first.
    void start_voice(uint8_t control, uint16_t frequency, uint8_t pan = 7) {
        for (uint32_t i = 0; i < 5; ++i) {
            poke(SAMPLE_ADDRESS + i, static_cast<uint8_t>(10 * (i + 1)));
        }
        // The current reset value is kept so the card returns to its running state once the voice
        // is set up. Writing 0 holds the voices so none advances during setup.
        const uint8_t reset = read8(REG_RESET);
        write8(REG_RESET, 0);
        select_voice(0);
        write16(REG_VOLUME, 0xFFF0);
        write8(REG_PAN, pan);
        write16(REG_FREQUENCY, frequency);
        write_address(REG_CURRENT_HIGH, SAMPLE_ADDRESS);
        write_address(REG_START_HIGH, SAMPLE_ADDRESS + 1);
        write_address(REG_END_HIGH, SAMPLE_ADDRESS + 4);
        write8(REG_VOICE_CONTROL, control);
        // Clearing just before the release leaves only frames made after it.
        sink.frames.clear();
        write8(REG_RESET, reset);
    }
    FrameSink sink;
};

TEST_F(Gf1Test, MemoryIsKeptPerByteAndMissingBanksDoNotAlias) {
    struct Case {
        pc::Gf1Model model;
        uint32_t installed;
    };
    for (const Case c : {Case{pc::Gf1Model::gf1, 0x40000}, Case{pc::Gf1Model::gf1, 0x100000},
                         Case{pc::Gf1Model::interwave, 0x1000000}}) {
        CaseMachine own(c.model, c.installed);
        const uint32_t last = c.installed - 1;
        poke(0, 0x55);
        poke(0x12345 % c.installed, 0x66);
        poke(last, 0x77);
        // An Interwave with its maximum memory installed has no missing byte to test.
        if (c.installed < INTERWAVE_MEMORY_MAX) {
            // If missing addresses wrapped, this write would overwrite byte 0, and peek(0) would
            // no longer return 0x55.
            poke(c.installed, 0x88);   // the first missing byte: aliases onto 0 if anything
        }
        EXPECT_EQ(peek(0), 0x55) << c.installed;
        EXPECT_EQ(peek(0x12345 % c.installed), 0x66) << c.installed;
        EXPECT_EQ(peek(last), 0x77) << c.installed;
        if (c.installed < INTERWAVE_MEMORY_MAX) {
            EXPECT_EQ(peek(c.installed), MISSING_MEMORY_BYTE) << c.installed;
            EXPECT_EQ(peek(c.installed + 1), MISSING_MEMORY_BYTE) << c.installed;
        }
    }
}

TEST_F(Gf1Test, OutputRateFollowsActiveVoicesOrEnhancedMode) {
    struct Case {
        pc::Gf1Model model;
        uint8_t active_register;
        bool enhanced;
        uint32_t rate_hz;
    };
    // 0xD3 is 20 voices and 0xDF is 32. Both work out to about 617400 Hz divided by the voice
    // count: 30870 and 19293. 0xC3 asks for 4 voices but still gives 44100, so fewer than 14 count
    // as 14. Enhanced mode moves the Interwave to 44100 whatever the register holds.
    const Case cases[] = {
        {pc::Gf1Model::gf1, 0xCD, false, 44100},       {pc::Gf1Model::gf1, 0xD3, false, 30870},
        {pc::Gf1Model::gf1, 0xDF, false, 19293},       {pc::Gf1Model::gf1, 0xC3, false, 44100},
        {pc::Gf1Model::interwave, 0xDF, false, 19293}, {pc::Gf1Model::interwave, 0xDF, true, 44100},
    };
    for (const Case& c : cases) {
        CaseMachine own(c.model);
        FrameSink& frames = own.frames;
        write8(REG_ACTIVE_VOICES, c.active_register);
        write8(REG_GLOBAL_MODE, c.enhanced ? GLOBAL_MODE_ENHANCED : 0);
        const uint64_t start = own.machine.now();
        frames.frames.clear();
        own.machine.run_for(pc::PIT_CLOCK_HZ);
        own.machine.flush_sinks();
        EXPECT_EQ(own.card.output_rate_hz(), c.rate_hz) << std::hex << int{c.active_register};
        EXPECT_EQ(frames.rate_hz, c.rate_hz) << std::hex << int{c.active_register};
        // One second of PIT clocks should yield rate × elapsed seconds frames, within two frames.
        EXPECT_NEAR(static_cast<double>(frames.frames.size()), c.rate_hz * (own.machine.now() - start) / 1193180.0, 2.0)
            << std::hex << int{c.active_register};
    }
}

TEST_F(Gf1Test, VoicesInterpolateLoopTurnAndStop) {
    // Full volume, pan 0: the left channel carries the sample at 0xFFF's gain.
    const int16_t full = static_cast<int16_t>((256 * pc::Gf1Card::volume_gain_q16(0xFFF)) >> 16);
    struct Case {
        const char* name;
        uint8_t control;
        uint16_t frequency;
        std::vector<int> expected;
    };
    // Frequency 1024 advances one byte per frame and 512 half a byte. The forward loop runs 1 to 4
    // and never plays the 50 at the end address. The bidirectional loop plays that 50 and then
    // turns.
    const Case cases[] = {
        {"one point a frame, forward loop", CONTROL_LOOP, 1024, {10, 20, 30, 40, 20, 30, 40, 20, 30}},
        {"forward and backward", CONTROL_LOOP | CONTROL_BIDIRECTIONAL, 1024, {10, 20, 30, 40, 50, 40, 30, 20, 30}},
        {"no loop stops at the end", 0, 1024, {10, 20, 30, 40, 0, 0, 0}},
        // The last point interpolates toward the byte at the end address.
        {"half a point a frame interpolates", 0, 512, {10, 15, 20, 25, 30, 35, 40, 45, 0}},
        {"FC bit 0 is below the fraction", 0, 513, {10, 15, 20, 25, 30, 35, 40, 45, 0}},
    };
    for (const Case& c : cases) {
        CaseMachine own(pc::Gf1Model::gf1);
        FrameSink& frames = own.frames;
        write8(REG_ACTIVE_VOICES, 0xCD);
        for (uint32_t i = 0; i < 5; ++i) {
            poke(SAMPLE_ADDRESS + i, static_cast<uint8_t>(10 * (i + 1)));
        }
        select_voice(0);
        write16(REG_VOLUME, 0xFFF0);
        write8(REG_PAN, 0);
        write16(REG_FREQUENCY, c.frequency);
        write_address(REG_CURRENT_HIGH, SAMPLE_ADDRESS);
        write_address(REG_START_HIGH, SAMPLE_ADDRESS + 1);
        write_address(REG_END_HIGH, SAMPLE_ADDRESS + 4);
        write8(REG_VOICE_CONTROL, c.control);
        own.machine.flush_sinks();
        frames.frames.clear();
        write8(REG_RESET, RESET_RUN | RESET_DAC);
        // Enough PIT clocks for the expected frames at 44100 Hz, plus a margin.
        own.machine.run_for(c.expected.size() * pc::PIT_CLOCK_HZ / 44100 + 100);
        own.machine.flush_sinks();
        std::vector<int> values;
        for (size_t i = 0; i < c.expected.size() && i < frames.frames.size(); ++i) {
            EXPECT_EQ(frames.frames[i].right, 0) << c.name << ": pan 0 is all left";
            // Adding half of full before dividing rounds to the nearest byte value.
            values.push_back((frames.frames[i].left + full / 2) / full);
        }
        EXPECT_EQ(values, c.expected) << c.name;
        const bool stops = (c.control & CONTROL_LOOP) == 0;
        select_voice(0);
        // Only voices without the loop bit should report stopped. A stopped voice holds at the end
        // address, whose high register is (SAMPLE_ADDRESS + 4) >> 7.
        EXPECT_EQ((read8(REG_READ | REG_VOICE_CONTROL) & CONTROL_STOPPED) != 0, stops) << c.name;
        if (stops) {
            EXPECT_EQ(read16(REG_READ | REG_CURRENT_HIGH), (SAMPLE_ADDRESS + 4) >> 7) << c.name;
        }
    }
}

// Frames until the selected voice's ramp reports its end, polling as a driver does.
double ramp_frames() {
    // Busy-waits on the ramp's stopped bit; each register read is a port access, so the machine's
    // clock has to move for the loop to end.
    const uint64_t start = pc::current_machine()->now();
    while ((read8(REG_READ | REG_VOLUME_CONTROL) & CONTROL_STOPPED) == 0) {
    }
    // Converts elapsed PIT clocks into frames at 44100 Hz.
    return (pc::current_machine()->now() - start) * 44100.0 / 1193180.0;
}

TEST_F(Gf1Test, RampsRunToTheirLimitEvenOnStoppedVoices) {
    running_card(pc::Gf1Model::gf1);
    select_voice(2);
    // The voice is stopped, yet its volume ramp must still run.
    write8(REG_VOICE_CONTROL, CONTROL_STOP);
    // Volume 0x1000 is level 0x100, the ramp start 0x10 in the top bits. A rate of 0x3F steps 63
    // levels a frame.
    write16(REG_VOLUME, 0x1000);
    write8(REG_RAMP_RATE, 0x3F);
    write8(REG_RAMP_START, 0x10);
    write8(REG_RAMP_END, 0xEF);
    write8(REG_VOLUME_CONTROL, 0x00);
    // (0xEF0 - 0x100) / 63 steps of one frame: 57 frames, the last clamped to the end.
    EXPECT_NEAR(ramp_frames(), 57.0, 2.0);
    // The ramp stops exactly at the end 0xEF, read back as 0xEF00.
    EXPECT_EQ(read16(REG_READ | REG_VOLUME), 0xEF00);

    // Bit 0x40 turns the ramp downward, back to its start.
    write8(REG_VOLUME_CONTROL, 0x40);
    EXPECT_NEAR(ramp_frames(), 57.0, 2.0) << "down to the ramp start";
    EXPECT_EQ(read16(REG_READ | REG_VOLUME), 0x1000);

    write8(REG_RAMP_RATE, 0x41);   // one step of 1 every 8 frames
    write8(REG_RAMP_END, 0x11);
    write8(REG_VOLUME_CONTROL, 0x00);
    EXPECT_NEAR(ramp_frames(), 15 * 8.0 + 1, 2.0);
    // The ramp ends at 0x11, read back as 0x1100.
    EXPECT_EQ(read16(REG_READ | REG_VOLUME), 0x1100);
}

// Volume 0xE000 is already past the end 0xD0 of a rising ramp, and 0x4000 is below the start 0x50
// of a falling one. Either ramp reports stopped at once and leaves the volume untouched.
TEST_F(Gf1Test, ARampThatStartsPastItsLimitEndsAtOnce) {
    running_card(pc::Gf1Model::gf1);
    select_voice(1);
    write16(REG_VOLUME, 0xE000);
    write8(REG_RAMP_RATE, 0x3F);
    write8(REG_RAMP_START, 0x50);
    write8(REG_RAMP_END, 0xD0);
    write8(REG_VOLUME_CONTROL, 0x00);
    EXPECT_TRUE(read8(REG_READ | REG_VOLUME_CONTROL) & CONTROL_STOPPED);
    EXPECT_EQ(read16(REG_READ | REG_VOLUME), 0xE000);
    write16(REG_VOLUME, 0x4000);
    write8(REG_VOLUME_CONTROL, 0x40);
    EXPECT_TRUE(read8(REG_READ | REG_VOLUME_CONTROL) & CONTROL_STOPPED);
    EXPECT_EQ(read16(REG_READ | REG_VOLUME), 0x4000);
}

TEST_F(Gf1Test, PanPositionsAndOffsetsSplitTheVoice) {
    struct Case {
        const char* name;
        pc::Gf1Model model;
        bool enhanced;
        uint8_t pan;
        uint16_t left_offset;
        uint16_t right_offset;
        double left_share;   // of the voice's full-volume amplitude
        double right_share;
    };
    // In GF1 mode, the pan value p of 0 to 15 splits the voice as (15 - p)/15 left and p/15 right,
    // rounded toward the left, as pan 7's 8/15 and 7/15 show.
    const Case cases[] = {
        {"pan 0", pc::Gf1Model::gf1, false, 0, 0, 0, 1.0, 0.0},
        {"pan 15", pc::Gf1Model::gf1, false, 15, 0, 0, 0.0, 1.0},
        {"pan 7", pc::Gf1Model::gf1, false, 7, 0, 0, 8.0 / 15, 7.0 / 15},
        {"Interwave in GF1 mode pans", pc::Gf1Model::interwave, false, 15, 0, 0, 0.0, 1.0},
        {"no attenuation", pc::Gf1Model::interwave, true, 0, 0, 0, 1.0, 1.0},
        // 0xFFF less 253 steps is 0xF02: (256 + 2) x 2^15 against (256 + 255) x 2^15, as
        // the mantissa is linear within an octave.
        {"centre: 253 steps both sides", pc::Gf1Model::interwave, true, 0, 0x0FD0, 0x0FD0, 258.0 / 511, 258.0 / 511},
        {"right off", pc::Gf1Model::interwave, true, 0, 0, 0xFFF0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        CaseMachine own(c.model);
        FrameSink& frames = own.frames;
        write8(REG_RESET, RESET_RUN | RESET_DAC);
        write8(REG_ACTIVE_VOICES, 0xCD);
        write8(REG_GLOBAL_MODE, c.enhanced ? GLOBAL_MODE_ENHANCED : 0);
        // Eight equal bytes, so the looped voice holds a steady level to measure.
        for (uint32_t i = 0; i < 8; ++i) {
            poke(SAMPLE_ADDRESS + i, 100);
        }
        select_voice(0);
        if (c.enhanced) {
            write8(REG_VOICE_MODE, VOICE_MODE_OFFSETS);
            write16(REG_LEFT_OFFSET, c.left_offset);
            // With offsets on, this 16-bit write holds the right offset; 0xFFF0 is 4095 steps and
            // silences that side.
            write16(REG_PAN, c.right_offset);
        } else {
            write8(REG_PAN, c.pan);
        }
        write16(REG_VOLUME, 0xFFF0);
        write_address(REG_CURRENT_HIGH, SAMPLE_ADDRESS);
        write_address(REG_START_HIGH, SAMPLE_ADDRESS);
        write_address(REG_END_HIGH, SAMPLE_ADDRESS + 4);
        write8(REG_VOICE_CONTROL, CONTROL_LOOP);
        own.machine.run_for(1000);
        own.machine.flush_sinks();
        ASSERT_FALSE(frames.frames.empty()) << c.name;
        const Frame last = frames.frames.back();
        // The amplitude a sample of 100 has at full volume with no pan or offset.
        const double full = 100.0 * 256 * pc::Gf1Card::volume_gain_q16(0xFFF) / 65536.0;
        EXPECT_NEAR(last.left, c.left_share * full, 2.0) << c.name;
        EXPECT_NEAR(last.right, c.right_share * full, 2.0) << c.name;
    }
}

TEST_F(Gf1Test, ResetHoldsTheVoicesAndTheDacGatesTheOutput) {
    running_card(pc::Gf1Model::gf1);
    start_voice(CONTROL_LOOP, 1024, 0);
    machine.run_for(500);
    machine.flush_sinks();
    ASSERT_FALSE(sink.frames.empty());
    EXPECT_NE(sink.frames.back().left, 0) << "running with the output on";

    // Running without the DAC bit: the voices keep moving, but the output is zero.
    write8(REG_RESET, RESET_RUN);
    sink.frames.clear();
    machine.run_for(500);
    machine.flush_sinks();
    EXPECT_EQ(sink.frames.back(), Frame{}) << "output off";

    // Reset 0 holds the voices, so the current address stays where it is.
    write8(REG_RESET, 0);
    select_voice(0);
    const uint16_t held_at = read16(REG_READ | REG_CURRENT_LOW);
    machine.run_for(500);
    EXPECT_EQ(read16(REG_READ | REG_CURRENT_LOW), held_at) << "the voice does not move in reset";
}

// Drivers stop a voice and then ramp its volume down: the card keeps sounding the sample
// at the held address while the ramp runs, so the output fades instead of stepping to 0.
TEST_F(Gf1Test, AVoiceStoppedWhileItsRampRunsFadesOut) {
    running_card(pc::Gf1Model::gf1);
    start_voice(CONTROL_LOOP, 1024, 0);
    machine.run_for(500);
    select_voice(0);
    write8(REG_VOICE_CONTROL, CONTROL_STOP);
    write8(REG_RAMP_RATE, 0x3F);
    // The ramp goes from the current full volume down to level 0x040 at 63 levels a frame.
    write8(REG_RAMP_START, 0x04);
    write8(REG_RAMP_END, 0xFF);
    machine.flush_sinks();
    sink.frames.clear();
    write8(REG_VOLUME_CONTROL, CONTROL_DECREASING);
    machine.run_for(200 * pc::PIT_CLOCK_HZ / 44100);
    machine.flush_sinks();
    ASSERT_GT(sink.frames.size(), 100u);

    const int32_t held = sink.frames.front().left;
    // Any looped byte is at least 20, and 65408 is the gain at level 0xFFF, so the first frame is
    // at least 20 × 256 at full gain.
    ASSERT_GE(held, 20 * 256 * 65408 / 65536) << "the held sample sounds at full volume";
    // The largest step of the exponential fade is its first one, 63 volume units.
    const int64_t full_gain = pc::Gf1Card::volume_gain_q16(0xFFF);
    // The largest allowed change between frames is one 63-level step off full gain, scaled to the
    // held sample, plus 2 for rounding.
    const int64_t ramp_step = int64_t{held} * (full_gain - pc::Gf1Card::volume_gain_q16(0xFFF - 63)) / full_gain + 2;
    for (size_t i = 1; i < sink.frames.size(); ++i) {
        ASSERT_LE(std::abs(sink.frames[i].left - sink.frames[i - 1].left), ramp_step) << "frame " << i;
    }
    EXPECT_LT(sink.frames.back().left, held / 100) << "faded out";
    EXPECT_TRUE(read8(REG_READ | REG_VOLUME_CONTROL) & CONTROL_STOPPED) << "the ramp reached its end";

    // Both stopped: silent, whatever the volume register holds.
    write16(REG_VOLUME, 0xFFF0);
    machine.flush_sinks();
    sink.frames.clear();
    machine.run_for(500);
    machine.flush_sinks();
    ASSERT_FALSE(sink.frames.empty());
    EXPECT_EQ(sink.frames.back(), Frame{});
}

// Holding the Interwave in reset returns it to GF1 mode; running it on keeps the mode.
TEST_F(Gf1Test, AMasterResetEndsEnhancedMode) {
    pc::Gf1Card& card = install(pc::Gf1Model::interwave);
    write8(REG_GLOBAL_MODE, GLOBAL_MODE_ENHANCED);
    write8(REG_RESET, RESET_RUN | RESET_DAC);
    // Setting run and DAC does not count as a reset, so enhanced mode survives.
    EXPECT_TRUE(card.enhanced()) << "no reset while the card runs";
    write8(REG_RESET, 0);
    EXPECT_FALSE(card.enhanced());
    EXPECT_EQ(read8(REG_READ | REG_GLOBAL_MODE), 0);
    // After the reset the register reads as 32 active voices, so the rate is GF1_CLOCK_HZ /
    // VOICE_COUNT.
    EXPECT_EQ(card.output_rate_hz(), GF1_CLOCK_HZ / VOICE_COUNT) << "32 active voices after power-on";
    write8(REG_RESET, RESET_RUN);
    write8(REG_GLOBAL_MODE, GLOBAL_MODE_ENHANCED);
    EXPECT_TRUE(card.enhanced()) << "enhanced mode set again after the reset";
    EXPECT_EQ(card.output_rate_hz(), ENHANCED_RATE_HZ);
}

TEST_F(Gf1Test, VolumeGainDoublesEvery256Steps) {
    // Below 0x800 the gain is too small in 16 fraction bits to keep the ratio.
    for (uint32_t level = 0x900; level < VOLUME_LEVELS; level += 0x0F1) {
        const double ratio = static_cast<double>(pc::Gf1Card::volume_gain_q16(level)) /
                             pc::Gf1Card::volume_gain_q16(level - 0x100);
        EXPECT_NEAR(ratio, 2.0, 0.02) << "level " << level;
    }
    // (256 + 255) × 2^15 / 256 = 511 × 128 = 65408.
    EXPECT_EQ(pc::Gf1Card::volume_gain_q16(0xFFF), 65408u) << "(256 + 255) x 2^15 / 256";
}

}  // namespace
