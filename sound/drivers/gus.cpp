// The UltraSound driver: the Interwave driver on the plain GF1 register set, with 16 pan
// positions and an output rate that falls as more voices are active.
#include "sound/drivers/gf1_drivers.h"
#include "sound/system.h"
#include "sound/timer.h"

uint32_t gus_memory_size = 0;
uint32_t gus_memory_next = 0;
uint32_t gus_output_rate = 0;
uint32_t gus_voice_count = 0;

namespace {

const char* const GUS_MODEL_NAMES[] = {"Gravis UltraSound\0$"};

// The active-voices register wants bits 7-6 set beside the count less one.
constexpr uint8_t ACTIVE_VOICES_SET = 0xC0;
constexpr uint8_t PAN_CENTRE = 7;
constexpr uint8_t FINAL_PANNING_CENTRE = 0x80;

// Interrupt-time: one of the 16 pan positions for a final_panning of 0..255, the exact
// centre on position 7.
void gus_write_panning(uint8_t final_panning) {
    const uint8_t position = final_panning == FINAL_PANNING_CENTRE ? PAN_CENTRE : final_panning >> 4;
    gf1_write8(GF1_REG_PAN, position);
}

const Gf1Driver GUS_CARD = {
    .name = GUS_MODEL_NAMES[0],
    .needs_interwave = false,
    .probe = gus_probe,
    .reset_card = gus_reset_card,
    .memory_next = &gus_memory_next,
};

uint16_t gus_detect(uint16_t /*requested_model*/) {
    return gf1_detect(GUS_CARD);
}

SoundStatus gus_init() {
    return gf1_init(GUS_CARD);
}

SoundStatus gus_free_sample(SampleRecord& sample) {
    return gf1_free_sample(GUS_CARD, sample);
}

SoundStatus gus_stop(TickCallback callback) {
    return gf1_stop(GUS_CARD, callback);
}

SoundStatus gus_load_sample(SampleRecord& sample, const int8_t* data) {
    return gf1_load_sample(sample, data, gus_memory_size, gus_memory_next);
}

SoundStatus gus_set_amplification(uint16_t /*amplification*/) {
    return SOUND_OK;
}

SoundStatus gus_start(TickCallback callback) {
    gus_voice_count = std::min<uint32_t>(device_record.voices_in_use, GF1_VOICES);
    const uint32_t active = std::max(gus_voice_count, GUS_ACTIVE_VOICES_MIN);
    gf1_write8(GF1_REG_ACTIVE_VOICES, static_cast<uint8_t>((active - 1) | ACTIVE_VOICES_SET));
    gus_output_rate = gus_rate_table[active - GUS_ACTIVE_VOICES_MIN];
    return timer_add_callback(callback, PLAYER_TIMER_PERIOD);
}

// Interrupt-time: turns the voice table's requests into the card's voice registers.
SoundStatus gus_update() {
    gf1_update(gus_voice_count, Gf1UpdateSteps{gus_output_rate, gus_write_panning});
    return SOUND_OK;
}

}  // namespace

bool gus_probe() {
    gf1_write8(GF1_REG_RESET, GF1_RESET_RUN_DAC_IRQ);
    gf1_probe_pause();
    gus_memory_size = gf1_size_memory(GUS_MEMORY_MAX);
    return gus_memory_size >= GF1_BANK_BYTES;
}

// Wholly with interrupts disabled, the reset pulse included: every voice stopped and
// silent, 32 voices active; card memory keeps its contents.
void gus_reset_card() {
    cpu_cli();
    gf1_reset_pulse();
    gf1_write8(GF1_REG_ACTIVE_VOICES, GF1_ALL_VOICES_ACTIVE);
    for (uint32_t voice = GF1_VOICES; voice-- > 0;) {
        gf1_select_voice(static_cast<uint8_t>(voice));
        gf1_silence_voice();
        gf1_delay();
        gf1_delay();
    }
    gf1_reset_finish();
}

const DriverRecord gus_driver = {
    .detect = gus_detect,
    .init = gus_init,
    .load_sample = gus_load_sample,
    .free_sample = gus_free_sample,
    .set_amplification = gus_set_amplification,
    .start_output = gus_start,
    .stop_output = gus_stop,
    .update_voices = gus_update,
    .model_count = 1,
    .port_list = sound_card_ports,
    .model_names = GUS_MODEL_NAMES,
};
