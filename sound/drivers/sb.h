// The Sound Blaster family driver: finds the card through "BLASTER" and its DSP, tells
// the five models apart by the DSP version, and plays the software mixer's output from
// the DMA buffer in two halves; the card's interrupt at the end of each half drives the
// song player.
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "sound/device.h"

// Card ports, as offsets from the base port.
inline constexpr uint16_t SB_MIXER_INDEX = 0x04;     // write: Pro mixer register index
inline constexpr uint16_t SB_MIXER_DATA = 0x05;      // read, write: Pro mixer register data
inline constexpr uint16_t SB_DSP_RESET = 0x06;       // write
inline constexpr uint16_t SB_DSP_READ_DATA = 0x0A;   // read
inline constexpr uint16_t SB_DSP_WRITE = 0x0C;       // read: bit 7 busy; write: command or data
inline constexpr uint16_t SB_DSP_READ_STATUS = 0x0E; // read: bit 7 data waiting; acknowledges 8-bit
inline constexpr uint16_t SB_DSP_ACK_16BIT = 0x0F;   // read: acknowledges a 16-bit transfer

inline constexpr uint8_t SB_STATUS_BIT = 0x80;
inline constexpr uint8_t SB_RESET_READY = 0xAA;

// Bounds of every wait on the DSP.
inline constexpr uint32_t SB_RESET_DELAY_READS = 10;
inline constexpr uint32_t SB_RESET_POLLS = 1000;
inline constexpr uint32_t SB_IO_POLLS = 10000;

// DSP commands.
inline constexpr uint8_t DSP_SET_TIME_CONSTANT = 0x40;
inline constexpr uint8_t DSP_SET_OUTPUT_RATE = 0x41;
inline constexpr uint8_t DSP_SINGLE_CYCLE_8BIT = 0x14;
inline constexpr uint8_t DSP_SET_BLOCK_SIZE = 0x48;
inline constexpr uint8_t DSP_AUTO_INIT_8BIT = 0x1C;
inline constexpr uint8_t DSP_HIGH_SPEED_AUTO_INIT = 0x90;
inline constexpr uint8_t DSP_PROGRAM_16BIT_AUTO = 0xB4;  // 16-bit, auto-initialising, no FIFO
inline constexpr uint8_t DSP_PROGRAM_8BIT_AUTO = 0xC6;   // 8-bit, auto-initialising, FIFO
inline constexpr uint8_t DSP_SPEAKER_ON = 0xD1;
inline constexpr uint8_t DSP_VERSION = 0xE1;
// Mode byte of the 0xBx / 0xCx commands.
inline constexpr uint8_t DSP_MODE_SIGNED_MONO = 0x10;
inline constexpr uint8_t DSP_MODE_SIGNED_STEREO = 0x30;

// Pro mixer register 0x0E: bit 1 switches output to stereo.
inline constexpr uint8_t SB_MIXER_OUTPUT_CONTROL = 0x0E;
inline constexpr uint8_t SB_MIXER_STEREO_BIT = 0x02;

inline constexpr uint16_t SB_DEFAULT_PORT = 0x220;
inline constexpr uint8_t SB_DEFAULT_IRQ = 7;
inline constexpr uint8_t SB_DEFAULT_DMA8 = 1;
inline constexpr uint8_t SB_DEFAULT_DMA16 = 5;
inline constexpr uint16_t SB_MODEL_COUNT = 5;
inline constexpr uint16_t SB_MODEL_16 = 5;
inline constexpr uint16_t SB_MODEL_PRO = 4;
inline constexpr uint32_t SB_STACK_BYTES = 4096;
inline constexpr uint8_t SB_TIME_CONSTANT_LIMIT_SLOW = 210;   // models 1 and 2
inline constexpr uint8_t SB_TIME_CONSTANT_LIMIT_FAST = 233;   // models 3 and 4
inline constexpr uint16_t SB_HIGH_SPEED_ABOVE_HZ = 22000;

// Indexed by model, 1 to 5 (entry 0 unused).
extern const uint16_t sb_model_rates[SB_MODEL_COUNT + 1];
extern const uint16_t sb_model_formats[SB_MODEL_COUNT + 1];

extern uint8_t sb_dma8_channel;
extern uint8_t sb_dma16_channel;
extern uint8_t sb_requested_model;
extern uint8_t sb_detected_model;
extern uint8_t sb_dsp_found;
extern TickCallback sb_callback;
extern uint8_t sb_time_constant;
extern uint8_t sb_auto_init;
extern uint32_t sb_half_bytes;
extern uint16_t sb_block_length;
extern uint16_t sb_vector_hooked;
extern InterruptVector sb_old_vector;
extern uint8_t sb_stack[SB_STACK_BYTES];

// The stretch of a "BLASTER" text that gave one value: its key and the value's characters
// up to the blank or NUL that ended it. Null when the key gave no value.
struct SbBlasterField {
    const char* begin = nullptr;
    const char* end = nullptr;
};

// What a "BLASTER" text says, read as detection reads it. A (hexadecimal port), I, D and
// H (decimal) replace the values the record holds when they appear; every other character
// is skipped one at a time. A T key is skipped the same way, but its decimal value (the
// card type, which the driver does not use) is noted for those that check it. The fields
// say where in the text each value was read (the last time its key gave one), for those
// that report a value.
struct SbBlasterSettings {
    uint16_t port = SB_DEFAULT_PORT;
    uint8_t irq = SB_DEFAULT_IRQ;
    uint8_t dma8 = SB_DEFAULT_DMA8;
    uint8_t dma16 = SB_DEFAULT_DMA16;
    bool type_given = false;
    uint32_t type = 0;
    SbBlasterField port_field{};
    SbBlasterField irq_field{};
    SbBlasterField dma8_field{};
    SbBlasterField dma16_field{};
    SbBlasterField type_field{};
};
void sb_read_blaster(const char* text, SbBlasterSettings& settings);

bool sb_parse_blaster();
bool sb_dsp_reset();
bool sb_dsp_write(uint8_t value);
// The byte read, or -1 when the DSP never had one.
int sb_dsp_read();
bool sb_dsp_version();
void sb_interrupt();

// The driver's globals back to their program-start values (tests).
void sb_reset_state();
