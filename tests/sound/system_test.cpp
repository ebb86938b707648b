// The hardware helpers: environment lookup inside its block, 8259 masks, the DMA buffer
// placement and its fatal failure.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "pc/dma.h"
#include "sound/system.h"
#include "sound_fixture.h"

namespace {

// Fixture that writes environment blocks straight into the emulated low memory and reports lookups
// as strings. system_env_base is global state the lookup reads, so each place_environment call
// replaces the block that the next lookup sees.
class SystemTest : public SoundMachineTest {
protected:
    using SoundMachineTest::SoundMachineTest;

    // Lays an environment block (strings, then the empty string) so that it ends at
    // `end_linear`, and points the lookup at it.
    void place_environment(const std::vector<std::string>& strings,
                           uint32_t end_linear = SYSTEM_LOW_MEMORY_BYTES) {
        // Each string is followed by its NUL, and the block ends with one more NUL. So {"A=1"}
        // becomes the five bytes A, =, 1, 0, 0, and an empty list becomes a single NUL.
        std::string block;
        for (const std::string& s : strings) {
            block += s;
            block += '\0';
        }
        block += '\0';
        // Starting the block at end_linear minus its size puts the final NUL on the byte just
        // below end_linear. With the default end, that is the last byte of low memory.
        system_env_base = end_linear - static_cast<uint32_t>(block.size());
        std::memcpy(machine().low_memory() + system_env_base, block.data(), block.size());
    }
    // Turns a null result into "<absent>" so that a missing variable compares differently from a
    // present one with an empty value, such as "BLASTER=".
    std::string value_of(const char* length_prefixed_name) {
        const char* value = system_find_env(length_prefixed_name);
        return value == nullptr ? "<absent>" : std::string(value);
    }
};

// Names carry their length in the first byte (7 for BLASTER). The literal is split after the
// escape because "\x07BLASTER" would read the hex digit B as part of the escape.
const char BLASTER[] = "\x07" "BLASTER";
const char ULTRASND[] = "\x08" "ULTRASND";
const char INTERWAVE[] = "\x09" "INTERWAVE";

// The expectations fix the matching rules. The name must be followed by a character other than
// NUL, which is skipped without checking it, so BLASTERX=1 gives "=1". A shorter string or a bare
// name is passed over, and lowercase does not match. A string over 1024 bytes stops the search,
// while 1000- and 1002-byte strings do not.
TEST_F(SystemTest, EnvironmentLookup) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        const char* name;
        const char* value;
    };
    const std::string long_string(1000, 'x');
    const Case cases[] = {
        {"second of two", {"PATH=C:\\DOS", "BLASTER=A220 I5 D1 H5"}, BLASTER, "A220 I5 D1 H5"},
        {"missing", {"PATH=C:\\DOS", "BLASTER=A220 I5 D1 H5"}, ULTRASND, "<absent>"},
        {"longer name matches", {"BLASTERX=1"}, BLASTER, "=1"},
        {"case-sensitive", {"blaster=A220"}, BLASTER, "<absent>"},
        {"prefix string without '='", {"ULTRA", "ULTRASND=240,1,1,11,7"}, ULTRASND, "240,1,1,11,7"},
        {"bare name without '='", {"INTERWAVE", "INTERWAVE=C:\\IW.INI"}, INTERWAVE, "C:\\IW.INI"},
        {"bare name last", {"PATH=C:\\", "BLASTER"}, BLASTER, "<absent>"},
        {"prefix string last", {"PATH=C:\\", "BLAS"}, BLASTER, "<absent>"},
        {"value ends the block", {"PATH=C:\\", "BLASTER=A220"}, BLASTER, "A220"},
        {"empty value", {"BLASTER="}, BLASTER, ""},
        {"long strings before", {long_string, long_string + "=y", "BLASTER=A240"}, BLASTER, "A240"},
        {"string beyond 1024 bytes ends the search", {std::string(1100, 'x'), "BLASTER=A240"},
         BLASTER, "<absent>"},
        {"empty environment", {}, BLASTER, "<absent>"},
    };
    // Each case runs at two block positions, because a lookup that reads past the terminating NUL
    // fails differently at each.
    for (const Case& c : cases) {
        // At the very end of low memory: a read past the block leaves the machine's memory.
        place_environment(c.environment);
        EXPECT_EQ(value_of(c.name), c.value) << c.what << " (at the end of memory)";
        // With bait right after the block: a read past it would find the bait.
        static const char bait[] = "BLASTER=bait\0ULTRASND=bait\0INTERWAVE=bait\0";
        std::memcpy(machine().low_memory() + 0x50000, bait, sizeof bait);
        place_environment(c.environment, 0x50000);
        EXPECT_EQ(value_of(c.name), c.value) << c.what << " (bait after the block)";
    }
}

// system_init reaches the environment through the PSP the machine builds, not through a hand-set
// system_env_base, and it also places the DMA buffer.
TEST(SystemInitTest, FindsTheProgramEnvironmentAndTakesTheDmaBuffer) {
    pc::MachineConfig config;
    config.environment = {{"PATH", "C:\\DOS"}, {"BLASTER", "A220 I5 D1 H5"}};
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    system_init(machine.build_psp());
    EXPECT_EQ(system_linear_offset, machine.low_memory());
    const char* value = system_find_env(BLASTER);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "A220 I5 D1 H5");
    EXPECT_EQ(system_find_env(ULTRASND), nullptr);

    EXPECT_EQ(dma_buffer_pointer, machine.low_memory() + dma_buffer_physical);
    EXPECT_EQ(dma_buffer_physical % 16, 0u);
    // The first and last byte must share bits 16 and up. A start of 0x1FF00 with more than 256
    // bytes would give 1 and 2.
    EXPECT_EQ(dma_buffer_physical >> 16, (dma_buffer_physical + DMA_BUFFER_BYTES - 1) >> 16)
        << "the buffer crosses a 64 KB page";
}

// Master bit n masks IRQ n for 0 to 7; slave bit n-8 masks IRQ n for 8 to 15. Unmasking a slave
// line also clears master bit 2, the cascade (0xFF becomes 0xFB). Masking one leaves the master
// untouched, and 16 changes neither register.
TEST_F(SystemTest, InterruptMasks) {
    struct Case {
        const char* what;
        void (*operation)(uint8_t);
        uint8_t irq;
        uint8_t master_before, slave_before;
        uint8_t master_after, slave_after;
    };
    const Case cases[] = {
        {"unmask 7", system_unmask_irq, 7, 0xFF, 0xFF, 0x7F, 0xFF},
        {"unmask 0", system_unmask_irq, 0, 0xFF, 0xFF, 0xFE, 0xFF},
        {"unmask 10 opens the cascade", system_unmask_irq, 10, 0xFF, 0xFF, 0xFB, 0xFB},
        {"unmask 15", system_unmask_irq, 15, 0xFF, 0xFF, 0xFB, 0x7F},
        {"mask 5", system_mask_irq, 5, 0x00, 0x00, 0x20, 0x00},
        {"mask 11 leaves the cascade", system_mask_irq, 11, 0x00, 0x00, 0x00, 0x08},
        {"mask 8", system_mask_irq, 8, 0x12, 0x40, 0x12, 0x41},
        {"unmask 16 names no line", system_unmask_irq, 16, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        // Both registers are written before each case, so each case starts from its own stated
        // masks rather than the previous result.
        cpu_outb(PIC1_MASK, c.master_before);
        cpu_outb(PIC2_MASK, c.slave_before);
        c.operation(c.irq);
        EXPECT_EQ(cpu_inb(PIC1_MASK), c.master_after) << c.what;
        EXPECT_EQ(cpu_inb(PIC2_MASK), c.slave_after) << c.what;
    }
}

}  // namespace

namespace {

// With both bytes set, an 8-bit read returns 0x5A and a 16-bit read returns the little-endian word
// 0xA55A.
TEST_F(SystemTest, DmaProgrammingReachesTheController) {
    const uint32_t address = 0x12340;
    machine().low_memory()[address] = 0x5A;
    machine().low_memory()[address + 1] = 0xA5;
    // Channels 1 (8-bit) and 5 (16-bit) are the Sound Blaster's defaults; the others check
    // the port and page assignment of the rest.
    for (uint8_t channel = 0; channel < 8; ++channel) {
        const bool wide = channel >= 4;
        // The low mode bits name the channel and are replaced by it.
        system_program_dma(DMA_MODE_SINGLE_AUTO_READ | 0x03, channel, 16384, address);
        pc::Dma& dma = machine().dma();
        EXPECT_FALSE(dma.masked(channel)) << "channel " << int{channel};
        EXPECT_EQ(dma.mode(channel), DMA_MODE_SINGLE_AUTO_READ | (channel & 0x03)) << "channel " << int{channel};
        // The count holds transfers minus one: 16384 bytes is 0x3FFF on channels 0 to 3, and 8192
        // words minus one, 0x1FFF, on channels 4 to 7.
        EXPECT_EQ(dma.current_count(channel), wide ? 0x1FFF : 0x3FFF) << "channel " << int{channel};
        EXPECT_EQ(dma.current_byte_address(channel), address) << "channel " << int{channel};
        uint16_t unit = 0;
        EXPECT_EQ(dma.read(channel, unit), pc::DmaResult::ok) << "channel " << int{channel};
        EXPECT_EQ(unit, wide ? 0xA55A : 0x5A) << "channel " << int{channel};
    }
}

}  // namespace

namespace {

// Takes `paragraphs` of DOS memory first, so the DMA block lands behind them.
uint32_t dma_buffer_after(uint32_t paragraphs) {
    // DPMI function 0x0100 allocates a DOS block of BX paragraphs, and a clear carry means
    // success. A request of zero is skipped, so the DMA block comes first.
    if (paragraphs != 0) {
        CpuRegisters regs{};
        regs.eax = 0x0100;
        regs.ebx = paragraphs;
        cpu_int(0x31, regs);
        EXPECT_FALSE(regs.carry);
    }
    const DmaBuffer buffer = system_alloc_dma_buffer();
    EXPECT_EQ(buffer.pointer, cpu_low_memory() + buffer.physical);
    return buffer.physical;
}

// The DMA block starts at block_segment * 16 (0x1F00 gives 0x1F000). The expected address is that
// start when the first half is used, and 0x4000 above it in both second-half cases. The 0x1C00
// case shows that a half ending exactly on the page line counts as crossing it.
TEST(DmaBufferTest, HalfThatStaysInsideOne64KPage) {
    struct Case {
        uint32_t block_segment;
        uint32_t physical;
    };
    const Case cases[] = {
        {0x1F00, 0x23000},   // the first half would cross 0x20000
        {0x1000, 0x10000},   // the first half fits
        {0x1C00, 0x20000},   // the first half would end exactly on 0x20000
        {0x1B00, 0x1B000},
    };
    for (const Case& c : cases) {
        pc::Machine machine;
        pc::MachineScope scope(machine);
        EXPECT_EQ(dma_buffer_after(c.block_segment - pc::DOS_ARENA_SEGMENT), c.physical)
            << "block at segment " << std::hex << c.block_segment;
    }
}

// The console goes to stderr so the death test's pattern sees the message. "returned" is printed
// only if the allocation comes back, which adds text the anchored pattern rejects.
void alloc_dma_buffer_with_arena(uint32_t paragraphs) {
    pc::MachineConfig config;
    config.dos_arena_paragraphs = paragraphs;
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    machine.set_console([](std::string_view text) { std::cerr << text << std::flush; });
    system_alloc_dma_buffer();
    std::cerr << "returned";
}

TEST(DmaBufferDeathTest, RefusedDosMemoryEndsTheProgramAsAFailure) {
    // An arena one paragraph smaller than the DMA block cannot hold it, so the process must exit
    // with code 1 after printing exactly that line.
    EXPECT_EXIT(alloc_dma_buffer_with_arena(DMA_BLOCK_PARAGRAPHS - 1), ::testing::ExitedWithCode(1),
                "^Can't allocate DMA buffer\\.$");
}

}  // namespace
