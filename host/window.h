// The SDL2 window that shows mode 13h: 320x200 at the 4:3 shape of a VGA monitor
// (320x240), scaled by whole factors with nearest filtering, letterboxed when resized.
// Its key events go into the BIOS buffer; closing it presses Esc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/frame_render.h"
#include "host/keys.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

// The BIOS keystroke for an SDL key (SDL_Keycode) with shift held or not; false when
// the key has no keystroke of ours.
bool host_key_from_sdl(int32_t sdl_keycode, bool shift, HostKey& key);

class Window {
public:
    using KeySink = std::function<void(HostKey)>;

    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window; false with a one-line reason when there is no display.
    // `throttle_presents`: present at most at the host's refresh pace (fast mode).
    bool open(KeySink keys, bool throttle_presents, std::string& error);
    // Shows the frame and pumps the window's events.
    void show(const pc::VideoFrame& frame);
    void close();

private:
    void pump_events();
    void handle_event(const SDL_Event& event);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    KeySink keys_;
    RgbPicture picture_;
    bool throttle_presents_ = false;
    uint64_t last_present_ticks_ = 0;
    bool video_initialised_ = false;
};

} // namespace host
