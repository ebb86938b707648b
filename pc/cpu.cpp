// The CPU-side calls, acting on the current machine.
#include <cassert>

#include "pc/cpu.h"
#include "pc/machine.h"

namespace {

pc::Machine& machine() {
    pc::Machine* m = pc::current_machine();
    assert(m != nullptr && "no machine is current");
    return *m;
}

}  // namespace

uint8_t cpu_inb(uint16_t port) { return machine().port_in(port); }
uint16_t cpu_inw(uint16_t port) { return machine().port_in_word(port); }
void cpu_outb(uint16_t port, uint8_t value) { machine().port_out(port, value); }
void cpu_outw(uint16_t port, uint16_t value) { machine().port_out_word(port, value); }

void cpu_cli() {
    pc::Machine& m = machine();
    m.safe_point();
    m.set_interrupt_flag(false);
}

void cpu_sti() { machine().set_interrupt_flag(true); }

bool cpu_interrupt_flag() {
    pc::Machine& m = machine();
    m.safe_point();
    return m.interrupt_flag();
}

void cpu_int(uint8_t number, CpuRegisters& regs) { machine().software_interrupt(number, regs); }
void cpu_idle() { machine().idle(); }
uint8_t* cpu_low_memory() { return machine().low_memory(); }
void cpu_stack_enter(const void* stack_block) { machine().stack_enter(stack_block); }
void cpu_stack_leave(const void* stack_block) { machine().stack_leave(stack_block); }
