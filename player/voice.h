// The voice layer: the song player's only road to the sound. Each operation sets fields
// and request bits (VOICE_) of one voice of the VoiceTable and returns at once; none
// touches hardware, allocates or waits. The current driver's update_voices applies the
// table at the end of each batch of ticks (voice_commit_tick). All of it runs inside the
// player's tick, in interrupt context. A voice is named by its channel number, 0..63.
#pragma once

#include <cstdint>
#include <optional>

#include "player/song_format.h"
#include "sound/device.h"

// Fade-out level and envelope values a note starts with.
inline constexpr uint16_t FADEOUT_FULL = 0x8000;
inline constexpr uint8_t ENV_VOLUME_START = 64;
inline constexpr uint8_t ENV_PANNING_CENTRE = 32;
inline constexpr uint8_t VOICE_VOLUME_MAX = 64;

// --- Notes and samples (voice.cpp) ----------------------------------------------------

// Starts a note (1..120) through an InstrumentRecord's keymap, or of a SampleRecord (tag
// "SMPL") directly. False when nothing starts; see voice.cpp for what a failure leaves.
bool voice_bind_note(uint32_t voice, void* record, uint8_t note);
// Fade-out full, both envelopes at point 0, not released.
void voice_reset_envelopes(uint32_t voice);
std::optional<uint8_t> voice_default_volume(uint32_t voice);
std::optional<uint8_t> voice_default_panning(uint32_t voice);
// Starts the voice's sample again at a position; false, changing nothing, when the voice
// has no sample on the device or check_length is set and the position lies past the
// sample's end.
bool voice_restart_at(uint32_t voice, uint32_t position, bool check_length);

// --- Period, volume, panning (voice.cpp) ------------------------------------------------

// The period of a note of the voice's sample, stored without the period limits.
bool voice_set_note(uint32_t voice, uint8_t note);
uint16_t voice_get_period(uint32_t voice);

struct PeriodLimit {
    uint16_t period = 0;   // the period after limiting
    bool limited = false;  // it lay outside min_period..max_period (and was stored)
};
// Limits a period (compared as signed 16-bit) to the DeviceRecord's min_period..
// max_period and stores it when the voice has a sample.
PeriodLimit voice_set_period(uint32_t voice, int16_t period);
inline PeriodLimit voice_clamp_period(uint32_t voice, int16_t period) {
    return voice_set_period(voice, period);
}
std::optional<uint16_t> voice_note_period(uint32_t voice, uint8_t note);

uint8_t voice_get_volume(uint32_t voice);
// A volume above 64 is stored as 64.
void voice_set_volume(uint32_t voice, uint8_t volume);
uint8_t voice_get_panning(uint32_t voice);
void voice_set_panning(uint32_t voice, uint8_t panning);

// --- Note actions (voice.cpp) -----------------------------------------------------------

void voice_stop(uint32_t voice);
void voice_release(uint32_t voice);
// Releases the voice (instrument with INS_RELEASE_ON_KEY_OFF), keeps it (a sample with
// SMP2_KEEP_ON_KEY_OFF) or stops it.
void voice_key_off(uint32_t voice);

// --- Envelopes, fade-out and commit (envelope.cpp) --------------------------------------

// One song tick of fade-out and of the volume and panning envelopes for the voices in use.
void voice_tick_envelopes();
// Advances one envelope of one voice by one tick and returns its value; the voice is
// read only for VOICE_RELEASED.
int16_t voice_step_envelope(const EnvelopeBlock& envelope, uint16_t& point, uint16_t& tick,
                            uint32_t voice);
// Turns changed periods, volumes and pannings into frequency, final_volume and
// final_panning, then calls the current driver's update_voices.
void voice_commit_tick();
// Places the voice's envelopes at a tick.
void voice_set_envelope_position(uint32_t voice, uint8_t tick);
