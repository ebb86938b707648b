// The Sound Blaster family card: a DSP of version 1.05, 2.00, 2.01, 3.02 or 4.05 at a
// base port, with its own IRQ line and 8- and 16-bit DMA channels, and the Pro mixer on
// 3.02 and 4.05. The DSP pulls one byte or word from DMA at each tick of its sample clock
// (a stereo frame is two ticks, left then right), raises its IRQ at the end of each
// block and renders what it plays, at its own rate, into the machine's audio sink. It
// renders up to now whenever the machine's clock passes a tick; its only event is the
// end of a block.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

// Card ports, as offsets from the base port.
inline constexpr uint16_t SB_CARD_MIXER_INDEX = 0x04;
inline constexpr uint16_t SB_CARD_MIXER_DATA = 0x05;
inline constexpr uint16_t SB_CARD_DSP_RESET = 0x06;
inline constexpr uint16_t SB_CARD_DSP_READ_DATA = 0x0A;
inline constexpr uint16_t SB_CARD_DSP_WRITE = 0x0C;        // read: bit 7 set while busy
inline constexpr uint16_t SB_CARD_DSP_READ_STATUS = 0x0E;  // read: bit 7 set when a byte waits; 8-bit IRQ ack
inline constexpr uint16_t SB_CARD_DSP_ACK_16BIT = 0x0F;    // read: 16-bit IRQ ack (4.xx)
inline constexpr uint16_t SB_CARD_PORT_COUNT = 0x10;

inline constexpr uint8_t SB_CARD_STATUS_BIT = 0x80;
inline constexpr uint8_t SB_CARD_RESET_ANSWER = 0xAA;
// A reset ends about 20 us after the reset line falls: the DSP then offers 0xAA.
inline constexpr uint64_t SB_CARD_RESET_CLOCKS = 24;

// Pro mixer register 0x0E, bit 1: the DSP's 8-bit output alternates left and right.
inline constexpr uint8_t SB_CARD_MIXER_OUTPUT_CONTROL = 0x0E;
inline constexpr uint8_t SB_CARD_MIXER_STEREO = 0x02;

// DSP commands the card knows.
enum class DspCommand : uint8_t {
    single_cycle_8bit = 0x14,
    auto_init_8bit = 0x1C,
    set_time_constant = 0x40,
    set_output_rate = 0x41,
    set_block_size = 0x48,
    high_speed_auto_init = 0x90,
    speaker_on = 0xD1,
    speaker_off = 0xD3,
    version = 0xE1,
};
// 0xB0-0xBF: 16-bit transfer; 0xC0-0xCF: 8-bit transfer; the low nibble's bits:
inline constexpr uint8_t DSP_PROGRAM_16BIT_FIRST = 0xB0;
inline constexpr uint8_t DSP_PROGRAM_8BIT_FIRST = 0xC0;
inline constexpr uint8_t DSP_PROGRAM_GROUP_MASK = 0xF0;
inline constexpr uint8_t DSP_PROGRAM_INPUT = 0x08;       // analogue to digital: recording
inline constexpr uint8_t DSP_PROGRAM_AUTO_INIT = 0x04;
// The mode byte that follows them.
inline constexpr uint8_t DSP_MODE_SIGNED = 0x10;
inline constexpr uint8_t DSP_MODE_STEREO = 0x20;

enum class SbDspVersion : uint16_t {
    v1_05 = 0x0105,   // Sound Blaster 1.0
    v2_00 = 0x0200,   // Sound Blaster 1.5
    v2_01 = 0x0201,   // Sound Blaster 2.0
    v3_02 = 0x0302,   // Sound Blaster Pro
    v4_05 = 0x0405,   // Sound Blaster 16
};

struct SoundBlasterConfig {
    SbDspVersion version = SbDspVersion::v4_05;
    uint16_t base_port = 0x220;
    uint8_t irq = 5;
    uint8_t dma8 = 1;
    uint8_t dma16 = 5;
    // A command the DSP version lacks is ignored (with its parameter bytes) and counted.
    // Off, the DSP acts on every command it knows: a lenient clone.
    bool strict = true;
};

// The settings the host's BLASTER text gives each model.
SoundBlasterConfig sound_blaster_config(SbDspVersion version);

inline constexpr uint32_t SB_CARD_BLOCK_FRAMES = 512;
inline constexpr uint32_t SB_CARD_LOG_BYTES = 1024;
// The most units the card pulls from DMA in one go when it catches up.
inline constexpr uint32_t SB_CARD_UNIT_CHUNK = 256;

class SoundBlaster : public Device {
public:
    SoundBlaster(Machine& machine, SoundBlasterConfig config);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;
    void flush_audio() override;
    uint64_t render_up_to(uint64_t to_clocks) override;

    const SoundBlasterConfig& config() const { return config_; }
    // What the tests observe.
    uint64_t interrupts_raised() const { return interrupts_raised_; }
    uint64_t frames_played() const { return frames_played_; }
    uint64_t rejected_commands() const { return rejected_commands_; }
    uint8_t last_rejected_command() const { return last_rejected_; }
    bool transferring() const { return transfer_.active; }
    bool high_speed() const { return high_speed_; }
    bool speaker_on() const { return speaker_on_; }
    uint32_t channels() const { return transfer_.channels; }
    // The frame rate of the running transfer, rounded down.
    uint32_t frame_rate_hz() const;
    // The bytes written to the DSP since the last reset of the log (the first 1024).
    const uint8_t* dsp_log() const { return log_.data(); }
    uint32_t dsp_log_size() const { return log_size_; }
    void clear_dsp_log() { log_size_ = 0; }
    uint8_t mixer_register(uint8_t index) const { return mixer_[index]; }
    uint32_t source_id() const { return source_id_; }

private:
    struct Transfer {
        bool active = false;
        bool auto_init = false;
        bool wide = false;          // 16-bit words from the 16-bit channel
        bool is_signed = false;
        uint32_t channels = 1;
        uint32_t block_units = 0;   // bytes or words per block
        uint32_t units_left = 0;
        uint32_t frame_rate_hz = 0;
    };

    static void on_block_end(void* context, uint64_t due_clocks);
    void schedule_block_end();
    void play_units(uint64_t to_clocks);
    void end_block();

    void write_reset(uint8_t value);
    uint8_t read_status();
    uint8_t read_data();
    void deliver_reset_answer();
    void acknowledge(bool wide);
    void write_dsp(uint8_t value);
    void begin_command(uint8_t command);
    void run_command();
    uint32_t parameter_count(uint8_t command) const;
    bool version_has(uint8_t command) const;
    void queue_answer(uint8_t value);
    void reset_dsp();

    void start_legacy(uint32_t block_units, bool auto_init);
    void start_programmed(uint8_t command, uint8_t mode, uint32_t block_units);
    void start_transfer(const Transfer& transfer);
    void set_clock(uint64_t numerator, uint64_t denominator);
    uint64_t unit_due(uint64_t index) const;
    void start_unit_clock();
    void step_unit_clock(uint64_t& due_clocks, uint64_t& remainder) const;

    void lay_units(const uint16_t* units, uint32_t count, uint64_t first_unit);
    void convert_units(const uint16_t* units, uint32_t count, int16_t* levels) const;
    void push_block();

    SoundBlasterConfig config_;
    EventId block_event_ = -1;
    uint32_t source_id_ = 0;

    // DSP.
    bool reset_high_ = false;
    uint64_t reset_answer_clocks_ = 0;
    bool reset_answer_pending_ = false;
    std::array<uint8_t, 16> answers_{};
    uint32_t answer_head_ = 0;
    uint32_t answer_count_ = 0;
    uint8_t command_ = 0;
    uint32_t parameters_needed_ = 0;
    uint32_t parameters_seen_ = 0;
    std::array<uint8_t, 3> parameters_{};
    bool command_rejected_ = false;
    bool high_speed_ = false;
    bool speaker_on_ = false;
    uint8_t time_constant_ = 0;
    uint16_t output_rate_hz_ = 0;
    bool rate_from_time_constant_ = true;
    uint16_t block_size_ = 0;
    Transfer transfer_;
    bool irq8_pending_ = false;
    bool irq16_pending_ = false;

    // Sample clock: unit k (a byte or word) is due at origin + k x numerator / denominator.
    uint64_t clock_origin_ = 0;
    uint64_t clock_numerator_ = PIT_CLOCK_HZ;
    uint64_t clock_denominator_ = 22050;
    uint64_t next_unit_ = 0;
    uint64_t next_unit_due_ = 0;        // unit_due(next_unit_)
    uint64_t next_unit_remainder_ = 0;  // next_unit_ x numerator mod denominator
    uint64_t unit_whole_clocks_ = 0;    // numerator / denominator
    uint64_t unit_remainder_step_ = 0;  // numerator mod denominator
    // Units of the frame being gathered (already in the block, past its whole frames),
    // and the tick of its first unit.
    uint32_t frame_units_ = 0;
    uint64_t frame_first_unit_ = 0;
    // The units of the chunk being played, as DMA gave them.
    std::array<uint16_t, SB_CARD_UNIT_CHUNK> units_{};

    std::array<uint8_t, 256> mixer_{};
    uint8_t mixer_index_ = 0;

    std::array<int16_t, 2 * SB_CARD_BLOCK_FRAMES> block_{};
    uint32_t block_frames_ = 0;
    uint32_t block_channels_ = 1;
    uint32_t block_rate_hz_ = 0;
    uint64_t block_start_clocks_ = 0;

    uint64_t interrupts_raised_ = 0;
    uint64_t frames_played_ = 0;
    uint64_t rejected_commands_ = 0;
    uint8_t last_rejected_ = 0;
    std::array<uint8_t, SB_CARD_LOG_BYTES> log_{};
    uint32_t log_size_ = 0;
};

// Plugs a card of this version into the machine with the settings the host's BLASTER
// text names for it.
SoundBlaster& install_sound_blaster(Machine& machine, SbDspVersion version);

}  // namespace pc
