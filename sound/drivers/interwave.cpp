// The Interwave driver: the card's enhanced mode, with the output at 44100 Hz whatever
// the number of voices, and the stereo position as separate left and right offsets.
#include "sound/drivers/gf1_drivers.h"
#include "sound/system.h"
#include "sound/timer.h"

uint32_t interwave_memory_size = 0;
uint32_t interwave_memory_next = 0;
uint32_t interwave_output_rate = 0;
uint32_t interwave_voice_count = 0;

namespace {

const char* const INTERWAVE_MODEL_NAMES[] = {"AMD Interwave\0$"};

constexpr uint8_t GLOBAL_MODE_ENHANCED = 0x01;
constexpr uint8_t VOICE_MODE_OFFSETS_OFF = 0x22;   // offsets in use, voice switched off
constexpr uint8_t VOICE_MODE_OFFSETS_ON = 0x20;    // offsets in use, voice switched on
constexpr uint16_t OFFSET_CENTRE = 0x0FD0;
constexpr uint32_t PAN_TABLE_CENTRE = 64;

// Interrupt-time (the panning request): both offsets of the selected voice and their
// finals, right before left.
void interwave_write_offsets(uint16_t right, uint16_t left) {
    gf1_write16(GF1_REG_PAN, right);
    gf1_write16(GF1_REG_RIGHT_OFFSET_FINAL, right);
    gf1_write16(GF1_REG_LEFT_OFFSET, left);
    gf1_write16(GF1_REG_LEFT_OFFSET_FINAL, left);
}

// Interrupt-time: sets the selected voice's offsets for a final_panning of 0..255.
void interwave_write_panning(uint8_t final_panning) {
    const int32_t k = (final_panning >> 2) - 32;
    interwave_write_offsets(interwave_pan_table[PAN_TABLE_CENTRE + k], interwave_pan_table[PAN_TABLE_CENTRE - k]);
}

const Gf1Driver INTERWAVE_CARD = {
    .name = INTERWAVE_MODEL_NAMES[0],
    .needs_interwave = true,
    .probe = interwave_probe,
    .reset_card = interwave_reset_card,
    .memory_next = &interwave_memory_next,
};

uint16_t interwave_detect(uint16_t /*requested_model*/) {
    return gf1_detect(INTERWAVE_CARD);
}

SoundStatus interwave_init() {
    return gf1_init(INTERWAVE_CARD);
}

SoundStatus interwave_free_sample(SampleRecord& sample) {
    return gf1_free_sample(INTERWAVE_CARD, sample);
}

SoundStatus interwave_stop(TickCallback callback) {
    return gf1_stop(INTERWAVE_CARD, callback);
}

SoundStatus interwave_load_sample(SampleRecord& sample, const int8_t* data) {
    return gf1_load_sample(sample, data, interwave_memory_size, interwave_memory_next);
}

SoundStatus interwave_set_amplification(uint16_t /*amplification*/) {
    return SOUND_OK;
}

SoundStatus interwave_start(TickCallback callback) {
    interwave_voice_count = std::min<uint32_t>(device_record.voices_in_use, GF1_VOICES);
    interwave_output_rate = INTERWAVE_OUTPUT_RATE;
    for (uint32_t voice = 0; voice < interwave_voice_count; ++voice) {
        gf1_select_voice(static_cast<uint8_t>(voice));
        gf1_write8(GF1_REG_VOICE_MODE, VOICE_MODE_OFFSETS_ON);
    }
    return timer_add_callback(callback, PLAYER_TIMER_PERIOD);
}

// Interrupt-time: turns the voice table's requests into the card's voice registers.
SoundStatus interwave_update() {
    gf1_update(interwave_voice_count, Gf1UpdateSteps{interwave_output_rate, interwave_write_panning});
    return SOUND_OK;
}

}  // namespace

bool interwave_probe() {
    gf1_write8(GF1_REG_RESET, GF1_RESET_RUN_DAC_IRQ);
    gf1_probe_pause();
    gf1_write8(GF1_REG_GLOBAL_MODE, GLOBAL_MODE_ENHANCED);
    interwave_memory_size = gf1_size_memory(INTERWAVE_MEMORY_MAX);
    return interwave_memory_size >= GF1_BANK_BYTES;
}

// Every voice stopped, silent, centred and switched off; card memory keeps its contents.
void interwave_reset_card() {
    gf1_reset_pulse();
    cpu_cli();
    gf1_write8(GF1_REG_GLOBAL_MODE, GLOBAL_MODE_ENHANCED);
    gf1_write8(GF1_REG_ACTIVE_VOICES, GF1_ALL_VOICES_ACTIVE);
    for (uint32_t voice = GF1_VOICES; voice-- > 0;) {
        gf1_select_voice(static_cast<uint8_t>(voice));
        gf1_silence_voice();
        gf1_write8(GF1_REG_VOICE_MODE, VOICE_MODE_OFFSETS_OFF);
        gf1_write8(GF1_REG_UPPER_ADDRESS, 0);
        gf1_write16(GF1_REG_LEFT_OFFSET, OFFSET_CENTRE);
        gf1_write16(GF1_REG_LEFT_OFFSET_FINAL, OFFSET_CENTRE);
        gf1_write16(GF1_REG_PAN, OFFSET_CENTRE);
        gf1_write16(GF1_REG_RIGHT_OFFSET_FINAL, OFFSET_CENTRE);
        gf1_delay();
        gf1_delay();
    }
    gf1_reset_finish();
}

const DriverRecord interwave_driver = {
    .detect = interwave_detect,
    .init = interwave_init,
    .load_sample = interwave_load_sample,
    .free_sample = interwave_free_sample,
    .set_amplification = interwave_set_amplification,
    .start_output = interwave_start,
    .stop_output = interwave_stop,
    .update_voices = interwave_update,
    .model_count = 1,
    .port_list = sound_card_ports,
    .model_names = INTERWAVE_MODEL_NAMES,
};
