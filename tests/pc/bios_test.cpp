/*
 * Checks the machine's interrupt vector table and its BIOS timer: reading, replacing and restoring
 * a vector; the BIOS IRQ 0 handler counting ticks in low memory and acknowledging the controller;
 * a test handler chained in front of it; acknowledgment on every other hardware line; and the
 * stack reentry counter. Installed handlers run at interrupt time, from machine.run_for or a port
 * access. The two globals carry state between chaining_handler and its test, so that test saves
 * the old vector before it installs its own.
 */
#include "pc/bios.h"

#include <cstring>

#include "pc_test.h"

namespace {

using namespace pc_test;

// Reads the 32-bit BIOS tick counter straight out of emulated low memory; memcpy avoids an
// unaligned, type-punned load.
uint32_t bios_ticks() {
    uint32_t ticks = 0;
    std::memcpy(&ticks, cpu_low_memory() + pc::BIOS_TICK_COUNT_ADDRESS, sizeof ticks);
    return ticks;
}

// The vector chaining_handler calls into. It must be filled before the handler is installed, or
// the first interrupt calls an empty handler.
InterruptVector g_saved_timer;
int g_own_calls = 0;

// Interrupt-time: counts, then chains to the vector it replaced, which acknowledges.
void chaining_handler() {
    ++g_own_calls;
    g_saved_timer.handler();
}

class VectorTest : public MachineTest {};

TEST_F(VectorTest, GetSetRestoreRoundTrip) {
    const InterruptVector original = get_vector(0x08);
    ASSERT_NE(original.handler, nullptr) << "the BIOS owns IRQ 0 at power-on";
    set_vector(0x08, chaining_handler, 0x0123'4567);
    const InterruptVector installed = get_vector(0x08);
    EXPECT_EQ(installed.handler, &chaining_handler);
    EXPECT_EQ(installed.tag, 0x0123'4567u);
    set_vector(0x08, original.handler, original.tag);
    EXPECT_EQ(get_vector(0x08), original);
}

TEST_F(VectorTest, BiosTimerHandlerCountsTicksAndAcknowledges) {
    machine.run_for(10 * SECOND_CLOCKS);
    // At the timer's power-on rate of about 18.2 Hz, ten seconds give about 182 ticks.
    EXPECT_NEAR(bios_ticks(), 182u, 1u);
    EXPECT_EQ(machine.counters().eois[0], interrupts(0x08));
    EXPECT_EQ(machine.pic().isr(), 0);
}

TEST_F(VectorTest, ChainedHandlerLeavesTheAcknowledgeToTheOldOne) {
    g_saved_timer = get_vector(0x08);
    g_own_calls = 0;
    set_vector(0x08, chaining_handler);
    machine.run_for(SECOND_CLOCKS);
    EXPECT_GT(g_own_calls, 0);
    // Each own call chains once to the BIOS handler, so ticks, own calls and EOIs must all agree;
    // no EOI may arrive with nothing in service.
    EXPECT_EQ(bios_ticks(), static_cast<uint32_t>(g_own_calls));
    EXPECT_EQ(machine.counters().eois[0], static_cast<uint64_t>(g_own_calls)) << "one EOI per interrupt";
    EXPECT_EQ(machine.counters().idle_eois[0], 0u);
}

TEST_F(VectorTest, EveryHardwareVectorAcknowledgesItsController) {
    // Starts at 1 because IRQ 0 is the timer covered above; the cascade line carries no device of
    // its own.
    for (int line = 1; line < pc::IRQ_LINES; ++line) {
        if (line == pc::PIC_CASCADE_LINE) {
            continue;
        }
        // A fresh machine per line, so each line's counters start at zero.
        pc::Machine m;
        pc::MachineScope bind(m);
        unmask_irq(line);
        unmask_irq(pc::PIC_CASCADE_LINE);
        m.pic().pulse_irq(line);
        // The dummy port read is the point at which the pulsed interrupt is expected to have been
        // taken before the counters are checked.
        cpu_inb(0x80);
        // Master lines map to 0x08 + line and slave lines to 0x70 + line - 8; for example, IRQ 3
        // gives 0x0B and IRQ 10 gives 0x72.
        const uint8_t vector = static_cast<uint8_t>(line < 8 ? 8 + line : 0x70 + line - 8);
        EXPECT_EQ(m.counters().interrupts_by_vector[vector], 1u) << "IRQ " << line;
        EXPECT_EQ(m.pic().isr(), 0) << "IRQ " << line;
    }
}

class StackTest : public MachineTest {};

TEST_F(StackTest, EnteringAStackInUseIsRecorded) {
    static uint8_t timer_stack[64];
    static uint8_t card_stack[64];
    // Properly nested enters of two different stacks, left in reverse order, must record neither a
    // reentry nor a mismatch.
    cpu_stack_enter(card_stack);
    cpu_stack_enter(timer_stack);
    cpu_stack_leave(timer_stack);
    cpu_stack_leave(card_stack);
    EXPECT_EQ(machine.counters().stack_reentries, 0u);
    EXPECT_EQ(machine.counters().stack_mismatches, 0u);
    cpu_stack_enter(timer_stack);
    // A second enter of timer_stack without a leave counts as one reentry.
    cpu_stack_enter(timer_stack);
    EXPECT_EQ(machine.counters().stack_reentries, 1u);
}

}  // namespace
