// The show's main routine: wires the demo to the sound library and the song player,
// builds every scene before the screen changes mode, plays the seven scenes in order
// and shuts everything down again.
#pragma once

#include <cstdint>

// argc above 1 (any argument at all) opens the sound setup screen instead of
// autodetection; the argument texts are never looked at. Returns 0.
int demo_main(int argc, char** argv, uint16_t psp_selector);
