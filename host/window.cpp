#include "host/window.h"

#include <SDL.h>

namespace host {

namespace {

// The monitor shows 200 lines at the height of 240 square pixels.
constexpr int WINDOW_LOGICAL_WIDTH = 320;
constexpr int WINDOW_LOGICAL_HEIGHT = 240;
constexpr int WINDOW_INITIAL_SCALE = 3;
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

Window::~Window() {
    close();
}

bool Window::open(KeySink keys, bool throttle_presents, std::string& error) {
    keys_ = std::move(keys);
    throttle_presents_ = throttle_presents;
    // Ctrl+C in the terminal ends the process as usual, with the terminal restored by
    // the host's own handlers; SDL would turn it into a window-close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("ZF_VIDEO: no window: ") + SDL_GetError();
        return false;
    }
    video_initialised_ = true;
    if (!real_display()) {
        error = "ZF_VIDEO: no window: no display";
        close();
        return false;
    }
    window_ = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               WINDOW_LOGICAL_WIDTH * WINDOW_INITIAL_SCALE, WINDOW_LOGICAL_HEIGHT * WINDOW_INITIAL_SCALE,
                               SDL_WINDOW_RESIZABLE);
    renderer_ = window_ != nullptr ? SDL_CreateRenderer(window_, -1, 0) : nullptr;
    texture_ = renderer_ != nullptr ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                                        MODE13_WIDTH, MODE13_HEIGHT)
                                    : nullptr;
    if (texture_ == nullptr) {
        error = std::string("ZF_VIDEO: no window: ") + SDL_GetError();
        close();
        return false;
    }
    SDL_RenderSetLogicalSize(renderer_, WINDOW_LOGICAL_WIDTH, WINDOW_LOGICAL_HEIGHT);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

void Window::show(const pc::VideoFrame& frame) {
    if (renderer_ == nullptr) {
        return;
    }
    pump_events();
    const uint64_t ticks = SDL_GetTicks64();
    if (throttle_presents_ && ticks - last_present_ticks_ < FAST_PRESENT_INTERVAL_MS) {
        return;
    }
    last_present_ticks_ = ticks;
    SDL_RenderClear(renderer_);
    // Text mode belongs to the terminal; the window stays black meanwhile.
    if (!host_is_text_mode(frame.mode)) {
        host_render_mode13(frame, picture_);
        SDL_UpdateTexture(texture_, nullptr, picture_.rgb.data(), MODE13_WIDTH * 3);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    }
    SDL_RenderPresent(renderer_);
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
        keys_(KEY_ESC);
        return;
    }
    if (event.type == SDL_KEYDOWN) {
        HostKey key{};
        const bool shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
        if (host_key_from_sdl(event.key.keysym.sym, shift, key)) {
            keys_(key);
        }
    }
}

void Window::close() {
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
    if (video_initialised_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_initialised_ = false;
    }
}

} // namespace host
