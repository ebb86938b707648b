#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "host/window.h"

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
