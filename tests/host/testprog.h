// The host's test program (see testprog.cpp), for the process entry and the benchmark.
#pragma once

#include <cstdint>

// Runs about 3 virtual seconds of mode 13h, then waits up to 10 s in text mode for a key.
int testprog_main(int argc, char** argv, uint16_t psp_selector);
