/*
 * TerminalView draws text-mode frames in the terminal on stdout. show() does nothing unless stdout
 * was a terminal at construction, and it gives the terminal back (restore) when the frame is not
 * in a text mode. While inactive, it waits until a cell differs from the power-on copy and holds
 * something written; then activate() clears the screen and tells the signal handlers a screen is
 * drawn. After that, each text or cursor change redraws the whole visible screen, clipped to the
 * terminal's size, with the first clip remembered. restore() puts the terminal back and, at most
 * once, reports that clip on stderr.
 */
#include "host/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/fd_io.h"
#include "host/frame_render.h"
#include "host/signals.h"

namespace host {

namespace {

// Used when the size query fails or reports a zero dimension; the width then falls back to the
// text screen's own.
constexpr int DEFAULT_TERMINAL_ROWS = 25;

constexpr const char* SGR_RESET = "\x1b[0m";
constexpr const char* CURSOR_HIDE = "\x1b[?25l";
constexpr const char* CURSOR_SHOW = "\x1b[?25h";
constexpr const char* CLEAR_SCREEN = "\x1b[H\x1b[2J";

// What does not reach the terminal cannot be drawn again: a failed write is let go.
void write_all(const std::string& text) {
    host_write_all(STDOUT_FILENO, text.data(), text.size());
}

void terminal_size(int& rows, int& columns) {
    struct winsize size {};
    rows = DEFAULT_TERMINAL_ROWS;
    columns = pc::TEXT_COLUMNS;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
}

// ANSI numbers colours with red in bit 0 and blue in bit 2; the PC's attributes the
// other way round.
int ansi_colour(uint8_t colour) {
    // Swaps bits 0 and 2 and keeps bit 1: PC colour 1 gives ANSI 4, and colour 6 (binary 110)
    // gives 0|2|1 = 3.
    return ((colour & 1) << 2) | (colour & 2) | ((colour >> 2) & 1);
}

} // namespace

std::string host_ansi_attribute(uint8_t attribute) {
    // The blink bit 7 is dropped by the background's 0x07 mask. The leading 0 in the sequence
    // resets any earlier attributes first. Example: attribute 0x1E has foreground 0x0E, bright, so
    // 90 + ansi_colour(6) = 93, and background 1 gives 40 + 4 = 44, making "\x1b[0;93;44m".
    const uint8_t foreground = attribute & 0x0F;
    const uint8_t background = (attribute >> 4) & 0x07;
    const int foreground_code = ((foreground & 0x08) != 0 ? 90 : 30) + ansi_colour(foreground & 0x07);
    const int background_code = 40 + ansi_colour(background);
    return "\x1b[0;" + std::to_string(foreground_code) + ";" + std::to_string(background_code) + "m";
}

bool host_text_cell_written(uint8_t code, uint8_t attribute) {
    // Bits 4-6 are the background, so a blank cell counts only on a non-black background; a
    // foreground colour alone never makes a blank cell written.
    return !host_text_code_blank(code) || (attribute & 0x70) != 0;
}

// Copies pc::TEXT_MEMORY_BYTES from `power_on_text`, so the pointer must cover that many bytes.
TerminalView::TerminalView(const uint8_t* power_on_text, const char* program)
    : draws_(isatty(STDOUT_FILENO) != 0), program_(program),
      power_on_text_(power_on_text, power_on_text + pc::TEXT_MEMORY_BYTES) {}

TerminalView::~TerminalView() {
    restore();
}

bool TerminalView::holds_program_text(const pc::VideoFrame& frame) const {
    const size_t bytes = static_cast<size_t>(frame.text_rows) * pc::TEXT_COLUMNS * 2;
    // Both bounds stop the scan at the shorter of the frame's rows and the power-on copy. A cell
    // must both differ from power-on and be written: a program that clears the screen to blank on
    // black activates nothing.
    for (size_t i = 0; i + 1 < bytes && i + 1 < power_on_text_.size(); i += 2) {
        const bool changed = frame.text[i] != power_on_text_[i] || frame.text[i + 1] != power_on_text_[i + 1];
        if (changed && host_text_cell_written(frame.text[i], frame.text[i + 1])) {
            return true;
        }
    }
    return false;
}

void TerminalView::activate() {
    // Marked before the first byte is written, so a signal that arrives mid-write still makes the
    // handler reset the terminal.
    host_terminal_mark_drawn(true);
    write_all(std::string(SGR_RESET) + CLEAR_SCREEN);
    drawn_text_.clear();
    // Emptying drawn_text_ and putting -1 in the row forces the next show() to draw.
    drawn_cursor_row_ = -1;
    active_ = true;
}

void TerminalView::draw(const pc::VideoFrame& frame) {
    int rows = 0;
    int columns = 0;
    terminal_size(rows, columns);
    // Only the first cut is kept, since cut_rows_ stays non-zero afterwards; that cut is the one
    // restore() reports.
    if ((rows < frame.text_rows || columns < pc::TEXT_COLUMNS) && cut_rows_ == 0) {
        cut_rows_ = rows;
        cut_columns_ = columns;
        cut_text_rows_ = frame.text_rows;
    }
    rows = std::min(rows, frame.text_rows);
    columns = std::min(columns, pc::TEXT_COLUMNS);
    out_ = CURSOR_HIDE;
    for (int row = 0; row < rows; ++row) {
        // Each row is placed absolutely. Starting at attribute -1 forces one SGR per row, and the
        // reset at the row's end keeps the colours from running past the drawn columns.
        out_ += "\x1b[" + std::to_string(row + 1) + ";1H";
        int attribute = -1;
        for (int column = 0; column < columns; ++column) {
            const uint8_t* cell = frame.text + (row * pc::TEXT_COLUMNS + column) * 2;
            if (cell[1] != attribute) {
                attribute = cell[1];
                out_ += host_ansi_attribute(cell[1]);
            }
            host_append_utf8(host_cp437_to_unicode(cell[0]), out_);
        }
        out_ += SGR_RESET;
    }
    // A cursor outside the clipped area stays hidden by the CURSOR_HIDE this output began with.
    if (frame.cursor_visible && frame.cursor_row < rows && frame.cursor_column < columns) {
        out_ += "\x1b[" + std::to_string(frame.cursor_row + 1) + ";" + std::to_string(frame.cursor_column + 1) + "H";
        out_ += CURSOR_SHOW;
    }
    write_all(out_);
    // restore() puts the cursor below these rows.
    drawn_rows_ = rows;
}

void TerminalView::show(const pc::VideoFrame& frame) {
    if (!draws_) {
        return;
    }
    if (!host_is_text_mode(frame.mode)) {
        restore();
        return;
    }
    if (!active_) {
        if (!holds_program_text(frame)) {
            return;
        }
        activate();
    }
    const size_t bytes = static_cast<size_t>(frame.text_rows) * pc::TEXT_COLUMNS * 2;
    // The size test also catches a change in row count, such as 25 to 50, before memcmp compares
    // sizes that differ.
    const bool text_changed = drawn_text_.size() != bytes || std::memcmp(drawn_text_.data(), frame.text, bytes) != 0;
    const bool cursor_changed = frame.cursor_row != drawn_cursor_row_ || frame.cursor_column != drawn_cursor_column_ ||
                                frame.cursor_visible != drawn_cursor_visible_;
    if (text_changed || cursor_changed) {
        draw(frame);
        drawn_text_.assign(frame.text, frame.text + bytes);
        drawn_cursor_row_ = frame.cursor_row;
        drawn_cursor_column_ = frame.cursor_column;
        drawn_cursor_visible_ = frame.cursor_visible;
    }
}

void TerminalView::restore() {
    if (!active_) {
        return;
    }
    // With 25 drawn rows, this goes to row 25, column 1, then CR LF to a fresh line below the
    // screen; max() keeps the row at least 1 when nothing was drawn.
    write_all(std::string(SGR_RESET) + CURSOR_SHOW + "\x1b[" + std::to_string(std::max(drawn_rows_, 1)) + ";1H\r\n");
    host_terminal_mark_drawn(false);
    active_ = false;
    // Said here, below the screen it concerns: while the screen is up, any line would be
    // drawn over at once.
    if (cut_rows_ != 0 && !cut_said_ && program_ != nullptr) {
        cut_said_ = true;
        // "its bottom row", "its bottom 5 rows and right 20 columns"
        const auto part = [](const char* side, int count, const char* unit) {
            std::string text = side;
            if (count != 1) {
                text.append(" ").append(std::to_string(count));
            }
            text.append(" ").append(unit);
            if (count != 1) {
                text.append("s");
            }
            return text;
        };
        // Example: an 80x24 terminal with a 25-row screen gives "its bottom row was not shown"; a
        // 60x20 one gives "its bottom 5 rows and right 20 columns were not shown".
        const int lost_rows = std::max(cut_text_rows_ - cut_rows_, 0);
        const int lost_columns = std::max(pc::TEXT_COLUMNS - cut_columns_, 0);
        std::string lost = lost_rows > 0 ? part("bottom", lost_rows, "row") : "";
        if (lost_columns > 0) {
            lost += (lost.empty() ? "" : " and ") + part("right", lost_columns, "column");
        }
        // "was" only when exactly one row or exactly one column is lost, and not both.
        const bool one = (lost_rows == 0 || lost_columns == 0) && lost_rows + lost_columns == 1;
        std::fprintf(stderr, "%s: the terminal is %dx%d, smaller than the %dx%d text screen: its %s %s not shown\n",
                     program_, cut_columns_, cut_rows_, pc::TEXT_COLUMNS, cut_text_rows_, lost.c_str(),
                     one ? "was" : "were");
    }
}

} // namespace host
