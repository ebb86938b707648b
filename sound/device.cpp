// The device layer: autodetection, selection by global model index, and the forwarding
// of the song player's requests to the current driver.
#include "sound/device.h"

#include <cstring>

uint32_t library_error = 0;
DeviceRecord device_record{};
VoiceTable voice_table{};
uint8_t output_running = 0;
TickCallback output_callback = nullptr;

// Base ports 210h to 260h in steps of 10h, then the end marker.
const uint16_t sound_card_ports[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, PORT_LIST_END};

const DriverRecord* const driver_table[] = {
    &interwave_driver, &gus_driver, &sb_driver, &speaker_driver, &nosound_driver, nullptr,
};

namespace {

const char NO_DEVICE_NAME[] = "No device";

struct DriverModel {
    const DriverRecord* driver;   // null when the index lies past the last model
    uint16_t relative_model;
};

// The driver that owns a global model index: the first at which the running sum of
// model counts reaches it.
DriverModel find_driver_model(uint16_t global_index) {
    // Models are numbered from 1 across the table. With model counts 2 and 3, index 4 skips the
    // first driver (2 < 4) and falls to the second (5 >= 4) as relative model 2. Index 0 matches
    // the first driver as relative model 0, which detect reads as autodetect.
    uint32_t models_before = 0;
    for (const DriverRecord* const* entry = driver_table; *entry != nullptr; ++entry) {
        const uint32_t models_through = models_before + (*entry)->model_count;
        if (models_through >= global_index) {
            return {*entry, static_cast<uint16_t>(global_index - models_before)};
        }
        models_before = models_through;
    }
    // An index beyond the sum of all model counts.
    return {nullptr, 0};
}

}  // namespace

void device_reset_settings() {
    device_record.name = NO_DEVICE_NAME;
    device_record.port = DEV_PORT_NONE;
    device_record.irq = DEV_IRQ_NONE;
    device_record.dma = DEV_DMA_NONE;
    device_record.rate = DEV_RATE_NONE;
    device_record.format = DEV_FORMAT_NONE;
}

AutodetectResult device_autodetect() {
    AutodetectResult result{AUTODETECT_NONE, 0};
    for (const DriverRecord* const* entry = driver_table; *entry != nullptr; ++entry) {
        // Only drivers up to the first that finds a model are probed, but every driver's count is
        // still added, so total_models covers the whole table. Settings are reset before each
        // probe so that a failed driver's defaults do not carry into the next.
        if (result.best_index == AUTODETECT_NONE) {
            device_reset_settings();
            const uint16_t model = (*entry)->detect(0);
            if (model != 0) {
                // A driver-relative model plus the models before it gives the global index.
                result.best_index = static_cast<uint16_t>(model + result.total_models);
            }
        }
        result.total_models = static_cast<uint16_t>(result.total_models + (*entry)->model_count);
    }
    return result;
}

SoundStatus device_auto_init() {
    // When nothing is found, AUTODETECT_NONE goes to device_init, which fails with ERR_UNSPECIFIED
    // unless the drivers hold that many models.
    return device_init(device_autodetect().best_index);
}

SoundStatus device_select(uint16_t global_index) {
    const DriverModel found = find_driver_model(global_index);
    if (found.driver == nullptr) {
        return ERR_UNSPECIFIED;
    }
    device_record.driver = found.driver;
    device_reset_settings();
    device_record.model = found.relative_model;
    // detect fills the driver's fields for that model; whether it found the card is not checked.
    found.driver->detect(found.relative_model);
    return SOUND_OK;
}

SoundStatus device_init(uint16_t global_index) {
    const DriverModel found = find_driver_model(global_index);
    // Written before the check, so a failed lookup leaves no current device.
    device_record.driver = found.driver;
    if (found.driver == nullptr) {
        return ERR_UNSPECIFIED;
    }
    return found.driver->init();
}

void device_clear_voices() {
    // The table is left untouched while output runs.
    if (output_running == 1) {
        return;
    }
    std::memset(&voice_table, 0, sizeof voice_table);
}

SoundStatus device_set_voice_count(uint32_t count) {
    if (count > VOICE_COUNT_MAX) {
        return ERR_TOO_MANY_VOICES;
    }
    device_record.voices_in_use = count;
    return SOUND_OK;
}

SoundStatus device_start_output(TickCallback callback) {
    if (device_record.driver == nullptr) {
        return ERR_NO_DEVICE;
    }
    // A second start is refused without reaching the driver.
    if (output_running != 0) {
        return ERR_OUTPUT_RUNNING;
    }
    output_running = 1;
    output_callback = callback;
    return device_record.driver->start_output(callback);
}

SoundStatus device_stop_output() {
    if (device_record.driver == nullptr) {
        return ERR_NO_DEVICE;
    }
    // Stopping when nothing runs succeeds without reaching the driver.
    if (output_running != 1) {
        return SOUND_OK;
    }
    output_running = 0;
    // The callback given at start is passed back, since a timer-driven driver removes its timer
    // entry by that pointer.
    return device_record.driver->stop_output(output_callback);
}

SoundStatus device_load_sample(SampleRecord& sample, const int8_t* data) {
    if (device_record.driver == nullptr) {
        // With no current driver, loading, freeing and amplification succeed and do nothing.
        return SOUND_OK;
    }
    return device_record.driver->load_sample(sample, data);
}

SoundStatus device_free_sample(SampleRecord& sample) {
    if (device_record.driver == nullptr) {
        return SOUND_OK;
    }
    return device_record.driver->free_sample(sample);
}

SoundStatus device_set_amplification(uint16_t amplification) {
    if (device_record.driver == nullptr) {
        return SOUND_OK;
    }
    return device_record.driver->set_amplification(amplification);
}

void device_reset_state() {
    library_error = 0;
    device_record = DeviceRecord{};
    std::memset(&voice_table, 0, sizeof voice_table);
    output_running = 0;
    output_callback = nullptr;
}
