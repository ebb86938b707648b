// The SDL2 window: the monitor of the virtual PC. Mode 13h (320x200) and the text modes
// (720x400 or 640x400, glyphs from a console font) are both shown at the 4:3 shape of a
// VGA monitor: each picture is first enlarged by whole factors (every pixel repeated),
// then brought to the 4:3 area by the renderer's linear filter, so every source pixel
// keeps one solid colour and edges stay sharp at any window size. A frame is drawn and
// uploaded only when it differs from the one shown. Its key events go into the BIOS buffer; closing it presses
// Esc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/frame_render.h"
#include "host/keys.h"
#include "host/text_screen.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

// The BIOS keystroke for an SDL key (SDL_Keycode) with shift held or not; false when
// the key has no keystroke of ours.
bool host_key_from_sdl(int32_t sdl_keycode, bool shift, HostKey& key);

// The largest 4:3 area centred in an output of the given size: x, y, width, height.
struct ViewArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
ViewArea host_view_area(int output_width, int output_height);

// The frame a window manager draws around the window, in pixels (0 where not known).
struct WindowBorders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// Where the window opens, as its inside's place and size: 960x720 when that fits in the
// screen's usable area with the borders around it, else the largest 4:3 area that does;
// centred there.
ViewArea host_window_area(const ViewArea& usable, const WindowBorders& borders);

// The whole factor a side of `source` pixels is enlarged by before the linear filter
// brings it to `shown` pixels: the smallest that reaches `shown` (at least 1), so the
// filter only ever shrinks and blends at most one row or column at each edge.
int host_upscale_factor(int source, int shown);

// The picture with each pixel repeated factor_x times across and factor_y times down,
// as 32-bit pixels 0x00RRGGBB.
void host_enlarge_picture(const RgbPicture& picture, int factor_x, int factor_y, std::vector<uint32_t>& pixels);

class Window {
public:
    using KeySink = std::function<void(HostKey)>;
    static constexpr uint64_t CLOSING_HOLD_MS = 2000;

    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window; false with the reason in a few words when there is no display.
    // A console font that cannot be read leaves a warning() (its glyphs are drawn as
    // boxes). `throttle_presents`: present at most at the host's refresh pace (fast
    // mode). `on_display_lost` runs when the display connection is cut or the server
    // refuses a request (see host/display_connection.h), with what happened: it must end
    // the process without showing anything.
    bool open(KeySink keys, bool throttle_presents, std::string& error,
              std::function<void(const std::string&)> on_display_lost = {});
    // What the last open() could not do but went on without, in one line; empty when
    // nothing.
    const std::string& warning() const { return warning_; }
    // Shows the frame (if it changed) and pumps the window's events.
    void show(const pc::VideoFrame& frame);
    // DOS console output, written while the machine is in `now`'s mode: in text mode it
    // appears on the window's text screen as the BIOS teletype would draw it; a mode
    // 13h frame starts a new screen.
    void console_write(std::string_view text, const pc::VideoFrame& now);
    // At the end of a run: when the text screen holds console output that no retrace
    // showed (the closing words printed just before the program ended), shows it and
    // keeps it up for a moment, until a key, a close, a stop signal or CLOSING_HOLD_MS.
    // Once the window was closed (at any time in the run) nothing is held: the close
    // already asked the run to end.
    void show_closing(const pc::VideoFrame& frame);
    // Pictures uploaded since the window opened (for tests and measurements).
    uint64_t uploads() const { return uploads_; }
    void close();

private:
    void pump_events();
    void handle_event(const SDL_Event& event);
    void hold_closing();
    bool frame_changed(const pc::VideoFrame& frame, uint64_t blink_phase) const;
    void remember(const pc::VideoFrame& frame, uint64_t blink_phase);
    void draw(const pc::VideoFrame& frame, uint64_t retrace_index);
    bool upload(const ViewArea& area);
    void redraw();
    void check_connection();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;   // the picture enlarged by whole factors
    int texture_width_ = 0;
    int texture_height_ = 0;
    std::vector<uint32_t> enlarged_;
    KeySink keys_;
    RgbPicture picture_;
    TextScreenFonts fonts_;
    bool throttle_presents_ = false;
    uint64_t last_present_ticks_ = 0;
    bool video_initialised_ = false;
    bool lost_ = false;                   // the display connection was cut: nothing more is drawn
    bool key_seen_ = false;
    bool close_seen_ = false;             // the window's close was pressed
    std::string warning_;
    uint64_t uploads_ = 0;
    ConsoleOverlay console_;
    std::vector<uint8_t> console_cells_;   // text cells with the console output over them

    // What the uploaded picture was made from, to skip unchanged frames.
    bool shown_valid_ = false;
    uint8_t shown_mode_ = 0;
    int shown_text_rows_ = 0;
    int shown_cursor_row_ = 0;
    int shown_cursor_column_ = 0;
    bool shown_cursor_visible_ = false;
    uint64_t shown_blink_phase_ = 0;
    uint64_t shown_console_version_ = 0;
    std::vector<uint8_t> shown_memory_;   // frame buffer and DAC, or text cells
    bool upload_pending_ = false;         // the picture must be enlarged and uploaded again
    bool present_pending_ = false;        // the window must be drawn again
};

} // namespace host
