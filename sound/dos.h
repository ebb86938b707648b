// The few DOS and DPMI services the sound library calls, as small wrappers over cpu_int.
#pragma once

#include <cstdint>

#include "pc/cpu.h"

inline constexpr uint8_t DOS_SERVICES = 0x21;
inline constexpr uint8_t DPMI_SERVICES = 0x31;

// A failure must not end the process as a success.
inline constexpr uint8_t DOS_EXIT_FAILURE = 1;

// DOS 09h: prints a '$'-terminated text.
void dos_print(const char* text);
// DOS 4Ch: ends the program.
[[noreturn]] void dos_exit(uint8_t code);
// DOS 35h / 25h: read and set an interrupt vector.
InterruptVector dos_get_vector(uint8_t number);
void dos_set_vector(uint8_t number, InterruptVector vector);
