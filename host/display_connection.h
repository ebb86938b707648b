// The window's connection to its display server. Xlib's own answer to a cut connection
// (the server killed, the client killed from outside) is to end the process on the spot,
// and its answer to a refused request (a protocol error: say the window was destroyed by
// another client) is to print the error and exit, both of which would skip the session's
// tear-down. Here either is noted and the host's handler runs at once, inside the Xlib
// call that found it: the renderer's library may be in the middle of a frame on a
// connection that no longer answers, so the handler finishes the run's files and
// terminal without touching the display and ends the process itself.
#pragma once

#include <functional>
#include <string>

struct SDL_Window;

namespace host {

// Whether the X server named by DISPLAY lets a client in. Tried before SDL opens the
// display, with the X library's own words on a refusal (say "Authorization required")
// kept off stderr.
bool host_x_display_opens();

// Watches the connection of the window's display when it is an X11 one (other video
// drivers report their own way). `on_lost` runs once, with what happened in a few words,
// when the connection is cut or the server refuses one of the window's requests, and
// should not return; if it does (or is empty), Xlib's calls on the display return at once
// from then on and host_display_lost() says so. Safe to call again for a new window.
void host_display_watch(SDL_Window* window, std::function<void(const std::string& what)> on_lost);
// True once the connection was cut or a request refused.
bool host_display_lost();

} // namespace host
