// The machine allocates nothing per event: a second of timer interrupts, retraces, key
// presses and speaker blocks runs without one heap allocation.
#include <atomic>
#include <cstdlib>
#include <new>

#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "pc_test.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

// Kept out of line: inlined into a `new T` site, GCC takes the free() for a mismatch with
// the new expression and warns.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace pc_test;

class NullSinks : public pc::VideoSink, public pc::AudioSink {
public:
    void on_retrace(const pc::VideoFrame& frame) override { last_pixel = frame.frame_buffer[0]; }
    void on_audio(const pc::AudioBlock& block) override { frames += block.frames; }
    uint8_t last_pixel = 0;
    uint64_t frames = 0;
};

// Interrupt-time: acknowledges the master only.
void quiet_timer() { cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI); }

class AllocationTest : public MachineTest {};

TEST_F(AllocationTest, NoHeapAllocationPerEvent) {
    NullSinks sinks;
    machine.attach_video(&sinks);
    machine.attach_audio(&sinks);
    for (int i = 1; i <= 10; ++i) {
        machine.schedule_key(static_cast<uint64_t>(i) * SECOND_CLOCKS / 20, pc::SCAN_SPACE, ' ');
    }
    set_vector(0x08, quiet_timer);
    program_timer(3, 74);
    cpu_outb(pc::PIT_COMMAND, 0xB6);
    cpu_outb(pc::PIT_CHANNEL2, 0x00);
    cpu_outb(pc::PIT_CHANNEL2, 0x10);
    cpu_outb(pc::SYSTEM_CONTROL_B, 0x03);
    g_allocations = 0;
    g_counting = true;
    machine.run_for(SECOND_CLOCKS);
    for (int i = 0; i < 10; ++i) {
        CpuRegisters regs;
        regs.eax = static_cast<uint32_t>(pc::KEYBOARD_READ) << 8;
        cpu_int(pc::BIOS_KEYBOARD_INT, regs);
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_GT(interrupts(0x08), 16000u);
    EXPECT_GT(sinks.frames, 40000u);
}

}  // namespace
