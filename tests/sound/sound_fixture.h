// A fresh virtual PC per test, current for the cpu_* calls, with the sound library's
// globals back at their program-start values.
#pragma once

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "sound/device.h"
#include "sound/timer.h"

class SoundMachineTest : public ::testing::Test {
protected:
    explicit SoundMachineTest(pc::MachineConfig config = {})
        : machine_(std::move(config)), scope_(machine_) {
        timer_reset_state();
        device_reset_state();
    }
    ~SoundMachineTest() override {
        timer_reset_state();
        device_reset_state();
    }

    pc::Machine& machine() { return machine_; }
    uint32_t bios_ticks() {
        const uint8_t* tick = machine_.low_memory() + pc::BIOS_TICK_COUNT_ADDRESS;
        return static_cast<uint32_t>(tick[0] | (tick[1] << 8) | (tick[2] << 16)) |
               (static_cast<uint32_t>(tick[3]) << 24);
    }
    uint64_t irq0_count() { return machine_.counters().interrupts_by_vector[IRQ0_VECTOR]; }

private:
    pc::Machine machine_;
    pc::MachineScope scope_;
};
