#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/display_connection.h"
#include "host/signals.h"

namespace host {

namespace {

// The monitor shows every mode at 4:3; the window opens at 960x720, or smaller on a
// screen that has no room for it, but not below 320x240.
constexpr int VIEW_ASPECT_WIDTH = 4;
constexpr int VIEW_ASPECT_HEIGHT = 3;
constexpr int WINDOW_INITIAL_WIDTH = 960;
constexpr int WINDOW_INITIAL_HEIGHT = 720;
constexpr int WINDOW_MIN_WIDTH = 320;
constexpr int WINDOW_MIN_HEIGHT = 240;
// Fast mode makes 70 frames per virtual second many times a host second; presenting more
// often than a monitor refreshes would only slow the machine.
constexpr uint64_t FAST_PRESENT_INTERVAL_MS = 16;
constexpr const char* WINDOW_TITLE = "Zefrune";

struct SdlKey {
    SDL_Keycode keycode;
    HostKey key;
};

constexpr SdlKey SDL_KEYS[] = {
    {SDLK_ESCAPE, KEY_ESC},     {SDLK_RETURN, KEY_ENTER},   {SDLK_KP_ENTER, KEY_ENTER},
    {SDLK_SPACE, KEY_SPACE},    {SDLK_BACKSPACE, KEY_BACKSPACE}, {SDLK_TAB, KEY_TAB},
    {SDLK_UP, KEY_UP},          {SDLK_DOWN, KEY_DOWN},      {SDLK_LEFT, KEY_LEFT},
    {SDLK_RIGHT, KEY_RIGHT},    {SDLK_PAGEUP, KEY_PGUP},    {SDLK_PAGEDOWN, KEY_PGDN},
    {SDLK_HOME, KEY_HOME},      {SDLK_END, KEY_END},
};

// The character a shifted key types on a US keyboard.
char shifted_char(char c) {
    HostKey plain{};
    if (!host_key_from_char(c, plain)) {
        return c;
    }
    for (int shifted = 0x21; shifted < 0x7F; ++shifted) {
        HostKey candidate{};
        if (host_key_from_char(static_cast<char>(shifted), candidate) && candidate.scan == plain.scan &&
            shifted != c) {
            return static_cast<char>(shifted);
        }
    }
    return c;
}

// SDL falls back to its headless drivers when it finds no display; those give a window
// nobody sees, so they count only when asked for by name.
bool real_display() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    return !headless || SDL_getenv("SDL_VIDEODRIVER") != nullptr;
}

bool set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// Without a Wayland display only an X server can show the window, and SDL's Wayland probe
// would have its library print a line of its own on stderr: then SDL looks for X alone.
// A driver named in SDL_VIDEODRIVER still wins over this default.
void choose_video_driver() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, set(SDL_getenv("WAYLAND_DISPLAY")) ? nullptr : "x11");
}

// Whether SDL looks for an X display alone (by the choice above or by name).
bool x11_only() {
    const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return driver != nullptr && SDL_strcmp(driver, "x11") == 0;
}

// Why SDL found no display, in a few words.
std::string no_display_reason() {
    const char* display = SDL_getenv("DISPLAY");
    if (x11_only()) {
        return set(display) ? "cannot open the X display \"" + std::string(display) + "\""
                            : "no display (DISPLAY is not set)";
    }
    return SDL_GetError();
}

// The place of the usable area of the screen the window opens on (without panels and
// docks, where the desktop says where they are).
bool usable_area(ViewArea& usable) {
    SDL_Rect rect{};
    if (SDL_GetDisplayUsableBounds(0, &rect) != 0 && SDL_GetDisplayBounds(0, &rect) != 0) {
        return false;
    }
    usable = ViewArea{rect.x, rect.y, rect.w, rect.h};
    return usable.width > 0 && usable.height > 0;
}

} // namespace

bool host_key_from_sdl(int32_t sdl_keycode, bool shift, HostKey& key) {
    for (const SdlKey& entry : SDL_KEYS) {
        if (entry.keycode == sdl_keycode) {
            key = entry.key;
            return true;
        }
    }
    if (sdl_keycode <= ' ' || sdl_keycode >= 0x7F) {
        return false;
    }
    const char c = static_cast<char>(sdl_keycode);
    return host_key_from_char(shift ? shifted_char(c) : c, key);
}

ViewArea host_view_area(int output_width, int output_height) {
    ViewArea area;
    if (static_cast<int64_t>(output_width) * VIEW_ASPECT_HEIGHT > static_cast<int64_t>(output_height) * VIEW_ASPECT_WIDTH) {
        area.height = output_height;
        area.width = output_height * VIEW_ASPECT_WIDTH / VIEW_ASPECT_HEIGHT;
    } else {
        area.width = output_width;
        area.height = output_width * VIEW_ASPECT_HEIGHT / VIEW_ASPECT_WIDTH;
    }
    area.x = (output_width - area.width) / 2;
    area.y = (output_height - area.height) / 2;
    return area;
}

void host_enlarge_picture(const RgbPicture& picture, int factor_x, int factor_y, std::vector<uint32_t>& pixels) {
    const size_t width = static_cast<size_t>(picture.width) * factor_x;
    pixels.resize(width * picture.height * factor_y);
    uint32_t* out = pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* in = &picture.rgb[static_cast<size_t>(y) * picture.width * 3];
        uint32_t* row = out;
        for (int x = 0; x < picture.width; ++x, in += 3) {
            const uint32_t pixel = static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
            for (int i = 0; i < factor_x; ++i) {
                *out++ = pixel;
            }
        }
        for (int i = 1; i < factor_y; ++i, out += width) {
            std::memcpy(out, row, width * sizeof(uint32_t));
        }
    }
}

ViewArea host_window_area(const ViewArea& usable, const WindowBorders& borders) {
    const int room_width = std::max(usable.width - borders.left - borders.right, WINDOW_MIN_WIDTH);
    const int room_height = std::max(usable.height - borders.top - borders.bottom, WINDOW_MIN_HEIGHT);
    ViewArea area = host_view_area(std::min(room_width, WINDOW_INITIAL_WIDTH), std::min(room_height, WINDOW_INITIAL_HEIGHT));
    area.x = usable.x + borders.left + (room_width - area.width) / 2;
    area.y = usable.y + borders.top + (room_height - area.height) / 2;
    return area;
}

int host_upscale_factor(int source, int shown) {
    if (source <= 0 || shown <= source) {
        return 1;
    }
    return (shown + source - 1) / source;
}

Window::~Window() {
    close();
}

bool Window::open(KeySink keys, bool throttle_presents, std::string& error,
                  std::function<void(const std::string&)> on_display_lost) {
    keys_ = std::move(keys);
    throttle_presents_ = throttle_presents;
    close_seen_ = false;
    warning_.clear();
    // Ctrl+C in the terminal ends the process as usual, with the terminal restored by
    // the host's own handlers; SDL would turn it into a window-close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A display that drops the connection (its server ended, the client killed) must
    // reach the X library's error handler and the tear-down: a write to the closed
    // socket would otherwise end the process by SIGPIPE first.
    std::signal(SIGPIPE, SIG_IGN);
    choose_video_driver();
    if (x11_only() && !host_x_display_opens()) {
        error = no_display_reason();
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = no_display_reason();
        return false;
    }
    video_initialised_ = true;
    if (!real_display()) {
        error = "no display";
        close();
        return false;
    }
    ViewArea usable;
    const bool usable_known = usable_area(usable);
    const ViewArea area = host_window_area(usable, WindowBorders{});
    window_ = SDL_CreateWindow(WINDOW_TITLE, usable_known ? area.x : SDL_WINDOWPOS_CENTERED,
                               usable_known ? area.y : SDL_WINDOWPOS_CENTERED, area.width, area.height,
                               SDL_WINDOW_RESIZABLE);
    renderer_ = window_ != nullptr ? SDL_CreateRenderer(window_, -1, 0) : nullptr;
    if (renderer_ == nullptr) {
        error = SDL_GetError();
        close();
        return false;
    }
    // The window manager's frame is known once the window is shown and its events are
    // read: a window that does not fit with it is made smaller.
    SDL_PumpEvents();
    WindowBorders borders;
    if (usable_known &&
        SDL_GetWindowBordersSize(window_, &borders.top, &borders.left, &borders.bottom, &borders.right) == 0) {
        const ViewArea framed = host_window_area(usable, borders);
        if (framed.width != area.width || framed.height != area.height) {
            SDL_SetWindowSize(window_, framed.width, framed.height);
        }
        if (framed.x != area.x || framed.y != area.y) {
            SDL_SetWindowPosition(window_, framed.x, framed.y);
        }
    }
    host_display_watch(window_, std::move(on_display_lost));
    std::string font_error;
    if (!host_text_fonts_load(fonts_, font_error)) {
        warning_ = "text mode drawn without glyphs: " + font_error;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    lost_ = false;
    shown_valid_ = false;
    return true;
}

void Window::show(const pc::VideoFrame& frame) {
    if (renderer_ == nullptr) {
        return;
    }
    pump_events();
    check_connection();
    if (lost_) {
        return;
    }
    if (!host_is_text_mode(frame.mode) && !console_.empty()) {
        console_.clear();
    }
    const uint64_t ticks = SDL_GetTicks64();
    if (throttle_presents_ && ticks - last_present_ticks_ < FAST_PRESENT_INTERVAL_MS) {
        return;
    }
    const bool text = host_is_text_mode(frame.mode);
    const uint64_t retrace_index = text ? host_retrace_index(frame.time_clocks) : 0;
    const uint64_t blink_phase = text ? host_text_blink_phase(frame, retrace_index) : 0;
    if (frame_changed(frame, blink_phase)) {
        draw(frame, retrace_index);
        remember(frame, blink_phase);
        upload_pending_ = true;
    }
    if (upload_pending_ || present_pending_) {
        last_present_ticks_ = ticks;
        redraw();
        check_connection();
    }
}

void Window::console_write(std::string_view text, const pc::VideoFrame& now) {
    if (renderer_ != nullptr && host_is_text_mode(now.mode)) {
        console_.write(text, now);
    }
}

void Window::show_closing(const pc::VideoFrame& frame) {
    check_connection();
    if (renderer_ == nullptr || close_seen_ || !host_is_text_mode(frame.mode) ||
        console_.version() == shown_console_version_) {
        return;
    }
    last_present_ticks_ = 0;
    show(frame);
    hold_closing();
}

void Window::hold_closing() {
    constexpr uint32_t HOLD_POLL_MS = 10;
    const uint64_t start = SDL_GetTicks64();
    key_seen_ = false;
    while (!lost_ && !key_seen_ && !close_seen_ && host_stop_signal() == 0 &&
           SDL_GetTicks64() - start < CLOSING_HOLD_MS) {
        SDL_Delay(HOLD_POLL_MS);
        pump_events();
        check_connection();
        if (present_pending_ || upload_pending_) {
            redraw();
        }
    }
}

bool Window::frame_changed(const pc::VideoFrame& frame, uint64_t blink_phase) const {
    if (!shown_valid_ || frame.mode != shown_mode_) {
        return true;
    }
    if (!host_is_text_mode(frame.mode)) {
        return std::memcmp(shown_memory_.data(), frame.frame_buffer, pc::FRAME_BUFFER_BYTES) != 0 ||
               std::memcmp(shown_memory_.data() + pc::FRAME_BUFFER_BYTES, frame.dac, pc::DAC_ENTRIES * 3) != 0;
    }
    const size_t bytes = static_cast<size_t>(frame.text_rows) * pc::TEXT_COLUMNS * 2;
    return frame.text_rows != shown_text_rows_ || frame.cursor_row != shown_cursor_row_ ||
           frame.cursor_column != shown_cursor_column_ || frame.cursor_visible != shown_cursor_visible_ ||
           blink_phase != shown_blink_phase_ || console_.version() != shown_console_version_ ||
           std::memcmp(shown_memory_.data(), frame.text, bytes) != 0;
}

void Window::remember(const pc::VideoFrame& frame, uint64_t blink_phase) {
    shown_valid_ = true;
    shown_mode_ = frame.mode;
    if (!host_is_text_mode(frame.mode)) {
        shown_memory_.assign(frame.frame_buffer, frame.frame_buffer + pc::FRAME_BUFFER_BYTES);
        shown_memory_.insert(shown_memory_.end(), frame.dac, frame.dac + pc::DAC_ENTRIES * 3);
        return;
    }
    shown_text_rows_ = frame.text_rows;
    shown_cursor_row_ = frame.cursor_row;
    shown_cursor_column_ = frame.cursor_column;
    shown_cursor_visible_ = frame.cursor_visible;
    shown_blink_phase_ = blink_phase;
    shown_console_version_ = console_.version();
    shown_memory_.assign(frame.text, frame.text + static_cast<size_t>(frame.text_rows) * pc::TEXT_COLUMNS * 2);
}

// Draws the frame into the source texture, made anew when the mode's size changes.
// Draws the frame into the picture; the next redraw enlarges and uploads it.
void Window::draw(const pc::VideoFrame& frame, uint64_t retrace_index) {
    if (host_is_text_mode(frame.mode) && !console_.empty()) {
        host_render_text_screen(console_.apply(frame, console_cells_), fonts_, retrace_index, picture_);
    } else if (host_is_text_mode(frame.mode)) {
        host_render_text_screen(frame, fonts_, retrace_index, picture_);
    } else {
        host_render_mode13(frame, picture_);
    }
}

// Enlarges the picture by whole factors for `area` and uploads it to the texture, which
// is made anew when its size changes.
bool Window::upload(const ViewArea& area) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    int factor_x = host_upscale_factor(picture_.width, area.width);
    int factor_y = host_upscale_factor(picture_.height, area.height);
    if (info.max_texture_width > 0 && info.max_texture_height > 0) {
        factor_x = std::clamp(info.max_texture_width / picture_.width, 1, factor_x);
        factor_y = std::clamp(info.max_texture_height / picture_.height, 1, factor_y);
    }
    const int width = picture_.width * factor_x;
    const int height = picture_.height * factor_y;
    if (texture_ == nullptr || width != texture_width_ || height != texture_height_) {
        if (texture_ != nullptr) {
            SDL_DestroyTexture(texture_);
        }
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture_ == nullptr) {
            return false;
        }
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
        texture_width_ = width;
        texture_height_ = height;
    }
    host_enlarge_picture(picture_, factor_x, factor_y, enlarged_);
    SDL_UpdateTexture(texture_, nullptr, enlarged_.data(), width * static_cast<int>(sizeof(uint32_t)));
    ++uploads_;
    return true;
}

void Window::redraw() {
    if (picture_.width == 0) {
        return;
    }
    int output_width = 0;
    int output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
    const ViewArea area = host_view_area(output_width, output_height);
    if (upload_pending_ && !upload(area)) {
        return;
    }
    upload_pending_ = false;
    present_pending_ = false;
    const SDL_Rect rect{area.x, area.y, area.width, area.height};
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &rect);
    SDL_RenderPresent(renderer_);
}

void Window::check_connection() {
    if (lost_ || !host_display_lost()) {
        return;
    }
    // Nothing more goes to the display: the objects are dropped without the calls
    // that would talk to it.
    lost_ = true;
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

void Window::pump_events() {
    SDL_Event event{};
    while (SDL_PollEvent(&event) != 0) {
        handle_event(event);
    }
}

void Window::handle_event(const SDL_Event& event) {
    // Closing the only window ends in one SDL_QUIT (the window's own close event comes
    // too; taking both would press Esc twice).
    if (event.type == SDL_QUIT) {
        key_seen_ = true;
        close_seen_ = true;
        keys_(KEY_ESC);
        return;
    }
    if (event.type == SDL_KEYDOWN) {
        key_seen_ = true;
        HostKey key{};
        const bool shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
        if (host_key_from_sdl(event.key.keysym.sym, shift, key)) {
            keys_(key);
        }
        return;
    }
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            upload_pending_ = true;
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            present_pending_ = true;
        }
        return;
    }
    // The renderer lost its textures' contents: upload again.
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
        upload_pending_ = true;
    }
}

void Window::close() {
    check_connection();
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (video_initialised_ && !lost_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    video_initialised_ = false;
}

} // namespace host
