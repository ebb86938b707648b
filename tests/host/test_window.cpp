/*
 * Tests the SDL host window and its layout helpers. Tests that open a real Window set SDL's dummy
 * video driver first and push events by hand. They check that keys and a close reach the key
 * callback only when a frame is shown, that a texture is uploaded only when the drawn picture
 * changes, and how long show_closing holds the last screen. The other tests check pure helpers:
 * the 4:3 view area inside a window, the window's place on the screen, the whole-number upscale
 * factor, and pixel enlarging.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "host/window.h"
#include "pc/vga.h"

namespace {

// SDL's dummy video driver: a window without a display, events pushed by hand.
TEST(HostWindow, ClosingPressesEscAndKeysArriveAtTheRetrace) {
    // Set before open so SDL starts with no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::vector<host::HostKey> keys;
    host::Window window;
    std::string error;
    ASSERT_TRUE(window.open([&keys](host::HostKey key) { keys.push_back(key); }, false, error)) << error;

    SDL_Event key_event{};
    key_event.type = SDL_KEYDOWN;
    key_event.key.keysym.sym = SDLK_q;
    key_event.key.keysym.mod = KMOD_LSHIFT;
    // Shift+Q pressed, then a close request; both wait in SDL's queue.
    ASSERT_EQ(SDL_PushEvent(&key_event), 1);
    SDL_Event quit_event{};
    quit_event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit_event), 1);
    // Nothing is handed to the callback until show runs.
    EXPECT_TRUE(keys.empty());

    std::vector<uint8_t> frame_buffer(pc::FRAME_BUFFER_BYTES, 1);
    std::vector<uint8_t> dac(pc::DAC_ENTRIES * 3, 63);
    pc::VideoFrame frame{};
    frame.mode = pc::VIDEO_MODE_320X200X256;
    frame.frame_buffer = frame_buffer.data();
    frame.dac = dac.data();
    window.show(frame);

    const std::vector<host::HostKey> expected{{0x10, 'Q'}, host::KEY_ESC};
    // The key comes out as the pair {0x10, 'Q'}, and the close comes out as KEY_ESC.
    EXPECT_EQ(keys, expected);
    window.close();
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace

namespace {

TEST(HostWindow, ViewAreaIsTheLargestCentredFourByThree) {
    const struct {
        int width, height;
        host::ViewArea area;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},
        {1280, 720, {160, 0, 960, 720}},
        {800, 1000, {0, 200, 800, 600}},
        {641, 480, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        const host::ViewArea area = host::host_view_area(c.width, c.height);
        EXPECT_EQ(area.x, c.area.x) << c.width << "x" << c.height;
        EXPECT_EQ(area.y, c.area.y) << c.width << "x" << c.height;
        EXPECT_EQ(area.width, c.area.width) << c.width << "x" << c.height;
        EXPECT_EQ(area.height, c.area.height) << c.width << "x" << c.height;
    }
}

// The window opens at 960x720 where that fits, else at the largest 4:3 that fits in the
// screen's usable area with the window manager's frame around it, centred there.
TEST(HostWindow, WindowOpensAtTheLargestFourByThreeThatFitsUpTo960x720) {
    const struct {
        const char* screen;
        host::ViewArea usable;
        host::WindowBorders borders;
        host::ViewArea window;
    } cases[] = {
        {"large", {0, 0, 1920, 1080}, {}, {480, 180, 960, 720}},
        {"exactly 960x720", {0, 0, 960, 720}, {}, {0, 0, 960, 720}},
        {"1000x700", {0, 0, 1000, 700}, {}, {33, 0, 933, 700}},
        {"a panel on top", {0, 30, 1000, 670}, {}, {53, 30, 893, 670}},
        {"a frame", {0, 0, 1000, 700}, {30, 5, 5, 5}, {57, 30, 886, 665}},
        {"a frame on a large screen", {0, 0, 1920, 1080}, {30, 5, 5, 5}, {480, 192, 960, 720}},
        {"a second screen's area", {1920, 0, 800, 600}, {}, {1920, 0, 800, 600}},
        {"tiny", {0, 0, 200, 100}, {}, {0, 0, 320, 240}},
    };
    for (const auto& c : cases) {
        const host::ViewArea window = host::host_window_area(c.usable, c.borders);
        EXPECT_EQ(window.x, c.window.x) << c.screen;
        EXPECT_EQ(window.y, c.window.y) << c.screen;
        EXPECT_EQ(window.width, c.window.width) << c.screen;
        EXPECT_EQ(window.height, c.window.height) << c.screen;
    }
}

TEST(HostWindow, UpscaleFactorIsTheSmallestWholeOneThatReachesTheShownSize) {
    const struct {
        int source, shown, factor;
    } cases[] = {
        {320, 960, 3}, {200, 720, 4}, {720, 960, 2}, {400, 720, 2}, {200, 600, 3}, {200, 601, 4}, {720, 320, 1}, {200, 200, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::host_upscale_factor(c.source, c.shown), c.factor) << c.source << " -> " << c.shown;
    }
}

// Only a frame that differs from the one shown is drawn and uploaded again: a changed
// pixel or palette entry, a text cell, a cursor that moves or blinks.
TEST(HostWindow, UploadsOnlyChangedFrames) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    host::Window window;
    std::string error;
    ASSERT_TRUE(window.open([](host::HostKey) {}, false, error)) << error;
    std::vector<uint8_t> frame_buffer(pc::FRAME_BUFFER_BYTES, 1);
    std::vector<uint8_t> dac(pc::DAC_ENTRIES * 3, 20);
    std::vector<uint8_t> text(pc::TEXT_MEMORY_BYTES, 0x07);
    pc::VideoFrame picture{};
    picture.mode = pc::VIDEO_MODE_320X200X256;
    picture.frame_buffer = frame_buffer.data();
    picture.dac = dac.data();
    pc::VideoFrame screen{};
    screen.mode = pc::VIDEO_MODE_TEXT_80X25;
    screen.text = text.data();
    screen.cursor_visible = false;

    // Frame times below are given as multiples of the clock count for retrace 1.
    const uint64_t retrace = pc::Vga::retrace_start_clocks(1);
    const struct {
        const char* step;
        std::function<void()> change;
        pc::VideoFrame* frame;
        uint64_t uploads;
    } steps[] = {
        {"first picture", [] {}, &picture, 1},
        {"same picture", [] {}, &picture, 1},
        {"a pixel", [&] { frame_buffer[31999] = 2; }, &picture, 2},
        {"a palette entry not used", [&] { dac[200 * 3] = 63; }, &picture, 3},
        {"text mode", [] {}, &screen, 4},
        {"same text, later", [&] { screen.time_clocks = retrace * 40; }, &screen, 4},
        {"a cell", [&] { text[3998] = 'x'; }, &screen, 5},
        {"the cursor shown", [&] { screen.cursor_visible = true; }, &screen, 6},
        {"the cursor in the same phase", [&] { screen.time_clocks = retrace * 41; }, &screen, 6},
        {"the cursor blinks off", [&] { screen.time_clocks = retrace * 48; }, &screen, 7},
        {"the cursor moves", [&] { screen.cursor_column = 5; }, &screen, 8},
        {"back to the picture", [] {}, &picture, 9},
    };
    for (const auto& s : steps) {
        s.change();
        window.show(*s.frame);
        EXPECT_EQ(window.uploads(), s.uploads) << s.step;
    }
    window.close();
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace

namespace {

TEST(HostWindow, EnlargingRepeatsEveryPixelWholeTimes) {
    host::RgbPicture picture;
    picture.width = 2;
    picture.height = 2;
    picture.rgb = {0x10, 0x20, 0x30, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0xEF};
    std::vector<uint32_t> pixels;
    // 3 is the horizontal factor and 2 the vertical one, so the 2x2 picture becomes 6x4 with each
    // pixel packed as 0xRRGGBB.
    host::host_enlarge_picture(picture, 3, 2, pixels);
    const std::vector<uint32_t> expected{
        0x102030, 0x102030, 0x102030, 0xFF0001, 0xFF0001, 0xFF0001,
        0x102030, 0x102030, 0x102030, 0xFF0001, 0xFF0001, 0xFF0001,
        0x000000, 0x000000, 0x000000, 0xABCDEF, 0xABCDEF, 0xABCDEF,
        0x000000, 0x000000, 0x000000, 0xABCDEF, 0xABCDEF, 0xABCDEF,
    };
    EXPECT_EQ(pixels, expected);
}

} // namespace

namespace {

// The closing words printed after the last retrace stay up for a moment, until a key or a
// close; a close earlier in the run already asked it to end, so nothing is held then.
TEST(HostWindow, ClosingWordsAreHeldUntilAKeyOrACloseAndNotAfterAClose) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::vector<uint8_t> text(pc::TEXT_MEMORY_BYTES, 0x07);
    pc::VideoFrame screen{};
    screen.mode = pc::VIDEO_MODE_TEXT_80X25;
    screen.text = text.data();
    const auto push = [](uint32_t type) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_KEYDOWN) {
            event.key.keysym.sym = SDLK_SPACE;
        }
        SDL_PushEvent(&event);
    };
    using std::chrono::milliseconds;
    // Each case bounds how long show_closing took: with no input, at least one full hold; a close
    // before the last show ends the hold at once; a key or close 200 ms into it ends it well
    // before half the hold.
    const auto hold = milliseconds(host::Window::CLOSING_HOLD_MS);
    const struct {
        const char* name;
        uint32_t before;   // pushed before the run's last retrace (0: nothing)
        uint32_t during;   // pushed 200 ms into the hold (0: nothing)
        milliseconds least, most;
    } cases[] = {
        {"nothing pressed", 0, 0, hold, hold * 2},
        {"closed during the run", SDL_QUIT, 0, milliseconds(0), hold / 4},
        {"closed during the hold", 0, SDL_QUIT, milliseconds(150), hold / 2},
        {"a key during the hold", 0, SDL_KEYDOWN, milliseconds(150), hold / 2},
    };
    for (const auto& c : cases) {
        host::Window window;
        std::string error;
        int escapes = 0;
        // Counts Esc presses, since a close arrives at the callback as KEY_ESC.
        ASSERT_TRUE(window.open([&escapes](host::HostKey key) { escapes += key == host::KEY_ESC; }, false, error))
            << error;
        if (c.before != 0) {
            push(c.before);
        }
        // The show before show_closing is where a close pushed earlier is read, which is why the
        // later hold is skipped.
        window.show(screen);
        window.console_write("joo\r\n", screen);
        std::thread presser;
        if (c.during != 0) {
            // Pushes the event from another thread while the main thread is blocked in
            // show_closing.
            presser = std::thread([&push, &c] {
                std::this_thread::sleep_for(milliseconds(200));
                push(c.during);
            });
        }
        const auto start = std::chrono::steady_clock::now();
        window.show_closing(screen);
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        // Joined before the checks so the pushed event belongs to this case's window.
        if (presser.joinable()) {
            presser.join();
        }
        EXPECT_GE(took, c.least) << c.name;
        EXPECT_LE(took, c.most) << c.name;
        EXPECT_EQ(escapes, c.before == SDL_QUIT || c.during == SDL_QUIT ? 1 : 0) << c.name;
        window.close();
    }
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace
