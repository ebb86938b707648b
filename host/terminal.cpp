#include "host/terminal.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/frame_render.h"

namespace host {

namespace {

constexpr char ESC = 0x1B;
constexpr uint8_t INPUT_DELETE = 0x7F;
constexpr int DEFAULT_TERMINAL_ROWS = 25;
constexpr size_t KEY_READ_BYTES = 64;

constexpr const char* SGR_RESET = "\x1b[0m";
constexpr const char* CURSOR_HIDE = "\x1b[?25l";
constexpr const char* CURSOR_SHOW = "\x1b[?25h";
constexpr const char* CLEAR_SCREEN = "\x1b[H\x1b[2J";
// What a signal handler writes: plain attributes, a visible cursor, a fresh line.
constexpr char SIGNAL_RESTORE_TEXT[] = "\x1b[0m\x1b[?25h\r\n";

constexpr std::array<int, 7> RESTORE_SIGNALS{SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGABRT, SIGFPE, SIGBUS};

// The terminal is one per process, and a signal handler can reach only globals.
struct termios g_saved_termios {};
volatile sig_atomic_t g_termios_changed = 0;
volatile sig_atomic_t g_screen_drawn = 0;
std::array<struct sigaction, RESTORE_SIGNALS.size()> g_previous_actions{};
bool g_handlers_installed = false;

// Signal context: only async-signal-safe calls (tcsetattr, write, raise).
void restore_on_signal(int signal_number) {
    if (g_termios_changed != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        g_termios_changed = 0;
    }
    if (g_screen_drawn != 0) {
        const ssize_t ignored = write(STDOUT_FILENO, SIGNAL_RESTORE_TEXT, sizeof SIGNAL_RESTORE_TEXT - 1);
        (void)ignored;
        g_screen_drawn = 0;
    }
    // SA_RESETHAND put the default action back: the signal ends the process as it
    // would have, once this handler returns.
    raise(signal_number);
}

void install_signal_handlers() {
    if (g_handlers_installed) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = restore_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < RESTORE_SIGNALS.size(); ++i) {
        sigaction(RESTORE_SIGNALS[i], &action, &g_previous_actions[i]);
    }
    g_handlers_installed = true;
}

void remove_signal_handlers() {
    if (!g_handlers_installed) {
        return;
    }
    for (size_t i = 0; i < RESTORE_SIGNALS.size(); ++i) {
        sigaction(RESTORE_SIGNALS[i], &g_previous_actions[i], nullptr);
    }
    g_handlers_installed = false;
}

void write_all(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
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
    return ((colour & 1) << 2) | (colour & 2) | ((colour >> 2) & 1);
}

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
// after it.
size_t parse_escape(const std::string& bytes, size_t i, std::vector<HostKey>& keys) {
    ++i;
    int number = 0;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
        number = bytes[i] == ';' ? 0 : std::min(number * 10 + (bytes[i] - '0'), 1000);
        ++i;
    }
    if (i >= bytes.size()) {
        return i;
    }
    HostKey key{};
    if (escape_key(bytes[i], number, key)) {
        keys.push_back(key);
    }
    return i + 1;
}

} // namespace

void host_terminal_keys(const std::string& bytes, std::vector<HostKey>& keys) {
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (byte == ESC) {
            if (i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
                i = parse_escape(bytes, i + 1, keys);
                continue;
            }
            keys.push_back(KEY_ESC);
        } else if (byte == '\r' || byte == '\n') {
            keys.push_back(KEY_ENTER);
        } else if (byte == INPUT_DELETE || byte == ASCII_BACKSPACE) {
            keys.push_back(KEY_BACKSPACE);
        } else if (byte == ASCII_TAB) {
            keys.push_back(KEY_TAB);
        } else {
            HostKey key{};
            if (host_key_from_char(static_cast<char>(byte), key)) {
                keys.push_back(key);
            }
        }
        ++i;
    }
}

std::string host_ansi_attribute(uint8_t attribute) {
    const uint8_t foreground = attribute & 0x0F;
    const uint8_t background = (attribute >> 4) & 0x07;
    const int foreground_code = ((foreground & 0x08) != 0 ? 90 : 30) + ansi_colour(foreground & 0x07);
    const int background_code = 40 + ansi_colour(background);
    return "\x1b[0;" + std::to_string(foreground_code) + ";" + std::to_string(background_code) + "m";
}

bool host_text_cell_written(uint8_t code, uint8_t attribute) {
    return !host_text_code_blank(code) || (attribute & 0x70) != 0;
}

TerminalView::TerminalView(const uint8_t* power_on_text, KeySink keys)
    : draws_(isatty(STDOUT_FILENO) != 0),
      reads_keys_(isatty(STDIN_FILENO) != 0),
      power_on_text_(power_on_text, power_on_text + pc::TEXT_MEMORY_BYTES),
      keys_(std::move(keys)) {}

TerminalView::~TerminalView() {
    restore();
}

bool TerminalView::holds_program_text(const pc::VideoFrame& frame) const {
    const size_t bytes = static_cast<size_t>(frame.text_rows) * pc::TEXT_COLUMNS * 2;
    for (size_t i = 0; i + 1 < bytes && i + 1 < power_on_text_.size(); i += 2) {
        const bool changed = frame.text[i] != power_on_text_[i] || frame.text[i + 1] != power_on_text_[i + 1];
        if (changed && host_text_cell_written(frame.text[i], frame.text[i + 1])) {
            return true;
        }
    }
    return false;
}

void TerminalView::activate() {
    install_signal_handlers();
    if (reads_keys_ && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
        struct termios raw = g_saved_termios;
        // Keys arrive one by one and unechoed; ISIG stays so Ctrl+C still interrupts,
        // and output processing stays so other writes keep their line ends. Ctrl+Z is
        // off: a suspended process would leave the terminal raw.
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
        raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON | BRKINT | INPCK | ISTRIP));
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            g_termios_changed = 1;
        }
    }
    g_screen_drawn = 1;
    write_all(std::string(SGR_RESET) + CLEAR_SCREEN);
    drawn_text_.clear();
    drawn_cursor_row_ = -1;
    active_ = true;
}

void TerminalView::draw(const pc::VideoFrame& frame) {
    int rows = 0;
    int columns = 0;
    terminal_size(rows, columns);
    rows = std::min(rows, frame.text_rows);
    columns = std::min(columns, pc::TEXT_COLUMNS);
    out_ = CURSOR_HIDE;
    for (int row = 0; row < rows; ++row) {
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
    if (frame.cursor_visible && frame.cursor_row < rows && frame.cursor_column < columns) {
        out_ += "\x1b[" + std::to_string(frame.cursor_row + 1) + ";" + std::to_string(frame.cursor_column + 1) + "H";
        out_ += CURSOR_SHOW;
    }
    write_all(out_);
    drawn_rows_ = rows;
}

void TerminalView::poll_keys() {
    if (g_termios_changed == 0) {
        return;
    }
    std::string bytes;
    char buffer[KEY_READ_BYTES] = {};
    ssize_t n = 0;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    std::vector<HostKey> keys;
    host_terminal_keys(bytes, keys);
    for (const HostKey& key : keys) {
        keys_(key);
    }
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
    poll_keys();
}

void TerminalView::restore() {
    if (!active_) {
        return;
    }
    write_all(std::string(SGR_RESET) + CURSOR_SHOW + "\x1b[" + std::to_string(std::max(drawn_rows_, 1)) + ";1H\r\n");
    if (g_termios_changed != 0) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_termios);
        g_termios_changed = 0;
    }
    g_screen_drawn = 0;
    remove_signal_handlers();
    active_ = false;
}

} // namespace host
