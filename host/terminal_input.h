// The keys typed in the terminal the program runs in, for the whole run: stdin in key
// mode (see host/signals.h), its bytes decoded into BIOS keystrokes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys.h"

namespace host {

// How long an ESC waits for the rest of a cursor or page key before it is the Esc key:
// a terminal sends a key's sequence in one write, so its bytes come well within this
// even over a network, and a person cannot type two keys this close.
inline constexpr int64_t TERMINAL_ESC_QUIET_MS = 50;

// Turns terminal input bytes into BIOS keystrokes: ESC [ A style cursor and page keys,
// Enter, Backspace, Tab and printable characters. An ESC the bytes end on is the Esc key.
void host_terminal_keys(std::string_view bytes, std::vector<HostKey>& keys);

// The same across reads that may cut a sequence: returns how many bytes it decoded. An
// escape sequence the bytes end in is left undecoded unless `input_quiet` (no byte came
// for TERMINAL_ESC_QUIET_MS), when a lone ESC is the Esc key.
size_t host_terminal_keys_partial(std::string_view bytes, bool input_quiet, std::vector<HostKey>& keys);

// Keeps a cut escape sequence between reads; time is the host's, in ms from any origin.
class TerminalKeyDecoder {
public:
    void feed(std::string_view bytes, int64_t now_ms, std::vector<HostKey>& keys);

private:
    std::string pending_;
    int64_t last_byte_ms_ = 0;
};

class TerminalInput {
public:
    using KeySink = std::function<void(HostKey)>;

    explicit TerminalInput(KeySink keys) : keys_(std::move(keys)) {}
    ~TerminalInput();
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // Puts stdin in key mode when it is a terminal this process has in the foreground,
    // wherever stdout goes; false (and keys never read) otherwise.
    bool open();
    // Reads what was typed and presses its keys; reads at most every few host ms, so a
    // fast run does not spend its time in read calls.
    void poll();
    // Stdin's modes as they were. Safe to call more than once.
    void restore();

private:
    KeySink keys_;
    TerminalKeyDecoder decoder_;
    bool open_ = false;
    int64_t last_poll_ms_ = 0;
    std::vector<HostKey> decoded_;
};

} // namespace host
