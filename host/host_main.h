// The process entry: settings from the environment, the machine and its front ends, the
// program run on it, and the tear-down on every way out.
#pragma once

#include <cstdint>

// The program's main routine: the argument count, the arguments and the PSP selector.
using HostProgramMain = int (*)(int argc, char** argv, uint16_t psp_selector);

// Exit status when a setting is bad or a front end cannot start.
inline constexpr int HOST_EXIT_SETTINGS = 2;
// Exit status when the window's display connection was cut (the X server ended, the
// window's client killed): the run is torn down as for Ctrl+C.
inline constexpr int HOST_EXIT_DISPLAY_LOST = 3;

// Runs the program on a fresh machine and returns its exit code (DOS 4Ch takes the same
// tear-down and ends the process with its code).
int host_main(int argc, char** argv, HostProgramMain program_main);
