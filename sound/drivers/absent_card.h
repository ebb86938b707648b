// Driver operations for a card this build does not drive yet: detection finds nothing,
// so autodetection passes on to the next driver, and a card chosen by hand does not
// answer at init or start.
#pragma once

#include "sound/device.h"

inline uint16_t absent_card_detect(uint16_t /*requested_model*/) {
    return 0;
}

inline SoundStatus absent_card_no_answer() {
    return ERR_DEVICE_INIT;
}

inline SoundStatus absent_card_load_sample(SampleRecord& /*sample*/, const int8_t* /*data*/) {
    return ERR_UNSPECIFIED;
}

inline SoundStatus absent_card_free_sample(SampleRecord& /*sample*/) {
    return SOUND_OK;
}

inline SoundStatus absent_card_set_amplification(uint16_t /*amplification*/) {
    return SOUND_OK;
}

inline SoundStatus absent_card_start(TickCallback /*callback*/) {
    return ERR_DEVICE_INIT;
}

inline SoundStatus absent_card_stop(TickCallback /*callback*/) {
    return SOUND_OK;
}

inline SoundStatus absent_card_update_voices() {
    return SOUND_OK;
}

// A DriverRecord whose every operation is the absent card's.
constexpr DriverRecord absent_card_driver(uint16_t model_count, const uint16_t* port_list,
                                          const char* const* model_names) {
    return DriverRecord{
        .detect = absent_card_detect,
        .init = absent_card_no_answer,
        .load_sample = absent_card_load_sample,
        .free_sample = absent_card_free_sample,
        .set_amplification = absent_card_set_amplification,
        .start_output = absent_card_start,
        .stop_output = absent_card_stop,
        .update_voices = absent_card_update_voices,
        .model_count = model_count,
        .port_list = port_list,
        .model_names = model_names,
    };
}
