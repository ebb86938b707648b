// Cost of one timer-service interrupt with four active slots, against the machine's bare
// delivery of the same interrupt to a handler that only acknowledges it.
#include <benchmark/benchmark.h>

#include "pc/machine.h"
#include "sound/timer.h"

namespace {

constexpr uint32_t DIVISOR_CLOCKS = 1000;
constexpr uint64_t INTERRUPTS_PER_ITERATION = 1000;

uint64_t g_callback_calls = 0;

// Interrupt time: acknowledges IRQ 0 and nothing else.
void bare_handler() {
    cpu_outb(PIC1_COMMAND, PIC_EOI);
}

// Interrupt time: counts its calls.
void counting_callback(uint32_t /*elapsed_clocks*/) {
    ++g_callback_calls;
}
void counting_callback_b(uint32_t elapsed_clocks) {
    counting_callback(elapsed_clocks);
}

void run_interrupts(benchmark::State& state, pc::Machine& machine) {
    for (auto _ : state) {
        machine.run_for(DIVISOR_CLOCKS * INTERRUPTS_PER_ITERATION);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * INTERRUPTS_PER_ITERATION));
    // Interrupts taken per item: 1 when the machine really delivered each one.
    state.counters["irq0_per_item"] = static_cast<double>(
        machine.counters().interrupts_by_vector[IRQ0_VECTOR]) /
        static_cast<double>(state.iterations() * INTERRUPTS_PER_ITERATION);
}

void BM_BareInterruptDelivery(benchmark::State& state) {
    pc::Machine machine;
    pc::MachineScope scope(machine);
    machine.set_vector(IRQ0_VECTOR, InterruptVector{bare_handler, 0});
    cpu_outb(PIT_COMMAND, PIT_CHANNEL0_SQUARE_LOHI);
    cpu_outb(PIT_CHANNEL0, DIVISOR_CLOCKS & 0xFF);
    cpu_outb(PIT_CHANNEL0, DIVISOR_CLOCKS >> 8);
    run_interrupts(state, machine);
}
BENCHMARK(BM_BareInterruptDelivery);

void BM_TimerServiceFourSlots(benchmark::State& state) {
    pc::Machine machine;
    pc::MachineScope scope(machine);
    timer_reset_state();
    g_callback_calls = 0;
    // Two callbacks due on every interrupt, two on every second and third one.
    timer_add_callback(counting_callback, DIVISOR_CLOCKS);
    timer_add_callback(counting_callback_b, DIVISOR_CLOCKS);
    timer_add_callback(counting_callback, 2 * DIVISOR_CLOCKS);
    timer_add_callback(counting_callback_b, 3 * DIVISOR_CLOCKS);
    run_interrupts(state, machine);
    benchmark::DoNotOptimize(g_callback_calls);
    while (timer_remove_callback(counting_callback) == SOUND_OK) {
    }
    while (timer_remove_callback(counting_callback_b) == SOUND_OK) {
    }
}
BENCHMARK(BM_TimerServiceFourSlots);

}  // namespace
