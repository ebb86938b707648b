// Shared helpers for the virtual PC's tests: a fresh machine per test, bound as current,
// and the port sequences software uses to program the chips.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/pit.h"

namespace pc_test {

inline constexpr uint64_t SECOND_CLOCKS = pc::PIT_CLOCK_HZ;

class MachineTest : public ::testing::Test {
protected:
    explicit MachineTest(pc::MachineConfig config = {}) : machine(std::move(config)), scope(machine) {}

    uint64_t interrupts(uint8_t vector) const { return machine.counters().interrupts_by_vector[vector]; }

    pc::Machine machine;
    pc::MachineScope scope;
};

// Channel 0 in the given mode (2 or 3) with lo/hi access and a divisor (0x10000 = 0).
inline void program_timer(uint8_t mode, uint32_t divisor) {
    cpu_outb(pc::PIT_COMMAND, static_cast<uint8_t>(0x30 | (mode << 1)));
    cpu_outb(pc::PIT_CHANNEL0, static_cast<uint8_t>(divisor & 0xFF));
    cpu_outb(pc::PIT_CHANNEL0, static_cast<uint8_t>((divisor >> 8) & 0xFF));
}

inline void set_vector(uint8_t number, InterruptHandler handler, uint32_t tag = 0x1234'0000) {
    CpuRegisters regs;
    regs.eax = 0x2500u | number;
    regs.vector = InterruptVector{handler, tag};
    cpu_int(0x21, regs);
}

inline InterruptVector get_vector(uint8_t number) {
    CpuRegisters regs;
    regs.eax = 0x3500u | number;
    cpu_int(0x21, regs);
    return regs.vector;
}

inline void unmask_irq(int line) {
    const uint16_t port = line < 8 ? pc::PIC1_DATA : pc::PIC2_DATA;
    cpu_outb(port, static_cast<uint8_t>(cpu_inb(port) & ~(1u << (line & 7))));
}

}  // namespace pc_test
