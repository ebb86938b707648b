// The keyboard as the BIOS presents it: a buffer of 16 keys, each a scan code and an
// ASCII code, read through INT 16h. Keys come from the host (press) or from a key
// script at given virtual times.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace pc {

inline constexpr uint8_t BIOS_KEYBOARD_INT = 0x16;
inline constexpr uint8_t KEYBOARD_READ = 0x00;     // AH: wait for a key, remove it; AX = scan:ASCII
inline constexpr uint8_t KEYBOARD_STATUS = 0x01;   // AH: AX = next key (kept), ZF set when none

inline constexpr int KEYBOARD_BUFFER_KEYS = 16;

// BIOS scan codes of the keys the host and key scripts press.
inline constexpr uint8_t SCAN_ESC = 0x01;
inline constexpr uint8_t SCAN_ENTER = 0x1C;
inline constexpr uint8_t SCAN_SPACE = 0x39;
inline constexpr uint8_t SCAN_UP = 0x48;
inline constexpr uint8_t SCAN_PAGE_UP = 0x49;
inline constexpr uint8_t SCAN_DOWN = 0x50;
inline constexpr uint8_t SCAN_PAGE_DOWN = 0x51;

class Keyboard {
public:
    explicit Keyboard(Machine& machine);

    // A key enters the buffer; it is lost when the buffer is full, as on the PC.
    void press(uint8_t scan, uint8_t ascii);
    void schedule(uint64_t at_clocks, uint8_t scan, uint8_t ascii);
    int keys_waiting() const { return count_; }

    // INT 16h.
    void bios_call(CpuRegisters& regs);

private:
    struct Key {
        uint64_t at_clocks = 0;
        uint8_t scan = 0;
        uint8_t ascii = 0;
    };

    static void on_script_key(void* context, uint64_t due_clocks);
    uint16_t front() const;

    Machine& machine_;
    std::array<uint16_t, KEYBOARD_BUFFER_KEYS> buffer_{};
    int head_ = 0;
    int count_ = 0;
    std::vector<Key> script_;     // sorted by time; set up before the run
    size_t next_script_key_ = 0;
    EventId script_event_ = -1;
};

}  // namespace pc
