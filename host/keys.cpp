#include "host/keys.h"

#include <array>
#include <string_view>

namespace host {

namespace {

// The character rows of a US keyboard: consecutive keys have consecutive scan codes,
// so a row is its first scan code and its characters, unshifted and shifted.
struct KeyRow {
    uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};

constexpr std::array<KeyRow, 4> KEY_ROWS{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};

struct NamedKey {
    std::string_view name;
    HostKey key;
};

constexpr std::array<NamedKey, 7> NAMED_KEYS{{
    {"esc", KEY_ESC},
    {"enter", KEY_ENTER},
    {"space", KEY_SPACE},
    {"up", KEY_UP},
    {"down", KEY_DOWN},
    {"pgup", KEY_PGUP},
    {"pgdn", KEY_PGDN},
}};

} // namespace

bool host_key_from_char(char c, HostKey& key) {
    if (c == ' ') {
        key = KEY_SPACE;
        return true;
    }
    for (const KeyRow& row : KEY_ROWS) {
        for (std::string_view chars : {row.plain, row.shifted}) {
            const size_t index = chars.find(c);
            if (index != std::string_view::npos) {
                key = HostKey{static_cast<uint8_t>(row.first_scan + index), static_cast<uint8_t>(c)};
                return true;
            }
        }
    }
    return false;
}

bool host_key_from_name(const std::string& name, HostKey& key) {
    // A name in any case; one character stands for itself ('a' and 'A' are two keys).
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const NamedKey& named : NAMED_KEYS) {
        if (name.size() > 1 && lower == named.name) {
            key = named.key;
            return true;
        }
    }
    return name.size() == 1 && host_key_from_char(name[0], key);
}

} // namespace host
