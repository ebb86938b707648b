// Cost of the machine's two hottest paths, each beside a plain indirect call measured in
// the same run: a port access through the dispatch table, and a hardware interrupt from
// request to handler return.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/pic.h"

namespace {

constexpr uint16_t UNANSWERED_PORT = 0x300;
constexpr int BENCH_IRQ = 5;
constexpr uint8_t BENCH_VECTOR = 0x0D;

uint8_t g_latch = 0;

__attribute__((noinline)) uint8_t read_latch(uint16_t port) { return static_cast<uint8_t>(g_latch + port); }
uint8_t (*volatile g_read)(uint16_t) = read_latch;

void BM_BaselineIndirectCall(benchmark::State& state) {
    uint16_t port = UNANSWERED_PORT;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_read(port));
    }
}
BENCHMARK(BM_BaselineIndirectCall);

void BM_PortReadUnanswered(benchmark::State& state) {
    pc::Machine machine;
    pc::MachineScope scope(machine);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cpu_inb(UNANSWERED_PORT));
    }
}
BENCHMARK(BM_PortReadUnanswered);

void BM_PortReadPicMask(benchmark::State& state) {
    pc::Machine machine;
    pc::MachineScope scope(machine);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cpu_inb(pc::PIC1_DATA));
    }
}
BENCHMARK(BM_PortReadPicMask);

// Interrupt-time: acknowledges the master only.
void bench_handler() { cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI); }

void BM_InterruptDelivered(benchmark::State& state) {
    pc::Machine machine;
    pc::MachineScope scope(machine);
    machine.set_vector(BENCH_VECTOR, InterruptVector{bench_handler, 1});
    cpu_outb(pc::PIC1_DATA, static_cast<uint8_t>(cpu_inb(pc::PIC1_DATA) & ~(1u << BENCH_IRQ)));
    for (auto _ : state) {
        machine.pic().pulse_irq(BENCH_IRQ);
        machine.safe_point();
    }
    state.counters["taken"] = static_cast<double>(machine.counters().interrupts_by_vector[BENCH_VECTOR]);
}
BENCHMARK(BM_InterruptDelivered);

}  // namespace

BENCHMARK_MAIN();
