/*
 * Tests the two cascaded interrupt controllers as software sees them. It covers nesting by
 * priority when a handler reopens interrupts, masks that hold requests, slave lines gated by the
 * cascade line, EOI with nothing in service, edges that merge while masked or under CLI, and a
 * lowered line withdrawing a request. Handlers append to g_trace, with IRQ 5 also logging -5 on
 * exit. The fixture installs them for vectors 0x08, 0x0D and 0x72, and each test raises lines by
 * hand through pic().
 */
#include "pc/pic.h"

#include <vector>

#include "pc_test.h"

namespace {

using namespace pc_test;

constexpr int SB_IRQ = 5;
constexpr uint8_t SB_VECTOR = 0x0D;
constexpr int SLAVE_IRQ = 10;
constexpr uint8_t SLAVE_VECTOR = 0x72;

std::vector<int> g_trace;
bool g_raise_inside = false;   // the IRQ 5 handler raises IRQ 5 and IRQ 0 once

// Interrupt-time: records IRQ 0, acknowledges the master.
void timer_handler() {
    g_trace.push_back(0);
    cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI);
}

// Interrupt-time: records IRQ 5, opens interrupts (raising IRQ 5 and IRQ 0 once when
// asked), acknowledges the master.
void sb_handler() {
    g_trace.push_back(5);
    // Reopening interrupts lets a higher-priority request nest here, while IRQ 5 and lower stay
    // blocked until this handler's EOI.
    cpu_sti();
    if (g_raise_inside) {
        g_raise_inside = false;
        pc::current_machine()->pic().pulse_irq(SB_IRQ);
        pc::current_machine()->pic().pulse_irq(0);
        cpu_inb(0x80);   // a safe point inside the handler
    }
    g_trace.push_back(-5);
    cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI);
}

// Interrupt-time: records IRQ 10, acknowledges the slave, then the master.
void slave_handler() {
    g_trace.push_back(SLAVE_IRQ);
    cpu_outb(pc::PIC2_COMMAND, pc::PIC_EOI);
    // The slave must be acknowledged first, and the master's EOI then clears the cascade line.
    cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI);
}

class PicTest : public MachineTest {
protected:
    PicTest() {
        g_trace.clear();
        g_raise_inside = false;
        // Keep the BIOS timer quiet: these tests raise IRQ 0 by hand.
        program_timer(2, 0);
        set_vector(0x08, timer_handler);
        set_vector(SB_VECTOR, sb_handler);
        set_vector(SLAVE_VECTOR, slave_handler);
    }
    pc::Pic& pic() { return machine.pic(); }
};

TEST_F(PicTest, HandlerThatEnablesInterruptsIsNestedByHigherPriorityOnly) {
    unmask_irq(SB_IRQ);
    g_raise_inside = true;
    pic().pulse_irq(SB_IRQ);
    cpu_inb(0x80);
    // IRQ 0 interrupts the IRQ 5 handler; the second IRQ 5 waits for its EOI.
    EXPECT_EQ(g_trace, (std::vector<int>{5, 0, -5, 5, -5}));
    // Both EOIs leave nothing in service.
    EXPECT_EQ(pic().isr(), 0);
}

TEST_F(PicTest, MasksHoldRequestsAndReadBack) {
    cpu_outb(pc::PIC1_DATA, 0xFF);
    cpu_outb(pc::PIC2_DATA, 0xA5);
    EXPECT_EQ(cpu_inb(pc::PIC1_DATA), 0xFF);
    EXPECT_EQ(cpu_inb(pc::PIC2_DATA), 0xA5);
    pic().pulse_irq(SB_IRQ);
    cpu_inb(0x80);
    EXPECT_TRUE(g_trace.empty()) << "a masked line is not taken";
    cpu_outb(pc::PIC1_DATA, static_cast<uint8_t>(0xFF & ~(1u << SB_IRQ)));
    // The unmasking write itself delivers the held request, with no further safe point needed.
    EXPECT_EQ(g_trace, (std::vector<int>{5, -5})) << "the held request is taken once unmasked";
}

TEST_F(PicTest, SlaveLinesNeedTheCascadeLineOpen) {
    cpu_outb(pc::PIC1_DATA, 0xFF);
    unmask_irq(SLAVE_IRQ);
    pic().pulse_irq(SLAVE_IRQ);
    cpu_inb(0x80);
    EXPECT_TRUE(g_trace.empty());
    unmask_irq(pc::PIC_CASCADE_LINE);
    EXPECT_EQ(g_trace, (std::vector<int>{SLAVE_IRQ}));
    EXPECT_EQ(interrupts(SLAVE_VECTOR), 1u);
    EXPECT_EQ(pic().isr(), 0);
}

TEST_F(PicTest, EoiWithNothingInServiceDoesNothing) {
    unmask_irq(SB_IRQ);
    cpu_cli();
    pic().pulse_irq(SB_IRQ);
    // With interrupts closed, IRQ 5 is still only pending, so this EOI finds nothing in service
    // and is counted as idle.
    cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI);
    EXPECT_EQ(machine.counters().idle_eois[0], 1u);
    EXPECT_EQ(pic().irr() & (1u << SB_IRQ), 1u << SB_IRQ) << "the pending request survives";
    cpu_sti();
    EXPECT_EQ(g_trace, (std::vector<int>{5, -5}));
    // Only the handler's own EOI is counted here.
    EXPECT_EQ(machine.counters().eois[0], 1u);
}

TEST_F(PicTest, TwoPeriodsEndingWhileMaskedGiveOneInterrupt) {
    cpu_outb(pc::PIC1_DATA, 0xFF);
    program_timer(2, 1000);
    // 2500 clocks end two 1000-clock periods while masked. The request bit holds one request, so
    // unmasking gives one interrupt.
    machine.run_for(2500);
    EXPECT_TRUE(g_trace.empty());
    cpu_outb(pc::PIC1_DATA, 0xFE);
    EXPECT_EQ(g_trace, (std::vector<int>{0}));
}

TEST_F(PicTest, RequestDuringCliIsTakenAtSti) {
    program_timer(2, 1000);
    cpu_cli();
    // 1500 clocks end one period while the interrupt flag is clear.
    machine.run_for(1500);
    EXPECT_TRUE(g_trace.empty());
    EXPECT_FALSE(cpu_interrupt_flag());
    cpu_sti();
    EXPECT_EQ(g_trace, (std::vector<int>{0}));
    EXPECT_TRUE(cpu_interrupt_flag());
}

TEST_F(PicTest, LoweredLineWithdrawsAnUnacknowledgedRequest) {
    unmask_irq(SB_IRQ);
    cpu_cli();
    pic().raise_irq(SB_IRQ);
    pic().raise_irq(SB_IRQ);   // still high: no second edge
    // Lowering the line before the request is acknowledged withdraws it, so STI finds nothing to
    // take.
    pic().lower_irq(SB_IRQ);
    cpu_sti();
    EXPECT_TRUE(g_trace.empty());
    // A new rising edge after the line went low counts as a fresh request.
    pic().raise_irq(SB_IRQ);
    cpu_inb(0x80);
    EXPECT_EQ(g_trace, (std::vector<int>{5, -5}));
}

}  // namespace
