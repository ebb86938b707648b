// The screen, keyboard and palette routines on the virtual PC: BIOS modes, the frame
// buffer, the retrace port, the BIOS keyboard and the bytes that reach the DAC.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "demo/image.h"
#include "demo/palette.h"
#include "demo/screen.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace {

using PortWrite = std::pair<uint16_t, uint8_t>;

// Stands in for the DAC's ports and keeps every byte written to them, in order.
class PortRecorder : public pc::Device {
public:
    using pc::Device::Device;
    // Reads are not recorded and always answer 0xFF; only the order and values of writes matter
    // here.
    uint8_t port_read(uint16_t) override { return 0xFF; }
    void port_write(uint16_t port, uint8_t value) override { writes.emplace_back(port, value); }
    std::vector<PortWrite> writes;
};

class VgaKeyboardTest : public ::testing::Test {
protected:
    pc::Machine machine_;
    pc::MachineScope scope_{machine_};
};

class PaletteDacTest : public VgaKeyboardTest {
protected:
    void SetUp() override {
        palette_construct(palette_);
        for (int i = 0; i < PALETTE_BYTES; ++i) {
            // Byte i holds i mod 64, so every 6-bit value occurs and each byte differs from its
            // neighbours.
            palette_.rgb[i] = static_cast<uint8_t>(i % 64);
        }
        // The recorder covers two ports from DAC_WRITE_INDEX, which includes DAC_DATA as the
        // expected writes assume, so index and data bytes reach it in order.
        recorder_ = &machine_.add_device<PortRecorder>();
        machine_.map_ports(DAC_WRITE_INDEX, 2, recorder_);
    }
    void TearDown() override { palette_destroy(palette_); }

    // The writes expected for entries first..last at a level: the index, then each
    // component scaled.
    std::vector<PortWrite> expected_writes(int level, int first, int last) const {
        std::vector<PortWrite> writes{{DAC_WRITE_INDEX, static_cast<uint8_t>(first)}};
        // Each entry contributes three components, so entries first to last span bytes 3*first to
        // 3*last+2; for example, entry 7 alone gives bytes 21 to 23.
        for (int i = 3 * first; i <= 3 * last + 2; ++i) {
            // The product is divided by 64 and truncated: value 40 at level 48 gives 1920 / 64 =
            // 30, and any negative level gives 0 for 6-bit values.
            writes.emplace_back(DAC_DATA, static_cast<uint8_t>(palette_.rgb[i] * level / 64));
        }
        return writes;
    }

    Palette palette_;
    PortRecorder* recorder_ = nullptr;
};

TEST(PaletteScaleTest, ProductOverSixtyFourTruncated) {
    struct Case {
        uint8_t value;
        int level;
        uint8_t scaled;
    };
    // Level -1 clamps to 0 and level 64 leaves the value unchanged; 63 at 63 gives 3969 / 64 = 62.
    const Case cases[] = {
        {63, 32, 31}, {63, 63, 62}, {63, 64, 63}, {63, 0, 0}, {63, -1, 0}, {1, 63, 0},
        {32, 2, 1},   {0, 64, 0},   {40, 48, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(palette_scale(c.value, c.level), c.scaled) << int{c.value} << " at level " << c.level;
    }
    // The exhaustive pass checks that for levels 0 to 64 the result equals (value * level) >> 6
    // for every 6-bit value.
    for (int level = 0; level <= 64; ++level) {
        for (int value = 0; value < 64; ++value) {
            ASSERT_EQ(palette_scale(static_cast<uint8_t>(value), level), (value * level) >> 6)
                << value << " at level " << level;
        }
    }
}

TEST_F(PaletteDacTest, SetLevelWritesAllEntriesOnlyForLevelsZeroTo63) {
    struct Case {
        int level;
        bool writes;
    };
    // Levels -1 and 64 write nothing at all, while 0 to 63 write the index 0 followed by 768
    // scaled bytes.
    const Case cases[] = {{-1, false}, {0, true}, {32, true}, {63, true}, {64, false}};
    for (const Case& c : cases) {
        recorder_->writes.clear();
        palette_set_level(palette_, c.level);
        const auto expected = c.writes ? expected_writes(c.level, 0, 255) : std::vector<PortWrite>{};
        EXPECT_EQ(recorder_->writes, expected) << "level " << c.level;
    }
}

TEST_F(PaletteDacTest, SetRangeWritesTheRangeAtAnyLevel) {
    struct Case {
        const char* name;
        int level;
        int first;
        int last;
    };
    const Case cases[] = {
        {"level 64 writes the stored values", 64, 0, 255},
        {"level -1 writes black", -1, 10, 20},
        {"level 0 writes black", 0, 128, 191},
        {"level 32", 32, 32, 63},
        {"first = last writes three components", 64, 7, 7},
        {"last entry", 63, 255, 255},
    };
    for (const Case& c : cases) {
        recorder_->writes.clear();
        palette_set_range(palette_, c.level, c.first, c.last);
        EXPECT_EQ(recorder_->writes, expected_writes(c.level, c.first, c.last)) << c.name;
    }
}

TEST_F(PaletteDacTest, SetRangeFirstAboveLastWritesOnlyTheIndex) {
    // With first above last the index still goes out, but the loop writes no data bytes.
    palette_set_range(palette_, 64, 9, 8);
    EXPECT_EQ(recorder_->writes, (std::vector<PortWrite>{{DAC_WRITE_INDEX, 9}}));
}

// Entries outside 0..255 are not read from rgb (the sanitizer build checks).
TEST_F(PaletteDacTest, SetRangeOutsideTheTableWritesOnlyEntriesInside) {
    // The range is clipped to the table: -5 to 1 starts the index at 0, and 400 to 500 clips to an
    // empty run that only sets the index to 255.
    palette_set_range(palette_, 64, -5, 1);
    EXPECT_EQ(recorder_->writes, expected_writes(64, 0, 1));
    recorder_->writes.clear();
    palette_set_range(palette_, 64, 254, 300);
    EXPECT_EQ(recorder_->writes, expected_writes(64, 254, 255));
    recorder_->writes.clear();
    palette_set_range(palette_, 64, 400, 500);
    EXPECT_EQ(recorder_->writes, (std::vector<PortWrite>{{DAC_WRITE_INDEX, 255}}));
}

TEST_F(VgaKeyboardTest, PaletteReachesTheVgaDac) {
    Palette palette;
    palette_construct(palette);
    for (int i = 0; i < PALETTE_BYTES; ++i) {
        palette.rgb[i] = static_cast<uint8_t>((i * 5) % 64);
    }
    // Everything goes out at half level, then entries 100 and 101 are rewritten at full level, so
    // only DAC bytes 300 to 305 keep their stored values.
    palette_set_level(palette, 32);
    palette_set_range(palette, 64, 100, 101);
    const uint8_t* dac = machine_.vga().dac();
    for (int i = 0; i < PALETTE_BYTES; ++i) {
        const bool full = i >= 300 && i < 306;
        ASSERT_EQ(dac[i], full ? palette.rgb[i] : palette.rgb[i] * 32 / 64) << "DAC byte " << i;
    }
    palette_destroy(palette);
}

TEST_F(VgaKeyboardTest, ScreenSwitchesToMode13hAndBackToText) {
    Screen screen;
    screen_construct(screen);
    EXPECT_EQ(screen.width, 320);
    EXPECT_EQ(screen.height, 200);
    EXPECT_EQ(screen.vram, machine_.low_memory() + 0xA0000);
    EXPECT_EQ(machine_.vga().mode(), pc::VIDEO_MODE_320X200X256);
    screen_destroy(screen);
    EXPECT_EQ(machine_.vga().mode(), pc::VIDEO_MODE_TEXT_80X25);
    EXPECT_EQ(machine_.vga().text_rows(), 25);
}

TEST_F(VgaKeyboardTest, PresentCopies64000BytesAndClearFills) {
    Screen screen;
    screen_construct(screen);
    uint8_t* memory = machine_.low_memory();
    // A marker byte just past the 64000-byte frame shows that neither present nor clear writes
    // beyond it.
    memory[0xA0000 + 64000] = 0x5A;
    Image frame;
    image_construct_sized(frame, 320, 200);
    for (int i = 0; i < 64000; ++i) {
        // The pattern depends on both the index and the row, so a shifted or partial copy would
        // not compare equal.
        frame.pixels[i] = static_cast<uint8_t>(i * 7 + i / 320);
    }
    screen_present(screen, frame);
    EXPECT_EQ(std::vector<uint8_t>(memory + 0xA0000, memory + 0xA0000 + 64000),
              std::vector<uint8_t>(frame.pixels, frame.pixels + 64000));
    EXPECT_EQ(memory[0xA0000 + 64000], 0x5A);
    screen_clear(screen, 9);
    EXPECT_EQ(std::vector<uint8_t>(memory + 0xA0000, memory + 0xA0000 + 64000), std::vector<uint8_t>(64000, 9));
    EXPECT_EQ(memory[0xA0000 + 64000], 0x5A);
    image_destroy(frame);

    Image small;
    image_construct_sized(small, 10, 10);
    // A 10 by 10 image is copied as 100 contiguous bytes, so byte 99 takes the image's 0 and byte
    // 100 keeps the clear colour 9.
    screen_present(screen, small);
    EXPECT_EQ(memory[0xA0000 + 99], 0);
    EXPECT_EQ(memory[0xA0000 + 100], 9);
    image_destroy(small);
    screen_destroy(screen);
}

TEST_F(VgaKeyboardTest, RetraceWaitEndsAtTheStartOfTheNextRetrace) {
    Screen screen;
    screen_construct(screen);
    // Running 5000 clocks first means the wait starts part-way through a frame, and it must end
    // within two clocks of the first retrace.
    machine_.run_for(5000);
    screen_wait_retrace(screen);
    const uint64_t first = machine_.vga().frames_shown();
    EXPECT_EQ(first, 1u);
    const uint64_t start = pc::Vga::retrace_start_clocks(first);
    EXPECT_GE(machine_.now(), start);
    EXPECT_LE(machine_.now(), start + 2);
    EXPECT_NE(port_in(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE, 0);

    // Called during a retrace it waits for the following one.
    screen_wait_retrace(screen);
    EXPECT_EQ(machine_.vga().frames_shown(), first + 1);
    EXPECT_LE(machine_.now(), pc::Vga::retrace_start_clocks(first + 1) + 2);
    screen_destroy(screen);
}

TEST_F(VgaKeyboardTest, KeyRoutines) {
    struct Case {
        const char* name;
        uint8_t scan;
        uint8_t ascii;
        int key;
    };
    const Case cases[] = {
        {"Esc", pc::SCAN_ESC, 27, 27},
        {"Enter", pc::SCAN_ENTER, 13, 13},
        {"space", pc::SCAN_SPACE, ' ', ' '},
        {"character 255", 0x00, 255, 255},
        {"up arrow", pc::SCAN_UP, 0, 0x48 << 8 | (256 - 0x48)},
        {"page down", pc::SCAN_PAGE_DOWN, 0, 0x51 << 8 | (256 - 0x51)},
        {"BIOS code 0", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_pressed(), 0) << c.name;
        machine_.press_key(c.scan, c.ascii);
        // key_pressed only peeks, so asking twice still reports the key until key_read consumes
        // it.
        EXPECT_EQ(key_pressed(), 1) << c.name;
        EXPECT_EQ(key_pressed(), 1) << c.name << ": the key stays";
        const int key = key_read();
        EXPECT_EQ(key, c.key) << c.name;
        if (c.ascii == 0 && c.scan != 0) {
            EXPECT_TRUE(key < 1 || key > 255) << c.name;
        }
    }
    EXPECT_EQ(key_pressed(), 0);
}

TEST_F(VgaKeyboardTest, KeyReadWaitsForTheNextKeyAndDrainKeepsTheLast) {
    // The key arrives half a second of PIT clocks ahead, so key_read must advance the virtual
    // clock until the key is there.
    const uint64_t at = pc::PIT_CLOCK_HZ / 2;
    machine_.schedule_key(at, pc::SCAN_SPACE, ' ');
    EXPECT_EQ(key_read(), ' ');
    EXPECT_GE(machine_.now(), at);

    machine_.press_key(pc::SCAN_SPACE, ' ');
    machine_.press_key(pc::SCAN_ESC, 27);
    int last = 0;
    // Reading while keys remain empties the queue in order, leaving the last key, Esc, in last.
    while (key_pressed() == 1) {
        last = key_read();
    }
    EXPECT_EQ(last, 27);
}

}  // namespace
