/*
 * Keeps the BIOS key buffer as a ring of 16 words, scan code high and ASCII low. The host fills it
 * through press, and a time-sorted key script fills it through one scheduler event that presses
 * each key when its time comes. bios_call serves INT 16h: function 00h idles the machine until a
 * key arrives and removes it, while 01h only looks at the next key.
 */
#include "pc/keyboard.h"

#include <algorithm>

#include "pc/scheduler.h"

namespace pc {

Keyboard::Keyboard(Machine& machine) : machine_(machine) {
    script_event_ = machine.scheduler().add(&Keyboard::on_script_key, this);
}

void Keyboard::press(uint8_t scan, uint8_t ascii) {
    if (count_ == KEYBOARD_BUFFER_KEYS) {
        return;
    }
    // Writes the slot after the last key, wrapping: with head 14 and count 3, the key goes into
    // slot 1.
    buffer_[static_cast<size_t>((head_ + count_) % KEYBOARD_BUFFER_KEYS)] =
        static_cast<uint16_t>((scan << 8) | ascii);
    ++count_;
}

void Keyboard::schedule(uint64_t at_clocks, uint8_t scan, uint8_t ascii) {
    const Key key{at_clocks, scan, ascii};
    // Keys at one time keep the order they were given in.
    const auto place = std::upper_bound(script_.begin() + static_cast<std::ptrdiff_t>(next_script_key_), script_.end(),
                                        key, [](const Key& a, const Key& b) { return a.at_clocks < b.at_clocks; });
    script_.insert(place, key);
    // Re-arms the event for the earliest unplayed key; a time already past is raised to now.
    machine_.scheduler().schedule(script_event_, std::max(script_[next_script_key_].at_clocks, machine_.now()));
}

// Runs at a scripted key's time: presses every key due, arms the next.
void Keyboard::on_script_key(void* context, uint64_t due_clocks) {
    Keyboard& keyboard = *static_cast<Keyboard*>(context);
    while (keyboard.next_script_key_ < keyboard.script_.size() &&
           keyboard.script_[keyboard.next_script_key_].at_clocks <= due_clocks) {
        // The index advances before press, which leaves script_ untouched, so the reference stays
        // valid.
        const Key& key = keyboard.script_[keyboard.next_script_key_++];
        keyboard.press(key.scan, key.ascii);
    }
    if (keyboard.next_script_key_ < keyboard.script_.size()) {
        keyboard.machine_.scheduler().schedule(keyboard.script_event_,
                                               keyboard.script_[keyboard.next_script_key_].at_clocks);
    }
}

// Meaningful only while count_ is above zero.
uint16_t Keyboard::front() const { return buffer_[static_cast<size_t>(head_)]; }

void Keyboard::bios_call(CpuRegisters& regs) {
    const uint8_t function = static_cast<uint8_t>(regs.eax >> 8);
    if (function == KEYBOARD_READ) {
        // The BIOS enables interrupts and waits: time runs on, interrupts are taken.
        const bool flag = machine_.interrupt_flag();
        // Interrupts and idle's events, including the script, are what can fill the buffer here.
        machine_.set_interrupt_flag(true);
        while (count_ == 0) {
            machine_.idle();
        }
        machine_.set_interrupt_flag(flag);
        // Keeps the upper half of eax; AX gets scan:ASCII.
        regs.eax = (regs.eax & 0xFFFF0000u) | front();
        head_ = (head_ + 1) % KEYBOARD_BUFFER_KEYS;
        --count_;
    } else if (function == KEYBOARD_STATUS) {
        regs.zero = count_ == 0;
        regs.eax = (regs.eax & 0xFFFF0000u) | (count_ == 0 ? 0u : front());
    }
}

}  // namespace pc
