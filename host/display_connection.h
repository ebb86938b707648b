// The window's connection to its display server. Xlib's own answer to a cut connection
// (the server killed, the client killed from outside) is to end the process on the spot,
// which would skip the session's tear-down; here the cut is only noted, Xlib's calls
// become no-ops, and the host ends the run through its usual way out.
#pragma once

struct SDL_Window;

namespace host {

// Watches the connection of the window's display when it is an X11 one (other video
// drivers report their own way). Safe to call again for a new window.
void host_display_watch(SDL_Window* window);
// True once the connection was cut.
bool host_display_lost();

} // namespace host
