// What the monitor shows, as an RGB picture: mode 13h through the DAC, or text mode as
// a map of its cells.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace host {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;   // width x height x (red, green, blue), rows top down

    friend bool operator==(const RgbPicture&, const RgbPicture&) = default;
};

inline constexpr int MODE13_WIDTH = 320;
inline constexpr int MODE13_HEIGHT = 200;
inline constexpr int TEXT_CELL_PIXELS = 8;   // a text cell is drawn 8 x 8

// A DAC component (6 bits) widened to 8 bits as the VGA's converter spans it: 63 -> 255.
constexpr uint8_t host_dac_to_8bit(uint8_t value) {
    const uint8_t v = static_cast<uint8_t>(value & 0x3F);
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// The 16 text colours of an attribute nibble, red/green/blue 0..255: intensity bit 3
// adds 0x55 to each component, colour 6 is brown (its green halved).
std::array<uint8_t, 3> host_text_colour(uint8_t colour);

bool host_is_text_mode(uint8_t mode);

// Character codes that draw nothing in the ROM font: 0x00, space and 0xFF.
bool host_text_code_blank(uint8_t code);

void host_render_mode13(const pc::VideoFrame& frame, RgbPicture& picture);

// Text mode as a map of its cells, one 8 x 8 block each: the background colour, the
// character's code as a bar pattern of its eight bits in the foreground colour (blank
// for 0x00, space and 0xFF), and the cursor as an underline. Not glyphs: it shows what
// changed where, for the frame recorder.
void host_render_text(const pc::VideoFrame& frame, RgbPicture& picture);

void host_render_frame(const pc::VideoFrame& frame, RgbPicture& picture);

} // namespace host
