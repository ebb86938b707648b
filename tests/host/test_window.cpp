#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "host/window.h"
#include "pc/vga.h"

namespace {

// SDL's dummy video driver: a window without a display, events pushed by hand.
TEST(HostWindow, ClosingPressesEscAndKeysArriveAtTheRetrace) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::vector<host::HostKey> keys;
    host::Window window;
    std::string error;
    ASSERT_TRUE(window.open([&keys](host::HostKey key) { keys.push_back(key); }, false, error)) << error;

    SDL_Event key_event{};
    key_event.type = SDL_KEYDOWN;
    key_event.key.keysym.sym = SDLK_q;
    key_event.key.keysym.mod = KMOD_LSHIFT;
    ASSERT_EQ(SDL_PushEvent(&key_event), 1);
    SDL_Event quit_event{};
    quit_event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit_event), 1);
    EXPECT_TRUE(keys.empty());

    std::vector<uint8_t> frame_buffer(pc::FRAME_BUFFER_BYTES, 1);
    std::vector<uint8_t> dac(pc::DAC_ENTRIES * 3, 63);
    pc::VideoFrame frame{};
    frame.mode = pc::VIDEO_MODE_320X200X256;
    frame.frame_buffer = frame_buffer.data();
    frame.dac = dac.data();
    window.show(frame);

    const std::vector<host::HostKey> expected{{0x10, 'Q'}, host::KEY_ESC};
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
