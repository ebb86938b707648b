/*
 * Tests the DMA controllers from both sides: programs write ports as a driver does, and devices
 * pull units with dma().read or dma().read_units. The tests cover 16-bit word addressing and the
 * ignored page bit, each controller's own flip-flop, auto-init reload and the terminal count
 * status, memory read as it stands at each pull, open bus past low memory, and the check that a
 * bulk read_units leaves exactly the state of single reads. Each channel is programmed masked.
 * Then the flip-flop is cleared, and mode, address and count are written low byte then high, then
 * the page, and the channel is unmasked. The order matters because the flip-flop decides which
 * byte each write lands in.
 */
#include "pc/dma.h"

#include <vector>

#include "pc_test.h"

namespace {

using namespace pc_test;

class DmaTest : public MachineTest {
protected:
    pc::Dma& dma() { return machine.dma(); }
};

// Channel 5 on the second controller: address 0xC4, count 0xC6, page 0x8B.
void program_channel5(uint8_t mode, uint16_t word_address, uint8_t page, uint16_t words) {
    // 0x04 sets the mask bit; the low bits select channel 1 of the second controller, which is
    // channel 5.
    cpu_outb(pc::DMA2_SINGLE_MASK, 0x04 | 1);
    cpu_outb(pc::DMA2_CLEAR_FLIP_FLOP, 0);
    cpu_outb(pc::DMA2_MODE, static_cast<uint8_t>(mode | 1));
    cpu_outb(0xC4, static_cast<uint8_t>(word_address));
    cpu_outb(0xC4, static_cast<uint8_t>(word_address >> 8));
    // Count registers hold units minus one, so two words are written as 1.
    cpu_outb(0xC6, static_cast<uint8_t>(words - 1));
    cpu_outb(0xC6, static_cast<uint8_t>((words - 1) >> 8));
    cpu_outb(0x8B, page);
    cpu_outb(pc::DMA2_SINGLE_MASK, 1);
}

TEST_F(DmaTest, SixteenBitChannelFormsWordAddresses) {
    uint8_t* memory = cpu_low_memory();
    memory[0x12340] = 0x34;
    memory[0x12341] = 0x12;
    memory[0x12342] = 0x78;
    memory[0x12343] = 0x56;
    // Word address 0x91A0 shifted left once is 0x12340, and page 0x01 loses its bit 0, which gives
    // byte address 0x12340. The words read little-endian as 0x1234 and 0x5678.
    program_channel5(pc::DMA_MODE_TYPE_READ, 0x91A0, 0x01, 2);
    EXPECT_EQ(dma().current_byte_address(5), 0x12340u);
    uint16_t value = 0;
    EXPECT_EQ(dma().read(5, value), pc::DmaResult::ok);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(dma().read(5, value), pc::DmaResult::terminal_count);
    EXPECT_EQ(value, 0x5678);
    // Without auto-init, reaching terminal count masks the channel, so the next pull reports
    // masked.
    EXPECT_TRUE(dma().masked(5)) << "single-cycle: masked at terminal count";
    EXPECT_EQ(dma().read(5, value), pc::DmaResult::masked);
}

TEST_F(DmaTest, PageBitZeroIsIgnoredOnTheWordController) {
    program_channel5(pc::DMA_MODE_TYPE_READ, 0x0000, 0x03, 1);
    // Page 0x03 with bit 0 dropped is 0x02, and 0x02 << 16 gives 0x20000.
    EXPECT_EQ(dma().current_byte_address(5), 0x20000u);
}

TEST_F(DmaTest, FlipFlopAlternatesAndClears) {
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0x02, 0x11);   // channel 1 address, low
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    // The clear resets the flip-flop, so 0x22 replaces the earlier low byte 0x11 and 0x33 becomes
    // the high byte.
    cpu_outb(0x02, 0x22);   // low again after the clear
    cpu_outb(0x02, 0x33);   // then high
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    EXPECT_EQ(cpu_inb(0x02), 0x22);
    EXPECT_EQ(cpu_inb(0x02), 0x33);
    // Each controller has its own flip-flop.
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0x02, 0x44);
    cpu_outb(pc::DMA2_CLEAR_FLIP_FLOP, 0);
    // Clearing DMA2's flip-flop leaves DMA1's pointing at the high byte, so 0x55 goes there.
    cpu_outb(0x02, 0x55);
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    EXPECT_EQ(cpu_inb(0x02), 0x44);
    EXPECT_EQ(cpu_inb(0x02), 0x55);
}

TEST_F(DmaTest, AutoInitReloadsAtTerminalCount) {
    uint8_t* memory = cpu_low_memory();
    for (int i = 0; i < 4; ++i) {
        memory[0x30000 + i] = static_cast<uint8_t>(0xA0 + i);
    }
    // Channel 1, 8-bit: address 0x02, count 0x03, page 0x83; three bytes, auto-init.
    cpu_outb(pc::DMA1_SINGLE_MASK, 0x04 | 1);
    cpu_outb(pc::DMA1_MODE, pc::DMA_MODE_TYPE_READ | pc::DMA_MODE_AUTO_INIT | 1);
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0x02, 0x00);
    cpu_outb(0x02, 0x00);
    // A count of 2 means three bytes: 0xA0, 0xA1 and 0xA2 from page 0x03 at 0x30000.
    cpu_outb(0x03, 2);
    cpu_outb(0x03, 0);
    cpu_outb(0x83, 0x03);
    cpu_outb(pc::DMA1_SINGLE_MASK, 1);
    const pc::DmaResult expected_results[] = {pc::DmaResult::ok, pc::DmaResult::ok, pc::DmaResult::terminal_count,
                                              pc::DmaResult::ok, pc::DmaResult::ok, pc::DmaResult::terminal_count};
    const uint16_t expected_values[] = {0xA0, 0xA1, 0xA2, 0xA0, 0xA1, 0xA2};
    for (int i = 0; i < 6; ++i) {
        uint16_t value = 0;
        EXPECT_EQ(dma().read(1, value), expected_results[i]) << "transfer " << i;
        EXPECT_EQ(value, expected_values[i]) << "transfer " << i;
    }
    // Auto-init reloads address and count at terminal count instead of masking the channel.
    EXPECT_FALSE(dma().masked(1));
    // Status bit 1 is channel 1's terminal count flag; reading the status clears it.
    EXPECT_EQ(cpu_inb(pc::DMA1_STATUS) & 0x02, 0x02) << "terminal count in the status";
    EXPECT_EQ(cpu_inb(pc::DMA1_STATUS) & 0x02, 0x00) << "cleared by the read";
}

TEST_F(DmaTest, MemoryChangedBetweenPullsIsWhatTheDeviceGets) {
    uint8_t* memory = cpu_low_memory();
    // Word address 0x8000 on page 0 is byte 0x10000. The second word sits at 0x10002, and each
    // pull reads memory as it is at that moment.
    program_channel5(pc::DMA_MODE_TYPE_READ | pc::DMA_MODE_AUTO_INIT, 0x8000, 0x00, 2);
    uint16_t value = 0;
    memory[0x10000] = 1;
    dma().read(5, value);
    EXPECT_EQ(value, 1);
    memory[0x10002] = 2;
    dma().read(5, value);
    EXPECT_EQ(value, 2);
}

TEST_F(DmaTest, AddressesPastLowMemoryReadAsOpenBus) {
    // Page 0xFE places the transfer far beyond low memory: the single unit reads as all ones and
    // ends the count.
    program_channel5(pc::DMA_MODE_TYPE_READ, 0x0000, 0xFE, 1);
    uint16_t value = 0;
    EXPECT_EQ(dma().read(5, value), pc::DmaResult::terminal_count);
    EXPECT_EQ(value, 0xFFFF);
}

// Programs channel 1 (8-bit: address 0x02, count 0x03, page 0x83) or 5 (16-bit).
void program_channel(int channel, uint8_t mode, uint16_t address, uint8_t page, uint32_t units) {
    // Channels 4 and up belong to the word controller. The address and count ports, and the low
    // bits in mode and mask, are fixed to the controller's channel 1, so only channels 1 and 5 are
    // programmed correctly.
    const bool wide = channel >= 4;
    const uint16_t address_port = wide ? 0xC4 : 0x02;
    const uint16_t count_port = wide ? 0xC6 : 0x03;
    cpu_outb(wide ? pc::DMA2_SINGLE_MASK : pc::DMA1_SINGLE_MASK, 0x04 | 1);
    cpu_outb(wide ? pc::DMA2_CLEAR_FLIP_FLOP : pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(wide ? pc::DMA2_MODE : pc::DMA1_MODE, static_cast<uint8_t>(mode | 1));
    cpu_outb(address_port, static_cast<uint8_t>(address));
    cpu_outb(address_port, static_cast<uint8_t>(address >> 8));
    cpu_outb(count_port, static_cast<uint8_t>(units - 1));
    cpu_outb(count_port, static_cast<uint8_t>((units - 1) >> 8));
    cpu_outb(pc::DMA_PAGE_PORTS[static_cast<size_t>(channel)], page);
    cpu_outb(wide ? pc::DMA2_SINGLE_MASK : pc::DMA1_SINGLE_MASK, 1);
}

TEST_F(DmaTest, ReadingUnitsInARowIsReadingThemOneByOne) {
    struct Case {
        const char* name;
        int channel;
        uint8_t mode;
        uint16_t address;
        uint8_t page;
        uint32_t units;   // programmed count
        // How many units the test asks for; this may exceed the programmed count.
        uint32_t reads;
    };
    constexpr uint8_t READ = pc::DMA_MODE_TYPE_READ;
    constexpr uint8_t AUTO = pc::DMA_MODE_AUTO_INIT;
    const Case cases[] = {
        {"8-bit auto-init, two and a half rounds", 1, READ | AUTO, 0x1000, 0x02, 100, 250},
        {"8-bit single cycle stops at terminal count", 1, READ, 0x1000, 0x02, 100, 150},
        {"8-bit address wraps inside its page", 1, READ | AUTO, 0xFFF0, 0x02, 64, 100},
        {"8-bit counting down", 1, READ | AUTO | pc::DMA_MODE_DECREMENT, 0x0040, 0x02, 100, 130},
        {"8-bit verify transfer reads nothing", 1, AUTO, 0x1000, 0x02, 10, 30},
        {"16-bit auto-init", 5, READ | AUTO, 0x8000, 0x02, 300, 1000},
        {"16-bit address wraps at the end of low memory", 5, READ | AUTO, 0xFFF0, 0x0F, 64, 64},
        {"8-bit page past low memory reads open bus", 1, READ | AUTO, 0x0000, 0x10, 20, 30},
    };
    uint8_t* memory = cpu_low_memory();
    for (uint32_t i = 0; i < pc::LOW_MEMORY_BYTES; ++i) {
        // The pattern mixes in the page number, so a wrong page or a missed wrap reads different
        // bytes.
        memory[i] = static_cast<uint8_t>(i * 131 + (i >> 16) * 17 + 7);   // differs from page to page
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t status_port = c.channel >= 4 ? pc::DMA2_STATUS : pc::DMA1_STATUS;
        program_channel(c.channel, c.mode, c.address, c.page, c.units);
        // Reading the status first clears any terminal count flag left by the previous case, so
        // the later status comparison covers only this run.
        cpu_inb(status_port);
        std::vector<uint16_t> in_a_row(c.reads);
        const uint32_t got = dma().read_units(c.channel, in_a_row.data(), c.reads);
        in_a_row.resize(got);
        const uint32_t address_after = dma().current_byte_address(c.channel);
        const uint16_t count_after = dma().current_count(c.channel);
        const bool masked_after = dma().masked(c.channel);
        const uint8_t status_after = cpu_inb(status_port);

        // Reprogramming restores the starting state; the single reads then stop where a pull
        // reports masked, which is where read_units must also have stopped.
        program_channel(c.channel, c.mode, c.address, c.page, c.units);
        std::vector<uint16_t> one_by_one;
        uint16_t value = 0;
        while (one_by_one.size() < c.reads && dma().read(c.channel, value) != pc::DmaResult::masked) {
            one_by_one.push_back(value);
        }
        EXPECT_EQ(in_a_row, one_by_one);
        EXPECT_EQ(address_after, dma().current_byte_address(c.channel));
        EXPECT_EQ(count_after, dma().current_count(c.channel));
        EXPECT_EQ(masked_after, dma().masked(c.channel));
        EXPECT_EQ(status_after, cpu_inb(status_port));
    }
}

}  // namespace
