#include "pc/dma.h"

#include "pc_test.h"

namespace {

using namespace pc_test;

class DmaTest : public MachineTest {
protected:
    pc::Dma& dma() { return machine.dma(); }
};

// Channel 5 on the second controller: address 0xC4, count 0xC6, page 0x8B.
void program_channel5(uint8_t mode, uint16_t word_address, uint8_t page, uint16_t words) {
    cpu_outb(pc::DMA2_SINGLE_MASK, 0x04 | 1);
    cpu_outb(pc::DMA2_CLEAR_FLIP_FLOP, 0);
    cpu_outb(pc::DMA2_MODE, static_cast<uint8_t>(mode | 1));
    cpu_outb(0xC4, static_cast<uint8_t>(word_address));
    cpu_outb(0xC4, static_cast<uint8_t>(word_address >> 8));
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
    program_channel5(pc::DMA_MODE_TYPE_READ, 0x91A0, 0x01, 2);
    EXPECT_EQ(dma().current_byte_address(5), 0x12340u);
    uint16_t value = 0;
    EXPECT_EQ(dma().read(5, value), pc::DmaResult::ok);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(dma().read(5, value), pc::DmaResult::terminal_count);
    EXPECT_EQ(value, 0x5678);
    EXPECT_TRUE(dma().masked(5)) << "single-cycle: masked at terminal count";
    EXPECT_EQ(dma().read(5, value), pc::DmaResult::masked);
}

TEST_F(DmaTest, PageBitZeroIsIgnoredOnTheWordController) {
    program_channel5(pc::DMA_MODE_TYPE_READ, 0x0000, 0x03, 1);
    EXPECT_EQ(dma().current_byte_address(5), 0x20000u);
}

TEST_F(DmaTest, FlipFlopAlternatesAndClears) {
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0x02, 0x11);   // channel 1 address, low
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0x02, 0x22);   // low again after the clear
    cpu_outb(0x02, 0x33);   // then high
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    EXPECT_EQ(cpu_inb(0x02), 0x22);
    EXPECT_EQ(cpu_inb(0x02), 0x33);
    // Each controller has its own flip-flop.
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0x02, 0x44);
    cpu_outb(pc::DMA2_CLEAR_FLIP_FLOP, 0);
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
    EXPECT_FALSE(dma().masked(1));
    EXPECT_EQ(cpu_inb(pc::DMA1_STATUS) & 0x02, 0x02) << "terminal count in the status";
    EXPECT_EQ(cpu_inb(pc::DMA1_STATUS) & 0x02, 0x00) << "cleared by the read";
}

TEST_F(DmaTest, MemoryChangedBetweenPullsIsWhatTheDeviceGets) {
    uint8_t* memory = cpu_low_memory();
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
    program_channel5(pc::DMA_MODE_TYPE_READ, 0x0000, 0xFE, 1);
    uint16_t value = 0;
    EXPECT_EQ(dma().read(5, value), pc::DmaResult::terminal_count);
    EXPECT_EQ(value, 0xFFFF);
}

}  // namespace
