/*
 * Gives the demo its PC layer. Construct and destroy switch between mode 13h and text mode through
 * BIOS interrupt 10h, present and clear write the linear frame buffer, the retrace wait polls VGA
 * status port 3DAh, and the key helpers call BIOS interrupt 16h.
 */
#include "demo/screen.h"

#include <algorithm>
#include <cstring>

#include "pc/cpu.h"

namespace {

void bios_set_video_mode(uint8_t mode) {
    CpuRegisters regs;
    // AH holds the function and AL the mode. For mode 13h, EAX = 0x0013.
    regs.eax = static_cast<uint32_t>(VIDEO_SET_MODE) << 8 | mode;
    cpu_int(BIOS_VIDEO_INT, regs);
}

constexpr uint32_t SCAN_CODE_SHIFT = 8;

}  // namespace

Screen& screen_construct(Screen& screen) {
    screen.width = SCREEN_WIDTH;
    screen.height = SCREEN_HEIGHT;
    screen.vram = cpu_low_memory() + VGA_FRAME_BUFFER;
    bios_set_video_mode(VIDEO_MODE_13H);
    return screen;
}

Screen& screen_destroy(Screen& screen) {
    bios_set_video_mode(VIDEO_MODE_TEXT);
    return screen;
}

// An image of fewer than 64000 pixels is copied as far as it goes.
void screen_present(const Screen& screen, const Image& image) {
    // A null or empty image leaves the screen as it is.
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return;
    }
    const size_t held = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::memcpy(screen.vram, image.pixels, std::min<size_t>(held, SCREEN_BYTES));
}

void screen_clear(const Screen& screen, uint8_t colour) {
    std::memset(screen.vram, colour, SCREEN_BYTES);
}

void screen_wait_retrace(const Screen&) {
    // The first loop waits out any retrace already in progress, so that return comes only at the
    // start of a fresh one.
    while ((port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) != 0) {
    }
    while ((port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) == 0) {
    }
}

int key_pressed() {
    CpuRegisters regs;
    regs.eax = static_cast<uint32_t>(KEYBOARD_STATUS) << 8;
    cpu_int(BIOS_KEYBOARD_INT, regs);
    // BIOS sets the zero flag when no key is waiting.
    return regs.zero ? 0 : 1;
}

int key_read() {
    CpuRegisters regs;
    regs.eax = static_cast<uint32_t>(KEYBOARD_READ) << 8;
    cpu_int(BIOS_KEYBOARD_INT, regs);
    const uint32_t ascii = regs.eax & 0xFF;
    if (ascii != 0) {
        return static_cast<int>(ascii);
    }
    const uint32_t scan = (regs.eax >> SCAN_CODE_SHIFT) & 0xFF;
    // Example: scan code 0x48 gives 0x4800 | 0xB8 = 0x48B8.
    return static_cast<int>(scan << SCAN_CODE_SHIFT | ((256 - scan) & 0xFF));
}

uint8_t port_in(uint16_t port) { return cpu_inb(port); }

void port_out(uint16_t port, uint8_t value) { cpu_outb(port, value); }
