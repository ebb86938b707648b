// The PC speaker driver: the software mixer's 8-bit signed mono output played by
// pulse-width modulation. PIT counter 2, gated to the speaker, runs one-shot pulses; a
// timer-service callback at the output rate writes one pulse length per sample and,
// at the end of each half of the output buffer, runs the player's tick, whose mix
// refills the half just played.
#pragma once

#include <array>
#include <cstdint>

#include "sound/device.h"

// System control port B: bit 0 gates PIT counter 2, bit 1 lets the speaker follow its
// output.
inline constexpr uint16_t SPEAKER_CONTROL_PORT = 0x61;
inline constexpr uint8_t SPEAKER_GATE2_BIT = 0x01;
inline constexpr uint8_t SPEAKER_DATA_BIT = 0x02;

inline constexpr uint16_t PIT_CHANNEL2 = 0x42;
// Counter 2 control words: low then high byte, mode 3 (square wave), binary; low then
// high byte, mode 0 (one-shot), binary; low byte only, mode 0, binary.
inline constexpr uint8_t PIT_CHANNEL2_SQUARE_LOHI = 0xB6;
inline constexpr uint8_t PIT_CHANNEL2_ONESHOT_LOHI = 0xB0;
inline constexpr uint8_t PIT_CHANNEL2_ONESHOT_LOW = 0x90;

inline constexpr uint16_t SPEAKER_RATE_HZ = 16000;
inline constexpr uint16_t SPEAKER_FORMAT = FMT_SOFTWARE_MIX | FMT_SIGNED;   // 0x110
inline constexpr uint16_t SPEAKER_MAX_VOICES = 64;
// The output buffer holds rate / 25 samples (40 ms), so each half is 20 ms of sound.
inline constexpr uint32_t SPEAKER_BUFFER_RATE_DIVISOR = 25;

// The pulse of a silent sample: s = 0 gives 32 clocks low, about the middle of the 74
// clocks a sample lasts at 16000 Hz.
inline constexpr uint8_t SPEAKER_PULSE_SILENCE = 32;
inline constexpr uint8_t SPEAKER_PULSE_SHORTEST = 1;
inline constexpr uint8_t SPEAKER_PULSE_LONGEST = 64;

extern TickCallback speaker_callback;
// PIT clocks received since the last half-buffer end.
extern uint32_t speaker_clock_count;
extern uint8_t* speaker_play_pointer;   // next byte to play
extern uint8_t* speaker_play_last;      // last byte of the half being played
// Pulse length in PIT clocks for each output byte (read as a signed sample).
extern const std::array<uint8_t, 256> speaker_pwm_table;

uint16_t speaker_detect(uint16_t requested_model);
SoundStatus speaker_init();
SoundStatus speaker_start(TickCallback callback);
SoundStatus speaker_stop(TickCallback callback);
void speaker_swap_half();
void speaker_sample_tick(uint32_t elapsed_clocks);

// Frees an output buffer a failed start or stop left behind and puts the driver back to
// its program-start state without touching the machine (for tests).
void speaker_reset_state();
