// Text mode in the terminal the program runs in: text memory drawn with ANSI colours and
// CP437 as Unicode, the terminal in raw mode while it shows, its keys into the BIOS
// buffer, and the terminal restored on every way out (return, DOS 4Ch, SIGINT/SIGTERM,
// a crash signal).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/keys.h"
#include "pc/machine.h"

namespace host {

// Turns terminal input bytes into BIOS keystrokes: ESC [ A style cursor and page keys,
// Enter, Backspace, Tab and printable characters. An ESC the read ends on is the Esc key.
void host_terminal_keys(const std::string& bytes, std::vector<HostKey>& keys);

// The ANSI/SGR sequence that sets an attribute byte's colours (blink bit ignored).
std::string host_ansi_attribute(uint8_t attribute);

// True when a cell holds something a program wrote: a character other than blank, or a
// background colour.
bool host_text_cell_written(uint8_t code, uint8_t attribute);

class TerminalView {
public:
    using KeySink = std::function<void(HostKey)>;

    // Draws only when stdout is a terminal; raw mode and keys only when stdin is one too.
    // `power_on_text` is text memory before the program ran: what it did not write.
    TerminalView(const uint8_t* power_on_text, KeySink keys);
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    void show(const pc::VideoFrame& frame);
    bool can_draw() const { return draws_; }
    // Leaves the view: attributes reset, cursor below the drawn screen and shown,
    // terminal modes as they were. Safe to call more than once.
    void restore();

private:
    bool holds_program_text(const pc::VideoFrame& frame) const;
    void activate();
    void draw(const pc::VideoFrame& frame);
    void poll_keys();

    bool draws_ = false;
    bool reads_keys_ = false;
    bool active_ = false;
    std::vector<uint8_t> power_on_text_;
    std::vector<uint8_t> drawn_text_;
    int drawn_rows_ = 0;
    int drawn_cursor_row_ = -1;
    int drawn_cursor_column_ = -1;
    bool drawn_cursor_visible_ = false;
    KeySink keys_;
    std::string out_;
};

} // namespace host
