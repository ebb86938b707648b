// Text mode in the terminal the program runs in: text memory drawn with ANSI colours and
// CP437 as Unicode, and the screen left tidy on every way out (return, DOS 4Ch,
// SIGINT/SIGTERM, a crash signal). The terminal's keys are host/terminal_input.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

// The ANSI/SGR sequence that sets an attribute byte's colours (blink bit ignored).
std::string host_ansi_attribute(uint8_t attribute);

// True when a cell holds something a program wrote: a character other than blank, or a
// background colour.
bool host_text_cell_written(uint8_t code, uint8_t attribute);

class TerminalView {
public:
    // Draws only when stdout is a terminal, and only text modes: in mode 13h it leaves
    // the terminal alone. `power_on_text` is text memory before the program ran: what it
    // did not write. A terminal too small for the text screen shows its top left part;
    // once the screen is taken down, one line on stderr, after `program`'s name, says so
    // (unless `program` is null: the whole screen is shown elsewhere too, in a window).
    TerminalView(const uint8_t* power_on_text, const char* program);
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    void show(const pc::VideoFrame& frame);
    bool can_draw() const { return draws_; }
    // Leaves the view: attributes reset, cursor below the drawn screen and shown. Safe to
    // call more than once.
    void restore();

private:
    bool holds_program_text(const pc::VideoFrame& frame) const;
    void activate();
    void draw(const pc::VideoFrame& frame);

    bool draws_ = false;
    bool active_ = false;
    const char* program_ = nullptr;
    // The first cut seen: the terminal's size and the text screen's. Said once a run.
    int cut_rows_ = 0;
    int cut_columns_ = 0;
    int cut_text_rows_ = 0;
    bool cut_said_ = false;
    std::vector<uint8_t> power_on_text_;
    std::vector<uint8_t> drawn_text_;
    int drawn_rows_ = 0;
    int drawn_cursor_row_ = -1;
    int drawn_cursor_column_ = -1;
    bool drawn_cursor_visible_ = false;
    std::string out_;
};

} // namespace host
