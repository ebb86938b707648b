// The process's signals and the terminal state their handlers give back. The terminal is
// one per process and a handler reaches only globals, so this state lives here once:
// stdin's saved modes while keys are read from it, and whether a text screen is drawn.
#pragma once

namespace host {

// Exit status of a run a signal stopped: 128 + the signal, as a shell reports it.
inline constexpr int HOST_EXIT_SIGNAL_BASE = 128;

// Installs the handlers for a run. SIGINT and SIGTERM ask the run to stop: the host sees
// host_stop_signal() at its next pump and tears down as usual. A second one while a stop
// is pending gives the terminal back and ends the process at once. Once the terminal is
// changed (key mode, a drawn screen), SIGQUIT and the crash signals give it back and end
// the process as they would have. Safe to call twice.
void host_signals_install();
// Puts the actions from before the handlers were installed back.
void host_signals_remove();
// The signal that asked the run to stop (SIGINT or SIGTERM), 0 when none.
int host_stop_signal();
// Forgets a stop request.
void host_stop_clear();

// Stdin in key mode: unechoed, unbuffered, Ctrl+C still a signal, Ctrl+Z off. False
// (and nothing changed) unless stdin is a terminal whose foreground is this process (a
// background job that touched the modes would be stopped by the terminal) and no other
// process has it in key mode through this call.
bool host_terminal_enter_key_mode();
// Stdin's modes as they were before host_terminal_enter_key_mode. Safe to call twice.
void host_terminal_leave_key_mode();
// Whether a text screen is drawn on stdout, so that a handler resets the attributes,
// shows the cursor and starts a fresh line.
void host_terminal_mark_drawn(bool drawn);

} // namespace host
