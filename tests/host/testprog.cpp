// A small DOS program that exercises the host the way the show does, through pc/cpu.h
// only: it takes over the timer interrupt at 140 Hz, draws coloured bars and a moving
// square in mode 13h, presents a frame per vertical retrace for a few seconds, beeps on
// the speaker, reads keys (Esc ends the picture early; 'x' ends the process through
// DOS 4Ch with code 3), gives the timer back, and in text mode shows a word and waits a
// while for a key ('x' again ends it through DOS 4Ch, the text still on the screen)
// before it prints what it saw and returns 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pc/cpu.h"
#include "tests/host/testprog.h"

namespace {

constexpr uint8_t INT_VIDEO = 0x10;
constexpr uint8_t INT_KEYBOARD = 0x16;
constexpr uint8_t INT_DOS = 0x21;
constexpr uint8_t INT_DPMI = 0x31;
constexpr uint8_t TIMER_VECTOR = 0x08;

constexpr uint32_t VIDEO_SET_MODE = 0x0000;
constexpr uint32_t VIDEO_SET_CURSOR = 0x0200;
constexpr uint8_t MODE_TEXT = 0x03;
constexpr uint8_t MODE_13H = 0x13;
constexpr uint32_t KEYBOARD_READ = 0x0000;
constexpr uint32_t KEYBOARD_STATUS = 0x0100;
constexpr uint32_t DOS_PRINT = 0x0900;
constexpr uint32_t DOS_SET_VECTOR = 0x2500;
constexpr uint32_t DOS_GET_VECTOR = 0x3500;
constexpr uint32_t DOS_EXIT = 0x4C00;
constexpr uint32_t DPMI_GET_SEGMENT_BASE = 0x0006;
constexpr uint32_t PSP_ENVIRONMENT_SELECTOR = 0x2C;
// The environment block is at most 32 KB; nothing is read past it.
constexpr uint32_t ENVIRONMENT_MAX_BYTES = 0x8000;

constexpr uint16_t PIC1_COMMAND = 0x20;
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint16_t PIT_CHANNEL0 = 0x40;
constexpr uint16_t PIT_CHANNEL2 = 0x42;
constexpr uint16_t PIT_COMMAND = 0x43;
constexpr uint8_t PIT_CH0_SQUARE_LOHI = 0x36;   // channel 0, low then high byte, mode 3
constexpr uint8_t PIT_CH2_SQUARE_LOHI = 0xB6;   // channel 2, low then high byte, mode 3
constexpr uint16_t SYSTEM_CONTROL_B = 0x61;
constexpr uint8_t SPEAKER_ON = 0x03;            // gate channel 2, speaker follows it
constexpr uint16_t VGA_DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t VGA_DAC_DATA = 0x3C9;
constexpr uint16_t VGA_INPUT_STATUS = 0x3DA;
constexpr uint8_t VGA_STATUS_RETRACE = 0x08;

constexpr uint32_t PIT_CLOCK_HZ = 1193180;
constexpr uint32_t TICK_RATE_HZ = 140;
constexpr uint32_t TICK_PERIOD_CLOCKS = (PIT_CLOCK_HZ + TICK_RATE_HZ / 2) / TICK_RATE_HZ;   // 8523
constexpr uint32_t BIOS_TICK_PERIOD_CLOCKS = 65536;
constexpr uint32_t PICTURE_TICKS = 3 * TICK_RATE_HZ;
constexpr uint32_t BEEP_HZ = 880;
constexpr uint32_t BEEP_TICKS = TICK_RATE_HZ / 2;
constexpr uint32_t BIOS_TICK_ADDRESS = 0x046C;
constexpr uint32_t TEXT_WAIT_BIOS_TICKS = 182;    // 10 s of the 18.2 Hz system clock

constexpr uint32_t FRAME_BUFFER = 0xA0000;
constexpr uint32_t TEXT_MEMORY = 0xB8000;
constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int BAR_COUNT = 8;
constexpr int BAR_HEIGHT = 150;
constexpr int SQUARE_SIZE = 24;
constexpr uint8_t SQUARE_COLOUR = 15;
constexpr uint8_t FLOOR_COLOUR = 9;

constexpr uint8_t ASCII_ESC = 27;
constexpr uint8_t ASCII_EXIT = 'x';
constexpr uint8_t TEST_EXIT_CODE = 3;

// The bars' DAC colours (6-bit): red, green, blue, yellow, cyan, magenta, grey, orange.
constexpr uint8_t BAR_DAC[BAR_COUNT][3] = {
    {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}, {0, 63, 63}, {63, 0, 63}, {32, 32, 32}, {63, 32, 0},
};

constexpr uint8_t FLOOR_DAC[3] = {8, 8, 16};

volatile uint32_t g_ticks = 0;
uint32_t g_chain_clocks = 0;
InterruptVector g_old_timer{};

// IRQ 0 at 140 Hz: counts a tick; passes every 65536 clocks' worth on to the BIOS so
// its clock keeps time, and otherwise acknowledges the PIC itself. Touches g_ticks and
// g_chain_clocks only.
void test_timer_interrupt() {
    g_ticks = g_ticks + 1;
    g_chain_clocks += TICK_PERIOD_CLOCKS;
    if (g_chain_clocks >= BIOS_TICK_PERIOD_CLOCKS) {
        g_chain_clocks -= BIOS_TICK_PERIOD_CLOCKS;
        g_old_timer.handler();
    } else {
        cpu_outb(PIC1_COMMAND, PIC_EOI);
    }
}

void set_video_mode(uint8_t mode) {
    CpuRegisters regs{};
    regs.eax = VIDEO_SET_MODE | mode;
    cpu_int(INT_VIDEO, regs);
}

InterruptVector get_vector(uint8_t number) {
    CpuRegisters regs{};
    regs.eax = DOS_GET_VECTOR | number;
    cpu_int(INT_DOS, regs);
    return regs.vector;
}

void set_vector(uint8_t number, InterruptVector vector) {
    CpuRegisters regs{};
    regs.eax = DOS_SET_VECTOR | number;
    regs.vector = vector;
    cpu_int(INT_DOS, regs);
}

void dos_print(const char* text) {
    CpuRegisters regs{};
    regs.eax = DOS_PRINT;
    regs.data = text;
    cpu_int(INT_DOS, regs);
}

void set_pit_channel0(uint32_t count) {
    cpu_cli();
    cpu_outb(PIT_COMMAND, PIT_CH0_SQUARE_LOHI);
    cpu_outb(PIT_CHANNEL0, static_cast<uint8_t>(count));
    cpu_outb(PIT_CHANNEL0, static_cast<uint8_t>(count >> 8));
    cpu_sti();
}

void speaker(bool on) {
    const uint8_t control = cpu_inb(SYSTEM_CONTROL_B);
    if (on) {
        const uint32_t count = PIT_CLOCK_HZ / BEEP_HZ;
        cpu_outb(PIT_COMMAND, PIT_CH2_SQUARE_LOHI);
        cpu_outb(PIT_CHANNEL2, static_cast<uint8_t>(count));
        cpu_outb(PIT_CHANNEL2, static_cast<uint8_t>(count >> 8));
        cpu_outb(SYSTEM_CONTROL_B, control | SPEAKER_ON);
    } else {
        cpu_outb(SYSTEM_CONTROL_B, control & static_cast<uint8_t>(~SPEAKER_ON));
    }
}

// INT 16h 01h: a key is waiting.
bool key_available() {
    CpuRegisters regs{};
    regs.eax = KEYBOARD_STATUS;
    cpu_int(INT_KEYBOARD, regs);
    return !regs.carry && (regs.eax & 0xFFFF) != 0;
}

// INT 16h 00h: scan code in the high byte, ASCII in the low byte.
uint16_t key_read() {
    CpuRegisters regs{};
    regs.eax = KEYBOARD_READ;
    cpu_int(INT_KEYBOARD, regs);
    return static_cast<uint16_t>(regs.eax);
}

void wait_retrace() {
    while ((cpu_inb(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) != 0) {
    }
    while ((cpu_inb(VGA_INPUT_STATUS) & VGA_STATUS_RETRACE) == 0) {
    }
}

void write_palette() {
    cpu_outb(VGA_DAC_WRITE_INDEX, 1);
    for (const auto& colour : BAR_DAC) {
        for (uint8_t component : colour) {
            cpu_outb(VGA_DAC_DATA, component);
        }
    }
    cpu_outb(VGA_DAC_WRITE_INDEX, FLOOR_COLOUR);
    for (uint8_t component : FLOOR_DAC) {
        cpu_outb(VGA_DAC_DATA, component);
    }
    cpu_outb(VGA_DAC_WRITE_INDEX, SQUARE_COLOUR);
    for (int i = 0; i < 3; ++i) {
        cpu_outb(VGA_DAC_DATA, 63);
    }
}

void draw_frame(uint8_t* screen, uint32_t ticks) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        uint8_t* row = screen + y * SCREEN_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            row[x] = y < BAR_HEIGHT ? static_cast<uint8_t>(1 + x * BAR_COUNT / SCREEN_WIDTH) : FLOOR_COLOUR;
        }
    }
    const int square_x = static_cast<int>(ticks % (SCREEN_WIDTH - SQUARE_SIZE));
    const int square_y = BAR_HEIGHT + (SCREEN_HEIGHT - BAR_HEIGHT - SQUARE_SIZE) / 2;
    for (int y = 0; y < SQUARE_SIZE; ++y) {
        std::memset(screen + (square_y + y) * SCREEN_WIDTH + square_x, SQUARE_COLOUR, SQUARE_SIZE);
    }
}

uint32_t bios_ticks() {
    uint32_t ticks = 0;
    std::memcpy(&ticks, cpu_low_memory() + BIOS_TICK_ADDRESS, sizeof ticks);
    return ticks;
}

void give_timer_back() {
    speaker(false);
    set_pit_channel0(0);
    set_vector(TIMER_VECTOR, g_old_timer);
}

void exit_now(uint8_t code) {
    give_timer_back();
    set_video_mode(MODE_TEXT);
    CpuRegisters regs{};
    regs.eax = DOS_EXIT | code;
    cpu_int(INT_DOS, regs);
}

// The picture phase: returns the last key read (0 when none).
uint16_t show_picture() {
    uint8_t* screen = cpu_low_memory() + FRAME_BUFFER;
    uint16_t last_key = 0;
    g_ticks = 0;
    while (g_ticks < PICTURE_TICKS) {
        const uint32_t ticks = g_ticks;
        speaker(ticks < BEEP_TICKS || (ticks >= 2 * BEEP_TICKS && ticks < 3 * BEEP_TICKS));
        draw_frame(screen, ticks);
        wait_retrace();
        while (key_available()) {
            last_key = key_read();
        }
        if ((last_key & 0xFF) == ASCII_EXIT) {
            exit_now(TEST_EXIT_CODE);
        }
        if ((last_key & 0xFF) == ASCII_ESC) {
            break;
        }
    }
    return last_key;
}

void write_text(int row, int column, const char* text, uint8_t attribute) {
    uint8_t* cell = cpu_low_memory() + TEXT_MEMORY + (row * 80 + column) * 2;
    for (; *text != '\0'; ++text, cell += 2) {
        cell[0] = static_cast<uint8_t>(*text);
        cell[1] = attribute;
    }
}

// Text phase: shows a word and waits up to 10 s for a key; returns it (0 when none).
uint16_t show_text(uint32_t ticks_counted) {
    char line[64] = {};
    std::snprintf(line, sizeof line, "ZFTEST ticks %u", static_cast<unsigned>(ticks_counted));
    write_text(10, 30, line, 0x1E);
    write_text(12, 30, "\xC9\xCD\xCD\xBB \x01 press a key", 0x0A);
    CpuRegisters regs{};
    regs.eax = VIDEO_SET_CURSOR;
    regs.edx = (13 << 8) | 30;
    cpu_int(INT_VIDEO, regs);
    const uint32_t start = bios_ticks();
    while (bios_ticks() - start < TEXT_WAIT_BIOS_TICKS) {
        if (key_available()) {
            const uint16_t key = key_read();
            if ((key & 0xFF) == ASCII_EXIT) {
                CpuRegisters exit_regs{};
                exit_regs.eax = DOS_EXIT | TEST_EXIT_CODE;
                cpu_int(INT_DOS, exit_regs);
            }
            return key;
        }
        cpu_idle();
    }
    return 0;
}

uint32_t selector_base(uint16_t selector) {
    CpuRegisters regs{};
    regs.eax = DPMI_GET_SEGMENT_BASE;
    regs.ebx = selector;
    cpu_int(INT_DPMI, regs);
    return (regs.ecx & 0xFFFF) << 16 | (regs.edx & 0xFFFF);
}

// Prints each NAME=VALUE of the DOS environment block, found through the PSP.
void print_environment(uint16_t psp_selector) {
    const uint8_t* psp = cpu_low_memory() + selector_base(psp_selector);
    const auto environment_selector =
        static_cast<uint16_t>(psp[PSP_ENVIRONMENT_SELECTOR] | psp[PSP_ENVIRONMENT_SELECTOR + 1] << 8);
    const char* block = reinterpret_cast<const char*>(cpu_low_memory() + selector_base(environment_selector));
    uint32_t offset = 0;
    while (offset < ENVIRONMENT_MAX_BYTES && block[offset] != '\0') {
        const size_t length = strnlen(block + offset, ENVIRONMENT_MAX_BYTES - offset);
        char line[160] = {};
        std::snprintf(line, sizeof line, "zftest env %.*s\r\n$", static_cast<int>(std::min<size_t>(length, 128)),
                      block + offset);
        dos_print(line);
        offset += static_cast<uint32_t>(length) + 1;
    }
}

} // namespace

int testprog_main(int, char**, uint16_t psp_selector) {
    print_environment(psp_selector);
    g_chain_clocks = 0;
    g_old_timer = get_vector(TIMER_VECTOR);
    set_vector(TIMER_VECTOR, InterruptVector{test_timer_interrupt, 0x1000'0000});
    set_pit_channel0(TICK_PERIOD_CLOCKS);
    set_video_mode(MODE_13H);
    write_palette();
    const uint16_t picture_key = show_picture();
    const uint32_t ticks_counted = g_ticks;
    give_timer_back();
    set_video_mode(MODE_TEXT);
    const uint16_t text_key = show_text(ticks_counted);
    char report[96] = {};
    std::snprintf(report, sizeof report, "zftest picture key %04X text key %04X\r\n$", picture_key, text_key);
    dos_print(report);
    return 0;
}

