/*
 * Tests the DOS and DPMI services the machine offers through cpu_int: segment base lookup, the
 * environment block and command tail in the PSP, DOS memory allocation against the arena size,
 * extended memory info and allocation, console output, terminate with its exit handler and sink
 * flush, and file handles relative to the working directory. Registers pass in and out through
 * CpuRegisters: carry signals failure, and data and buffer carry host pointers where a real call
 * would take a segment and offset.
 */
#include "pc/dos.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pc/dpmi.h"
#include "pc/speaker.h"
#include "pc_test.h"

namespace {

using namespace pc_test;

// The DPMI call returns the base split across CX (high 16 bits) and DX (low 16 bits).
uint32_t segment_base(uint16_t selector) {
    CpuRegisters regs;
    regs.eax = pc::DPMI_GET_SEGMENT_BASE;
    regs.ebx = selector;
    cpu_int(pc::DPMI_INT, regs);
    EXPECT_FALSE(regs.carry);
    return ((regs.ecx & 0xFFFF) << 16) | (regs.edx & 0xFFFF);
}

// The value of `name` in the environment block the program finds through its PSP.
std::string program_env(uint16_t psp_selector, const std::string& name) {
    const uint8_t* psp = cpu_low_memory() + segment_base(psp_selector);
    // PSP offset 0x2C holds the environment block's selector, little-endian.
    const uint16_t selector = static_cast<uint16_t>(psp[0x2C] | (psp[0x2D] << 8));
    const char* entry = reinterpret_cast<const char*>(cpu_low_memory() + segment_base(selector));
    // The block is a run of NUL-terminated NAME=value strings ended by an empty one. Matching name
    // followed by "=" as a prefix keeps a longer name that starts with the same letters from
    // matching.
    while (*entry != '\0') {
        const std::string text(entry);
        if (text.rfind(name + "=", 0) == 0) {
            return text.substr(name.size() + 1);
        }
        entry += text.size() + 1;
    }
    return "(missing)";
}

int g_main_argc = 0;
std::string g_main_blaster;

// Runs as the program's main, and returns 7 to show that run_program passes the code back.
int program_main(int argc, char**, uint16_t psp_selector) {
    g_main_argc = argc;
    g_main_blaster = program_env(psp_selector, "BLASTER");
    return 7;
}

TEST(Environment, BuiltFromTheShortListOnly) {
    // A long host variable must not crowd out the card's variables.
    const std::string long_value(4096, 'x');
    // A 4096-byte host variable; the block is built from config.environment alone, so this must
    // not appear in it.
    setenv("LS_COLORS", long_value.c_str(), 1);
    pc::MachineConfig config;
    config.environment = {{"BLASTER", "A220 I5 D1 H5 T6"}, {"ULTRASND", "240,1,1,11,11"}};
    pc::Machine machine(config);
    char name[] = "zfdemo";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(machine.run_program(program_main, 1, argv), 7);
    EXPECT_EQ(g_main_argc, 1);
    EXPECT_EQ(g_main_blaster, "A220 I5 D1 H5 T6");
    pc::MachineScope bind(machine);
    // A PSP built after the run, to inspect the second variable and the absent host one.
    const uint16_t psp = machine.build_psp();
    EXPECT_EQ(program_env(psp, "ULTRASND"), "240,1,1,11,11");
    EXPECT_EQ(program_env(psp, "LS_COLORS"), "(missing)");
    unsetenv("LS_COLORS");
}

std::string g_tail;

int tail_main(int, char**, uint16_t psp_selector) {
    const uint8_t* psp = cpu_low_memory() + segment_base(psp_selector);
    // PSP byte 0x80 is the tail length and the text starts at 0x81. The byte just past the text is
    // returned so the test can check for the 0x0D terminator.
    g_tail.assign(reinterpret_cast<const char*>(psp + 0x81), psp[0x80]);
    return psp[0x81 + psp[0x80]];
}

TEST(Environment, CommandTailHoldsTheArguments) {
    pc::Machine machine;
    char a0[] = "zfdemo", a1[] = "setup", a2[] = "now";
    char* argv[] = {a0, a1, a2, nullptr};
    EXPECT_EQ(machine.run_program(tail_main, 3, argv), 0x0D);
    // Each argument is preceded by one space, and the program name is not included.
    EXPECT_EQ(g_tail, " setup now");
}

struct DosMemoryCase {
    const char* name;
    uint32_t arena_paragraphs;
    uint32_t request;
    bool fails;
};

TEST(DpmiDosMemory, FailsWithCarryWhenTheArenaIsShort) {
    // 0x800 paragraphs is 32 KB. On failure, BX reports the largest block, which here is the whole
    // arena.
    const DosMemoryCase cases[] = {
        {"full arena, DMA buffer", pc::DOS_ARENA_MAX_PARAGRAPHS, 0x800, false},
        {"arena exactly the request", 0x800, 0x800, false},
        {"arena one paragraph short", 0x7FF, 0x800, true},
        {"empty arena", 0, 0x800, true},
    };
    for (const DosMemoryCase& c : cases) {
        pc::MachineConfig config;
        config.dos_arena_paragraphs = c.arena_paragraphs;
        pc::Machine machine(config);
        pc::MachineScope bind(machine);
        CpuRegisters regs;
        regs.eax = pc::DPMI_ALLOC_DOS_MEMORY;
        regs.ebx = c.request;
        cpu_int(pc::DPMI_INT, regs);
        EXPECT_EQ(regs.carry, c.fails) << c.name;
        if (c.fails) {
            EXPECT_EQ(regs.eax & 0xFFFF, pc::DPMI_ERROR_INSUFFICIENT_DOS_MEMORY) << c.name;
            EXPECT_EQ(regs.ebx & 0xFFFF, c.arena_paragraphs) << c.name << ": largest block";
            continue;
        }
        const uint32_t segment = regs.eax & 0xFFFF;
        EXPECT_GE(segment, pc::DOS_ARENA_SEGMENT) << c.name;
        // The block must end at or below segment 0xA000, the top of conventional memory. The
        // selector returned in DX must have the segment's linear base, segment × 16.
        EXPECT_LE(segment + c.request, 0xA000u) << c.name;
        EXPECT_EQ(segment_base(static_cast<uint16_t>(regs.edx)), segment * 16) << c.name;
    }
}

TEST(DpmiExtendedMemory, InfoThenAllocateTheLargestBlockLessSome) {
    pc::MachineConfig config;
    config.dpmi_free_bytes = 1 << 20;
    pc::Machine machine(config);
    pc::MachineScope bind(machine);
    uint32_t info[12] = {};
    CpuRegisters regs;
    regs.eax = pc::DPMI_FREE_MEMORY_INFO;
    regs.buffer = info;
    cpu_int(pc::DPMI_INT, regs);
    ASSERT_FALSE(regs.carry);
    EXPECT_EQ(info[0], 1u << 20);
    // The request is the largest free block less 0xC000 bytes, which leaves 48 KB.
    const uint32_t size = info[0] - 0xC000;
    regs = CpuRegisters{};
    regs.eax = pc::DPMI_ALLOC_MEMORY;
    // The size goes in as BX:CX, high and low 16 bits.
    regs.ebx = size >> 16;
    regs.ecx = size & 0xFFFF;
    cpu_int(pc::DPMI_INT, regs);
    ASSERT_FALSE(regs.carry);
    ASSERT_NE(regs.buffer, nullptr);
    // Writing the whole block shows that the returned buffer really spans the requested size.
    std::memset(regs.buffer, 0x5A, size);
    regs = CpuRegisters{};
    regs.eax = pc::DPMI_ALLOC_MEMORY;
    // BX = 1, CX = 0 asks for 0x10000 bytes, but only 0xC000 are left.
    regs.ebx = 1;   // 64 KB more than is left
    cpu_int(pc::DPMI_INT, regs);
    EXPECT_TRUE(regs.carry);
}

class DosTest : public MachineTest {
protected:
    DosTest() {
        // Captures everything the DOS console functions print.
        machine.set_console([this](std::string_view text) { console += text; });
    }
    std::string console;
};

TEST_F(DosTest, ConsoleOutput) {
    CpuRegisters regs;
    regs.eax = pc::DOS_PRINT_STRING << 8;
    // Print string stops at the '$'; the text after it must not appear.
    regs.data = "Can't allocate DMA buffer.$ not this";
    cpu_int(pc::DOS_INT, regs);
    regs = CpuRegisters{};
    regs.eax = pc::DOS_WRITE_CHARACTER << 8;
    // The character goes in DL; AH selects the function.
    regs.edx = '!';
    cpu_int(pc::DOS_INT, regs);
    EXPECT_EQ(console, "Can't allocate DMA buffer.!");
}

TEST_F(DosTest, TerminateRunsTheExitHandlerWithTheCode) {
    // EXPECT_EXIT runs the block in a child process. The handler exits with code + 40, so 42
    // proves the code 2 from AL reached it.
    EXPECT_EXIT(
        {
            machine.set_exit_handler([](int code) { std::_Exit(code + 40); });
            CpuRegisters regs;
            regs.eax = pc::DOS_TERMINATE << 8 | 2;
            cpu_int(pc::DOS_INT, regs);
        },
        ::testing::ExitedWithCode(42), "");
}

struct ProgramEnded {
    int code = 0;
    uint64_t frames_heard = 0;
};

class CountingAudio : public pc::AudioSink {
public:
    void on_audio(const pc::AudioBlock& block) override { frames += block.frames; }
    uint64_t frames = 0;
};

TEST_F(DosTest, TerminateFlushesTheSinksBeforeTheExitHandler) {
    CountingAudio audio;
    machine.attach_audio(&audio);
    // Less than one speaker block: nothing has been pushed yet.
    machine.run_for(pc::SPEAKER_BLOCK_FRAMES * pc::PIT_CLOCK_HZ / machine.config().speaker_rate_hz / 2);
    ASSERT_EQ(audio.frames, 0u);
    // Throwing carries the frame count out, since terminate is not expected to return. A nonzero
    // count taken inside the handler proves the sinks were flushed before it ran.
    machine.set_exit_handler([&audio](int code) { throw ProgramEnded{code, audio.frames}; });
    try {
        CpuRegisters regs;
        regs.eax = pc::DOS_TERMINATE << 8 | 3;
        cpu_int(pc::DOS_INT, regs);
        FAIL() << "DOS 4Ch returned";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.code, 3);
        EXPECT_GT(ended.frames_heard, 0u);
    }
}

// Issues one DOS call and returns AX; carry and DX are copied out only when a pointer is given.
uint16_t dos_call(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0, const void* data = nullptr,
                  void* buffer = nullptr, bool* carry = nullptr, uint32_t* dx_out = nullptr) {
    CpuRegisters regs;
    regs.eax = eax;
    regs.ebx = ebx;
    regs.ecx = ecx;
    regs.edx = edx;
    regs.data = data;
    regs.buffer = buffer;
    cpu_int(pc::DOS_INT, regs);
    if (carry != nullptr) {
        *carry = regs.carry;
    }
    if (dx_out != nullptr) {
        *dx_out = regs.edx & 0xFFFF;
    }
    return static_cast<uint16_t>(regs.eax);
}

TEST_F(DosTest, FilesRoundTripRelativeToTheWorkingDirectory) {
    // A directory of this process's own under the temp path, so parallel runs do not collide.
    const auto directory = std::filesystem::temp_directory_path() / ("zf_pc_dos_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory / "sub");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    bool carry = true;
    // DOS-style backslash path, resolved against the working directory set above.
    const uint16_t handle = dos_call(pc::DOS_CREATE_FILE << 8, 0, 0, 0, "sub\\song.zfm", nullptr, &carry);
    ASSERT_FALSE(carry);
    EXPECT_GE(handle, pc::DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(dos_call(pc::DOS_WRITE_FILE << 8, handle, 10, 0, "0123456789", nullptr, &carry), 10);
    uint32_t high = 0;
    // CX:DX = 0:4 from the start. The new position comes back in AX, and its high word in DX.
    EXPECT_EQ(dos_call(pc::DOS_SEEK_FILE << 8, handle, 0, 4, nullptr, nullptr, &carry, &high), 4) << "seek from start";
    char read_back[8] = {};
    // From offset 4 of a 10-byte file, only 6 of the 8 bytes asked for remain.
    EXPECT_EQ(dos_call(pc::DOS_READ_FILE << 8, handle, 8, 0, nullptr, read_back, &carry), 6) << "short read at the end";
    EXPECT_EQ(std::string(read_back, 6), "456789");
    // Mode 2 with CX:DX = 0xFFFF:0xFFFE is -2 from the end: 10 - 2 = 8.
    EXPECT_EQ(dos_call(pc::DOS_SEEK_FILE << 8 | 2, handle, 0xFFFF, 0xFFFE, nullptr, nullptr, &carry), 8) << "seek -2 from end";
    dos_call(pc::DOS_CLOSE_FILE << 8, handle, 0, 0, nullptr, nullptr, &carry);
    EXPECT_FALSE(carry);
    dos_call(pc::DOS_CLOSE_FILE << 8, handle, 0, 0, nullptr, nullptr, &carry);
    EXPECT_TRUE(carry) << "closing twice";
    EXPECT_EQ(dos_call(pc::DOS_OPEN_FILE << 8, 0, 0, 0, "missing.zfm", nullptr, &carry), pc::DOS_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(carry);
    // Opening a directory fails with access denied, not file not found.
    EXPECT_EQ(dos_call(pc::DOS_OPEN_FILE << 8, 0, 0, 0, "sub", nullptr, &carry), pc::DOS_ERROR_ACCESS_DENIED);
    EXPECT_TRUE(carry) << "a directory is no file";
    EXPECT_TRUE(std::filesystem::exists(directory / "sub" / "song.zfm"));
    // Restores the working directory before removing the temp tree.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
}

}  // namespace
