// The PC speaker driver. Counter 2 runs in mode 0: each count written to it drives its
// output low for that many PIT clocks and then high until the next count, so the share
// of a sample period spent high, and with it the cone's average position, follows the
// sample: positive samples get short pulses, negative ones long pulses.
#include "sound/drivers/speaker.h"

#include "pc/cpu.h"
#include "sound/drivers/mixer.h"
#include "sound/memory.h"
#include "sound/timer.h"

TickCallback speaker_callback = nullptr;
uint32_t speaker_clock_count = 0;
uint8_t* speaker_play_pointer = nullptr;
uint8_t* speaker_play_last = nullptr;

namespace {

const char* const SPEAKER_MODEL_NAMES[] = {"Internal Speaker\0$"};

// Where the pulse lengths stop following the sample one clock per step.
constexpr int SPEAKER_LINEAR_LIMIT = 15;

// Beyond +-15 the steps widen: each step holds from its first sample up to the sample
// before the next step's first (the last step to the end of the range).
struct PulseStep {
    int first_sample;
    uint8_t pulse_clocks;
};

constexpr PulseStep POSITIVE_PULSE_STEPS[] = {
    {16, 17}, {17, 16}, {19, 15}, {21, 14}, {23, 13}, {26, 12}, {30, 11}, {34, 10}, {39, 9},
    {48, 8},  {60, 7},  {67, 6},  {78, 5},  {88, 4},  {98, 3},  {108, 2}, {117, 1},
};

constexpr PulseStep NEGATIVE_PULSE_STEPS[] = {
    {-16, 48}, {-18, 49}, {-20, 50}, {-22, 51}, {-24, 52}, {-27, 53},
    {-31, 54}, {-35, 55}, {-40, 56}, {-48, 57}, {-58, 58}, {-68, 59},
    {-78, 60}, {-88, 61}, {-97, 62}, {-107, 63}, {-119, 64},
};

constexpr uint8_t pulse_for_sample(int sample) {
    if (sample >= -SPEAKER_LINEAR_LIMIT && sample <= SPEAKER_LINEAR_LIMIT) {
        return static_cast<uint8_t>(SPEAKER_PULSE_SILENCE - sample);
    }
    uint8_t pulse_clocks = 0;
    if (sample > 0) {
        for (const PulseStep& step : POSITIVE_PULSE_STEPS) {
            if (sample >= step.first_sample) pulse_clocks = step.pulse_clocks;
        }
    } else {
        for (const PulseStep& step : NEGATIVE_PULSE_STEPS) {
            if (sample <= step.first_sample) pulse_clocks = step.pulse_clocks;
        }
    }
    return pulse_clocks;
}

constexpr std::array<uint8_t, 256> build_pwm_table() {
    std::array<uint8_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = pulse_for_sample(static_cast<int8_t>(byte));
    }
    return table;
}

// The output buffer this driver allocated and lent to the mixer; null when none.
uint8_t* g_output_block = nullptr;

void speaker_gate(bool on) {
    const uint8_t bits = SPEAKER_GATE2_BIT | SPEAKER_DATA_BIT;
    const uint8_t control = cpu_inb(SPEAKER_CONTROL_PORT);
    cpu_outb(SPEAKER_CONTROL_PORT, static_cast<uint8_t>(on ? control | bits : control & ~bits));
}

// The full count 65536 first, then low-byte access: from here on every byte written to
// counter 2 starts one pulse of that many clocks.
void speaker_program_counter2() {
    cpu_outb(PIT_COMMAND, PIT_CHANNEL2_SQUARE_LOHI);
    cpu_outb(PIT_COMMAND, PIT_CHANNEL2_ONESHOT_LOHI);
    cpu_outb(PIT_CHANNEL2, 0x00);
    cpu_outb(PIT_CHANNEL2, 0x00);
    cpu_outb(PIT_COMMAND, PIT_CHANNEL2_ONESHOT_LOW);
}

}  // namespace

constexpr std::array<uint8_t, 256> speaker_pwm_table = build_pwm_table();

uint16_t speaker_detect(uint16_t requested_model) {
    // The speaker is always there, so it is only used when the user picks it.
    if (requested_model == 0) {
        return 0;
    }
    device_record.rate = SPEAKER_RATE_HZ;
    device_record.format = SPEAKER_FORMAT;
    device_record.name = SPEAKER_MODEL_NAMES[0];
    device_record.max_voices = SPEAKER_MAX_VOICES;
    return 1;
}

SoundStatus speaker_init() {
    return SOUND_OK;
}

SoundStatus speaker_start(TickCallback callback) {
    speaker_callback = callback;
    // Both halves in one block, a multiple of 4 bytes so each half is a whole number of
    // the mixer's 16-bit sum pairs.
    const uint32_t buffer_bytes = (device_record.rate / SPEAKER_BUFFER_RATE_DIVISOR + 3) & ~3u;
    mixer_half_size = buffer_bytes / 2;
    g_output_block = static_cast<uint8_t*>(memory_alloc(buffer_bytes));
    if (g_output_block == nullptr) {
        memory_fatal_error(MEM_ERR_OUT_OF_MEMORY);
    }
    mixer_output_buffer = g_output_block;
    mixer_alloc_buffers();

    speaker_gate(true);
    speaker_program_counter2();
    speaker_clock_count = 0;
    // The first half (silence) plays first; the mixer's first update refills it.
    speaker_play_pointer = mixer_output_buffer;
    speaker_play_last = mixer_output_buffer + mixer_half_size - 1;
    return timer_add_callback(speaker_sample_tick, PIT_CLOCK_HZ / device_record.rate);
}

SoundStatus speaker_stop(TickCallback /*callback*/) {
    // Silence first, then no more samples, and only then the buffers go.
    speaker_gate(false);
    const SoundStatus status = timer_remove_callback(speaker_sample_tick);
    if (status != SOUND_OK) {
        return status;
    }
    mixer_free_buffers();
    memory_free(g_output_block);
    g_output_block = nullptr;
    mixer_output_buffer = nullptr;
    return SOUND_OK;
}

// Interrupt time, at a half's end: touches only the play pointers; reads the mixer's toggle.
void speaker_swap_half() {
    uint8_t* half = mixer_output_buffer;
    if (mixer_half_toggle == 0) {
        half += mixer_half_size;
    }
    speaker_play_pointer = half;
    speaker_play_last = half + mixer_half_size - 1;
}

// Interrupt time, once per output sample: one port write; at a half's end the player's
// tick and the mix of the half just played. Allocates nothing.
void speaker_sample_tick(uint32_t elapsed_clocks) {
    speaker_clock_count += elapsed_clocks;
    const uint8_t* played = speaker_play_pointer;
    cpu_outb(PIT_CHANNEL2, speaker_pwm_table[*played]);
    if (played != speaker_play_last) {
        ++speaker_play_pointer;
        return;
    }
    speaker_swap_half();
    const uint32_t half_clocks = speaker_clock_count;
    speaker_clock_count = 0;
    speaker_callback(half_clocks);
}

void speaker_reset_state() {
    if (g_output_block != nullptr) {
        if (mixer_output_buffer == g_output_block) {
            mixer_output_buffer = nullptr;
        }
        memory_free(g_output_block);
        g_output_block = nullptr;
    }
    speaker_callback = nullptr;
    speaker_clock_count = 0;
    speaker_play_pointer = nullptr;
    speaker_play_last = nullptr;
}

const DriverRecord speaker_driver = {
    .detect = speaker_detect,
    .init = speaker_init,
    .load_sample = mixer_load_sample,
    .free_sample = mixer_free_sample,
    .set_amplification = mixer_set_amplification,
    .start_output = speaker_start,
    .stop_output = speaker_stop,
    .update_voices = mixer_update_voices,
    .model_count = 1,
    .port_list = nullptr,
    .model_names = SPEAKER_MODEL_NAMES,
};
