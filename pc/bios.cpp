#include "pc/bios.h"

#include <cstring>

#include "pc/pic.h"
#include "pc/pit.h"

namespace pc {

namespace {

// IRQ 0 at interrupt time: adds 1 to the tick count at 0040:006C, acknowledges the master.
void bios_timer_interrupt() {
    uint8_t* ticks = cpu_low_memory() + BIOS_TICK_COUNT_ADDRESS;
    uint32_t count = 0;
    std::memcpy(&count, ticks, sizeof count);
    ++count;
    std::memcpy(ticks, &count, sizeof count);
    cpu_outb(PIC1_COMMAND, PIC_EOI);
}

// IRQ 1-7 at interrupt time: acknowledges the master only.
void bios_master_interrupt() { cpu_outb(PIC1_COMMAND, PIC_EOI); }

// IRQ 8-15 at interrupt time: acknowledges the slave, then the master's cascade line.
void bios_slave_interrupt() {
    cpu_outb(PIC2_COMMAND, PIC_EOI);
    cpu_outb(PIC1_COMMAND, PIC_EOI);
}

}  // namespace

Bios::Bios(Machine& machine) {
    for (int line = 0; line < IRQ_LINES; ++line) {
        const int vector = line < 8 ? PIC1_VECTOR_BASE + line : PIC2_VECTOR_BASE + line - 8;
        InterruptHandler handler = line == TIMER_IRQ ? bios_timer_interrupt
                                   : line < 8            ? bios_master_interrupt
                                                         : bios_slave_interrupt;
        machine.set_vector(static_cast<uint8_t>(vector),
                           InterruptVector{handler, BIOS_VECTOR_TAG_BASE + static_cast<uint32_t>(vector) * 4});
    }
}

}  // namespace pc
