// The show's main routine in process on a virtual PC with no card: its progress words
// reach DOS standard output, the first two in text mode before the screen switches to
// mode 13h and the last after text mode is back, and Esc before or during the first
// scene ends the show. The scene objects are never released (the process ends with
// them), so this runs outside the sanitizer's unit run.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "demo/main.h"
#include "demo/scene_common.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "sound/device.h"
#include "sound/timer.h"

namespace {

constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t ASCII_ESC = 27;

// Counts the retraces that showed mode 13h.
class ModeWatch final : public pc::VideoSink {
public:
    void on_retrace(const pc::VideoFrame& frame) override {
        if (frame.mode == pc::VIDEO_MODE_320X200X256) {
            ++graphics_frames;
        }
    }
    int graphics_frames = 0;
};

// One console write: its text, the video mode then and the mode-13h frames shown before.
struct ConsoleWrite {
    std::string text;
    uint8_t mode = 0;
    int graphics_frames_before = 0;
};

struct ShowResult {
    int result = -1;
    double virtual_s = 0.0;
    int graphics_frames = 0;
    std::vector<ConsoleWrite> writes;
};

// Runs the main routine with an Esc at `esc_at_s` (0: pressed while the show loads).
ShowResult run_show(double esc_at_s) {
    timer_reset_state();
    device_reset_state();
    g_tick_count = 0;
    ShowResult show;
    pc::Machine machine(pc::MachineConfig{});
    ModeWatch watch;
    machine.attach_video(&watch);
    machine.set_console([&](std::string_view text) {
        show.writes.push_back({std::string(text), machine.vga().mode(), watch.graphics_frames});
    });
    if (esc_at_s <= 0.0) {
        machine.press_key(SCAN_ESC, ASCII_ESC);
    } else {
        machine.schedule_key(static_cast<uint64_t>(esc_at_s * pc::PIT_CLOCK_HZ), SCAN_ESC, ASCII_ESC);
    }
    char name[] = "zfdemo";
    char* argv[] = {name, nullptr};
    show.result = machine.run_program(demo_main, 1, argv);
    show.virtual_s = static_cast<double>(machine.now()) / pc::PIT_CLOCK_HZ;
    show.graphics_frames = watch.graphics_frames;
    timer_reset_state();
    device_reset_state();
    return show;
}

std::string joined(const std::vector<ConsoleWrite>& writes) {
    std::string all;
    for (const ConsoleWrite& write : writes) {
        all += write.text;
    }
    return all;
}

TEST(MainFlowTest, ProgressWordsGoToDosOutputAroundTheModeChange) {
    struct Case {
        const char* what;
        double esc_at_s;
        double max_virtual_s;
        bool scene_shown;
    };
    const Case cases[] = {
        {"Esc while loading skips every scene", 0.0, 0.5, false},
        {"Esc during the first scene", 2.0, 2.2, true},
    };
    for (const Case& c : cases) {
        const ShowResult show = run_show(c.esc_at_s);
        EXPECT_EQ(show.result, 0) << c.what;
        EXPECT_EQ(joined(show.writes), "zfmp\nparts\njoo\n") << c.what;
        EXPECT_LT(show.virtual_s, c.max_virtual_s) << c.what;
        EXPECT_EQ(show.graphics_frames > 0, c.scene_shown) << c.what;
        for (size_t i = 0; i < show.writes.size(); ++i) {
            const ConsoleWrite& write = show.writes[i];
            EXPECT_EQ(write.mode, pc::VIDEO_MODE_TEXT_80X25) << c.what << ": \"" << write.text << "\" in text mode";
            // "zfmp" and "parts" come before mode 13h is shown, "joo" after all of it.
            const int expected_before = i + 1 < show.writes.size() ? 0 : show.graphics_frames;
            EXPECT_EQ(write.graphics_frames_before, expected_before) << c.what << ": \"" << write.text << "\"";
        }
    }
}

}  // namespace
