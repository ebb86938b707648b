// DOS as the program sees it (INT 21h): console output, interrupt vectors, files on the
// host named relative to the working directory, and the end of the process. Also the
// program's PSP and environment block in low memory.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "pc/machine.h"

namespace pc {

inline constexpr uint8_t DOS_INT = 0x21;
inline constexpr uint8_t DOS_WRITE_CHARACTER = 0x02;   // DL
inline constexpr uint8_t DOS_PRINT_STRING = 0x09;      // '$'-terminated text in regs.data
inline constexpr uint8_t DOS_SET_VECTOR = 0x25;        // AL number, regs.vector
inline constexpr uint8_t DOS_GET_VECTOR = 0x35;        // AL number -> regs.vector
inline constexpr uint8_t DOS_CREATE_FILE = 0x3C;       // regs.data name -> AX handle
inline constexpr uint8_t DOS_OPEN_FILE = 0x3D;         // AL access, regs.data name -> AX handle
inline constexpr uint8_t DOS_CLOSE_FILE = 0x3E;        // BX handle
inline constexpr uint8_t DOS_READ_FILE = 0x3F;         // BX handle, CX bytes, regs.buffer -> AX bytes
inline constexpr uint8_t DOS_WRITE_FILE = 0x40;        // BX handle, CX bytes, regs.data -> AX bytes
inline constexpr uint8_t DOS_SEEK_FILE = 0x42;         // BX handle, AL origin, CX:DX offset -> DX:AX
inline constexpr uint8_t DOS_TERMINATE = 0x4C;         // AL exit code

inline constexpr uint16_t DOS_ERROR_INVALID_FUNCTION = 1;
inline constexpr uint16_t DOS_ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint16_t DOS_ERROR_TOO_MANY_FILES = 4;
inline constexpr uint16_t DOS_ERROR_ACCESS_DENIED = 5;
inline constexpr uint16_t DOS_ERROR_INVALID_HANDLE = 6;
inline constexpr uint16_t DOS_ERROR_INVALID_ACCESS = 12;

inline constexpr uint16_t DOS_STDOUT = 1;
inline constexpr uint16_t DOS_STDERR = 2;
inline constexpr int DOS_FIRST_FILE_HANDLE = 5;
inline constexpr int DOS_HANDLES = 20;
// A DOS path is at most this long; a name without its NUL within it is refused.
inline constexpr size_t DOS_PATH_MAX = 128;
// 09h stops at the end of a 64 KB segment when no '$' comes.
inline constexpr size_t DOS_PRINT_MAX = 0x10000;

// The PSP and the environment block in low memory.
inline constexpr uint32_t ENVIRONMENT_ADDRESS = 0x1000;
inline constexpr uint32_t ENVIRONMENT_MAX_BYTES = 0x8000;   // DOS's 32 KB limit
inline constexpr uint32_t PSP_ADDRESS = 0x9000;
inline constexpr uint32_t PSP_BYTES = 0x100;
inline constexpr uint32_t PSP_TOP_OF_MEMORY = 0x02;          // u16 segment
inline constexpr uint32_t PSP_ENVIRONMENT_SELECTOR = 0x2C;   // u16
inline constexpr uint32_t PSP_COMMAND_TAIL = 0x80;           // length byte, text, CR
inline constexpr uint32_t PSP_COMMAND_TAIL_MAX = 126;

class Dos {
public:
    explicit Dos(Machine& machine);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    void call(CpuRegisters& regs);

    // Writes the environment block (from the configured list only) and the PSP;
    // returns the PSP selector.
    uint16_t build_psp(int argc, char** argv);

private:
    void print_string(CpuRegisters& regs);
    void open_file(CpuRegisters& regs, const char* mode);
    void close_file(CpuRegisters& regs);
    void read_file(CpuRegisters& regs);
    void write_file(CpuRegisters& regs);
    void seek_file(CpuRegisters& regs);
    std::FILE* file(uint32_t handle) const;
    uint32_t build_environment();
    void build_command_tail(uint8_t* psp, int argc, char** argv);

    Machine& machine_;
    std::array<std::FILE*, DOS_HANDLES> files_{};
};

}  // namespace pc
