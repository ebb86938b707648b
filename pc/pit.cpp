/*
 * Emulates the programmable interval timer by computing each channel's count and output from the
 * machine clock, not by ticking. Channel 0 uses one scheduler event, which is re-armed at every
 * terminal count and pulses IRQ 0. Channel 2's output is computed on demand for the speaker.
 * Before any change to channel 2, the speaker is caught up so that the audio already due is
 * rendered with the old programming. A control word sets a channel's mode and access and stops it.
 * The count bytes that follow reload it, and reads honour the latch and the low/high byte order.
 */
#include "pc/pit.h"

#include <algorithm>

#include "pc/pic.h"
#include "pc/scheduler.h"
#include "pc/speaker.h"

namespace pc {

namespace {

bool periodic(PitMode mode) { return mode == PitMode::rate_generator || mode == PitMode::square_wave; }

// Clocks of each period during which the output is high: mode 3 is high for the first
// half (the longer half when the count is odd), mode 2 for all but the last clock.
uint64_t high_per_period(PitMode mode, uint64_t period) {
    // For example, period 5 is high for 3 clocks in mode 3 and for 4 in mode 2.
    return mode == PitMode::square_wave ? (period + 1) / 2 : period - 1;
}

}  // namespace

Pit::Pit(Machine& machine) : Device(machine) {
    irq_event_ = machine.scheduler().add(&Pit::on_terminal_count, this);
    machine.map_ports(PIT_CHANNEL0, 4, this);
    // As the BIOS leaves it: channel 0 in mode 3 with the count 65536 (18.2 Hz).
    channels_[0].mode = PitMode::square_wave;
    // A count of 0 loads 65536 and schedules the first IRQ 0.
    load_count(0, 0);
}

// Runs at channel 0's terminal count: requests IRQ 0 and arms the next period.
void Pit::on_terminal_count(void* context, uint64_t due_clocks) {
    Pit& pit = *static_cast<Pit*>(context);
    Channel& c = pit.channels_[0];
    // Restarting from the due time rather than from when the handler runs keeps the periods from
    // drifting.
    c.start_clocks = due_clocks;
    pit.machine().scheduler().schedule(pit.irq_event_, due_clocks + c.period_clocks);
    pit.machine().pic().pulse_irq(TIMER_IRQ);
}

// output2_high_clocks assumes unchanged programming over its interval, so audio up to now must be
// rendered before channel 2 changes.
void Pit::before_channel2_change() { machine().speaker().catch_up(machine().now()); }

void Pit::write_control(uint8_t value) {
    const int channel = value >> PIT_CONTROL_CHANNEL_SHIFT;
    // Read-back commands and channel 1 are ignored.
    if (channel == PIT_CONTROL_READBACK || channel == 1) {
        return;
    }
    Channel& c = channels_[channel];
    const auto access = static_cast<PitAccess>((value >> PIT_CONTROL_ACCESS_SHIFT) & 3);
    if (access == PitAccess::latch) {
        // A second latch before the first is read keeps the older value.
        if (!c.latched) {
            c.latched = true;
            c.latch_value = current_count(channel);
        }
        return;
    }
    if (channel == 2) {
        before_channel2_change();
    }
    uint8_t mode = (value >> PIT_CONTROL_MODE_SHIFT) & 7;
    // Modes 6 and 7 fold onto 2 and 3; for example, 6 - 4 = 2.
    if (mode >= 6) {
        mode -= 4;
    }
    c.mode = static_cast<PitMode>(mode);
    c.access = access;
    c.write_high_next = false;
    c.read_high_next = false;
    c.latched = false;
    // A control word stops the counter until its new count is written.
    c.counting = false;
    c.period_clocks = 0;
    if (channel == 0) {
        // Channel 0 raises no IRQ until a new count is written.
        machine().scheduler().cancel(irq_event_);
    }
}

void Pit::load_count(int channel, uint32_t count) {
    Channel& c = channels_[channel];
    if (channel == 2) {
        before_channel2_change();
    }
    c.period_clocks = count == 0 ? PIT_MAX_COUNT : count;
    c.start_clocks = machine().now();
    c.remaining_clocks = c.period_clocks;
    c.counting = true;
    if (channel == 0) {
        // The new count is loaded at once; the next terminal count is a full period away.
        machine().scheduler().schedule(irq_event_, c.start_clocks + c.period_clocks);
    }
}

void Pit::write_count(int channel, uint8_t value) {
    Channel& c = channels_[channel];
    switch (c.access) {
    case PitAccess::low:
        load_count(channel, value);
        return;
    case PitAccess::high:
        // For example, 0x12 written in high-byte access loads 0x1200.
        load_count(channel, static_cast<uint32_t>(value) << 8);
        return;
    case PitAccess::low_high:
        // The first byte of a low/high pair is only stored; the count loads with the second.
        if (!c.write_high_next) {
            c.low_byte = value;
            c.write_high_next = true;
            return;
        }
        c.write_high_next = false;
        load_count(channel, c.low_byte | (static_cast<uint32_t>(value) << 8));
        return;
    case PitAccess::latch:
        return;
    }
}

uint16_t Pit::current_count(int channel) const {
    const Channel& c = channels_[channel];
    if (!c.counting) {
        return 0;
    }
    const uint64_t elapsed = machine().now() - c.start_clocks;
    const uint64_t period = c.period_clocks;
    if (periodic(c.mode)) {
        // Mode 3 counts down by two, twice per period.
        const uint64_t step = c.mode == PitMode::square_wave ? (2 * elapsed) % period : elapsed % period;
        return static_cast<uint16_t>(period - step);
    }
    if (!c.gate) {
        return static_cast<uint16_t>(c.remaining_clocks);   // a low gate holds the count
    }
    // A gated one-shot counts down from the clocks it had left when restarted.
    return static_cast<uint16_t>(c.remaining_clocks - elapsed);
}

uint8_t Pit::port_read(uint16_t port) {
    // The command port and channel 1 read as 0xFF.
    if (port == PIT_COMMAND || port == PIT_CHANNEL1) {
        return 0xFF;
    }
    const int channel = port - PIT_CHANNEL0;
    Channel& c = channels_[channel];
    const uint16_t count = c.latched ? c.latch_value : current_count(channel);
    uint8_t result = 0;
    switch (c.access) {
    case PitAccess::low:
        result = static_cast<uint8_t>(count);
        c.latched = false;
        break;
    case PitAccess::high:
        result = static_cast<uint8_t>(count >> 8);
        c.latched = false;
        break;
    case PitAccess::low_high:
    case PitAccess::latch:
        // Low/high access alternates bytes, low first; the latch is released only after the high
        // byte is read.
        result = static_cast<uint8_t>(c.read_high_next ? count >> 8 : count);
        if (c.read_high_next) {
            c.latched = false;
        }
        c.read_high_next = !c.read_high_next;
        break;
    }
    return result;
}

void Pit::port_write(uint16_t port, uint8_t value) {
    if (port == PIT_COMMAND) {
        write_control(value);
    } else if (port != PIT_CHANNEL1) {
        write_count(port - PIT_CHANNEL0, value);
    }
}

void Pit::set_gate2(bool high) {
    Channel& c = channels_[2];
    // Only a change of level matters.
    if (high == c.gate) {
        return;
    }
    before_channel2_change();
    const uint64_t now = machine().now();
    if (!high && c.counting && !periodic(c.mode)) {
        const uint64_t elapsed = now - c.start_clocks;
        // A falling gate freezes a one-shot's remaining clocks, clamped at 0 if it already ran
        // out.
        c.remaining_clocks = elapsed >= c.remaining_clocks ? 0 : c.remaining_clocks - elapsed;
    }
    // A rising gate restarts a periodic count and resumes a one-shot one.
    c.start_clocks = now;
    c.gate = high;
}

bool Pit::output2(uint64_t at_clocks) const {
    const Channel& c = channels_[2];
    if (periodic(c.mode)) {
        // A periodic channel with no count or a low gate holds its output high.
        if (!c.counting || !c.gate) {
            return true;
        }
        const uint64_t phase = (at_clocks - c.start_clocks) % c.period_clocks;
        return phase < high_per_period(c.mode, c.period_clocks);
    }
    if (!c.counting) {
        return false;
    }
    if (!c.gate) {
        // With the gate low, the output is high only if the count had already reached zero.
        return c.remaining_clocks == 0;
    }
    // Otherwise the output rises once the remaining clocks have elapsed since the start.
    return at_clocks - c.start_clocks >= c.remaining_clocks;
}

uint64_t Pit::output2_high_clocks(uint64_t from_clocks, uint64_t to_clocks) const {
    const Channel& c = channels_[2];
    if (to_clocks <= from_clocks) {
        return 0;
    }
    const uint64_t span = to_clocks - from_clocks;
    if (periodic(c.mode)) {
        if (!c.counting || !c.gate) {
            return span;
        }
        const uint64_t period = c.period_clocks;
        const uint64_t high = high_per_period(c.mode, period);
        // High clocks in [start, t): whole periods plus the high part of the last one.
        const auto high_before = [&](uint64_t t) {
            const uint64_t elapsed = t - c.start_clocks;
            // For example, with period 100 in mode 3 (high 50) and 230 clocks elapsed, this gives
            // 2 * 50 + min(30, 50) = 130.
            return (elapsed / period) * high + std::min(elapsed % period, high);
        };
        return high_before(to_clocks) - high_before(from_clocks);
    }
    if (!c.counting) {
        return 0;
    }
    if (!c.gate) {
        return c.remaining_clocks == 0 ? span : 0;
    }
    const uint64_t edge = c.start_clocks + c.remaining_clocks;
    // A one-shot goes high at start + remaining, so only the part of the interval after that edge
    // counts.
    return to_clocks > edge ? to_clocks - std::max(from_clocks, edge) : 0;
}

}  // namespace pc
