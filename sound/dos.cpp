/*
 * Thin wrappers over the DOS services interrupt: each builds a zeroed register set, puts the
 * function number in AH and its byte argument (exit code or vector number) in AL, and calls
 * cpu_int.
 */
#include "sound/dos.h"

#include <cstdlib>

#include "pc/cpu.h"

namespace {

constexpr uint32_t DOS_PRINT_STRING = 0x0900;
constexpr uint32_t DOS_TERMINATE = 0x4C00;
constexpr uint32_t DOS_SET_VECTOR = 0x2500;
constexpr uint32_t DOS_GET_VECTOR = 0x3500;

}  // namespace

void dos_print(const char* text) {
    CpuRegisters regs{};
    regs.eax = DOS_PRINT_STRING;
    // DOS 09h stops at a '$', not at a NUL, so the text must end in '$'.
    regs.data = text;
    cpu_int(DOS_SERVICES, regs);
}

void dos_exit(uint8_t code) {
    CpuRegisters regs{};
    regs.eax = DOS_TERMINATE | code;
    cpu_int(DOS_SERVICES, regs);
    // DOS 4Ch does not come back; if the machine ever returned, the program must still end.
    std::abort();
}

// The vector comes back in the register set's vector field after cpu_int.
InterruptVector dos_get_vector(uint8_t number) {
    CpuRegisters regs{};
    regs.eax = DOS_GET_VECTOR | number;
    cpu_int(DOS_SERVICES, regs);
    return regs.vector;
}

void dos_set_vector(uint8_t number, InterruptVector vector) {
    CpuRegisters regs{};
    regs.eax = DOS_SET_VECTOR | number;
    regs.vector = vector;
    cpu_int(DOS_SERVICES, regs);
}
