#include "host/display_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <xcb/xcb.h>

#include <cstdio>

#include "host/fd_io.h"

namespace host {

namespace {

bool g_display_lost = false;
std::function<void(const std::string&)> g_on_lost;

void report_lost(const std::string& what) {
    g_display_lost = true;
    std::function<void(const std::string&)> on_lost = std::move(g_on_lost);
    g_on_lost = nullptr;
    if (on_lost) {
        on_lost(what);
    }
}

// Called by Xlib on the thread whose call found the connection cut. Returning from the
// exit handler (instead of exiting, as Xlib's default does) leaves the display marked
// broken, so that later calls on it return at once.
int on_io_error(Display*) {
    g_display_lost = true;
    return 0;
}

void on_io_error_exit(Display*, void*) {
    report_lost("the window's display went away");
}

// A refused request. The error's text comes from Xlib's own tables, without a request to
// the server; SDL sets handlers of its own around the calls whose errors it expects, so
// what reaches this one is an error nobody asked for.
int on_protocol_error(Display* display, XErrorEvent* event) {
    char text[128] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    char what[256];
    std::snprintf(what, sizeof what, "the window's display refused a request (%s, request %d.%d)", text,
                  event->request_code, event->minor_code);
    report_lost(what);
    return 0;
}

} // namespace

bool host_x_display_opens() {
    // The library writes a refusal's reason to stderr itself: the caller says in its own
    // words that there is no window.
    const StderrSilenced quiet;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

void host_display_watch(SDL_Window* window, std::function<void(const std::string&)> on_lost) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    g_display_lost = false;
    g_on_lost = std::move(on_lost);
    XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(info.info.x11.display, on_io_error_exit, nullptr);
    XSetErrorHandler(on_protocol_error);
}

bool host_display_lost() {
    return g_display_lost;
}

} // namespace host
