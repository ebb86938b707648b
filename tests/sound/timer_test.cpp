// The timer service on the virtual PC: PIT programming, the calls each slot gets, the
// carry of left-over clocks, and the chaining that keeps the BIOS clock at 18.2 Hz.
#include <vector>

#include "pc/pit.h"
#include "sound_fixture.h"

namespace {

struct Call {
    uint64_t interrupt;       // 1-based number of the IRQ 0 during which it came
    uint32_t elapsed_clocks;
    uint32_t bios_ticks;      // BIOS tick count when it came
};

// One recorder per callback identity, so two slots can be told apart.
std::vector<Call> g_calls[4];

// Each N is a separate instantiation with its own function address, which is how the service tells
// slots apart. The BIOS tick count is read as its low 16 bits, little-endian.
template <int N>
void record(uint32_t elapsed_clocks) {
    const uint8_t* tick = pc::current_machine()->low_memory() + pc::BIOS_TICK_COUNT_ADDRESS;
    g_calls[N].push_back({pc::current_machine()->counters().interrupts_by_vector[IRQ0_VECTOR],
                          elapsed_clocks, static_cast<uint32_t>(tick[0] | (tick[1] << 8))});
}

class TimerTest : public SoundMachineTest {
protected:
    // g_calls is global, so it is emptied for each test. The IRQ 0 vector is saved before any
    // registration so tests can check that the BIOS handler comes back.
    TimerTest() {
        for (auto& calls : g_calls) {
            calls.clear();
        }
        bios_vector_ = machine().vector(IRQ0_VECTOR);
    }
    // Runs until `count` more IRQ 0s have been taken at the present divisor.
    void run_interrupts(uint64_t count) {
        // The target is absolute, so interrupts counted before the call do not count toward it.
        const uint64_t target = irq0_count() + count;
        while (irq0_count() < target) {
            machine().idle();
        }
    }
    uint32_t pit_period() { return machine().pit().channel0_period_clocks(); }

    InterruptVector bios_vector_{};
};

// The first scene call comes at interrupt 5 with 42610 clocks, which gives a player period of
// 8522. Four interrupts make 34088, two short of 34090, so the call waits for the fifth and
// carries 8520. Each later call adds 34088 and fires every fourth interrupt. Its elapsed value
// counts only the clocks since the previous call.
TEST_F(TimerTest, SceneTickBesidePlayerTickCarriesTheRemainder) {
    ASSERT_EQ(timer_add_callback(record<0>, PLAYER_TIMER_PERIOD), SOUND_OK);
    ASSERT_EQ(timer_add_callback(record<1>, 34090), SOUND_OK);
    EXPECT_EQ(timer_divisor, PLAYER_TIMER_PERIOD);
    EXPECT_EQ(pit_period(), PLAYER_TIMER_PERIOD);

    run_interrupts(17);
    ASSERT_EQ(g_calls[0].size(), 17u);
    for (const Call& call : g_calls[0]) {
        EXPECT_EQ(call.elapsed_clocks, PLAYER_TIMER_PERIOD) << "player call at " << call.interrupt;
    }
    const std::vector<uint64_t> scene_interrupts = {5, 9, 13, 17};
    const std::vector<uint32_t> scene_elapsed = {42610, 34088, 34088, 34088};
    ASSERT_EQ(g_calls[1].size(), scene_interrupts.size());
    for (size_t i = 0; i < scene_interrupts.size(); ++i) {
        EXPECT_EQ(g_calls[1][i].interrupt, scene_interrupts[i]) << "scene call " << i;
        EXPECT_EQ(g_calls[1][i].elapsed_clocks, scene_elapsed[i]) << "scene call " << i;
    }
    // After the 4th call (17th interrupt): 8520 carried first, then 2 less per call.
    EXPECT_EQ(timer_slots[1].carried_clocks, 8514u);
}

TEST_F(TimerTest, SlotAboveFullPeriodRunsPitAtMaximumAndChainsEveryInterrupt) {
    // A period of 100000 exceeds one PIT period, so each interrupt is 65536 clocks. The slot fires
    // at interrupt 2 (131072, leaving 31072), at 4 (162144, leaving 62144) and at 5 (127680,
    // leaving 27680).
    ASSERT_EQ(timer_add_callback(record<0>, 100000), SOUND_OK);
    EXPECT_EQ(timer_divisor, PIT_DIVISOR_MAX);
    EXPECT_EQ(pit_period(), PIT_DIVISOR_MAX);

    run_interrupts(8);
    const std::vector<uint64_t> interrupts = {2, 4, 5, 7, 8};
    const std::vector<uint32_t> elapsed = {131072, 131072, 65536, 131072, 65536};
    ASSERT_EQ(g_calls[0].size(), interrupts.size());
    for (size_t i = 0; i < interrupts.size(); ++i) {
        EXPECT_EQ(g_calls[0][i].interrupt, interrupts[i]) << "call " << i;
        EXPECT_EQ(g_calls[0][i].elapsed_clocks, elapsed[i]) << "call " << i;
    }
    // Every interrupt here lasts a full BIOS tick, so all eight are chained.
    EXPECT_EQ(bios_ticks(), 8u);
}

// The BIOS handler is chained once 65536 clocks build up. At interrupt 8, 8 x 8522 = 68176 passes
// it and leaves 2640; at interrupt 16, 2640 + 68176 passes it again.
TEST_F(TimerTest, PlayerDivisorChainsAfterEighthAndSixteenthInterrupt) {
    ASSERT_EQ(timer_add_callback(record<0>, PLAYER_TIMER_PERIOD), SOUND_OK);
    const uint64_t eois_before = machine().counters().eois[0];
    run_interrupts(17);
    ASSERT_EQ(g_calls[0].size(), 17u);
    // A call sees the chaining of the interrupts before its own.
    for (const Call& call : g_calls[0]) {
        const uint32_t expected = call.interrupt <= 8 ? 0 : call.interrupt <= 16 ? 1 : 2;
        EXPECT_EQ(call.bios_ticks, expected) << "call at interrupt " << call.interrupt;
    }
    EXPECT_EQ(bios_ticks(), 2u);
    // Every interrupt is acknowledged exactly once: by the service or by the BIOS.
    EXPECT_EQ(machine().counters().eois[0] - eois_before, 17u);
}

TEST_F(TimerTest, BiosClockKeepsItsRateWhileHooked) {
    ASSERT_EQ(timer_add_callback(record<0>, PLAYER_TIMER_PERIOD), SOUND_OK);
    ASSERT_EQ(timer_add_callback(record<1>, 34090), SOUND_OK);
    const uint64_t start_clocks = machine().now();
    // 1400 x 8522 = 11930800 clocks, about 182.05 ticks of 65536 clocks.
    run_interrupts(1400);   // 10 seconds at 140 Hz
    const uint64_t elapsed_clocks = machine().now() - start_clocks;
    const double expected_ticks = static_cast<double>(elapsed_clocks) / 65536.0;
    EXPECT_NEAR(bios_ticks(), expected_ticks, 1.0);
    EXPECT_NEAR(expected_ticks, 182.06, 0.5);
}

// With every slot filled, a further registration must fail before touching the slots, the PIT (no
// port writes) or the IRQ 0 vector.
TEST_F(TimerTest, FifthRegistrationFailsAndChangesNothing) {
    ASSERT_EQ(timer_add_callback(record<0>, 40000), SOUND_OK);
    ASSERT_EQ(timer_add_callback(record<1>, 30000), SOUND_OK);
    ASSERT_EQ(timer_add_callback(record<2>, 20000), SOUND_OK);
    ASSERT_EQ(timer_add_callback(record<3>, 50000), SOUND_OK);
    const InterruptVector hooked = machine().vector(IRQ0_VECTOR);
    const uint64_t port_writes = machine().counters().port_writes;

    EXPECT_EQ(timer_add_callback(record<0>, 100), ERR_TIMER_FULL);
    const uint32_t intervals[] = {40000, 30000, 20000, 50000};
    for (uint32_t i = 0; i < TIMER_SLOT_COUNT; ++i) {
        EXPECT_EQ(timer_slots[i].interval, intervals[i]) << "slot " << i;
        EXPECT_EQ(timer_slots[i].active, 1) << "slot " << i;
    }
    EXPECT_EQ(timer_divisor, 20000u);
    EXPECT_EQ(pit_period(), 20000u);
    EXPECT_EQ(machine().counters().port_writes, port_writes);
    EXPECT_EQ(machine().vector(IRQ0_VECTOR), hooked);
}

// A zero period is refused before any hooking. The later add and remove show that no slot was
// taken and that the vector still restores.
TEST_F(TimerTest, APeriodOfZeroIsRefusedAndChangesNothing) {
    const uint64_t port_writes = machine().counters().port_writes;
    EXPECT_EQ(timer_add_callback(record<0>, 0), ERR_TIMER_PERIOD);
    EXPECT_EQ(machine().vector(IRQ0_VECTOR), bios_vector_);
    EXPECT_EQ(timer_divisor, 0u);
    EXPECT_EQ(machine().counters().port_writes, port_writes);
    for (uint32_t i = 0; i < TIMER_SLOT_COUNT; ++i) {
        EXPECT_EQ(timer_slots[i].active, 0) << "slot " << i;
    }
    ASSERT_EQ(timer_add_callback(record<0>, 30000), SOUND_OK) << "the slots are still free";
    EXPECT_EQ(timer_remove_callback(record<0>), SOUND_OK);
    EXPECT_EQ(machine().vector(IRQ0_VECTOR), bios_vector_) << "unhooked again";
}

TEST_F(TimerTest, RemovingAnUnknownCallbackFailsAndLeavesTheVector) {
    EXPECT_EQ(timer_remove_callback(record<0>), ERR_TIMER_NOT_FOUND) << "nothing registered";
    EXPECT_EQ(machine().vector(IRQ0_VECTOR), bios_vector_);
    EXPECT_EQ(timer_divisor, 0u);

    ASSERT_EQ(timer_add_callback(record<1>, 30000), SOUND_OK);
    const InterruptVector hooked = machine().vector(IRQ0_VECTOR);
    EXPECT_EQ(timer_remove_callback(record<0>), ERR_TIMER_NOT_FOUND) << "another registered";
    EXPECT_EQ(machine().vector(IRQ0_VECTOR), hooked);
    EXPECT_EQ(timer_divisor, 30000u);
    // A failed removal must leave interrupts enabled.
    EXPECT_TRUE(machine().interrupt_flag());
}

// The divisor is the smallest active period. A larger period adds no port writes, a smaller one
// reprograms the PIT, and removing the smallest falls back to the next smallest.
TEST_F(TimerTest, PitFollowsTheSmallestPeriod) {
    ASSERT_EQ(timer_add_callback(record<0>, 30000), SOUND_OK);
    const uint64_t port_writes = machine().counters().port_writes;
    ASSERT_EQ(timer_add_callback(record<1>, 40000), SOUND_OK);
    EXPECT_EQ(machine().counters().port_writes, port_writes) << "a larger period reprograms";
    ASSERT_EQ(timer_add_callback(record<2>, 10000), SOUND_OK);
    EXPECT_EQ(pit_period(), 10000u);
    ASSERT_EQ(timer_remove_callback(record<2>), SOUND_OK);
    EXPECT_EQ(pit_period(), 30000u);
    EXPECT_EQ(timer_divisor, 30000u);
}

// Removing the only slot must restore the BIOS rate and vector. After that, each later interrupt
// ticks the BIOS clock and calls nothing.
TEST_F(TimerTest, FreeingTheLastSlotRestoresTheSystemRateAndVector) {
    ASSERT_EQ(timer_add_callback(record<0>, PLAYER_TIMER_PERIOD), SOUND_OK);
    EXPECT_NE(machine().vector(IRQ0_VECTOR), bios_vector_);
    run_interrupts(3);
    ASSERT_EQ(timer_remove_callback(record<0>), SOUND_OK);
    EXPECT_EQ(machine().vector(IRQ0_VECTOR), bios_vector_);
    EXPECT_EQ(timer_divisor, 0u);
    EXPECT_EQ(pit_period(), PIT_DIVISOR_MAX);
    EXPECT_TRUE(machine().interrupt_flag());

    const uint32_t ticks = bios_ticks();
    run_interrupts(2);
    EXPECT_EQ(bios_ticks(), ticks + 2) << "the BIOS handler takes every interrupt again";
    EXPECT_EQ(g_calls[0].size(), 3u);

    ASSERT_EQ(timer_add_callback(record<0>, PLAYER_TIMER_PERIOD), SOUND_OK);
    EXPECT_NE(machine().vector(IRQ0_VECTOR), bios_vector_) << "a new registration hooks again";
    // Hooking again saves the BIOS vector anew as the one to chain to.
    EXPECT_EQ(timer_old_vector, bios_vector_);
}

// Slot 0 (20000) fires on both interrupts and slot 1 (40000) on the second. The recorded order
// shows that slots are called in slot order within one interrupt.
TEST_F(TimerTest, CallbackRegisteredTwiceIsCalledFromBothSlots) {
    ASSERT_EQ(timer_add_callback(record<0>, 20000), SOUND_OK);
    ASSERT_EQ(timer_add_callback(record<0>, 40000), SOUND_OK);
    run_interrupts(2);
    ASSERT_EQ(g_calls[0].size(), 3u);
    EXPECT_EQ(g_calls[0][0].elapsed_clocks, 20000u);
    EXPECT_EQ(g_calls[0][1].elapsed_clocks, 20000u);
    EXPECT_EQ(g_calls[0][2].elapsed_clocks, 40000u);

    ASSERT_EQ(timer_remove_callback(record<0>), SOUND_OK);
    EXPECT_EQ(timer_slots[0].active, 0) << "the first in slot order goes";
    EXPECT_EQ(timer_slots[1].active, 1);
    EXPECT_EQ(pit_period(), 40000u);
}

// A captureless lambda converts to the callback pointer, so the result is passed out through a
// static. The stack counters must stay zero while callbacks run on the service's own stack.
TEST_F(TimerTest, CallbacksRunOnThePrivateStackWithInterruptsEnabled) {
    static bool interrupts_enabled = false;
    ASSERT_EQ(timer_add_callback(
                  [](uint32_t) { interrupts_enabled = cpu_interrupt_flag(); }, 10000),
              SOUND_OK);
    run_interrupts(3);
    EXPECT_TRUE(interrupts_enabled);
    EXPECT_EQ(machine().counters().stack_reentries, 0u);
    EXPECT_EQ(machine().counters().stack_mismatches, 0u);
}

}  // namespace
