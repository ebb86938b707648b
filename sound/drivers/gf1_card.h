// The register interface of the wavetable cards, shared by the Interwave and UltraSound
// drivers: register and card-memory access through the base port in device_record, the
// memory sizing, sample upload with guard bytes, volume moves, and the three passes of
// the voice update. The two drivers differ only in the steps they pass in.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc/cpu.h"
#include "sound/sample_record.h"
#include "sound/device.h"
#include "sound/system.h"
#include "sound/timer.h"

// Port offsets from the base port.
inline constexpr uint16_t GF1_PORT_MIX_CONTROL = 0x000;
inline constexpr uint16_t GF1_PORT_VOICE_SELECT = 0x102;
inline constexpr uint16_t GF1_PORT_REGISTER_SELECT = 0x103;
inline constexpr uint16_t GF1_PORT_DATA16 = 0x104;
inline constexpr uint16_t GF1_PORT_DATA8 = 0x105;
inline constexpr uint16_t GF1_PORT_DRAM = 0x107;

// Card registers; a register is read by selecting its number plus GF1_REG_READ.
inline constexpr uint8_t GF1_REG_VOICE_CONTROL = 0x00;
inline constexpr uint8_t GF1_REG_FREQUENCY = 0x01;
inline constexpr uint8_t GF1_REG_LOOP_START = 0x02;   // address pair 0x02/0x03
inline constexpr uint8_t GF1_REG_END = 0x04;          // address pair 0x04/0x05
inline constexpr uint8_t GF1_REG_RAMP_RATE = 0x06;
inline constexpr uint8_t GF1_REG_RAMP_START = 0x07;
inline constexpr uint8_t GF1_REG_RAMP_END = 0x08;
inline constexpr uint8_t GF1_REG_VOLUME = 0x09;
inline constexpr uint8_t GF1_REG_CURRENT = 0x0A;      // address pair 0x0A/0x0B
inline constexpr uint8_t GF1_REG_PAN = 0x0C;          // Interwave: right offset
inline constexpr uint8_t GF1_REG_VOLUME_CONTROL = 0x0D;
inline constexpr uint8_t GF1_REG_ACTIVE_VOICES = 0x0E;
inline constexpr uint8_t GF1_REG_UPPER_ADDRESS = 0x10;
inline constexpr uint8_t GF1_REG_LEFT_OFFSET = 0x13;
inline constexpr uint8_t GF1_REG_VOICE_MODE = 0x15;
inline constexpr uint8_t GF1_REG_GLOBAL_MODE = 0x19;
inline constexpr uint8_t GF1_REG_RIGHT_OFFSET_FINAL = 0x1B;
inline constexpr uint8_t GF1_REG_LEFT_OFFSET_FINAL = 0x1C;
inline constexpr uint8_t GF1_REG_DRAM_LOW = 0x43;
inline constexpr uint8_t GF1_REG_DRAM_HIGH = 0x44;
inline constexpr uint8_t GF1_REG_RESET = 0x4C;
inline constexpr uint8_t GF1_REG_READ = 0x80;

// Register values.
inline constexpr uint8_t GF1_CONTROL_STOP = 0x03;        // voice or ramp control: stop it
inline constexpr uint8_t GF1_CONTROL_STOPPED = 0x01;     // read back: it has stopped
inline constexpr uint8_t GF1_RAMP_UP = 0x00;
inline constexpr uint8_t GF1_RAMP_DOWN = 0x40;
inline constexpr uint8_t GF1_RAMP_RATE_FAST = 0x3F;
inline constexpr uint16_t GF1_VOLUME_SILENT = 0x5000;
// A volume move of less than this is written directly; a larger one ramps, with its
// limits kept within GF1_VOLUME_RAMP_FLOOR..GF1_VOLUME_RAMP_CEILING.
inline constexpr uint32_t GF1_VOLUME_RAMP_MIN_MOVE = 0x1000;
inline constexpr uint32_t GF1_VOLUME_RAMP_FLOOR = 0x1000;
inline constexpr uint32_t GF1_VOLUME_RAMP_CEILING = 0xFC00;
// The ramp to silence: from wherever the volume stands down to 0x0400.
inline constexpr uint8_t GF1_SILENCE_RAMP_START = 0x04;
inline constexpr uint8_t GF1_SILENCE_RAMP_END = 0xFC;
inline constexpr uint8_t GF1_ALL_VOICES_ACTIVE = 0x1F;   // 32 voices
inline constexpr uint8_t GF1_RESET_HOLD = 0x00;
inline constexpr uint8_t GF1_RESET_RUN = 0x01;
inline constexpr uint8_t GF1_RESET_RUN_DAC = 0x03;
inline constexpr uint8_t GF1_RESET_RUN_DAC_IRQ = 0x07;
// Line in and out on, microphone off, latches on.
inline constexpr uint8_t GF1_MIX_LINE_ON = 0x08;

inline constexpr uint32_t GF1_VOICES = 32;
inline constexpr uint32_t GF1_BANK_BYTES = 0x40000;
inline constexpr uint8_t GF1_TEST_BYTE_FIRST = 0x55;
inline constexpr uint8_t GF1_TEST_BYTE_SECOND = 0xAA;
// Iterations of the empty loop after the probe's reset write.
inline constexpr uint32_t GF1_PROBE_PAUSE = 256;
// Reads of the register select port that make one card delay.
inline constexpr uint32_t GF1_DELAY_READS = 7;
// The longest ramp at rate 0x3F crosses the 4096 volume steps 63 at a time: 66 output
// frames, under 3.5 ms at the slowest GF1 rate. One poll is two port accesses, about
// 2 us, so this many polls (about 8 ms, one player tick) allow twice that before the
// wait gives up and stops the ramp itself, rather than hold the timer interrupt for ever.
inline constexpr uint32_t GF1_RAMP_WAIT_POLLS = 4096;

inline constexpr uint16_t GF1_FORMAT = FMT_16BIT | FMT_STEREO | FMT_INTERPOLATE | FMT_HARDWARE_MIX;
inline constexpr uint16_t GF1_DEFAULT_PORT = 0x220;
inline constexpr uint16_t GF1_MAX_VOICES = 32;
// Environment names, length-prefixed for system_find_env.
inline constexpr char GF1_ENV_ULTRASND[] = "\x08" "ULTRASND";
inline constexpr char GF1_ENV_INTERWAVE[] = "\x09" "INTERWAVE";

// The card volume for each final_volume 0..64: 0 is 0x5000; for v = 1..63 with
// e = floor(log2 v) and m = (v / 2^e - 1) x 256, (9 + e) x 4096 + m x 16, less 16 when v is
// a power of two; 64 repeats 63.
inline constexpr uint16_t gf1_volume_table[65] = {
    0x5000, 0x8FF0, 0x9FF0, 0xA800, 0xAFF0, 0xB400, 0xB800, 0xBC00,
    0xBFF0, 0xC200, 0xC400, 0xC600, 0xC800, 0xCA00, 0xCC00, 0xCE00,
    0xCFF0, 0xD100, 0xD200, 0xD300, 0xD400, 0xD500, 0xD600, 0xD700,
    0xD800, 0xD900, 0xDA00, 0xDB00, 0xDC00, 0xDD00, 0xDE00, 0xDF00,
    0xDFF0, 0xE080, 0xE100, 0xE180, 0xE200, 0xE280, 0xE300, 0xE380,
    0xE400, 0xE480, 0xE500, 0xE580, 0xE600, 0xE680, 0xE700, 0xE780,
    0xE800, 0xE880, 0xE900, 0xE980, 0xEA00, 0xEA80, 0xEB00, 0xEB80,
    0xEC00, 0xEC80, 0xED00, 0xED80, 0xEE00, 0xEE80, 0xEF00, 0xEF80,
    0xEF80,
};
inline constexpr uint32_t GF1_VOLUME_MAX_INDEX = 64;

// ---- register access ---------------------------------------------------------------

inline uint16_t gf1_port(uint16_t offset) {
    return static_cast<uint16_t>(device_record.port + offset);
}

inline void gf1_select_voice(uint8_t voice) {
    cpu_outb(gf1_port(GF1_PORT_VOICE_SELECT), voice);
}

inline void gf1_write8(uint8_t reg, uint8_t value) {
    cpu_outb(gf1_port(GF1_PORT_REGISTER_SELECT), reg);
    cpu_outb(gf1_port(GF1_PORT_DATA8), value);
}

inline void gf1_write16(uint8_t reg, uint16_t value) {
    cpu_outb(gf1_port(GF1_PORT_REGISTER_SELECT), reg);
    cpu_outw(gf1_port(GF1_PORT_DATA16), value);
}

inline uint8_t gf1_read8(uint8_t reg) {
    cpu_outb(gf1_port(GF1_PORT_REGISTER_SELECT), reg);
    return cpu_inb(gf1_port(GF1_PORT_DATA8));
}

inline uint16_t gf1_read16(uint8_t reg) {
    cpu_outb(gf1_port(GF1_PORT_REGISTER_SELECT), reg);
    return cpu_inw(gf1_port(GF1_PORT_DATA16));
}

// An address pair: the first register gets bits 7-22, the second bits 0-6 in its bits
// 9-15, each cut to 16 bits.
inline void gf1_write_address(uint8_t first_reg, uint32_t address) {
    gf1_write16(first_reg, static_cast<uint16_t>(address >> 7));
    gf1_write16(static_cast<uint8_t>(first_reg + 1), static_cast<uint16_t>(address << 9));
}

inline void gf1_delay() {
    for (uint32_t i = 0; i < GF1_DELAY_READS; ++i) {
        cpu_inb(gf1_port(GF1_PORT_REGISTER_SELECT));
    }
}

inline void gf1_set_dram_address(uint32_t address) {
    gf1_write16(GF1_REG_DRAM_LOW, static_cast<uint16_t>(address));
    gf1_write8(GF1_REG_DRAM_HIGH, static_cast<uint8_t>(address >> 16));
}

inline uint8_t gf1_peek(uint32_t address) {
    gf1_set_dram_address(address);
    return cpu_inb(gf1_port(GF1_PORT_DRAM));
}

inline void gf1_poke(uint32_t address, uint8_t value) {
    gf1_set_dram_address(address);
    cpu_outb(gf1_port(GF1_PORT_DRAM), value);
}

// Interrupts are disabled throughout and enabled at the end, whatever they were before.
inline void gf1_upload(const int8_t* data, uint32_t address, uint32_t count) {
    cpu_cli();
    uint16_t low = static_cast<uint16_t>(address);
    uint8_t high = static_cast<uint8_t>(address >> 16);
    gf1_write8(GF1_REG_DRAM_HIGH, high);
    cpu_outb(gf1_port(GF1_PORT_REGISTER_SELECT), GF1_REG_DRAM_LOW);
    for (uint32_t i = 0; i < count; ++i) {
        cpu_outw(gf1_port(GF1_PORT_DATA16), low);
        cpu_outb(gf1_port(GF1_PORT_DRAM), static_cast<uint8_t>(data[i]));
        ++low;
        if (low == 0) {
            ++high;
            gf1_write8(GF1_REG_DRAM_HIGH, high);
            cpu_outb(gf1_port(GF1_PORT_REGISTER_SELECT), GF1_REG_DRAM_LOW);
        }
    }
    cpu_sti();
}

// ---- detection and memory ------------------------------------------------------------

// The base port from the first three characters of "ULTRASND", spaces skipped before
// each: every character adds (code - '0') mod 256 to the low 8 bits as one hex digit,
// the carry out of those 8 bits lost. A value that ends before its third character gives
// no port, rather than read on past its end. `taken`, when given, gets the characters
// read, NUL-terminated (for those that report a value).
inline bool gf1_read_port(const char* value, uint16_t& port, char (*taken)[4] = nullptr) {
    uint32_t result = 0;
    for (int i = 0; i < 3; ++i) {
        while (*value == ' ') {
            ++value;
        }
        if (taken != nullptr) {
            (*taken)[i] = *value;
            (*taken)[i + 1] = '\0';
        }
        if (*value == '\0') {
            return false;
        }
        const uint8_t digit = static_cast<uint8_t>(static_cast<uint8_t>(*value) - '0');
        result = (result & ~0xFFu) | ((result + digit) & 0xFFu);
        ++value;
        if (i < 2) {
            result <<= 4;
        }
    }
    port = static_cast<uint16_t>(result);
    return true;
}

// The counter is volatile so that the compiler keeps the loop.
inline void gf1_probe_pause() {
    volatile uint32_t counter = 0;
    for (uint32_t i = 0; i < GF1_PROBE_PAUSE; ++i) {
        counter = i;
    }
    (void)counter;
}

// Bytes of memory from bank 0 upward, each bank's start answering the two test bytes;
// the first bank that does not answer ends the count. The test bytes stay behind.
inline uint32_t gf1_size_memory(uint32_t limit_bytes) {
    uint32_t size = 0;
    for (uint32_t bank = 0; bank < limit_bytes; bank += GF1_BANK_BYTES) {
        gf1_poke(bank, GF1_TEST_BYTE_FIRST);
        gf1_poke(bank + 1, GF1_TEST_BYTE_SECOND);
        if (gf1_peek(bank + 1) != GF1_TEST_BYTE_SECOND || gf1_peek(bank) != GF1_TEST_BYTE_FIRST) {
            break;
        }
        size = bank + GF1_BANK_BYTES;
    }
    return size;
}

// Bump allocation with a guard byte on each side: the copy of the first data byte
// before it and of the last after it, so interpolation past either end reads the
// sample's own edge. The trailing guard must fit in the memory found as well.
inline SoundStatus gf1_load_sample(SampleRecord& sample, const int8_t* data, uint32_t memory_size,
                                   uint32_t& memory_next) {
    const uint32_t length = sample.length;
    const uint32_t start = memory_next + 1;
    if (uint64_t{start} + length + 1 > memory_size) {
        return ERR_UNSPECIFIED;
    }
    memory_next = start + length + 1;
    gf1_upload(data, start, length);
    gf1_poke(start - 1, gf1_peek(start));
    gf1_poke(start + length, gf1_peek(start + length - 1));
    sample.data_handle = start;
    sample.sample_flags2 |= SMP2_RESIDENT;
    return SOUND_OK;
}

// Holds the card in reset, then lets it run; each step is given two delays to settle.
inline void gf1_reset_pulse() {
    gf1_write8(GF1_REG_RESET, GF1_RESET_HOLD);
    gf1_delay();
    gf1_delay();
    gf1_write8(GF1_REG_RESET, GF1_RESET_RUN);
    gf1_delay();
    gf1_delay();
}

// Ends a card reset, which runs with interrupts disabled: the output on, line in and
// out on, interrupts enabled again.
inline void gf1_reset_finish() {
    gf1_write8(GF1_REG_RESET, GF1_RESET_RUN_DAC);
    gf1_delay();
    cpu_outb(gf1_port(GF1_PORT_MIX_CONTROL), GF1_MIX_LINE_ON);
    cpu_sti();
}

inline void gf1_silence_voice() {
    gf1_write8(GF1_REG_VOICE_CONTROL, GF1_CONTROL_STOP);
    gf1_write8(GF1_REG_VOLUME_CONTROL, GF1_CONTROL_STOP);
    gf1_write8(GF1_REG_RAMP_RATE, GF1_RAMP_RATE_FAST);
    gf1_write16(GF1_REG_VOLUME, GF1_VOLUME_SILENT);
}

// ---- volume --------------------------------------------------------------------------

// Interrupt-time too (the request pass): touches only the card's registers.
// Moves the selected voice's volume to the target: a small move is written directly,
// a larger one ramps within 0x1000..0xFC00. The ramp control is written twice, a delay
// apart, as the card may miss the first write.
inline void gf1_ramp_volume(uint16_t target) {
    const uint16_t current = gf1_read16(GF1_REG_READ | GF1_REG_VOLUME);
    const bool down = current > target;
    uint32_t low = down ? target : current;
    uint32_t high = down ? current : target;
    const uint8_t direction = down ? GF1_RAMP_DOWN : GF1_RAMP_UP;
    if (high - low == 0) {
        return;
    }
    if (high - low < GF1_VOLUME_RAMP_MIN_MOVE) {
        gf1_write16(GF1_REG_VOLUME, target);
        return;
    }
    low = std::max(low, GF1_VOLUME_RAMP_FLOOR);
    high = std::min(high, GF1_VOLUME_RAMP_CEILING);
    gf1_write8(GF1_REG_RAMP_START, static_cast<uint8_t>(low >> 8));
    gf1_write8(GF1_REG_RAMP_END, static_cast<uint8_t>(high >> 8));
    gf1_write8(GF1_REG_VOLUME_CONTROL, direction);
    gf1_delay();
    gf1_write8(GF1_REG_VOLUME_CONTROL, direction);
}

// Interrupt-time too (the stop pass): the selected voice's volume falls from where it
// is to 0x0400.
inline void gf1_ramp_down() {
    gf1_write8(GF1_REG_RAMP_START, GF1_SILENCE_RAMP_START);
    gf1_write8(GF1_REG_RAMP_END, GF1_SILENCE_RAMP_END);
    gf1_write8(GF1_REG_VOLUME_CONTROL, GF1_RAMP_DOWN);
    gf1_delay();
    gf1_write8(GF1_REG_VOLUME_CONTROL, GF1_RAMP_DOWN);
}

// ---- voice update --------------------------------------------------------------------

// The card addresses of a note of the voice's sample: its start, its end and its loop
// start, with the card's mode bits.
struct Gf1Note {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t loop = 0;
    uint8_t mode = 0;
};

// SMP_16BIT, SMP_LOOP and SMP_PINGPONG are the card's 16-bit, loop and forward-and-
// backward bits as they stand.
inline constexpr uint8_t GF1_MODE_FROM_FLAGS = SMP_16BIT | SMP_LOOP | SMP_PINGPONG;
// SMP_SUSTAIN_LOOP and SMP_SUSTAIN_PINGPONG shifted right by two land on the card's loop
// and forward-and-backward bits.
inline constexpr uint8_t GF1_MODE_FROM_SUSTAIN_FLAGS = SMP_LOOP | SMP_PINGPONG;
inline constexpr uint32_t GF1_SUSTAIN_FLAGS_SHIFT = 2;
static_assert((SMP_SUSTAIN_LOOP >> GF1_SUSTAIN_FLAGS_SHIFT) == SMP_LOOP &&
              (SMP_SUSTAIN_PINGPONG >> GF1_SUSTAIN_FLAGS_SHIFT) == SMP_PINGPONG);

// The voice's start address, unless handle + offset overflows 32 bits.
inline bool gf1_note_start(const SampleRecord& sample, uint32_t start_offset, uint32_t& start) {
    const uint64_t sum = uint64_t{sample.data_handle} + start_offset;
    start = static_cast<uint32_t>(sum);
    return sum <= UINT32_MAX;
}

// The normal loop (or the whole sample) in card addresses.
inline void gf1_normal_loop(const SampleRecord& sample, Gf1Note& note) {
    const uint32_t handle = sample.data_handle;
    note.end = handle + ((sample.sample_flags & SMP_LOOP) != 0 ? sample.loop_end : sample.length);
    note.loop = handle + sample.loop_start;
    note.mode = sample.sample_flags & GF1_MODE_FROM_FLAGS;
}

// Interrupt-time too: writes the selected voice's addresses (the current one only for a
// start), then its mode, which sets it playing.
inline void gf1_write_note(const Gf1Note& note, bool from_start) {
    if (from_start) {
        gf1_write_address(GF1_REG_CURRENT, note.start);
    }
    gf1_write_address(GF1_REG_END, note.end);
    gf1_write_address(GF1_REG_LOOP_START, note.loop);
    gf1_write8(GF1_REG_VOICE_CONTROL, note.mode);
}

// Interrupt-time: reads the sample record, writes the selected voice's registers.
// A sustain loop plays first: SMP_SUSTAIN_LOOP and SMP_SUSTAIN_PINGPONG become the
// card's loop and forward-and-backward bits. A start past the end is not made.
inline void gf1_start_note(const SampleRecord& sample, uint32_t start_offset) {
    Gf1Note note;
    if (!gf1_note_start(sample, start_offset, note.start)) {
        return;
    }
    if ((sample.sample_flags & SMP_SUSTAIN_LOOP) != 0) {
        note.end = sample.data_handle + sample.sustain_end;
        note.loop = sample.data_handle + sample.sustain_start;
        note.mode = static_cast<uint8_t>((sample.sample_flags & SMP_16BIT) |
                                         ((sample.sample_flags >> GF1_SUSTAIN_FLAGS_SHIFT) & GF1_MODE_FROM_SUSTAIN_FLAGS));
    } else {
        gf1_normal_loop(sample, note);
    }
    if (note.end < note.start) {
        return;
    }
    gf1_write_note(note, true);
}

// Interrupt-time: reads the sample record, writes the selected voice's registers.
// Leaves the sustain loop: the voice plays on from where it is into the normal loop, or
// to the end of the sample.
inline void gf1_key_off(const SampleRecord& sample, uint32_t start_offset) {
    if ((sample.sample_flags & SMP_SUSTAIN_LOOP) == 0) {
        return;
    }
    Gf1Note note;
    if (!gf1_note_start(sample, start_offset, note.start)) {
        return;
    }
    gf1_normal_loop(sample, note);
    if (note.end < note.start) {
        return;
    }
    gf1_write_note(note, false);
}

// Interrupt-time: clears the voice's request bit and reports whether it was set.
inline bool gf1_take_request(uint32_t voice, uint16_t request) {
    const bool set = (voice_table.voice_flags[voice] & request) != 0;
    voice_table.voice_flags[voice] = static_cast<uint16_t>(voice_table.voice_flags[voice] & ~request);
    return set;
}

// Interrupt-time: waits for the selected voice's ramp to end; past the bound the ramp
// is stopped where it stands.
inline void gf1_wait_ramp() {
    for (uint32_t poll = 0; poll < GF1_RAMP_WAIT_POLLS; ++poll) {
        if ((gf1_read8(GF1_REG_READ | GF1_REG_VOLUME_CONTROL) & GF1_CONTROL_STOPPED) != 0) {
            return;
        }
    }
    gf1_write8(GF1_REG_VOLUME_CONTROL, GF1_CONTROL_STOP);
}

// What one card does with a voice's frequency and panning requests.
struct Gf1UpdateSteps {
    uint32_t output_rate = 0;
    void (*write_panning)(uint8_t final_panning) = nullptr;
};

// Interrupt-time: the request pass for one voice, touching only the registers whose
// request bits are set, then reading back whether the voice has stopped.
inline void gf1_voice_requests(uint32_t voice, const Gf1UpdateSteps& steps) {
    const SampleRecord* sample = voice_table.sample[voice];
    if (gf1_take_request(voice, VOICE_START) && sample != nullptr) {
        gf1_start_note(*sample, voice_table.start_offset[voice]);
    }
    if (gf1_take_request(voice, VOICE_KEY_OFF) && sample != nullptr) {
        gf1_key_off(*sample, voice_table.start_offset[voice]);
    }
    if (gf1_take_request(voice, VOICE_PERIOD_CHANGED)) {
        const uint32_t control = voice_table.frequency[voice] * 1024u / steps.output_rate;
        gf1_write16(GF1_REG_FREQUENCY, static_cast<uint16_t>(control));
    }
    if (gf1_take_request(voice, VOICE_VOLUME_CHANGED)) {
        const uint32_t volume = std::min<uint32_t>(voice_table.final_volume[voice], GF1_VOLUME_MAX_INDEX);
        gf1_ramp_volume(gf1_volume_table[volume]);
    }
    if (gf1_take_request(voice, VOICE_PANNING_CHANGED)) {
        steps.write_panning(voice_table.final_panning[voice]);
    }
    if ((gf1_read8(GF1_REG_READ | GF1_REG_VOICE_CONTROL) & GF1_CONTROL_STOPPED) != 0) {
        voice_table.voice_flags[voice] = static_cast<uint16_t>(voice_table.voice_flags[voice] & ~VOICE_PLAYING);
    }
}

// Interrupt-time (the timer's, interrupts enabled): stop pass, ramp wait, request pass
// over voices 0 to count - 1; allocates nothing.
inline void gf1_update(uint32_t voice_count, const Gf1UpdateSteps& steps) {
    for (uint32_t voice = 0; voice < voice_count; ++voice) {
        gf1_select_voice(static_cast<uint8_t>(voice));
        if (gf1_take_request(voice, VOICE_STOP)) {
            gf1_write8(GF1_REG_VOICE_CONTROL, GF1_CONTROL_STOP);
            gf1_delay();
            gf1_write8(GF1_REG_VOICE_CONTROL, GF1_CONTROL_STOP);
            gf1_ramp_down();
        }
    }
    for (uint32_t voice = 0; voice < voice_count; ++voice) {
        gf1_select_voice(static_cast<uint8_t>(voice));
        gf1_wait_ramp();
    }
    for (uint32_t voice = 0; voice < voice_count; ++voice) {
        gf1_select_voice(static_cast<uint8_t>(voice));
        gf1_voice_requests(voice, steps);
    }
}

// ---- the driver slots both cards share ------------------------------------------------

// What makes one wavetable driver: its name, the variables it needs, its memory and its
// own probe and card reset.
struct Gf1Driver {
    const char* name = nullptr;
    bool needs_interwave = false;      // "INTERWAVE" must be set beside "ULTRASND"
    bool (*probe)() = nullptr;
    void (*reset_card)() = nullptr;
    uint32_t* memory_next = nullptr;
};

// The defaults stay in device_record when detection fails. The card is touched only
// once every variable it needs has been found.
inline uint16_t gf1_detect(const Gf1Driver& driver) {
    device_record.port = GF1_DEFAULT_PORT;
    device_record.format = GF1_FORMAT;
    device_record.name = driver.name;
    device_record.max_voices = GF1_MAX_VOICES;
    if (driver.needs_interwave && system_find_env(GF1_ENV_INTERWAVE) == nullptr) {
        return 0;
    }
    const char* ultrasnd = system_find_env(GF1_ENV_ULTRASND);
    uint16_t port = 0;
    if (ultrasnd == nullptr || !gf1_read_port(ultrasnd, port)) {
        return 0;
    }
    device_record.port = port;
    return driver.probe() ? 1 : 0;
}

inline SoundStatus gf1_init(const Gf1Driver& driver) {
    if (!driver.probe()) {
        return ERR_DEVICE_INIT;
    }
    *driver.memory_next = 0;
    driver.reset_card();
    return SOUND_OK;
}

// Frees the whole card memory at once; only the given record loses SMP2_RESIDENT.
inline SoundStatus gf1_free_sample(const Gf1Driver& driver, SampleRecord& sample) {
    *driver.memory_next = 0;
    sample.sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
    return SOUND_OK;
}

// The card is reset whether the callback was registered or not.
inline SoundStatus gf1_stop(const Gf1Driver& driver, TickCallback callback) {
    const SoundStatus result = timer_remove_callback(callback);
    driver.reset_card();
    return result;
}
