// The demo's thin layer over the PC: the mode-13h screen, the retrace wait, the BIOS
// keyboard and byte-wide port access. Main-loop code only.
#pragma once

#include <cstdint>

#include "demo/image.h"

inline constexpr int32_t SCREEN_WIDTH = 320;
inline constexpr int32_t SCREEN_HEIGHT = 200;
inline constexpr uint32_t SCREEN_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT;
inline constexpr uint32_t VGA_FRAME_BUFFER = 0xA0000;  // linear address of mode 13h's pixels
inline constexpr uint16_t VGA_INPUT_STATUS = 0x3DA;    // input status register 1
inline constexpr uint8_t VGA_STATUS_RETRACE = 0x08;    // bit 3: vertical retrace in progress

inline constexpr uint8_t BIOS_VIDEO_INT = 0x10;
inline constexpr uint8_t BIOS_KEYBOARD_INT = 0x16;
inline constexpr uint8_t VIDEO_SET_MODE = 0x00;        // AH: set video mode AL
inline constexpr uint8_t VIDEO_MODE_13H = 0x13;        // 320 x 200, 256 colours
inline constexpr uint8_t VIDEO_MODE_TEXT = 0x03;       // 80 x 25 colour text
inline constexpr uint8_t KEYBOARD_READ = 0x00;         // AH: wait for a key and remove it
inline constexpr uint8_t KEYBOARD_STATUS = 0x01;       // AH: is a key waiting (it stays)
inline constexpr int KEY_ESC = 27;

struct Screen {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* vram = nullptr;  // the mode-13h frame buffer
};

// Sets the fields and switches to mode 13h.
Screen& screen_construct(Screen& screen);
// Switches back to text mode 3. The caller releases the object.
Screen& screen_destroy(Screen& screen);
// Copies the first 64000 bytes of a 320 x 200 image to the frame buffer.
void screen_present(const Screen& screen, const Image& image);
void screen_clear(const Screen& screen, uint8_t colour);
// Waits for the start of the next vertical retrace (during one, for the following one).
void screen_wait_retrace(const Screen& screen);

// 1 when a key waits in the BIOS buffer, else 0; the key stays there.
int key_pressed();
// Waits for a key and removes it: its ASCII code 1..255, or for a key without one the
// scan code in bits 8..15 and (256 - scan code) mod 256 in bits 0..7.
int key_read();

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
