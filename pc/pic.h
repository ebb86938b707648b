// The two cascaded 8259A interrupt controllers of the AT: IRQ 0-7 on the master,
// IRQ 8-15 on the slave, whose output enters the master's line 2. Fully nested
// priority (lower line number first), edge-triggered requests, non-specific and
// specific EOI, mask registers that read back, IRR/ISR readable through OCW3.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t PIC1_COMMAND = 0x20;
inline constexpr uint16_t PIC1_DATA = 0x21;    // mask register (OCW1)
inline constexpr uint16_t PIC2_COMMAND = 0xA0;
inline constexpr uint16_t PIC2_DATA = 0xA1;

inline constexpr uint8_t PIC_ICW1 = 0x10;              // bit 4: initialisation word 1
inline constexpr uint8_t PIC_ICW1_NEED_ICW4 = 0x01;
inline constexpr uint8_t PIC_ICW1_SINGLE = 0x02;
inline constexpr uint8_t PIC_OCW3 = 0x08;              // bit 3 (with bit 4 clear): OCW3
inline constexpr uint8_t PIC_OCW3_READ_IRR = 0x0A;
inline constexpr uint8_t PIC_OCW3_READ_ISR = 0x0B;
inline constexpr uint8_t PIC_EOI = 0x20;               // non-specific end of interrupt
inline constexpr uint8_t PIC_SPECIFIC_EOI = 0x60;      // plus the line number
inline constexpr uint8_t PIC_OCW2_COMMAND_MASK = 0xE0;

inline constexpr int PIC_CASCADE_LINE = 2;
inline constexpr uint8_t PIC1_VECTOR_BASE = 0x08;
inline constexpr uint8_t PIC2_VECTOR_BASE = 0x70;
inline constexpr int IRQ_LINES = 16;
inline constexpr uint8_t PIC1_POWER_ON_MASK = 0xF8;
inline constexpr uint8_t PIC2_POWER_ON_MASK = 0xFF;

class Pic : public Device {
public:
    explicit Pic(Machine& machine);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // A rising edge on an IRQ line latches a request. A request already latched is
    // not counted twice.
    void raise_irq(int line);
    // The line falls. A request not yet acknowledged is withdrawn (the 8259 needs the
    // line high until the acknowledge).
    void lower_irq(int line);
    // A short pulse: latches a request and leaves the line low (the timer's output).
    void pulse_irq(int line);

    // True when an acknowledge would give a line (cheap; checked at every safe point).
    bool has_request() const { return output_; }
    // The CPU takes the interrupt: marks the highest unblocked request in service and
    // returns its vector, or -1 when there is none.
    int acknowledge();

    uint16_t irr() const { return static_cast<uint16_t>(chips_[0].irr | (chips_[1].irr << 8)); }
    uint16_t isr() const { return static_cast<uint16_t>(chips_[0].isr | (chips_[1].isr << 8)); }
    uint16_t imr() const { return static_cast<uint16_t>(chips_[0].imr | (chips_[1].imr << 8)); }

private:
    enum class InitStep : uint8_t { none, icw2, icw3, icw4 };

    struct Chip {
        uint8_t irr = 0;        // latched requests
        uint8_t isr = 0;        // in service
        uint8_t imr = 0;        // masked lines
        uint8_t level = 0;      // current line levels, for edge detection
        uint8_t vector_base = 0;
        bool read_isr = false;  // OCW3: the command port reads ISR instead of IRR
        bool need_icw4 = false;
        bool single = false;
        InitStep init = InitStep::none;
    };

    // The highest-priority line of `chip` that would be granted now, or -1.
    int best_request(int chip) const;
    bool slave_output() const { return best_request(1) >= 0; }
    void update_output();
    void write_command(int chip, uint8_t value);
    void write_data(int chip, uint8_t value);
    void end_of_interrupt(int chip, int line);

    std::array<Chip, 2> chips_{};
    bool output_ = false;
};

}  // namespace pc
