// The timer service: up to four periodic callbacks on PIT channel 0 and IRQ 0.
#include "sound/timer.h"

#include <atomic>

#include "sound/dos.h"

TimerSlot timer_slots[TIMER_SLOT_COUNT];
uint32_t timer_divisor = 0;
InterruptVector timer_old_vector{};
uint32_t timer_chain_accumulator = 0;
alignas(16) uint8_t timer_stack[TIMER_STACK_BYTES];

namespace {

// Stands in for the selector:offset of timer_interrupt, so the vector compares as ours.
constexpr uint32_t TIMER_VECTOR_TAG = 0x7100'0008;

bool any_slot_active() {
    for (const TimerSlot& slot : timer_slots) {
        if (slot.active != 0) {
            return true;
        }
    }
    return false;
}

// Interrupt time, interrupts enabled: advances every active slot by one divisor and
// calls those whose interval has elapsed. Touches only the slot table.
void timer_run_slots() {
    for (TimerSlot& slot : timer_slots) {
        if (slot.active == 0) {
            continue;
        }
        slot.counter += timer_divisor;
        if (slot.counter >= slot.interval) {
            const uint32_t elapsed_clocks = slot.counter - slot.carried_clocks;
            slot.counter = slot.counter - slot.interval;
            slot.carried_clocks = slot.counter;
            slot.slot_callback(elapsed_clocks);
        }
    }
}

}  // namespace

uint32_t timer_min_period() {
    uint32_t period = PIT_DIVISOR_MAX;
    for (const TimerSlot& slot : timer_slots) {
        if (slot.active != 0 && slot.interval < period) {
            period = slot.interval;
        }
    }
    return period;
}

void timer_program_pit(uint32_t divisor) {
    if (divisor == timer_divisor) {
        return;
    }
    cpu_cli();
    cpu_outb(PIT_COMMAND, PIT_CHANNEL0_SQUARE_LOHI);
    // 0x10000 goes out as 0x00, 0x00, which the PIT counts as 65536.
    cpu_outb(PIT_CHANNEL0, static_cast<uint8_t>(divisor & 0xFF));
    cpu_outb(PIT_CHANNEL0, static_cast<uint8_t>((divisor >> 8) & 0xFF));
    cpu_sti();
    timer_divisor = divisor;
}

SoundStatus timer_add_callback(TimerCallback callback, uint32_t period_clocks) {
    // A period of 0 would program divisor 0, which reads as "not hooked": the vector would
    // be taken while the service believes it holds none.
    if (period_clocks == 0) {
        return ERR_TIMER_PERIOD;
    }
    TimerSlot* free_slot = nullptr;
    for (TimerSlot& slot : timer_slots) {
        if (slot.active == 0) {
            free_slot = &slot;
            break;
        }
    }
    if (free_slot == nullptr) {
        return ERR_TIMER_FULL;
    }
    free_slot->interval = period_clocks;
    free_slot->counter = 0;
    free_slot->carried_clocks = 0;
    free_slot->slot_callback = callback;
    // The handler may run at any safe point: the slot is complete before it goes live.
    std::atomic_signal_fence(std::memory_order_release);
    free_slot->active = 1;

    const uint32_t divisor = timer_min_period();
    if (timer_divisor == 0) {
        timer_old_vector = dos_get_vector(IRQ0_VECTOR);
        dos_set_vector(IRQ0_VECTOR, InterruptVector{timer_interrupt, TIMER_VECTOR_TAG});
    }
    timer_program_pit(divisor);
    return SOUND_OK;
}

SoundStatus timer_remove_callback(TimerCallback callback) {
    cpu_cli();
    TimerSlot* found = nullptr;
    for (TimerSlot& slot : timer_slots) {
        if (slot.active != 0 && slot.slot_callback == callback) {
            found = &slot;
            break;
        }
    }
    if (found == nullptr) {
        cpu_sti();
        return ERR_TIMER_NOT_FOUND;
    }
    found->active = 0;
    timer_program_pit(timer_min_period());
    if (!any_slot_active()) {
        dos_set_vector(IRQ0_VECTOR, timer_old_vector);
        timer_divisor = 0;
    }
    cpu_sti();
    return SOUND_OK;
}

// IRQ 0, interrupts disabled on entry: runs the slots on the private stack, then passes
// the interrupt on once per 65536 clocks or acknowledges it. Allocates nothing.
void timer_interrupt() {
    cpu_stack_enter(timer_stack);
    cpu_sti();
    timer_run_slots();
    cpu_cli();
    cpu_stack_leave(timer_stack);

    timer_chain_accumulator += timer_divisor;
    if (timer_chain_accumulator >= PIT_DIVISOR_MAX) {
        timer_chain_accumulator -= PIT_DIVISOR_MAX;
        if (timer_old_vector.handler != nullptr) {
            // The system's handler ends the interrupt and acknowledges the controller.
            timer_old_vector.handler();
            return;
        }
    }
    cpu_outb(PIC1_COMMAND, PIC_EOI);
}

void timer_reset_state() {
    for (TimerSlot& slot : timer_slots) {
        slot.interval = 0;
        slot.counter = 0;
        slot.carried_clocks = 0;
        slot.slot_callback = nullptr;
        slot.active = 0;
    }
    timer_divisor = 0;
    timer_old_vector = InterruptVector{};
    timer_chain_accumulator = 0;
}
