// The PC speaker and system control port B (0x61). The cone follows PIT channel 2's
// output AND port bit 1; its level is integrated over each output sample and pushed to
// the audio sink in blocks.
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

    std::array<int16_t, SPEAKER_BLOCK_FRAMES> block_{};
    uint32_t block_frames_ = 0;
    uint64_t block_start_index_ = 0;
};

}  // namespace pc
