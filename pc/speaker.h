// The PC speaker and system control port B (0x61). The cone follows PIT channel 2's
// output AND port bit 1; its level is integrated over each output sample, passed through
// the cone's coupling and pushed to the audio sink in blocks.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t SYSTEM_CONTROL_B = 0x61;
inline constexpr uint8_t SPEAKER_GATE2 = 0x01;   // bit 0: PIT channel 2 gate
inline constexpr uint8_t SPEAKER_DATA = 0x02;    // bit 1: speaker follows channel 2

// The level of a cone held fully out for a whole sample.
inline constexpr int32_t SPEAKER_AMPLITUDE = 16384;
inline constexpr uint32_t SPEAKER_BLOCK_FRAMES = 512;
// The coupling's corner, far below any note, and how long the cone takes to come to rest.
inline constexpr uint32_t SPEAKER_COUPLING_CORNER_HZ = 10;
inline constexpr uint32_t SPEAKER_REST_FADE_MS = 5;

// The cone's coupling: a one-pole high-pass that takes away the drive's constant level
// (a speaker driven by pulse widths sits at the mean of its pulses), in fixed point so
// that every run sounds the same. It starts at rest and comes back to rest:
// - from rest, the first level that is not 0 is the working point: the level it holds
//   is the mean of the levels so far, until that window is as long as the filter's own
//   time constant, so the cone starts without a thump;
// - come_to_rest() fades what it gives out to 0 in SPEAKER_REST_FADE_MS, whatever comes
//   in meanwhile, instead of the jump by the level it held (switched off, run ended);
// - a level of 0 (a wave drawn with port bit 1, or bit 1 cleared alone) is a level like
//   any other, and once the level held has decayed to 0 the coupling is at rest again.
class SpeakerCoupling {
public:
    explicit SpeakerCoupling(uint32_t rate_hz);

    // One sample: a level from 0 to SPEAKER_AMPLITUDE in, the cone's sound out.
    int16_t pass(int32_t level);
    void come_to_rest();
    // At rest a level of 0 gives 0 and changes nothing.
    bool at_rest() const { return resting_ && fade_left_ == 0; }

private:
    static constexpr int FRACTION_BITS = 16;

    int64_t coefficient_ = 0;       // 2 pi corner / rate, in 1 / 2^FRACTION_BITS
    uint32_t mean_window_ = 1;      // 2^FRACTION_BITS / coefficient: the time constant in samples
    uint32_t fade_length_ = 1;
    bool resting_ = true;
    uint32_t levels_seen_ = 0;      // since the last rest, up to mean_window_
    int64_t held_ = 0;              // the level held, in 1 / 2^FRACTION_BITS
    int32_t last_out_ = 0;
    int32_t fade_from_ = 0;
    uint32_t fade_left_ = 0;
};

class Speaker : public Device {
public:
    explicit Speaker(Machine& machine);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;
    void flush_audio() override;

    // Renders the samples owed up to `now_clocks` with the current programming. Called
    // before anything that changes the speaker's input.
    void catch_up(uint64_t now_clocks);

    uint32_t source_id() const { return source_id_; }

private:
    void bring_to_rest();
    static void on_block(void* context, uint64_t due_clocks);
    uint64_t sample_start_clocks(uint64_t index) const;
    uint64_t high_clocks(uint64_t from_clocks, uint64_t to_clocks) const;
    void skip_silence(uint64_t now_clocks, bool listened);
    void emit(int16_t sample);
    void push_block();

    uint8_t control_ = 0;
    uint32_t rate_hz_ = 0;
    uint32_t source_id_ = 0;
    EventId block_event_ = -1;

    uint64_t sample_index_ = 0;      // the sample being integrated
    uint64_t sample_end_clocks_ = 0; // where it ends
    uint64_t integrated_to_clocks_ = 0;
    uint64_t high_sum_clocks_ = 0;
    SpeakerCoupling coupling_;

    std::array<int16_t, SPEAKER_BLOCK_FRAMES> block_{};
    uint32_t block_frames_ = 0;
    uint64_t block_start_index_ = 0;
};

}  // namespace pc
