// The wavetable cards: the GF1 synthesiser, and the Interwave, which is a GF1 plus an
// enhanced mode. Up to 32 voices play 8-bit signed samples from the card's own memory,
// each with its frequency control, logarithmic volume and volume ramp, and the card
// mixes them at its own output rate into the machine's audio sink.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace pc {

namespace gf1 {

// Port offsets from the card's base.
inline constexpr uint16_t PORT_MIX_CONTROL = 0x000;
inline constexpr uint16_t PORT_VOICE_SELECT = 0x102;
inline constexpr uint16_t PORT_REGISTER_SELECT = 0x103;
inline constexpr uint16_t PORT_DATA_LOW = 0x104;    // 16-bit data, low byte
inline constexpr uint16_t PORT_DATA_HIGH = 0x105;   // 16-bit data, high byte; 8-bit data
inline constexpr uint16_t PORT_DRAM = 0x107;        // memory byte at registers 0x43/0x44
// The register ports span base + 0x102 to base + 0x107.
inline constexpr uint16_t PORT_REGISTER_SPAN = 6;

// Voice registers (written by number, read by number + REG_READ).
inline constexpr uint8_t REG_VOICE_CONTROL = 0x00;
inline constexpr uint8_t REG_FREQUENCY = 0x01;
inline constexpr uint8_t REG_START_HIGH = 0x02;
inline constexpr uint8_t REG_START_LOW = 0x03;
inline constexpr uint8_t REG_END_HIGH = 0x04;
inline constexpr uint8_t REG_END_LOW = 0x05;
inline constexpr uint8_t REG_RAMP_RATE = 0x06;
inline constexpr uint8_t REG_RAMP_START = 0x07;
inline constexpr uint8_t REG_RAMP_END = 0x08;
inline constexpr uint8_t REG_VOLUME = 0x09;
inline constexpr uint8_t REG_CURRENT_HIGH = 0x0A;
inline constexpr uint8_t REG_CURRENT_LOW = 0x0B;
inline constexpr uint8_t REG_PAN = 0x0C;            // Interwave enhanced: right offset, 16 bits
inline constexpr uint8_t REG_VOLUME_CONTROL = 0x0D;
inline constexpr uint8_t REG_ACTIVE_VOICES = 0x0E;  // global
// Interwave only.
inline constexpr uint8_t REG_UPPER_ADDRESS = 0x10;
inline constexpr uint8_t REG_LEFT_OFFSET = 0x13;
inline constexpr uint8_t REG_VOICE_MODE = 0x15;
inline constexpr uint8_t REG_GLOBAL_MODE = 0x19;    // global
inline constexpr uint8_t REG_RIGHT_OFFSET_FINAL = 0x1B;
inline constexpr uint8_t REG_LEFT_OFFSET_FINAL = 0x1C;
// Global registers.
inline constexpr uint8_t REG_DRAM_LOW = 0x43;       // memory address bits 0-15
inline constexpr uint8_t REG_DRAM_HIGH = 0x44;      // memory address bits 16-23
inline constexpr uint8_t REG_RESET = 0x4C;
// A voice register (and the Interwave's 0x19) is read by selecting its number plus this.
inline constexpr uint8_t REG_READ = 0x80;

// Voice control and volume control bits.
inline constexpr uint8_t CONTROL_STOPPED = 0x01;    // status: the voice (ramp) does not run
inline constexpr uint8_t CONTROL_STOP = 0x02;       // request: stop it
inline constexpr uint8_t CONTROL_16BIT = 0x04;      // voice control: 16-bit data
inline constexpr uint8_t CONTROL_LOOP = 0x08;
inline constexpr uint8_t CONTROL_BIDIRECTIONAL = 0x10;
inline constexpr uint8_t CONTROL_DECREASING = 0x40; // moving toward lower addresses / volumes

// Reset register bits.
inline constexpr uint8_t RESET_RUN = 0x01;          // 0 holds the synthesiser in reset
inline constexpr uint8_t RESET_DAC = 0x02;          // the output is on
inline constexpr uint8_t RESET_IRQ = 0x04;          // the card's interrupts are on

// Interwave voice mode and global mode bits.
inline constexpr uint8_t VOICE_MODE_OFF = 0x02;     // the voice is switched off
inline constexpr uint8_t VOICE_MODE_OFFSETS = 0x20; // left/right offsets in use
inline constexpr uint8_t GLOBAL_MODE_ENHANCED = 0x01;

inline constexpr uint32_t VOICE_COUNT = 32;
// The GF1 plays at 617400 / active voices: 44100 Hz with 14 voices.
inline constexpr uint32_t GF1_CLOCK_HZ = 617400;
inline constexpr uint32_t ACTIVE_VOICES_MIN = 14;
inline constexpr uint32_t ENHANCED_RATE_HZ = 44100;

inline constexpr uint32_t BANK_BYTES = 0x40000;
inline constexpr uint32_t GF1_MEMORY_MAX = 0x100000;
inline constexpr uint32_t INTERWAVE_MEMORY_MAX = 0x1000000;
// What a read of memory that is not installed gives; writes there are dropped.
inline constexpr uint8_t MISSING_MEMORY_BYTE = 0xFF;

// Addresses in the voice registers carry 9 fraction bits: an address pair (high, low)
// read as one 32-bit value is the address times 512.
inline constexpr uint32_t ADDRESS_FRACTION_BITS = 9;
// One step of the 12-bit volume is 1/256 of a doubling of the amplitude.
inline constexpr uint32_t VOLUME_LEVELS = 4096;

inline constexpr uint32_t BLOCK_FRAMES = 512;

}  // namespace gf1

enum class Gf1Model {
    gf1,         // 16 pan positions, rate by active voices, up to 1 MB
    interwave,   // adds enhanced mode: offsets, 44100 Hz, up to 16 MB
};

struct Gf1Config {
    Gf1Model model = Gf1Model::gf1;
    uint16_t base_port = 0x240;
    uint32_t memory_bytes = gf1::GF1_MEMORY_MAX;   // whole 256 KB banks, at most the model's maximum
};

// One voice's registers as the card holds them.
struct Gf1Voice {
    uint8_t control = gf1::CONTROL_STOPPED | gf1::CONTROL_STOP;
    uint16_t frequency = 0;          // FC: FC / 1024 frames of sample per output frame
    uint32_t start = 0;              // loop start, address x 512
    uint32_t end = 0;                // end, address x 512
    uint32_t position = 0;           // current address x 512, with its fraction
    uint8_t ramp_rate = 0;           // bits 7-6: steps every 1, 8, 64, 512 frames; 5-0: step
    uint8_t ramp_start = 0;          // upper 8 bits of the 12-bit volume
    uint8_t ramp_end = 0;
    uint16_t volume = 0;             // 12-bit level in bits 15-4
    uint8_t volume_control = gf1::CONTROL_STOPPED | gf1::CONTROL_STOP;
    uint16_t ramp_wait_frames = 0;   // frames until the ramp's next step
    uint8_t pan = 7;                 // GF1: 0 left .. 15 right
    uint16_t right_offset = 0;       // Interwave: attenuation in bits 15-4, volume units
    uint16_t left_offset = 0;
    uint16_t right_offset_final = 0;
    uint16_t left_offset_final = 0;
    uint8_t upper_address = 0;
    uint8_t mode = gf1::VOICE_MODE_OFF;
};

class Gf1Card : public Device {
public:
    Gf1Card(Machine& machine, Gf1Config config);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;
    void flush_audio() override;

    // Runs the voices and renders the frames owed up to `now_clocks`.
    void catch_up(uint64_t now_clocks);

    uint32_t output_rate_hz() const;
    bool enhanced() const { return (global_mode_ & gf1::GLOBAL_MODE_ENHANCED) != 0; }
    const Gf1Voice& voice(uint32_t number) const { return voices_[number]; }
    uint32_t source_id() const { return source_id_; }

    // Amplitude of a 12-bit volume level, 65536 = full scale.
    static uint32_t volume_gain_q16(uint32_t level);

private:
    static void on_block(void* context, uint64_t due_clocks);
    uint64_t frame_end_clocks(uint64_t frame) const;
    void restart_frame_clock();
    void schedule_block();

    uint16_t register_read(uint8_t number);
    void register_write(uint8_t number, uint16_t value);
    bool register_is_16bit(uint8_t number) const;
    uint16_t voice_register_read(const Gf1Voice& voice, uint8_t number) const;
    void voice_register_write(Gf1Voice& voice, uint8_t number, uint16_t value);
    void global_register_write(uint8_t number, uint16_t value);

    uint32_t dram_address() const { return (static_cast<uint32_t>(dram_high_) << 16) | dram_low_; }
    uint8_t memory_read(uint32_t address) const;
    void memory_write(uint32_t address, uint8_t value);

    uint32_t rendered_voices() const;
    void render_frame();
    void mix_voice(const Gf1Voice& voice, int32_t& left, int32_t& right) const;
    static void advance_voice(Gf1Voice& voice);
    static void step_ramp(Gf1Voice& voice);
    void emit(int32_t left, int32_t right);
    void push_block();

    Gf1Config config_;
    std::vector<uint8_t> memory_;
    std::array<Gf1Voice, gf1::VOICE_COUNT> voices_{};

    uint8_t voice_select_ = 0;
    uint8_t register_select_ = 0;
    uint8_t data_low_ = 0;           // latched by base + 0x104 until base + 0x105 completes it
    uint8_t mix_control_ = 0;
    uint8_t active_voices_ = 0x1F;   // active voices - 1 in bits 4-0
    uint8_t global_mode_ = 0;
    uint8_t reset_ = 0;
    uint16_t dram_low_ = 0;
    uint8_t dram_high_ = 0;

    // The frame clock: frame n of the current rate ends at origin + (n + 1) x
    // clocks_numerator / clocks_denominator, exact in integers.
    uint64_t frame_origin_clocks_ = 0;
    uint64_t frames_since_origin_ = 0;
    uint64_t clocks_numerator_ = 0;
    uint64_t clocks_denominator_ = 1;
    uint64_t next_frame_end_clocks_ = 0;

    uint32_t source_id_ = 0;
    EventId block_event_ = -1;
    std::array<int16_t, 2 * gf1::BLOCK_FRAMES> block_{};
    uint32_t block_frames_ = 0;
    uint64_t block_start_clocks_ = 0;
    uint32_t block_rate_hz_ = 0;
};

}  // namespace pc
