// The 8253/8254 programmable interval timer, clocked at PIT_CLOCK_HZ. Channel 0 drives
// IRQ 0 (modes 2 and 3); channel 2 drives the speaker (modes 0 and 3), gated by port
// 0x61 bit 0. Channel 1 (memory refresh) is not modelled. Counts are tracked as
// arithmetic on the machine clock: the only event is channel 0's next terminal count.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t PIT_CHANNEL0 = 0x40;
inline constexpr uint16_t PIT_CHANNEL1 = 0x41;   // memory refresh: not modelled
inline constexpr uint16_t PIT_CHANNEL2 = 0x42;
inline constexpr uint16_t PIT_COMMAND = 0x43;

// Control word fields.
inline constexpr int PIT_CONTROL_CHANNEL_SHIFT = 6;
inline constexpr int PIT_CONTROL_ACCESS_SHIFT = 4;
inline constexpr int PIT_CONTROL_MODE_SHIFT = 1;
inline constexpr uint8_t PIT_CONTROL_READBACK = 3;   // channel field 3 (8254 read-back)

// Access modes (control word bits 5-4).
enum class PitAccess : uint8_t {
    latch = 0b00,       // counter latch command
    low = 0b01,
    high = 0b10,
    low_high = 0b11,
};

// Counter modes (control word bits 3-1; 6 and 7 alias 2 and 3).
enum class PitMode : uint8_t {
    interrupt_on_terminal_count = 0b000,
    one_shot = 0b001,
    rate_generator = 0b010,
    square_wave = 0b011,
    software_strobe = 0b100,
    hardware_strobe = 0b101,
};

inline constexpr uint32_t PIT_MAX_COUNT = 0x10000;   // a count of 0 counts 65536
inline constexpr int TIMER_IRQ = 0;

class Speaker;

class Pit : public Device {
public:
    explicit Pit(Machine& machine);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // Channel 0's period in clocks (0 while it waits for a count).
    uint32_t channel0_period_clocks() const { return channels_[0].period_clocks; }

    // Channel 2's gate (port 0x61 bit 0).
    void set_gate2(bool high);
    bool gate2() const { return channels_[2].gate; }
    // Channel 2's output level at `at_clocks` (>= the last change).
    bool output2(uint64_t at_clocks) const;
    // Clocks in [from, to) during which channel 2's output is high; the programming
    // must not change inside the interval.
    uint64_t output2_high_clocks(uint64_t from_clocks, uint64_t to_clocks) const;

private:
    struct Channel {
        PitMode mode = PitMode::square_wave;
        PitAccess access = PitAccess::low_high;
        bool write_high_next = false;   // lo/hi access: the next data byte is the high one
        bool read_high_next = false;
        uint8_t low_byte = 0;
        uint32_t period_clocks = 0;     // 0: no count loaded yet
        uint64_t start_clocks = 0;      // when counting (re)started from the full count
        bool gate = true;
        bool counting = false;
        // Mode 0 on a gated channel: clocks left when the gate last fell.
        uint64_t remaining_clocks = 0;
        bool latched = false;
        uint16_t latch_value = 0;
    };

    static void on_terminal_count(void* context, uint64_t due_clocks);
    void write_control(uint8_t value);
    void write_count(int channel, uint8_t value);
    void load_count(int channel, uint32_t count);
    uint16_t current_count(int channel) const;
    void before_channel2_change();

    std::array<Channel, 3> channels_{};
    EventId irq_event_ = -1;
};

}  // namespace pc
