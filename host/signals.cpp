#include "host/signals.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace host {

namespace {

// What a handler writes over a drawn screen: plain attributes, a visible cursor, a fresh
// line.
constexpr char SIGNAL_RESTORE_TEXT[] = "\x1b[0m\x1b[?25h\r\n";

constexpr std::array<int, 2> STOP_SIGNALS{SIGINT, SIGTERM};
constexpr std::array<int, 5> CRASH_SIGNALS{SIGQUIT, SIGSEGV, SIGABRT, SIGFPE, SIGBUS};
constexpr size_t HANDLED_SIGNAL_COUNT = STOP_SIGNALS.size() + CRASH_SIGNALS.size();

struct termios g_saved_termios {};
// The terminal opened anew and locked while this process has it in key mode.
int g_terminal_lock = -1;
volatile sig_atomic_t g_termios_changed = 0;
volatile sig_atomic_t g_screen_drawn = 0;
volatile sig_atomic_t g_stop_signal = 0;
std::array<struct sigaction, HANDLED_SIGNAL_COUNT> g_previous_actions{};
bool g_handlers_installed = false;
bool g_crash_handlers_installed = false;

// Signal context: only async-signal-safe calls (tcsetattr, write).
void restore_terminal_now() {
    if (g_termios_changed != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        g_termios_changed = 0;
    }
    if (g_screen_drawn != 0) {
        const ssize_t ignored = write(STDOUT_FILENO, SIGNAL_RESTORE_TEXT, sizeof SIGNAL_RESTORE_TEXT - 1);
        (void)ignored;
        g_screen_drawn = 0;
    }
}

// Signal context: the default action comes back and the signal is raised again, so it
// ends the process as it would have once this handler returns (the signal is blocked
// until then).
void end_as_signalled(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

// Signal context: the first stop signal is only noted; the host acts on it at its next
// pump. A second means the tear-down is not wanted or is stuck.
void on_stop_signal(int signal_number) {
    if (g_stop_signal == 0) {
        g_stop_signal = signal_number;
        return;
    }
    restore_terminal_now();
    end_as_signalled(signal_number);
}

// Signal context: gives the terminal back before the process dies.
void on_crash_signal(int signal_number) {
    restore_terminal_now();
    end_as_signalled(signal_number);
}

void install(size_t slot, int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, &g_previous_actions[slot]);
}

// Crash signals are taken over only once there is a terminal to give back; until then
// they keep whatever handled them before (a sanitizer's report, a core dump).
void install_crash_handlers() {
    if (g_crash_handlers_installed) {
        return;
    }
    size_t slot = STOP_SIGNALS.size();
    for (int signal_number : CRASH_SIGNALS) {
        install(slot++, signal_number, on_crash_signal);
    }
    g_crash_handlers_installed = true;
}

// Runs started together from one terminal (a test runner's, a script's) all have it as
// stdin in the foreground. Only one at a time may take it into key mode: another that
// saved the modes while the first had changed them would put the changed modes back last,
// and would wait in its reads once the first had put line input back.
// The lock is the terminal's, taken through a descriptor of this process's own (one
// inherited from the shell is shared with the other runs), and the system drops it when
// the process ends however it ends. A terminal that cannot be opened anew is taken
// unlocked.
bool lock_terminal() {
    const char* path = ttyname(STDIN_FILENO);
    const int terminal = path != nullptr ? open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (terminal < 0) {
        return true;
    }
    if (flock(terminal, LOCK_EX | LOCK_NB) != 0) {
        close(terminal);
        return false;
    }
    g_terminal_lock = terminal;
    return true;
}

void unlock_terminal() {
    if (g_terminal_lock >= 0) {
        close(g_terminal_lock);
        g_terminal_lock = -1;
    }
}

} // namespace

void host_signals_install() {
    if (g_handlers_installed) {
        return;
    }
    size_t slot = 0;
    for (int signal_number : STOP_SIGNALS) {
        install(slot++, signal_number, on_stop_signal);
    }
    g_handlers_installed = true;
}

void host_signals_remove() {
    size_t slot = 0;
    for (int signal_number : STOP_SIGNALS) {
        if (g_handlers_installed) {
            sigaction(signal_number, &g_previous_actions[slot], nullptr);
        }
        ++slot;
    }
    for (int signal_number : CRASH_SIGNALS) {
        if (g_crash_handlers_installed) {
            sigaction(signal_number, &g_previous_actions[slot], nullptr);
        }
        ++slot;
    }
    g_handlers_installed = false;
    g_crash_handlers_installed = false;
}

int host_stop_signal() {
    return g_stop_signal;
}

void host_stop_clear() {
    g_stop_signal = 0;
}

bool host_terminal_enter_key_mode() {
    if (g_termios_changed != 0) {
        return true;
    }
    if (isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        return false;
    }
    if (!lock_terminal()) {
        return false;
    }
    struct termios saved {};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        unlock_terminal();
        return false;
    }
    struct termios keys = saved;
    // Keys arrive one by one and unechoed; ISIG stays so Ctrl+C still interrupts, and
    // output processing stays so other writes keep their line ends. Ctrl+Z is off: a
    // suspended process would leave the terminal in key mode.
    keys.c_cc[VSUSP] = _POSIX_VDISABLE;
    keys.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON | BRKINT | INPCK | ISTRIP));
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    install_crash_handlers();
    // The handlers may restore only once the saved modes are complete.
    g_saved_termios = saved;
    g_termios_changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) {
        g_termios_changed = 0;
        unlock_terminal();
        return false;
    }
    return true;
}

void host_terminal_leave_key_mode() {
    if (g_termios_changed != 0) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_termios);
        g_termios_changed = 0;
        unlock_terminal();
    }
}

void host_terminal_mark_drawn(bool drawn) {
    if (drawn) {
        install_crash_handlers();
    }
    g_screen_drawn = drawn ? 1 : 0;
}

} // namespace host
