/*
 * Models two cascaded interrupt controllers, each an independent Chip record, with IRQ 0-7 on chip
 * 0 and IRQ 8-15 on chip 1. Device lines latch requests into a chip's irr, and every state change
 * recomputes the master's output, which has_request reads cheaply. acknowledge moves the winning
 * request into isr and returns its vector. Later end-of-interrupt commands clear isr and let
 * lower-priority requests through. Even ports take command words and odd ports take the ICW2-ICW4
 * initialisation sequence, then masks.
 */
#include "pc/pic.h"

#include <bit>

namespace pc {

namespace {

// The lowest set bit's number, or 8 when none: the highest priority in fully nested mode.
int lowest_line(uint8_t bits) { return bits == 0 ? 8 : std::countr_zero(bits); }

}  // namespace

Pic::Pic(Machine& machine) : Device(machine) {
    chips_[0].vector_base = PIC1_VECTOR_BASE;
    chips_[1].vector_base = PIC2_VECTOR_BASE;
    // As the BIOS leaves them: the timer, keyboard and cascade lines open, the rest masked
    // until a driver opens its own.
    chips_[0].imr = PIC1_POWER_ON_MASK;
    chips_[1].imr = PIC2_POWER_ON_MASK;
    // Each chip answers two ports: command at the base and data at base + 1.
    machine.map_ports(PIC1_COMMAND, 2, this);
    machine.map_ports(PIC2_COMMAND, 2, this);
}

int Pic::best_request(int chip) const {
    const Chip& c = chips_[chip];
    uint8_t requests = static_cast<uint8_t>(c.irr & ~c.imr);
    // The slave is not latched into the master's irr; it competes on the cascade line only while
    // that line is unmasked and the slave itself has a grantable request.
    if (chip == 0 && (c.imr & (1u << PIC_CASCADE_LINE)) == 0 && slave_output()) {
        requests |= 1u << PIC_CASCADE_LINE;
    }
    const int line = lowest_line(requests);
    if (line >= 8) {
        return -1;
    }
    // A line in service at equal or higher priority blocks it.
    return lowest_line(c.isr) <= line ? -1 : line;
}

void Pic::update_output() { output_ = best_request(0) >= 0; }

void Pic::raise_irq(int line) {
    Chip& c = chips_[line >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (line & 7));
    // Latching only on a low-to-high change means a line held high is not requested again after
    // its acknowledge clears irr.
    if ((c.level & bit) == 0) {
        c.irr |= bit;
    }
    c.level |= bit;
    update_output();
}

void Pic::lower_irq(int line) {
    Chip& c = chips_[line >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (line & 7));
    c.level &= static_cast<uint8_t>(~bit);
    c.irr &= static_cast<uint8_t>(~bit);
    update_output();
}

void Pic::pulse_irq(int line) {
    Chip& c = chips_[line >> 3];
    // level is left untouched, so a later raise_irq still sees a rising edge.
    c.irr |= static_cast<uint8_t>(1u << (line & 7));
    update_output();
}

int Pic::acknowledge() {
    const int line = best_request(0);
    if (line < 0) {
        return -1;
    }
    Chip& master = chips_[0];
    master.isr |= static_cast<uint8_t>(1u << line);
    int vector = master.vector_base + line;
    if (line == PIC_CASCADE_LINE && (master.irr & (1u << line)) == 0) {
        Chip& slave = chips_[1];
        const int slave_line = best_request(1);
        slave.isr |= static_cast<uint8_t>(1u << slave_line);
        slave.irr &= static_cast<uint8_t>(~(1u << slave_line));
        vector = slave.vector_base + slave_line;
    } else {
        master.irr &= static_cast<uint8_t>(~(1u << line));
    }
    update_output();
    return vector;
}

void Pic::end_of_interrupt(int chip, int line) {
    Chip& c = chips_[chip];
    MachineCounters& counters = machine().counters();
    if (line < 0) {
        // A non-specific EOI ends the highest-priority line in service.
        line = lowest_line(c.isr);
    }
    // An EOI with nothing matching in service changes nothing and only counts as idle.
    if (line >= 8 || (c.isr & (1u << line)) == 0) {
        ++counters.idle_eois[chip];
        return;
    }
    c.isr &= static_cast<uint8_t>(~(1u << line));
    ++counters.eois[chip];
    update_output();
}

void Pic::write_command(int chip, uint8_t value) {
    Chip& c = chips_[chip];
    // ICW1 restarts the chip: requests, service and mask are cleared, so every line is open until
    // a mask is written.
    if (value & PIC_ICW1) {
        c.irr = 0;
        c.isr = 0;
        c.imr = 0;
        c.read_isr = false;
        c.need_icw4 = (value & PIC_ICW1_NEED_ICW4) != 0;
        c.single = (value & PIC_ICW1_SINGLE) != 0;
        c.init = InitStep::icw2;
    } else if (value & PIC_OCW3) {
        // Only a read-register OCW3 changes the selection; bit 0 picks ISR over IRR.
        if ((value & PIC_OCW3_READ_IRR) == PIC_OCW3_READ_IRR) {
            c.read_isr = (value & 1u) != 0;
        }
    } else {
        const uint8_t command = value & PIC_OCW2_COMMAND_MASK;
        if (command == PIC_EOI) {
            end_of_interrupt(chip, -1);
        } else if (command == PIC_SPECIFIC_EOI) {
            end_of_interrupt(chip, value & 7);
        }
    }
    update_output();
}

void Pic::write_data(int chip, uint8_t value) {
    Chip& c = chips_[chip];
    switch (c.init) {
    case InitStep::icw2:
        // The low three bits are dropped, so the vector base is always a multiple of 8.
        c.vector_base = value & 0xF8;
        // A single chip skips ICW3.
        c.init = c.single ? (c.need_icw4 ? InitStep::icw4 : InitStep::none) : InitStep::icw3;
        return;
    case InitStep::icw3:
        c.init = c.need_icw4 ? InitStep::icw4 : InitStep::none;
        return;
    case InitStep::icw4:
        c.init = InitStep::none;
        return;
    case InitStep::none:
        // Once initialisation is done, data writes set the mask (OCW1).
        c.imr = value;
        update_output();
        return;
    }
}

uint8_t Pic::port_read(uint16_t port) {
    // Ports from PIC2_COMMAND upward belong to the slave; an odd address is the mask port.
    const int chip = port >= PIC2_COMMAND ? 1 : 0;
    const Chip& c = chips_[chip];
    if ((port & 1u) != 0) {
        return c.imr;
    }
    return c.read_isr ? c.isr : c.irr;
}

void Pic::port_write(uint16_t port, uint8_t value) {
    const int chip = port >= PIC2_COMMAND ? 1 : 0;
    if ((port & 1u) != 0) {
        write_data(chip, value);
    } else {
        write_command(chip, value);
    }
}

}  // namespace pc
