/*
 * Implements a driver table for tests whose calls succeed while keeping a record: loads copy the
 * sample's bytes into recording.loaded, frees are listed in recording.freed, and each
 * update_voices call stores a copy of voice_table before acting on it. recording_driver_install
 * resets the device layer and the record, then makes this table current with every voice
 * available, so tests call it before starting a song.
 */
#include "tests/player/recording_driver.h"

#include <cstring>

Recording recording;

namespace {

const char* const RECORDING_MODEL_NAMES[] = {"Recorder\0$"};
// The request bits that update clears after taking its copy.
constexpr uint16_t REQUEST_BITS = VOICE_STOP | VOICE_START | VOICE_PERIOD_CHANGED |
                                  VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED | VOICE_KEY_OFF;

uint16_t recording_detect(uint16_t) { return 1; }
SoundStatus recording_ok() { return SOUND_OK; }

// With refuse_samples set it fails and records nothing; otherwise it copies sample.length bytes,
// so data must hold that many.
SoundStatus recording_load(SampleRecord& sample, const int8_t* data) {
    if (recording.refuse_samples) {
        return ERR_UNSPECIFIED;
    }
    recording.loaded.push_back({&sample, std::vector<int8_t>(data, data + sample.length)});
    // The handle is the 1-based position of this load in recording.loaded.
    sample.data_handle = static_cast<uint32_t>(recording.loaded.size());
    sample.sample_flags2 |= SMP2_RESIDENT;
    return SOUND_OK;
}

SoundStatus recording_free(SampleRecord& sample) {
    recording.freed.push_back(&sample);
    sample.sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
    return SOUND_OK;
}

SoundStatus recording_amplification(uint16_t) { return SOUND_OK; }
SoundStatus recording_start(TickCallback) { return SOUND_OK; }
SoundStatus recording_stop(TickCallback) { return SOUND_OK; }

SoundStatus recording_update() {
    // Copied first, so tests see the requests as the player left them.
    recording.updates.push_back(voice_table);
    for (uint32_t voice = 0; voice < VOICE_COUNT_MAX; ++voice) {
        uint16_t& flags = voice_table.voice_flags[voice];
        // A stop without a start in the same update ends the voice.
        if ((flags & VOICE_STOP) != 0 && (flags & VOICE_START) == 0) {
            flags &= static_cast<uint16_t>(~VOICE_PLAYING);
        }
        flags &= static_cast<uint16_t>(~REQUEST_BITS);
    }
    return SOUND_OK;
}

}  // namespace

const DriverRecord recording_driver = {
    .detect = recording_detect,
    .init = recording_ok,
    .load_sample = recording_load,
    .free_sample = recording_free,
    .set_amplification = recording_amplification,
    .start_output = recording_start,
    .stop_output = recording_stop,
    .update_voices = recording_update,
    .model_count = 1,
    .port_list = nullptr,
    .model_names = RECORDING_MODEL_NAMES,
};

void recording_driver_install() {
    device_reset_state();
    recording = Recording{};
    device_record.driver = &recording_driver;
    device_record.max_voices = VOICE_COUNT_MAX;
}
