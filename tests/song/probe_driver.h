// A driver for the song tests that holds a copy of each sample it is handed and knows
// where each voice's sample is: it carries out the start and stop requests and plays
// every voice on by one song tick per update, as a mixer would.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/device.h"

struct ProbeVoice {
    bool playing = false;
    double position_frames = 0.0;   // after the tick just committed
    uint32_t starts = 0;            // samples started on the voice so far
};

extern ProbeVoice probe_voices[VOICE_COUNT_MAX];
// The data of each sample handed to the device, by handle - 1.
extern std::vector<std::vector<int8_t>> probe_samples;
extern const DriverRecord probe_driver;

// Resets the device layer and the probe and makes the probe the current driver.
void probe_driver_install();
