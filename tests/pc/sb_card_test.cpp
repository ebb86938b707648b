// The Sound Blaster card driven through its ports, the DMA controller and the PIC as a
// driver drives them.
#include "pc/sb_card.h"

#include <vector>

#include "pc/dma.h"
#include "pc_test.h"

namespace {

using namespace pc_test;

// Every card port is this base plus an SB_CARD_ offset. The cases built with install_sound_blaster
// expect the card here too.
constexpr uint16_t BASE = 0x220;
// Its page byte is 0x20000 >> 16 = 2 and its offset is 0, in bytes and also in words for 16-bit
// channels.
constexpr uint32_t BUFFER = 0x20000;   // linear address of the test's DMA buffer

// Collects the card's output as interleaved samples, frames times channels per block, keeping the
// last rate and channel count seen.
class CapturedAudio : public pc::AudioSink {
public:
    void on_audio(const pc::AudioBlock& block) override {
        // Blocks from any other source attached to the machine are dropped.
        if (block.source_id != source_id) return;
        rate_hz = block.rate_hz;
        channels = block.channels;
        samples.insert(samples.end(), block.samples, block.samples + block.frames * block.channels);
    }
    std::vector<int16_t> samples;
    uint32_t source_id = 0;
    uint32_t rate_hz = 0;
    uint32_t channels = 0;
};

// These are globals because card_handler is installed as a plain vector with no state. install
// resets both between tests.
int g_irq_count = 0;
uint16_t g_ack_port = BASE + pc::SB_CARD_DSP_READ_STATUS;

// Counts the interrupt, reads g_ack_port, and sends end of interrupt to the first PIC, which
// serves IRQ 5 and 7. Reading the right port is what acknowledges the card.
void card_handler() {
    ++g_irq_count;
    cpu_inb(g_ack_port);
    cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI);
}

class SbCardTest : public MachineTest {
protected:
    // Also attaches the capturing sink and points it at the card's source id. Each test then
    // starts with no interrupts counted and the 8-bit acknowledge port selected.
    pc::SoundBlaster& install(pc::SbDspVersion version, bool strict = true) {
        pc::SoundBlasterConfig config = pc::sound_blaster_config(version);
        config.strict = strict;
        card_ = &machine.add_device<pc::SoundBlaster>(config);
        machine.attach_audio(&audio);
        audio.source_id = card_->source_id();
        g_irq_count = 0;
        g_ack_port = BASE + pc::SB_CARD_DSP_READ_STATUS;
        return *card_;
    }

    // Pulses the reset port high then low. The answer byte appears only after
    // SB_CARD_RESET_CLOCKS.
    void reset() {
        cpu_outb(BASE + pc::SB_CARD_DSP_RESET, 1);
        cpu_outb(BASE + pc::SB_CARD_DSP_RESET, 0);
    }
    // Waits for the read-status bit and takes the byte, as a driver does.
    int read_byte() {
        for (int i = 0; i < 1000; ++i) {
            if (cpu_inb(BASE + pc::SB_CARD_DSP_READ_STATUS) & pc::SB_CARD_STATUS_BIT) {
                return cpu_inb(BASE + pc::SB_CARD_DSP_READ_DATA);
            }
        }
        // Returns -1 after 1000 polls with the status bit clear, which tests use to show that no
        // byte is pending.
        return -1;
    }
    void write(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) cpu_outb(BASE + pc::SB_CARD_DSP_WRITE, b);
    }
    void hook_irq(int irq) {
        // IRQ 0-7 map to vectors 8-15 and IRQ 8-15 to 0x70-0x77, so IRQ 7 gives 15 and IRQ 10
        // gives 0x72.
        set_vector(static_cast<uint8_t>(irq < 8 ? 8 + irq : 0x68 + irq), card_handler);
        unmask_irq(irq);
    }
    // An 8-bit (channel 0-3) or 16-bit (4-7) channel over `bytes` bytes at BUFFER.
    void program_dma(int channel, uint32_t bytes, bool auto_init) {
        const bool wide = channel >= 4;
        const int local = channel & 3;
        const uint16_t mask = wide ? pc::DMA2_SINGLE_MASK : pc::DMA1_SINGLE_MASK;
        const uint16_t mode = wide ? pc::DMA2_MODE : pc::DMA1_MODE;
        const uint16_t flip = wide ? pc::DMA2_CLEAR_FLIP_FLOP : pc::DMA1_CLEAR_FLIP_FLOP;
        // Channel 1 gives address port 2 and count port 3. Channel 5 gives 0xC4 and 0xC6.
        const uint16_t address_port = static_cast<uint16_t>(wide ? 0xC0 + 4 * local : 2 * local);
        const uint16_t count_port = static_cast<uint16_t>(wide ? address_port + 2 : address_port + 1);
        // 16-bit channels address memory in words, so the address is halved.
        const uint32_t address = wide ? (BUFFER >> 1) & 0xFFFF : BUFFER & 0xFFFF;
        // The count is one less than the units, and 16-bit channels count words. 64 bytes on
        // channel 1 load 63; 16 bytes on channel 5 load 7.
        const uint32_t count = (wide ? bytes / 2 : bytes) - 1;
        // The channel is masked while being programmed and unmasked last. The flip-flop is cleared
        // so each address and count is taken low byte then high.
        cpu_outb(mask, static_cast<uint8_t>(4 | local));
        cpu_outb(mode, static_cast<uint8_t>(pc::DMA_MODE_TYPE_READ | (auto_init ? pc::DMA_MODE_AUTO_INIT : 0) | local));
        cpu_outb(flip, 0);
        cpu_outb(address_port, static_cast<uint8_t>(address));
        cpu_outb(address_port, static_cast<uint8_t>(address >> 8));
        cpu_outb(count_port, static_cast<uint8_t>(count));
        cpu_outb(count_port, static_cast<uint8_t>(count >> 8));
        cpu_outb(pc::DMA_PAGE_PORTS[static_cast<size_t>(channel)], static_cast<uint8_t>(BUFFER >> 16));
        cpu_outb(mask, static_cast<uint8_t>(local));
    }
    // Emulated memory at BUFFER, where tests place the samples the DMA reads.
    uint8_t* buffer() { return cpu_low_memory() + BUFFER; }
    void run_seconds(double seconds) { machine.run_for(static_cast<uint64_t>(seconds * SECOND_CLOCKS)); }

    CapturedAudio audio;
    pc::SoundBlaster* card_ = nullptr;
};

TEST_F(SbCardTest, ResetHandshakeAndVersionOfEachModel) {
    struct Case {
        pc::SbDspVersion version;
        int major;
        int minor;
        int irq;
    };
    // Versions 1.x and 2.x default to IRQ 7; 3.x and 4.x default to IRQ 5.
    const Case cases[] = {
        {pc::SbDspVersion::v1_05, 1, 5, 7}, {pc::SbDspVersion::v2_00, 2, 0, 7}, {pc::SbDspVersion::v2_01, 2, 1, 7},
        {pc::SbDspVersion::v3_02, 3, 2, 5}, {pc::SbDspVersion::v4_05, 4, 5, 5},
    };
    for (const Case& c : cases) {
        pc::Machine m;
        pc::MachineScope bound(m);
        pc::SoundBlaster& card = pc::install_sound_blaster(m, c.version);
        SCOPED_TRACE(static_cast<int>(c.version));
        EXPECT_EQ(card.config().irq, c.irq);
        EXPECT_EQ(cpu_inb(BASE + pc::SB_CARD_DSP_READ_STATUS) & pc::SB_CARD_STATUS_BIT, 0) << "nothing before a reset";
        reset();
        EXPECT_EQ(read_byte(), pc::SB_CARD_RESET_ANSWER);
        // 0xE1 asks for the version: the major byte, then the minor, then nothing more.
        write({0xE1});
        EXPECT_EQ(read_byte(), c.major);
        EXPECT_EQ(read_byte(), c.minor);
        EXPECT_EQ(read_byte(), -1);
    }
}

TEST_F(SbCardTest, ResetAnswersOnlyAfterItsDelay) {
    install(pc::SbDspVersion::v2_01);
    cpu_outb(BASE + pc::SB_CARD_DSP_RESET, 1);
    cpu_outb(BASE + pc::SB_CARD_DSP_RESET, 0);
    // Straight after the reset nothing is pending. Only once the delay has run does the status bit
    // come up.
    EXPECT_EQ(cpu_inb(BASE + pc::SB_CARD_DSP_READ_STATUS) & pc::SB_CARD_STATUS_BIT, 0);
    machine.run_for(pc::SB_CARD_RESET_CLOCKS);
    EXPECT_NE(cpu_inb(BASE + pc::SB_CARD_DSP_READ_STATUS) & pc::SB_CARD_STATUS_BIT, 0);
    EXPECT_EQ(cpu_inb(BASE + pc::SB_CARD_DSP_READ_DATA), pc::SB_CARD_RESET_ANSWER);
}

TEST_F(SbCardTest, ResetAnswerWaitsInTheDataPortForADriverThatPollsOnlyThere) {
    install(pc::SbDspVersion::v4_05);
    reset();
    EXPECT_NE(cpu_inb(BASE + pc::SB_CARD_DSP_READ_DATA), pc::SB_CARD_RESET_ANSWER) << "not before the delay";
    machine.run_for(pc::SB_CARD_RESET_CLOCKS);
    EXPECT_EQ(cpu_inb(BASE + pc::SB_CARD_DSP_READ_DATA), pc::SB_CARD_RESET_ANSWER);
    EXPECT_EQ(cpu_inb(BASE + pc::SB_CARD_DSP_READ_STATUS) & pc::SB_CARD_STATUS_BIT, 0) << "taken only once";
}

TEST_F(SbCardTest, SingleCyclePlaysItsBlockAtTheTimeConstantRateThenStops) {
    pc::SoundBlaster& card = install(pc::SbDspVersion::v1_05);
    hook_irq(7);
    for (int i = 0; i < 100; ++i) buffer()[i] = static_cast<uint8_t>(0x80 + i);
    program_dma(1, 100, false);
    reset();
    read_byte();
    write({0xD1, 0x40, 131, 0x14, 99, 0});   // 1000000 / 125 = 8000 Hz, 100 bytes
    EXPECT_EQ(card.frame_rate_hz(), 8000u);
    // At 99.5 sample times, 99 bytes have been pulled one per sample, and the interrupt waits for
    // the 100th.
    run_seconds(99.5 / 8000);
    EXPECT_EQ(card.frames_played(), 99u) << "one byte per sample time, not a block ahead";
    EXPECT_EQ(g_irq_count, 0);
    run_seconds(0.01);
    EXPECT_EQ(card.frames_played(), 100u);
    EXPECT_EQ(g_irq_count, 1);
    // In single-cycle mode the transfer ends with its block.
    EXPECT_FALSE(card.transferring());
    machine.flush_sinks();
    ASSERT_EQ(audio.samples.size(), 100u);
    // Unsigned bytes become (byte - 0x80) x 256, so 0x80 gives 0 and 0x80 + 99 gives 99 x 256.
    EXPECT_EQ(audio.samples[0], 0);
    EXPECT_EQ(audio.samples[99], 99 * 256);
    EXPECT_EQ(audio.rate_hz, 8000u);
}

TEST_F(SbCardTest, AutoInitRaisesAnInterruptPerBlockAndReadsMemoryAsItStandsAtEachSample) {
    pc::SoundBlaster& card = install(pc::SbDspVersion::v2_00);
    hook_irq(7);
    for (int i = 0; i < 64; ++i) buffer()[i] = 0x80;
    program_dma(1, 64, true);
    // 0x48 sets the block length as count minus one, and 0x1C then starts auto-init output.
    reset();
    read_byte();
    write({0xD1, 0x40, 156, 0x48, 31, 0, 0x1C});   // 10000 Hz, blocks of 32
    run_seconds(16.5 / 10000);
    buffer()[20] = 0xC0;                             // written after sample 16 was played
    buffer()[10] = 0xC0;                             // already played: not heard now
    // Another 101 sample times make 117.5 in all. Blocks end at units 32, 64 and 96, so three
    // interrupts arrive.
    run_seconds(0.0101);
    EXPECT_EQ(g_irq_count, 3);
    EXPECT_TRUE(card.transferring());
    machine.flush_sinks();
    ASSERT_GE(audio.samples.size(), 100u);
    EXPECT_EQ(audio.samples[10], 0);
    // This byte was read after it was written: (0xC0 - 0x80) x 256.
    EXPECT_EQ(audio.samples[20], 0x40 * 256);
    EXPECT_EQ(audio.samples[64 + 10], 0x40 * 256) << "the next round of the buffer";
}

TEST_F(SbCardTest, DriverPollingTheDmaCountSeesItRunDownUnitByUnit) {
    install(pc::SbDspVersion::v2_00);
    program_dma(1, 64, true);
    reset();
    read_byte();
    write({0xD1, 0x40, 156, 0x48, 31, 0, 0x1C});   // 10000 Hz: a byte every 119.318 clocks
    const uint64_t started = machine.now();
    std::vector<int> counts;
    // Polls until 655 clocks after the start. Units fall due near 119, 238, 357, 477 and 596, so
    // five are pulled and the count goes from 63 down to 58.
    while (machine.now() < started + 5 * 119 + 60) {
        cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
        const int low = cpu_inb(0x03);
        const int high = cpu_inb(0x03);
        // Only changes are kept, so the list holds the values the count passes through.
        if (counts.empty() || counts.back() != (low | high << 8)) counts.push_back(low | high << 8);
    }
    EXPECT_EQ(counts, (std::vector<int>{63, 62, 61, 60, 59, 58}));
}

TEST_F(SbCardTest, MaskedChannelHoldsTheBlockEndBackByTheUnitsItMissed) {
    pc::SoundBlaster& card = install(pc::SbDspVersion::v2_00);
    hook_irq(7);
    program_dma(1, 64, true);
    reset();
    read_byte();
    write({0xD1, 0x40, 156, 0x48, 31, 0, 0x1C});   // 10000 Hz, blocks of 32
    run_seconds(10.5 / 10000);
    // Masks channel 1, so the card gets no byte during those sample times.
    cpu_outb(pc::DMA1_SINGLE_MASK, pc::DMA_SINGLE_MASK_SET | 1);
    run_seconds(5.0 / 10000);                       // five sample times with no data
    cpu_outb(pc::DMA1_SINGLE_MASK, 1);
    run_seconds(16.0 / 10000);                      // sample time 31.5: the unmasked block ends at 37
    // 31 sample times less the 5 masked ones leave 26 frames.
    EXPECT_EQ(card.frames_played(), 26u);
    EXPECT_EQ(g_irq_count, 0);
    run_seconds(5.0 / 10000);
    // At 36.5 sample times 31 units are in, one short of the block.
    EXPECT_EQ(card.frames_played(), 31u);
    EXPECT_EQ(g_irq_count, 0) << "one unit still missing";
    run_seconds(1.0 / 10000);
    EXPECT_EQ(g_irq_count, 1);
    EXPECT_EQ(card.frames_played(), 32u);
}

TEST_F(SbCardTest, UnacknowledgedInterruptIsNotRaisedAgain) {
    install(pc::SbDspVersion::v2_00);
    hook_irq(7);
    g_ack_port = BASE + pc::SB_CARD_DSP_READ_DATA;   // a handler that forgets the card
    program_dma(1, 64, true);
    reset();
    read_byte();
    write({0xD1, 0x40, 156, 0x48, 31, 0, 0x1C});
    // 0.02 s is about 200 sample times, six blocks of 32, yet the unacknowledged card raises only
    // the first interrupt.
    run_seconds(0.02);
    EXPECT_EQ(g_irq_count, 1);
}

TEST_F(SbCardTest, CardOnOtherChannelsGivesNoDataAndNoInterrupt) {
    struct Case {
        const char* name;
        int driver_irq;
        int driver_dma;
    };
    // The card sits on IRQ 7 and DMA 1, and each case sets the driver wrong on one of them. With
    // the wrong DMA channel, channel 1 stays unprogrammed; with the wrong IRQ, nothing is hooked
    // on IRQ 7.
    const Case cases[] = {{"other DMA channel", 7, 3}, {"other IRQ line", 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        pc::MachineScope bound(m);
        pc::SoundBlaster& card = pc::install_sound_blaster(m, pc::SbDspVersion::v2_00);
        g_irq_count = 0;
        g_ack_port = BASE + pc::SB_CARD_DSP_READ_STATUS;
        set_vector(static_cast<uint8_t>(8 + c.driver_irq), card_handler);
        unmask_irq(c.driver_irq);
        program_dma(c.driver_dma, 64, true);
        reset();
        read_byte();
        write({0xD1, 0x40, 156, 0x48, 31, 0, 0x1C});
        m.run_for(SECOND_CLOCKS / 10);
        EXPECT_EQ(g_irq_count, 0);
        // On the right DMA channel the card still plays, so frames are checked only when the
        // channel differs.
        if (c.driver_dma != 1) {
            EXPECT_EQ(card.frames_played(), 0u);
        }
    }
}

TEST_F(SbCardTest, SixteenBitStereoAtTheOutputRateAcknowledgedOnItsOwnPort) {
    pc::SoundBlaster& card = install(pc::SbDspVersion::v4_05);
    hook_irq(5);
    g_ack_port = BASE + pc::SB_CARD_DSP_ACK_16BIT;
    auto* words = reinterpret_cast<int16_t*>(buffer());
    // Even words are left samples at 1000 x i and odd words are right samples at -1000 x i, giving
    // 0, -1000, 2000, -3000 and so on.
    for (int i = 0; i < 8; ++i) words[i] = static_cast<int16_t>(i % 2 ? -1000 * i : 1000 * i);
    program_dma(5, 16, true);
    reset();
    read_byte();
    // 0x41 takes the rate high byte first, so 0xAC44 = 44100. 0xB4 with mode 0x30 starts stereo
    // output with a count of 7 + 1 = 8 words per block.
    write({0xD1, 0x41, 0xAC, 0x44, 0xB4, 0x30, 7, 0});   // 44100 Hz, 8 words per block
    EXPECT_EQ(card.frame_rate_hz(), 44100u);
    EXPECT_EQ(card.channels(), 2u);
    // 1.5 word times at 88200 words/s pull one word, so the count drops from 7 to 6.
    run_seconds(1.5 / 88200);
    EXPECT_EQ(machine.dma().current_count(5), 6) << "the left word alone: word by word, not a frame at once";
    // That makes 40.5 frames in all: 80 words, or 10 blocks of 8.
    run_seconds(39.75 / 44100);
    EXPECT_EQ(card.frames_played(), 40u);
    EXPECT_EQ(g_irq_count, 10) << "an IRQ after each 8 words";
    machine.flush_sinks();
    ASSERT_GE(audio.samples.size(), 8u);
    EXPECT_EQ(audio.samples[0], 0);
    EXPECT_EQ(audio.samples[1], -1000);
    EXPECT_EQ(audio.samples[6], 6000);
    EXPECT_EQ(audio.channels, 2u);
}

TEST_F(SbCardTest, FlushBetweenTheTwoUnitsOfAFrameLosesNeitherUnit) {
    install(pc::SbDspVersion::v4_05);
    auto* words = reinterpret_cast<int16_t*>(buffer());
    // Words hold 100, 200, 300 and so on, so their values show which units arrived.
    for (int i = 0; i < 16; ++i) words[i] = static_cast<int16_t>(100 * (i + 1));
    program_dma(5, 32, true);
    reset();
    read_byte();
    write({0xD1, 0x41, 0xAC, 0x44, 0xB4, 0x30, 15, 0});   // 44100 Hz stereo, 16 words per block
    run_seconds(3.5 / 88200);                              // one frame and a left word
    machine.flush_sinks();
    // Three words have been pulled. The complete frame is delivered, and the lone left word 300 is
    // held back.
    EXPECT_EQ(audio.samples, (std::vector<int16_t>{100, 200}));
    run_seconds(4.0 / 88200);
    machine.flush_sinks();
    // At 7.5 word times, seven words form three whole frames, and 700 waits for its right word.
    EXPECT_EQ(audio.samples, (std::vector<int16_t>{100, 200, 300, 400, 500, 600}));
}

// Unit n of a transfer is due at the start plus floor(n x period), the period being
// (256 - tc) us or 1 / (rate x channels) s in PIT clocks: each unit is pulled at exactly
// that clock, not one later. The rates are ones where the fraction of a clock carried from
// unit to unit adds up to a whole clock exactly every few hundred or thousand units.
TEST_F(SbCardTest, EachUnitIsPulledAtTheClockItsOwnIndexGives) {
    struct Case {
        const char* name;
        pc::SbDspVersion version;
        std::vector<uint8_t> commands;
        int channel;
        uint64_t numerator;     // the period in PIT clocks, as a fraction
        uint64_t denominator;
        uint64_t units;
    };
    constexpr uint64_t PIT = pc::PIT_CLOCK_HZ;
    const Case cases[] = {
        {"time constant 6: 4000 Hz", pc::SbDspVersion::v2_00, {0xD1, 0x40, 6, 0x48, 0xFF, 0xFF, 0x1C}, 1,
         250 * PIT, 1000000, 1000},
        {"time constant 131: 8000 Hz", pc::SbDspVersion::v2_00, {0xD1, 0x40, 131, 0x48, 0xFF, 0xFF, 0x1C}, 1,
         125 * PIT, 1000000, 1600},
        {"time constant 156: 10000 Hz", pc::SbDspVersion::v2_01, {0xD1, 0x40, 156, 0x48, 0xFF, 0xFF, 0x90}, 1,
         100 * PIT, 1000000, 2000},
        {"8000 Hz 8-bit mono", pc::SbDspVersion::v4_05, {0xD1, 0x41, 0x1F, 0x40, 0xC6, 0x00, 0xFF, 0xFF}, 1,
         PIT, 8000, 1600},
        {"11025 Hz 16-bit mono", pc::SbDspVersion::v4_05, {0xD1, 0x41, 0x2B, 0x11, 0xB4, 0x10, 0xFF, 0xFF}, 5,
         PIT, 11025, 4500},
        {"44100 Hz 16-bit stereo", pc::SbDspVersion::v4_05, {0xD1, 0x41, 0xAC, 0x44, 0xB4, 0x30, 0xFF, 0xFF}, 5,
         PIT, 2 * 44100, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        pc::MachineScope bound(m);
        pc::install_sound_blaster(m, c.version);
        // 0x10000 bytes, or 0x20000 on 16-bit channels, load a count of 0xFFFF. That is more units
        // than any case runs, so the count never reloads mid-test.
        program_dma(c.channel, c.channel >= 4 ? 0x20000 : 0x10000, true);   // a count of 0xFFFF
        reset();
        read_byte();
        for (uint8_t b : c.commands) cpu_outb(BASE + pc::SB_CARD_DSP_WRITE, b);
        const uint64_t start = m.now();   // the clock of the command's last byte
        // Units pulled so far, measured by how far the count has run down from 0xFFFF.
        const auto pulled = [&] { return uint64_t{0xFFFF} - m.dma().current_count(c.channel); };
        uint64_t wrong_unit = 0;
        // The loop stops at the first wrong unit, so one slip is reported once.
        for (uint64_t n = 1; n <= c.units && wrong_unit == 0; ++n) {
            // Integer division floors the exact due clock. At 8000 Hz, unit 3 is due floor(3 x 125
            // x PIT / 1000000) clocks after the start.
            const uint64_t due = start + n * c.numerator / c.denominator;
            // Stops one clock short and checks for n - 1 units, then steps onto the due clock and
            // expects n.
            m.run_for(due - 1 - m.now());
            const uint64_t before = pulled();
            m.run_for(1);
            if (before != n - 1 || pulled() != n) {
                wrong_unit = n;
                ADD_FAILURE() << "unit " << n << " is due " << due - start << " clocks after the start: "
                              << before << " units pulled a clock earlier, " << pulled() << " at it (expected "
                              << n - 1 << ", " << n << ")";
            }
        }
        EXPECT_EQ(wrong_unit, 0u);
    }
}

TEST_F(SbCardTest, ProMixerStereoBitHalvesTheFrameRate) {
    pc::SoundBlaster& card = install(pc::SbDspVersion::v3_02);
    hook_irq(5);
    program_dma(1, 64, true);
    reset();
    read_byte();
    // Selects the mixer's output-control register, then sets its stereo bit, which reads back.
    cpu_outb(BASE + pc::SB_CARD_MIXER_INDEX, pc::SB_CARD_MIXER_OUTPUT_CONTROL);
    cpu_outb(BASE + pc::SB_CARD_MIXER_DATA, pc::SB_CARD_MIXER_STEREO);
    EXPECT_EQ(cpu_inb(BASE + pc::SB_CARD_MIXER_DATA), pc::SB_CARD_MIXER_STEREO);
    // Time constant 233 gives 1000000 / 23 = 43478 bytes/s, and 0x90 starts high-speed auto-init
    // output.
    write({0xD1, 0x40, 233, 0x48, 31, 0, 0x90});   // 43478 bytes/s, two per frame
    EXPECT_EQ(card.channels(), 2u);
    // Stereo takes two bytes per frame: 43478 / 2 = 21739 frames/s.
    EXPECT_EQ(card.frame_rate_hz(), 21739u);
    EXPECT_TRUE(card.high_speed());
    EXPECT_EQ(cpu_inb(BASE + pc::SB_CARD_DSP_WRITE) & pc::SB_CARD_STATUS_BIT, pc::SB_CARD_STATUS_BIT)
        << "high speed takes no command";
    // Only a reset leaves high speed, and the reset stops the transfer too.
    reset();
    EXPECT_FALSE(card.high_speed());
    EXPECT_FALSE(card.transferring());
}

TEST_F(SbCardTest, StrictModeIgnoresCommandsTheVersionLacks) {
    struct Case {
        pc::SbDspVersion version;
        bool strict;
        uint64_t rejected;
        bool plays;
    };
    // On strict 1.05, two of the written commands are counted as rejected and nothing plays.
    // Lenient 1.05 and 2.00 reject none and play.
    const Case cases[] = {
        {pc::SbDspVersion::v1_05, true, 2, false},
        {pc::SbDspVersion::v1_05, false, 0, true},
        {pc::SbDspVersion::v2_00, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.version) << (c.strict ? " strict" : " lenient"));
        pc::Machine m;
        pc::MachineScope bound(m);
        pc::SoundBlasterConfig config = pc::sound_blaster_config(c.version);
        config.strict = c.strict;
        pc::SoundBlaster& card = m.add_device<pc::SoundBlaster>(config);
        program_dma(1, 64, true);
        reset();
        read_byte();
        write({0xD1, 0x40, 156, 0x48, 31, 0, 0x1C});
        m.run_for(SECOND_CLOCKS / 100);
        EXPECT_EQ(card.rejected_commands(), c.rejected);
        EXPECT_EQ(card.frames_played() > 0, c.plays);
    }
}

TEST_F(SbCardTest, OutputIsMutedUntilTheSpeakerIsOn) {
    install(pc::SbDspVersion::v2_00);
    // These are full-scale bytes, so any unmuted sample is 0x7F x 256.
    for (int i = 0; i < 32; ++i) buffer()[i] = 0xFF;
    program_dma(1, 32, true);
    reset();
    read_byte();
    // The same transfer as elsewhere but without 0xD1, so the speaker starts off.
    write({0x40, 156, 0x48, 31, 0, 0x1C});
    run_seconds(10.5 / 10000);
    write({0xD1});
    run_seconds(10.0 / 10000);
    machine.flush_sinks();
    // 10.5 then 10 more sample times give 20 samples, the first 10 of them muted.
    ASSERT_EQ(audio.samples.size(), 20u);
    EXPECT_EQ(audio.samples[9], 0);
    EXPECT_EQ(audio.samples[10], 0x7F * 256);
}

}  // namespace
