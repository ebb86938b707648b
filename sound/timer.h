// The timer service: shares PIT channel 0 and IRQ 0 among up to four periodic
// callbacks, runs the PIT at the smallest period asked for and passes the interrupt on
// to the system's own handler once per 65536 clocks, so the BIOS clock keeps 18.2 Hz.
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "sound/device.h"

inline constexpr uint16_t PIT_CHANNEL0 = 0x40;
inline constexpr uint16_t PIT_COMMAND = 0x43;
// Channel 0, low byte then high byte, mode 3 (square wave), binary count.
inline constexpr uint8_t PIT_CHANNEL0_SQUARE_LOHI = 0x36;
// The PIT counts a divisor of 0 as 65536: the system's standard 18.2 Hz.
inline constexpr uint32_t PIT_DIVISOR_MAX = 0x10000;

inline constexpr uint16_t PIC1_COMMAND = 0x20;
inline constexpr uint16_t PIC1_MASK = 0x21;
inline constexpr uint16_t PIC2_COMMAND = 0xA0;
inline constexpr uint16_t PIC2_MASK = 0xA1;
inline constexpr uint8_t PIC_EOI = 0x20;   // non-specific end of interrupt

inline constexpr uint8_t IRQ0_VECTOR = 0x08;
inline constexpr uint32_t TIMER_SLOT_COUNT = 4;
inline constexpr uint32_t TIMER_STACK_BYTES = 4096;

struct TimerSlot {
    uint32_t interval = 0;         // PIT clocks between two calls, 1 or more
    uint32_t counter = 0;          // clocks accumulated toward the next call
    uint32_t carried_clocks = 0;   // counter - interval at the previous call
    TimerCallback slot_callback = nullptr;
    volatile uint8_t active = 0;   // written last on registration: 1 = in use
};

extern TimerSlot timer_slots[TIMER_SLOT_COUNT];
// The divisor programmed into PIT channel 0, 1..0x10000; 0 = IRQ 0 not hooked.
extern uint32_t timer_divisor;
extern InterruptVector timer_old_vector;
extern uint32_t timer_chain_accumulator;
extern uint8_t timer_stack[TIMER_STACK_BYTES];

SoundStatus timer_add_callback(TimerCallback callback, uint32_t period_clocks);
SoundStatus timer_remove_callback(TimerCallback callback);
uint32_t timer_min_period();
void timer_program_pit(uint32_t divisor);
void timer_interrupt();

// Puts the service back to its program-start state without touching the machine (for
// tests that build a fresh machine).
void timer_reset_state();
