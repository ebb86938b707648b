#include "host/display_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace host {

namespace {

bool g_display_lost = false;
std::function<void()> g_on_lost;

// Called by Xlib on the thread whose call found the connection cut. Returning from the
// exit handler (instead of exiting, as Xlib's default does) leaves the display marked
// broken, so that later calls on it return at once.
int on_io_error(Display*) {
    g_display_lost = true;
    return 0;
}

void on_io_error_exit(Display*, void*) {
    g_display_lost = true;
    std::function<void()> on_lost = std::move(g_on_lost);
    g_on_lost = nullptr;
    if (on_lost) {
        on_lost();
    }
}

} // namespace

void host_display_watch(SDL_Window* window, std::function<void()> on_lost) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    g_display_lost = false;
    g_on_lost = std::move(on_lost);
    XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(info.info.x11.display, on_io_error_exit, nullptr);
}

bool host_display_lost() {
    return g_display_lost;
}

} // namespace host
