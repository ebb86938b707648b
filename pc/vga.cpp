/*
 * Emulates the VGA as a device. The constructor registers a paced scheduler event, maps the DAC
 * and input-status ports, and starts in text mode with a cleared screen. Each retrace event counts
 * the frame, records when the retrace ends, rearms itself for the next frame and hands the sink a
 * snapshot from current_frame. Status reads compare the current time with that recorded end. INT
 * 10h calls reach set_mode and set_cursor, which share the row count and cursor fields.
 */
#include "pc/vga.h"

#include <cstring>

#include "pc/scheduler.h"

namespace pc {

Vga::Vga(Machine& machine) : Device(machine) {
    retrace_event_ = machine.scheduler().add(&Vga::on_retrace, this);
    machine.scheduler().set_paced(retrace_event_);
    // The first event is frame 1's retrace, so frame_ stays 0 until it fires.
    machine.scheduler().schedule(retrace_event_, retrace_start_clocks(1));
    machine.map_ports(VGA_DAC_WRITE_INDEX, 2, this);
    machine.map_ports(VGA_INPUT_STATUS, 1, this);
    set_mode(VIDEO_MODE_TEXT_80X25, true);
}

uint64_t Vga::retrace_start_clocks(uint64_t frame) {
    // Each start is computed from the frame number, so rounding never accumulates. For example,
    // frame 1 starts at 428590256 / 25175 = 17024 clocks, and frame 2 at 34048.
    return frame * VGA_FRAME_CLOCKS_NUMERATOR / VGA_FRAME_CLOCKS_DENOMINATOR;
}

// Runs at the start of each vertical retrace: shows the frame, arms the next one.
void Vga::on_retrace(void* context, uint64_t due_clocks) {
    Vga& vga = *static_cast<Vga*>(context);
    Machine& machine = vga.machine();
    ++vga.frame_;
    // The end is measured from the time the event was due, not from the current time.
    vga.retrace_end_clocks_ = due_clocks + VGA_RETRACE_CLOCKS;
    // The event is rearmed before the sink check, so retraces keep their timing when no sink is
    // attached.
    machine.scheduler().schedule(vga.retrace_event_, retrace_start_clocks(vga.frame_ + 1));
    VideoSink* sink = machine.video_sink();
    if (sink == nullptr) {
        return;
    }
    VideoFrame frame = vga.current_frame();
    frame.time_clocks = due_clocks;
    sink->on_retrace(frame);
}

VideoFrame Vga::current_frame() const {
    VideoFrame frame;
    uint8_t* memory = machine().low_memory();
    frame.mode = mode_;
    frame.frame_buffer = memory + FRAME_BUFFER_ADDRESS;
    frame.dac = dac_.data();
    frame.text = memory + TEXT_MEMORY_ADDRESS;
    frame.text_rows = text_rows_;
    frame.cursor_row = cursor_row_;
    frame.cursor_column = cursor_column_;
    frame.cursor_visible = cursor_visible_;
    frame.time_clocks = machine().now();
    return frame;
}

uint8_t Vga::port_read(uint16_t port) {
    if (port != VGA_INPUT_STATUS) {
        return 0xFF;
    }
    // Before the first retrace, retrace_end_clocks_ is 0, so this reads 0.
    const bool retrace = machine().now() < retrace_end_clocks_;
    return retrace ? VGA_STATUS_VERTICAL_RETRACE | VGA_STATUS_DISPLAY_DISABLED : 0;
}

void Vga::port_write(uint16_t port, uint8_t value) {
    if (port == VGA_DAC_WRITE_INDEX) {
        // This points at the entry's red component: index 255 gives position 765.
        dac_write_position_ = value * 3;
    } else if (port == VGA_DAC_DATA) {
        dac_[static_cast<size_t>(dac_write_position_)] = value & VGA_DAC_COMPONENT_MASK;
        // After blue the index moves on to the next entry's red, wrapping after 255.
        dac_write_position_ = (dac_write_position_ + 1) % (DAC_ENTRIES * 3);
    }
}

void Vga::set_mode(uint8_t mode, bool clear) {
    mode_ = mode;
    text_rows_ = TEXT_ROWS_DEFAULT;
    cursor_row_ = 0;
    cursor_column_ = 0;
    cursor_visible_ = true;
    // Without clearing, video memory is kept, but the rows and cursor are still reset.
    if (!clear) {
        return;
    }
    uint8_t* memory = machine().low_memory();
    if (mode == VIDEO_MODE_320X200X256) {
        std::memset(memory + FRAME_BUFFER_ADDRESS, 0, FRAME_BUFFER_BYTES);
        return;
    }
    // Each cell is written as two bytes: the character first, then the attribute.
    for (uint32_t offset = 0; offset < TEXT_MEMORY_BYTES; offset += 2) {
        memory[TEXT_MEMORY_ADDRESS + offset] = TEXT_BLANK_CELL & 0xFF;
        memory[TEXT_MEMORY_ADDRESS + offset + 1] = TEXT_BLANK_CELL >> 8;
    }
}

void Vga::set_cursor(int row, int column) {
    cursor_row_ = row;
    cursor_column_ = column;
    // A cursor placed beyond the visible rows or columns is not drawn.
    cursor_visible_ = row < text_rows_ && column < TEXT_COLUMNS;
}

void Vga::bios_call(CpuRegisters& regs) {
    const uint8_t function = static_cast<uint8_t>(regs.eax >> 8);
    const uint8_t al = static_cast<uint8_t>(regs.eax);
    switch (function) {
    case VIDEO_SET_MODE: {
        // Bit 7 is stripped before the mode is checked. Modes outside these three are ignored
        // entirely, with no reset.
        const uint8_t mode = al & static_cast<uint8_t>(~VIDEO_MODE_KEEP_MEMORY);
        if (mode == VIDEO_MODE_TEXT_80X25 || mode == VIDEO_MODE_TEXT_80X25_GREY || mode == VIDEO_MODE_320X200X256) {
            set_mode(mode, (al & VIDEO_MODE_KEEP_MEMORY) == 0);
        }
        return;
    }
    case VIDEO_SET_CURSOR:
        set_cursor(static_cast<uint8_t>(regs.edx >> 8), static_cast<uint8_t>(regs.edx));
        return;
    case VIDEO_CHARACTER_SET:
        // The call re-runs set_cursor so that visibility is judged against 50 rows.
        if (al == VIDEO_LOAD_8X8_FONT && mode_ != VIDEO_MODE_320X200X256) {
            text_rows_ = TEXT_ROWS_8X8;
            set_cursor(cursor_row_, cursor_column_);
        }
        return;
    default:
        return;
    }
}

}  // namespace pc
