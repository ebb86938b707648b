/*
 * Checks the emulated VGA from both sides of the machine. A RecordingVideo sink, attached by the
 * fixture, keeps a small Shown snapshot of every frame passed to on_retrace. The tests act as the
 * CPU through BIOS video interrupts, port writes and polling of the input status register. Timing
 * is counted in virtual clocks, so the busy-wait loops end only because each port read advances
 * the machine.
 */
#include "pc/vga.h"

#include <vector>

#include "pc_test.h"

namespace {

using namespace pc_test;

// Holds only the values the tests compare. red is dac[3], the first component of colour 1, because
// writes starting at DAC index 1 land at dac[3] onward.
struct Shown {
    uint64_t time_clocks = 0;
    uint8_t mode = 0;
    uint8_t pixel = 0;
    uint8_t red = 0;
    int rows = 0;
    bool cursor_visible = false;
};

class RecordingVideo : public pc::VideoSink {
public:
    void on_retrace(const pc::VideoFrame& frame) override {
        frames.push_back({frame.time_clocks, frame.mode, frame.frame_buffer[0], frame.dac[3], frame.text_rows,
                          frame.cursor_visible});
    }
    std::vector<Shown> frames;
};

// AH stays 0 and AL holds the mode, which is the BIOS set-mode request.
void set_mode(uint8_t mode) {
    CpuRegisters regs;
    regs.eax = mode;
    cpu_int(pc::BIOS_VIDEO_INT, regs);
}

bool in_retrace() { return (cpu_inb(pc::VGA_INPUT_STATUS) & pc::VGA_STATUS_VERTICAL_RETRACE) != 0; }

class VgaTest : public MachineTest {
protected:
    VgaTest() { machine.attach_video(&video); }
    RecordingVideo video;
};

TEST_F(VgaTest, FrameTimingConstantsFollowTheDotClock) {
    // The frame period in PIT clocks is PIT_CLOCK_HZ x dots per line x lines per frame /
    // VGA_DOT_CLOCK_HZ, kept as a fraction; both halves carry a factor of 1000.
    EXPECT_EQ(pc::VGA_FRAME_CLOCKS_NUMERATOR * 1000, pc::PIT_CLOCK_HZ * pc::VGA_DOTS_PER_LINE * pc::VGA_LINES_PER_FRAME);
    EXPECT_EQ(pc::VGA_FRAME_CLOCKS_DENOMINATOR * 1000, pc::VGA_DOT_CLOCK_HZ);
}

TEST_F(VgaTest, RetraceRunsAtSeventyHertzInVirtualTime) {
    machine.run_for(10 * SECOND_CLOCKS);
    ASSERT_GT(video.frames.size(), 600u);
    const double span_clocks = static_cast<double>(video.frames.back().time_clocks - video.frames.front().time_clocks);
    const double rate_hz = static_cast<double>(video.frames.size() - 1) * pc::PIT_CLOCK_HZ / span_clocks;
    EXPECT_NEAR(rate_hz, 70.09, 0.05);
    // The status bit agrees with the sink: count rising edges seen by polling.
    pc::Machine polled;
    // The loop condition reads polled.now(), so the cpu_ helpers must act on polled while this
    // scope lasts.
    pc::MachineScope bind(polled);
    int edges = 0;
    bool before = in_retrace();
    uint64_t retrace_clocks = 0;
    while (polled.now() < SECOND_CLOCKS) {
        const bool now = in_retrace();
        edges += now && !before;
        retrace_clocks += now ? 1 : 0;
        before = now;
    }
    EXPECT_NEAR(edges, 70, 1);
    // About 64 us per retrace: each poll costs one clock.
    EXPECT_NEAR(static_cast<double>(retrace_clocks) / edges, 76.0, 2.0);
}

TEST_F(VgaTest, DacIndexAdvancesAfterBlue) {
    cpu_outb(pc::VGA_DAC_WRITE_INDEX, 1);
    const uint8_t components[] = {10, 20, 30, 40, 50, 0xFF};
    for (uint8_t c : components) {
        cpu_outb(pc::VGA_DAC_DATA, c);
    }
    const uint8_t* dac = machine.vga().dac();
    // The sixth write, 0xFF, reads back as 0x3F, the component's limit.
    const uint8_t expected[] = {10, 20, 30, 40, 50, 0x3F};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dac[3 + i], expected[i]) << "component " << i;
    }
    // Three writes fill colour 255, and the fourth lands on the first component of colour 0.
    cpu_outb(pc::VGA_DAC_WRITE_INDEX, 255);
    for (int i = 0; i < 4; ++i) {
        cpu_outb(pc::VGA_DAC_DATA, 7);
    }
    EXPECT_EQ(dac[0], 7) << "the index wraps from 255 to 0";
}

TEST_F(VgaTest, ShownFrameIsBufferAndDacAtRetraceStart) {
    set_mode(pc::VIDEO_MODE_320X200X256);
    uint8_t* screen = cpu_low_memory() + pc::FRAME_BUFFER_ADDRESS;
    screen[0] = 1;
    cpu_outb(pc::VGA_DAC_WRITE_INDEX, 1);
    cpu_outb(pc::VGA_DAC_DATA, 11);
    // Wait out any current retrace, then wait for the next one to begin, so the newest Shown is
    // the frame taken at this retrace start.
    while (in_retrace()) {
    }
    while (!in_retrace()) {
    }
    // Changes made during the retrace show only at the next one.
    screen[0] = 2;
    cpu_outb(pc::VGA_DAC_WRITE_INDEX, 1);
    cpu_outb(pc::VGA_DAC_DATA, 22);
    ASSERT_FALSE(video.frames.empty());
    EXPECT_EQ(video.frames.back().pixel, 1);
    EXPECT_EQ(video.frames.back().red, 11);
    EXPECT_EQ(video.frames.back().mode, pc::VIDEO_MODE_320X200X256);
    const size_t shown = video.frames.size();
    while (in_retrace()) {
    }
    while (!in_retrace()) {
    }
    ASSERT_EQ(video.frames.size(), shown + 1);
    EXPECT_EQ(video.frames.back().pixel, 2);
    EXPECT_EQ(video.frames.back().red, 22);
}

TEST_F(VgaTest, TextModesRowsAndCursor) {
    struct Case {
        const char* name;
        uint8_t mode;
        bool font8x8;
        int row;
        int expected_rows;
        bool expected_visible;
    };
    const Case cases[] = {
        {"mode 3, row 24", pc::VIDEO_MODE_TEXT_80X25, false, 24, 25, true},
        {"mode 3, row 26 hides it", pc::VIDEO_MODE_TEXT_80X25, false, 26, 25, false},
        {"mode 2 with 8x8 font, row 40", pc::VIDEO_MODE_TEXT_80X25_GREY, true, 40, 50, true},
        {"mode 2 with 8x8 font, row 50", pc::VIDEO_MODE_TEXT_80X25_GREY, true, 50, 50, false},
    };
    for (const Case& c : cases) {
        set_mode(c.mode);
        if (c.font8x8) {
            CpuRegisters regs;
            // AX 0x1112 is the BIOS request to load the 8x8 font, which doubles the text rows from
            // 25 to 50.
            regs.eax = 0x1112;
            cpu_int(pc::BIOS_VIDEO_INT, regs);
        }
        CpuRegisters regs;
        // AH 02 sets the cursor. DH, bits 8 to 15 of edx, is the row; column and page stay 0.
        regs.eax = 0x0200;
        regs.edx = static_cast<uint32_t>(c.row << 8);
        cpu_int(pc::BIOS_VIDEO_INT, regs);
        // These clocks allow at least one retrace, so the checks read a frame taken after the
        // change.
        machine.run_for(20000);
        ASSERT_FALSE(video.frames.empty());
        EXPECT_EQ(video.frames.back().rows, c.expected_rows) << c.name;
        EXPECT_EQ(video.frames.back().cursor_visible, c.expected_visible) << c.name;
        EXPECT_EQ(video.frames.back().mode, c.mode) << c.name;
    }
    const uint8_t* text = cpu_low_memory() + pc::TEXT_MEMORY_ADDRESS;
    EXPECT_EQ(text[0], ' ');
    EXPECT_EQ(text[1], 0x07);
}

}  // namespace
