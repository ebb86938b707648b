// The VGA: BIOS video modes 3, 2 (80-column text) and 13h (320x200, 256 colours), the
// 8x8 font for 50 text rows, the cursor, the DAC's write port and the vertical retrace.
// The monitor scans at the mode-13h rate in every mode; at the start of each vertical
// retrace it shows the frame buffer and DAC as they stand then.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

inline constexpr uint8_t BIOS_VIDEO_INT = 0x10;
inline constexpr uint8_t VIDEO_SET_MODE = 0x00;        // AH: set mode AL
inline constexpr uint8_t VIDEO_SET_CURSOR = 0x02;      // AH: cursor to row DH, column DL
inline constexpr uint8_t VIDEO_CHARACTER_SET = 0x11;   // AH: character generator, AL function
inline constexpr uint8_t VIDEO_LOAD_8X8_FONT = 0x12;   // AL with AH 11h: 8x8 ROM font, 50 rows
inline constexpr uint8_t VIDEO_MODE_KEEP_MEMORY = 0x80; // AL bit 7: do not clear video memory

inline constexpr uint16_t VGA_DAC_WRITE_INDEX = 0x3C8;
inline constexpr uint16_t VGA_DAC_DATA = 0x3C9;
inline constexpr uint16_t VGA_INPUT_STATUS = 0x3DA;
inline constexpr uint8_t VGA_STATUS_DISPLAY_DISABLED = 0x01;
inline constexpr uint8_t VGA_STATUS_VERTICAL_RETRACE = 0x08;
inline constexpr uint8_t VGA_DAC_COMPONENT_MASK = 0x3F;

// Mode-13h timing: a 25.175 MHz dot clock, 800 dots per line, 449 lines per frame
// (70.086 Hz). In PIT clocks one frame lasts 1193180 x 800 x 449 / 25175000, kept as the
// reduced fraction below so that frame starts never drift; the retrace lasts two lines.
inline constexpr uint64_t VGA_FRAME_CLOCKS_NUMERATOR = 428590256;
inline constexpr uint64_t VGA_FRAME_CLOCKS_DENOMINATOR = 25175;
inline constexpr uint64_t VGA_DOT_CLOCK_HZ = 25175000;
inline constexpr uint64_t VGA_DOTS_PER_LINE = 800;
inline constexpr uint64_t VGA_LINES_PER_FRAME = 449;
inline constexpr uint64_t VGA_RETRACE_LINES = 2;
inline constexpr uint64_t VGA_RETRACE_CLOCKS =
    (PIT_CLOCK_HZ * VGA_DOTS_PER_LINE * VGA_RETRACE_LINES + VGA_DOT_CLOCK_HZ / 2) / VGA_DOT_CLOCK_HZ;

inline constexpr int TEXT_ROWS_DEFAULT = 25;
inline constexpr int TEXT_ROWS_8X8 = 50;
inline constexpr uint16_t TEXT_BLANK_CELL = 0x0720;   // space, light grey on black

class Vga : public Device {
public:
    explicit Vga(Machine& machine);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // INT 10h.
    void bios_call(CpuRegisters& regs);

    uint8_t mode() const { return mode_; }
    int text_rows() const { return text_rows_; }
    const uint8_t* dac() const { return dac_.data(); }
    // Start time of the k-th frame's vertical retrace.
    static uint64_t retrace_start_clocks(uint64_t frame);
    uint64_t frames_shown() const { return frame_; }
    // What the monitor would show now (the picture each retrace hands to the sink).
    VideoFrame current_frame() const;

private:
    static void on_retrace(void* context, uint64_t due_clocks);
    void set_mode(uint8_t mode, bool clear);
    void set_cursor(int row, int column);

    std::array<uint8_t, DAC_ENTRIES * 3> dac_{};
    int dac_write_position_ = 0;   // entry x 3 + component
    uint8_t mode_ = VIDEO_MODE_TEXT_80X25;
    int text_rows_ = TEXT_ROWS_DEFAULT;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    bool cursor_visible_ = true;
    uint64_t frame_ = 0;            // the last retrace that started
    uint64_t retrace_end_clocks_ = 0;
    EventId retrace_event_ = -1;
};

}  // namespace pc
