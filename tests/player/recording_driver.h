// A driver for tests that keeps what each update_voices call sees, and the samples it
// was handed, and otherwise acts as a driver does: it clears the request bits it has
// "carried out" and ends voices that were stopped without a new start.
#pragma once

#include <cstdint>
#include <vector>

#include "player/song_format.h"
#include "sound/device.h"

struct LoadedSample {
    SampleRecord* record = nullptr;
    std::vector<int8_t> data;
};

struct Recording {
    std::vector<VoiceTable> updates;     // the table as each update_voices found it
    std::vector<LoadedSample> loaded;    // load_sample calls, in order
    std::vector<SampleRecord*> freed;    // free_sample calls, in order
    std::vector<uint32_t> callbacks_started;
    bool refuse_samples = false;         // load_sample fails (device memory full)
};

extern Recording recording;
extern const DriverRecord recording_driver;

// Resets the device layer and the recording and makes the recording driver current,
// with 64 voices.
void recording_driver_install();
