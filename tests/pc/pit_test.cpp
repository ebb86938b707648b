/*
 * Checks channel 0 of the interval timer by counting vector 8 interrupts over exact clock spans,
 * and by reading a latched count back. Each test programs the timer, steps the clock with run_for,
 * and compares the results at chosen clocks.
 */
#include "pc/pit.h"

#include "pc_test.h"

namespace {

using namespace pc_test;

class PitTest : public MachineTest {};

TEST_F(PitTest, InterruptRateFollowsTheDivisor) {
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t divisor;
        uint64_t seconds;
        uint64_t expected;   // interrupts over the whole run
    };
    // Expected counts are the timer's input rate over the divisor times the seconds. Roughly 1.19
    // MHz / 8522 gives about 140 a second. A divisor of 0 acts as 65536, so 10 s gives about 182.
    const Case cases[] = {
        {"player rate, mode 3", 3, 8522, 1, 140},
        {"player rate, mode 2", 2, 8522, 1, 140},
        {"count 0 is 65536 (18.2 Hz)", 3, 0, 10, 182},
        {"speaker sample rate", 3, 74, 1, 16124},
    };
    for (const Case& c : cases) {
        pc::Machine m;
        pc::MachineScope bind(m);
        program_timer(c.mode, c.divisor);
        const uint64_t before = m.counters().interrupts_by_vector[8];
        m.run_for(c.seconds * SECOND_CLOCKS);
        const auto taken = static_cast<int64_t>(m.counters().interrupts_by_vector[8] - before);
        // A tolerance of one covers a period cut short by the start or end of the run.
        EXPECT_NEAR(taken, static_cast<int64_t>(c.expected), 1) << c.name;
    }
}

TEST_F(PitTest, NewCountTakesEffectOneFullPeriodAfterItsLastByte) {
    program_timer(3, 0);
    machine.run_for(1000);
    const uint64_t written_low = machine.now();
    // 0x36 selects channel 0, low byte then high, mode 3. The count loads only when the high byte
    // arrives.
    cpu_outb(pc::PIT_COMMAND, 0x36);
    cpu_outb(pc::PIT_CHANNEL0, 0x00);
    machine.run_for(5000);   // only the low byte so far: no count loaded, no interrupt
    EXPECT_EQ(interrupts(8), 0u);
    cpu_outb(pc::PIT_CHANNEL0, 0x10);   // 0x1000 = 4096
    const uint64_t loaded = machine.now();
    ASSERT_GT(loaded, written_low);
    // Measured from the clock of the high byte, so this run stops 4095 clocks after it.
    machine.run_for(4095 - (machine.now() - loaded));
    EXPECT_EQ(interrupts(8), 0u) << "one clock before the full period";
    machine.run_for(1);
    EXPECT_EQ(interrupts(8), 1u) << "at the full period";
    machine.run_for(4096);
    EXPECT_EQ(interrupts(8), 2u) << "and every period after";
}

TEST_F(PitTest, ReprogrammingMidPeriodRestartsTheCount) {
    program_timer(3, 10000);
    machine.run_for(9000);
    program_timer(3, 10000);
    const uint64_t loaded = machine.now();
    // Runs to 9999 clocks after the reload. The first period's end fell about 1000 clocks after
    // the reload.
    machine.run_for(loaded + 9999 - machine.now());
    EXPECT_EQ(interrupts(8), 0u) << "the old period's end passed without an interrupt";
    machine.run_for(1);
    EXPECT_EQ(interrupts(8), 1u);
}

TEST_F(PitTest, LatchedCountReadsBackLowThenHigh) {
    program_timer(2, 10000);
    const uint64_t loaded = machine.now();
    machine.run_for(1234);
    cpu_outb(pc::PIT_COMMAND, 0x00);   // latch channel 0
    const uint64_t latched = machine.now();
    machine.run_for(500);   // the latch holds while the counter runs on
    const uint8_t low = cpu_inb(pc::PIT_CHANNEL0);
    const uint8_t high = cpu_inb(pc::PIT_CHANNEL0);
    // In mode 2 the count runs down from 10000 and reloads each period, so after e clocks it reads
    // 10000 - e % 10000. With e = 1234 it reads 8766.
    EXPECT_EQ(low | (high << 8), 10000 - static_cast<int>((latched - loaded) % 10000));
}

}  // namespace
