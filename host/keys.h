// BIOS keystrokes as the keyboard BIOS stores them: scan code and ASCII code.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// One BIOS keystroke: scan code in the high byte of AX, ASCII in the low byte.
struct HostKey {
    uint8_t scan = 0;
    uint8_t ascii = 0;

    friend bool operator==(const HostKey&, const HostKey&) = default;
};

// Scan codes (set 1, as INT 16h returns them) of the keys that carry no character.
// Cursor and page keys read back with ASCII 0.
constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
constexpr uint8_t SCAN_TAB = 0x0F;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_SPACE = 0x39;
constexpr uint8_t SCAN_HOME = 0x47;
constexpr uint8_t SCAN_UP = 0x48;
constexpr uint8_t SCAN_PGUP = 0x49;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_RIGHT = 0x4D;
constexpr uint8_t SCAN_END = 0x4F;
constexpr uint8_t SCAN_DOWN = 0x50;
constexpr uint8_t SCAN_PGDN = 0x51;

constexpr uint8_t ASCII_BACKSPACE = 8;
constexpr uint8_t ASCII_TAB = 9;
constexpr uint8_t ASCII_ENTER = 13;
constexpr uint8_t ASCII_ESC = 27;
constexpr uint8_t ASCII_SPACE = 32;

constexpr HostKey KEY_ESC{SCAN_ESC, ASCII_ESC};
constexpr HostKey KEY_ENTER{SCAN_ENTER, ASCII_ENTER};
constexpr HostKey KEY_SPACE{SCAN_SPACE, ASCII_SPACE};
constexpr HostKey KEY_BACKSPACE{SCAN_BACKSPACE, ASCII_BACKSPACE};
constexpr HostKey KEY_TAB{SCAN_TAB, ASCII_TAB};
constexpr HostKey KEY_UP{SCAN_UP, 0};
constexpr HostKey KEY_DOWN{SCAN_DOWN, 0};
constexpr HostKey KEY_LEFT{SCAN_LEFT, 0};
constexpr HostKey KEY_RIGHT{SCAN_RIGHT, 0};
constexpr HostKey KEY_PGUP{SCAN_PGUP, 0};
constexpr HostKey KEY_PGDN{SCAN_PGDN, 0};
constexpr HostKey KEY_HOME{SCAN_HOME, 0};
constexpr HostKey KEY_END{SCAN_END, 0};

// The keystroke of a printable ASCII character (space to '~') on a US keyboard,
// shifted where the character needs it; false for anything else.
bool host_key_from_char(char c, HostKey& key);

// The keystroke for a key-script name: `esc`, `enter`, `space`, `up`, `down`, `pgup`,
// `pgdn` in any case, or one printable character (case counts: `a` and `A` differ).
bool host_key_from_name(const std::string& name, HostKey& key);

} // namespace host
