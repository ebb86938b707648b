#include "host/terminal_input.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>

#include "host/signals.h"

namespace host {

namespace {

constexpr char ESC = 0x1B;
constexpr uint8_t INPUT_DELETE = 0x7F;
constexpr size_t KEY_READ_BYTES = 64;
// A realtime run pumps every retrace (about 14 ms); a fast run pumps far more often and
// needs the terminal no oftener than a person can type.
constexpr int64_t KEY_POLL_INTERVAL_MS = 5;
// The bytes ended inside an escape sequence.
constexpr size_t INCOMPLETE = std::string_view::npos;

// The key after an ESC [ or ESC O: `final` is the sequence's last byte, `number` its
// parameter (0 when none). Returns false for sequences that are no key of ours.
bool escape_key(char final, int number, HostKey& key) {
    switch (final) {
    case 'A': key = KEY_UP; return true;
    case 'B': key = KEY_DOWN; return true;
    case 'C': key = KEY_RIGHT; return true;
    case 'D': key = KEY_LEFT; return true;
    case 'H': key = KEY_HOME; return true;
    case 'F': key = KEY_END; return true;
    case '~':
        switch (number) {
        case 1: case 7: key = KEY_HOME; return true;
        case 4: case 8: key = KEY_END; return true;
        case 5: key = KEY_PGUP; return true;
        case 6: key = KEY_PGDN; return true;
        default: return false;
        }
    default: return false;
    }
}

// Parses the sequence after ESC at `i` (pointing at '[' or 'O'); returns the index
// after it, or INCOMPLETE.
size_t parse_escape(std::string_view bytes, size_t i, std::vector<HostKey>& keys) {
    ++i;
    int number = 0;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
        number = bytes[i] == ';' ? 0 : std::min(number * 10 + (bytes[i] - '0'), 1000);
        ++i;
    }
    if (i >= bytes.size()) {
        return INCOMPLETE;
    }
    HostKey key{};
    if (escape_key(bytes[i], number, key)) {
        keys.push_back(key);
    }
    return i + 1;
}

void plain_key(uint8_t byte, std::vector<HostKey>& keys) {
    HostKey key{};
    if (byte == '\r' || byte == '\n') {
        keys.push_back(KEY_ENTER);
    } else if (byte == INPUT_DELETE || byte == ASCII_BACKSPACE) {
        keys.push_back(KEY_BACKSPACE);
    } else if (byte == ASCII_TAB) {
        keys.push_back(KEY_TAB);
    } else if (host_key_from_char(static_cast<char>(byte), key)) {
        keys.push_back(key);
    }
}

int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

size_t host_terminal_keys_partial(std::string_view bytes, bool input_quiet, std::vector<HostKey>& keys) {
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (byte != ESC) {
            plain_key(byte, keys);
            ++i;
            continue;
        }
        if (i + 1 == bytes.size() && !input_quiet) {
            return i;
        }
        if (i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            const size_t next = parse_escape(bytes, i + 1, keys);
            if (next == INCOMPLETE) {
                return input_quiet ? bytes.size() : i;
            }
            i = next;
            continue;
        }
        keys.push_back(KEY_ESC);
        ++i;
    }
    return i;
}

void host_terminal_keys(std::string_view bytes, std::vector<HostKey>& keys) {
    host_terminal_keys_partial(bytes, true, keys);
}

void TerminalKeyDecoder::feed(std::string_view bytes, int64_t now_ms, std::vector<HostKey>& keys) {
    if (!bytes.empty()) {
        pending_.append(bytes);
        last_byte_ms_ = now_ms;
    }
    if (pending_.empty()) {
        return;
    }
    const bool quiet = now_ms - last_byte_ms_ >= TERMINAL_ESC_QUIET_MS;
    pending_.erase(0, host_terminal_keys_partial(pending_, quiet, keys));
}

TerminalInput::~TerminalInput() {
    restore();
}

bool TerminalInput::open() {
    // Whatever stdout is: `zfdemo > log` run by a person at the terminal takes its keys.
    open_ = host_terminal_enter_key_mode();
    return open_;
}

void TerminalInput::poll() {
    if (!open_) {
        return;
    }
    const int64_t now_ms = monotonic_ms();
    if (now_ms - last_poll_ms_ < KEY_POLL_INTERVAL_MS) {
        return;
    }
    last_poll_ms_ = now_ms;
    decoded_.clear();
    char buffer[KEY_READ_BYTES] = {};
    ssize_t n = 0;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        decoder_.feed(std::string_view(buffer, static_cast<size_t>(n)), now_ms, decoded_);
    }
    decoder_.feed({}, now_ms, decoded_);
    for (const HostKey& key : decoded_) {
        keys_(key);
    }
}

void TerminalInput::restore() {
    if (open_) {
        host_terminal_leave_key_mode();
        open_ = false;
    }
}

} // namespace host
