/*
 * Tests the BIOS keyboard service through software interrupts on a fresh machine for each test. It
 * covers peeking versus reading, the layout of the scan and ASCII word, the sixteen-key buffer, a
 * blocking read that lets virtual time run, and scripted keys arriving in time order. Keys enter
 * through machine.press_key or schedule_key and leave through bios_key.
 */
#include "pc/keyboard.h"

#include "pc_test.h"

namespace {

using namespace pc_test;

// Puts the function number in AH (bits 8 to 15 of eax), issues the keyboard interrupt and returns
// AX, whose high byte is the scan code and low byte the ASCII code. When none is given it receives
// the zero flag, which the status function sets when no key waits.
uint16_t bios_key(uint8_t function, bool* none = nullptr) {
    CpuRegisters regs;
    regs.eax = static_cast<uint32_t>(function) << 8;
    cpu_int(pc::BIOS_KEYBOARD_INT, regs);
    if (none != nullptr) {
        *none = regs.zero;
    }
    return static_cast<uint16_t>(regs.eax);
}

class KeyboardTest : public MachineTest {};

TEST_F(KeyboardTest, PeekDoesNotConsume) {
    bool none = false;
    EXPECT_EQ(bios_key(pc::KEYBOARD_STATUS, &none), 0);
    EXPECT_TRUE(none);
    machine.press_key(0x1E, 'a');
    // Scan 0x1E in the high byte and 'a' (0x61) in the low byte give 0x1E61.
    EXPECT_EQ(bios_key(pc::KEYBOARD_STATUS, &none), 0x1E61);
    EXPECT_FALSE(none);
    // A second status call returns the same key, so status never removes it; only READ does, and
    // after that the status call finds the buffer empty.
    EXPECT_EQ(bios_key(pc::KEYBOARD_STATUS), 0x1E61);
    EXPECT_EQ(bios_key(pc::KEYBOARD_READ), 0x1E61);
    EXPECT_EQ(bios_key(pc::KEYBOARD_STATUS, &none), 0);
    EXPECT_TRUE(none);
}

TEST_F(KeyboardTest, KeysCarryScanAndAsciiCodes) {
    struct Case {
        const char* name;
        uint8_t scan;
        uint8_t ascii;
    };
    // Keys with no character, such as Up and PgDn, carry ASCII 0, so callers can tell them apart
    // only by scan code.
    const Case cases[] = {
        {"Esc", pc::SCAN_ESC, 27},
        {"Enter", pc::SCAN_ENTER, 13},
        {"Up", pc::SCAN_UP, 0},
        {"PgDn", pc::SCAN_PAGE_DOWN, 0},
    };
    for (const Case& c : cases) {
        machine.press_key(c.scan, c.ascii);
        const uint16_t key = bios_key(pc::KEYBOARD_READ);
        EXPECT_EQ(key >> 8, c.scan) << c.name;
        EXPECT_EQ(key & 0xFF, c.ascii) << c.name;
    }
}

TEST_F(KeyboardTest, BufferHoldsSixteenKeysInOrder) {
    // Twenty presses go into a buffer that holds sixteen keys. The reads return 'a' through 'p',
    // so the four newest presses are the ones lost and the oldest keys are kept.
    for (int i = 0; i < 20; ++i) {
        machine.press_key(static_cast<uint8_t>(i + 1), static_cast<uint8_t>('a' + i));
    }
    EXPECT_EQ(machine.keyboard().keys_waiting(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bios_key(pc::KEYBOARD_READ) & 0xFF, 'a' + i) << "key " << i;
    }
}

TEST_F(KeyboardTest, ReadWaitsWhileTimeRunsAndInterruptsAreTaken) {
    const uint64_t key_time = 2 * SECOND_CLOCKS;
    machine.schedule_key(key_time, pc::SCAN_SPACE, ' ');
    cpu_cli();   // the BIOS opens interrupts while it waits
    EXPECT_EQ(bios_key(pc::KEYBOARD_READ), (pc::SCAN_SPACE << 8) | ' ');
    EXPECT_FALSE(cpu_interrupt_flag()) << "the caller's flag comes back";
    EXPECT_GE(machine.now(), key_time);
    // The read returns within 100 clocks of the key's due time, so the wait ends as soon as the
    // key arrives and does not overshoot.
    EXPECT_LT(machine.now(), key_time + 100);
    // The timer runs at its default maximum count of about 18.2 ticks a second, so the two-second
    // wait should see about 36.4 ticks.
    EXPECT_NEAR(static_cast<double>(interrupts(0x08)), 36.4, 1.0) << "the timer ran during the wait";
}

TEST_F(KeyboardTest, ScriptKeysArriveInTimeOrder) {
    machine.schedule_key(3000, 0x11, 'w');
    // Scheduled out of time order: 'q' at 1000 comes first, then 'w' and 'e' tie at 3000 and come
    // in the order they were scheduled.
    machine.schedule_key(1000, 0x10, 'q');
    machine.schedule_key(3000, 0x12, 'e');
    machine.run_for(2000);
    // After 2000 clocks only 'q' is due; the two keys at 3000 arrive during the second run.
    EXPECT_EQ(machine.keyboard().keys_waiting(), 1);
    machine.run_for(2000);
    EXPECT_EQ(bios_key(pc::KEYBOARD_READ) & 0xFF, 'q');
    EXPECT_EQ(bios_key(pc::KEYBOARD_READ) & 0xFF, 'w');
    EXPECT_EQ(bios_key(pc::KEYBOARD_READ) & 0xFF, 'e');
}

}  // namespace
