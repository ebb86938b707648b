/*
 * Turns a pc::VideoFrame into an RgbPicture. host_render_frame picks the path by mode. In mode 13h
 * each frame-buffer byte is looked up in a 256-entry palette built from the DAC. In text mode each
 * cell becomes one 8 x 8 block, painted by draw_cell through put_pixel. The picture's size is set
 * on every call, so one RgbPicture can be reused across frames of either mode.
 */
#include "host/frame_render.h"

namespace host {

namespace {

constexpr uint8_t CGA_FULL = 0xAA;
constexpr uint8_t CGA_INTENSITY = 0x55;
constexpr uint8_t CGA_BROWN = 6;
// Rows of a cell that carry the character's bit bars, and the cursor's row.
constexpr int CELL_BAR_FIRST_ROW = 2;
constexpr int CELL_BAR_LAST_ROW = 5;
constexpr int CELL_CURSOR_ROW = 7;

// No bounds check: callers keep x below width and y below height, and rgb must already hold width
// x height x 3 bytes.
void put_pixel(RgbPicture& picture, int x, int y, const std::array<uint8_t, 3>& colour) {
    uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
}

void draw_cell(RgbPicture& picture, int row, int column, uint8_t code, uint8_t attribute, bool cursor) {
    // The foreground uses all four low attribute bits, the background only bits 4 to 6, so bit 7
    // never changes a colour; attribute 0x1E draws colour 14 on colour 1.
    const auto foreground = host_text_colour(attribute & 0x0F);
    const auto background = host_text_colour((attribute >> 4) & 0x07);
    const int x0 = column * TEXT_CELL_PIXELS;
    const int y0 = row * TEXT_CELL_PIXELS;
    for (int y = 0; y < TEXT_CELL_PIXELS; ++y) {
        for (int x = 0; x < TEXT_CELL_PIXELS; ++x) {
            // Column x shows bit 7 - x, the most significant bit leftmost: code 0x81 lights
            // columns 0 and 7 on rows 2 to 5, and a blank code lights none.
            const bool bar = !host_text_code_blank(code) && y >= CELL_BAR_FIRST_ROW && y <= CELL_BAR_LAST_ROW &&
                             ((code >> (7 - x)) & 1) != 0;
            // The cursor underline is drawn in the foreground colour over whatever the cell holds
            // on row 7.
            const bool lit = bar || (cursor && y == CELL_CURSOR_ROW);
            put_pixel(picture, x0 + x, y0 + y, lit ? foreground : background);
        }
    }
}

} // namespace

std::array<uint8_t, 3> host_text_colour(uint8_t colour) {
    // Colour 14 (0x0E) gives red and green 0xAA + 0x55 = 0xFF and blue 0; colour 6 gives red and
    // green 0xAA until the brown case below lowers green to 0x55.
    const uint8_t extra = (colour & 0x08) != 0 ? CGA_INTENSITY : 0;
    const uint8_t red = static_cast<uint8_t>(((colour & 0x04) != 0 ? CGA_FULL : 0) + extra);
    uint8_t green = static_cast<uint8_t>(((colour & 0x02) != 0 ? CGA_FULL : 0) + extra);
    const uint8_t blue = static_cast<uint8_t>(((colour & 0x01) != 0 ? CGA_FULL : 0) + extra);
    if (colour == CGA_BROWN) {
        green = CGA_INTENSITY;
    }
    return {red, green, blue};
}

bool host_text_code_blank(uint8_t code) {
    constexpr uint8_t CHAR_SPACE = 0x20;
    constexpr uint8_t CHAR_BLANK_FF = 0xFF;
    return code == 0 || code == CHAR_SPACE || code == CHAR_BLANK_FF;
}

bool host_is_text_mode(uint8_t mode) {
    return mode == pc::VIDEO_MODE_TEXT_80X25 || mode == pc::VIDEO_MODE_TEXT_80X25_GREY;
}

void host_render_mode13(const pc::VideoFrame& frame, RgbPicture& picture) {
    picture.width = MODE13_WIDTH;
    picture.height = MODE13_HEIGHT;
    // Resized without clearing, since the loop below writes three bytes for each frame-buffer byte
    // it reads.
    picture.rgb.resize(static_cast<size_t>(MODE13_WIDTH) * MODE13_HEIGHT * 3);
    // Every DAC entry is widened once per frame, so each pixel is then a single table lookup by
    // its byte.
    std::array<std::array<uint8_t, 3>, pc::DAC_ENTRIES> palette{};
    for (int i = 0; i < pc::DAC_ENTRIES; ++i) {
        for (int c = 0; c < 3; ++c) {
            palette[i][c] = host_dac_to_8bit(frame.dac[i * 3 + c]);
        }
    }
    uint8_t* out = picture.rgb.data();
    for (size_t i = 0; i < pc::FRAME_BUFFER_BYTES; ++i) {
        const auto& colour = palette[frame.frame_buffer[i]];
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
        out += 3;
    }
}

void host_render_text(const pc::VideoFrame& frame, RgbPicture& picture) {
    picture.width = pc::TEXT_COLUMNS * TEXT_CELL_PIXELS;
    picture.height = frame.text_rows * TEXT_CELL_PIXELS;
    // Zero-filled and sized from text_rows, so 25 rows give 640 x 200 and fewer rows give a
    // shorter picture.
    picture.rgb.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
    for (int row = 0; row < frame.text_rows; ++row) {
        for (int column = 0; column < pc::TEXT_COLUMNS; ++column) {
            // Each cell is two bytes, the character code and then its attribute.
            const uint8_t* cell = frame.text + (row * pc::TEXT_COLUMNS + column) * 2;
            const bool cursor = frame.cursor_visible && frame.cursor_row == row && frame.cursor_column == column;
            draw_cell(picture, row, column, cell[0], cell[1], cursor);
        }
    }
}

void host_render_frame(const pc::VideoFrame& frame, RgbPicture& picture) {
    if (host_is_text_mode(frame.mode)) {
        host_render_text(frame, picture);
    } else {
        host_render_mode13(frame, picture);
    }
}

} // namespace host
