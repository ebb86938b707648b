/*
 * Supplies a driver record that plays no sound but tracks each voice for the song tests. Loading a
 * sample copies its bytes into probe_samples and returns the new vector size as the handle. Each
 * update walks every voice of voice_table: it turns start and stop requests into ProbeVoice state,
 * clears the request bits, and advances playing voices by one tick's worth of frames.
 * probe_driver_install clears probe_samples, so it runs before a song is prepared.
 */
#include "tests/song/probe_driver.h"

#include "player/player.h"

ProbeVoice probe_voices[VOICE_COUNT_MAX];
std::vector<std::vector<int8_t>> probe_samples;

namespace {

// Cleared on every update, so each request is acted on exactly once; VOICE_PLAYING is not among
// them and survives.
constexpr uint16_t REQUEST_BITS = VOICE_STOP | VOICE_START | VOICE_PERIOD_CHANGED |
                                  VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED | VOICE_KEY_OFF;
const char* const PROBE_MODEL_NAMES[] = {"Probe\0$"};

uint16_t probe_detect(uint16_t) { return 1; }
SoundStatus probe_ok() { return SOUND_OK; }

SoundStatus probe_load(SampleRecord& sample, const int8_t* data) {
    probe_samples.emplace_back(data, data + sample.length);
    // The handle is the size after the push, so the first sample gets 1 and index handle - 1 finds
    // its copy.
    sample.data_handle = static_cast<uint32_t>(probe_samples.size());
    sample.sample_flags2 |= SMP2_RESIDENT;
    return SOUND_OK;
}

// Only the resident flag is dropped; the copy stays in probe_samples, so earlier handles still
// index correctly.
SoundStatus probe_free(SampleRecord& sample) {
    sample.sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
    return SOUND_OK;
}

SoundStatus probe_amplification(uint16_t) { return SOUND_OK; }
SoundStatus probe_output(TickCallback) { return SOUND_OK; }

SoundStatus probe_update() {
    for (uint32_t v = 0; v < VOICE_COUNT_MAX; ++v) {
        uint16_t& flags = voice_table.voice_flags[v];
        ProbeVoice& probe = probe_voices[v];
        // A start wins over a stop set in the same update; it resets the position to the start
        // offset and bumps the start count.
        if (flags & VOICE_START) {
            probe = {true, static_cast<double>(voice_table.start_offset[v]), probe.starts + 1};
        } else if (flags & VOICE_STOP) {
            probe.playing = false;
            flags &= static_cast<uint16_t>(~VOICE_PLAYING);
        }
        flags &= static_cast<uint16_t>(~REQUEST_BITS);
        if (probe.playing) {
            // A voice started in this update advances too, so the position already includes the
            // committed tick.
            probe.position_frames += voice_table.frequency[v] *
                                     static_cast<double>(player_state.tick_length) / PIT_CLOCK_HZ;
        }
    }
    return SOUND_OK;
}

}  // namespace

const DriverRecord probe_driver = {
    .detect = probe_detect,
    .init = probe_ok,
    .load_sample = probe_load,
    .free_sample = probe_free,
    .set_amplification = probe_amplification,
    .start_output = probe_output,
    .stop_output = probe_output,
    .update_voices = probe_update,
    .model_count = 1,
    .port_list = nullptr,
    .model_names = PROBE_MODEL_NAMES,
};

void probe_driver_install() {
    device_reset_state();
    for (ProbeVoice& p : probe_voices) p = {};
    probe_samples.clear();
    device_record.driver = &probe_driver;
    device_record.max_voices = VOICE_COUNT_MAX;
}
