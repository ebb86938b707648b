// The silent output device: no sound and no hardware, but the song player's tick runs at
// the wavetable cards' 140 Hz so rows, orders and cues keep real time.
#include "sound/device.h"
#include "sound/timer.h"

namespace {

const char* const NOSOUND_MODEL_NAMES[] = {"No sound\0$"};
constexpr uint16_t NOSOUND_MAX_VOICES = 64;

uint16_t nosound_detect(uint16_t /*requested_model*/) {
    device_record.name = NOSOUND_MODEL_NAMES[0];
    device_record.max_voices = NOSOUND_MAX_VOICES;
    return 1;
}

// Interrupt time as update_voices (inside the player's tick): touches nothing.
SoundStatus nosound_nop() {
    return SOUND_OK;
}

SoundStatus nosound_load_sample(SampleRecord& /*sample*/, const int8_t* /*data*/) {
    return SOUND_OK;
}

SoundStatus nosound_free_sample(SampleRecord& /*sample*/) {
    return SOUND_OK;
}

SoundStatus nosound_set_amplification(uint16_t /*amplification*/) {
    return SOUND_OK;
}

SoundStatus nosound_start(TickCallback callback) {
    return timer_add_callback(callback, PLAYER_TIMER_PERIOD);
}

SoundStatus nosound_stop(TickCallback callback) {
    return timer_remove_callback(callback);
}

}  // namespace

const DriverRecord nosound_driver = {
    .detect = nosound_detect,
    .init = nosound_nop,
    .load_sample = nosound_load_sample,
    .free_sample = nosound_free_sample,
    .set_amplification = nosound_set_amplification,
    .start_output = nosound_start,
    .stop_output = nosound_stop,
    .update_voices = nosound_nop,
    .model_count = 1,
    .port_list = nullptr,
    .model_names = NOSOUND_MODEL_NAMES,
};
