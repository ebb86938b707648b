#include "pc/speaker.h"

#include <algorithm>

#include "pc/audio_block.h"
#include "pc/pit.h"
#include "pc/scheduler.h"

namespace pc {

Speaker::Speaker(Machine& machine) : Device(machine) {
    rate_hz_ = machine.config().speaker_rate_hz == 0 ? 44100 : machine.config().speaker_rate_hz;
    source_id_ = machine.add_audio_source();
    sample_end_clocks_ = sample_start_clocks(1);
    block_event_ = machine.scheduler().add(&Speaker::on_block, this);
    machine.scheduler().schedule(block_event_, sample_start_clocks(SPEAKER_BLOCK_FRAMES));
    machine.map_ports(SYSTEM_CONTROL_B, 1, this);
}

// Sample k starts at floor(k * PIT_CLOCK_HZ / rate): exact in integers, so the sample
// clock never drifts against the PIT.
uint64_t Speaker::sample_start_clocks(uint64_t index) const { return index * PIT_CLOCK_HZ / rate_hz_; }

// Runs once per block of samples: renders and pushes what is owed, arms the next block.
void Speaker::on_block(void* context, uint64_t due_clocks) {
    Speaker& speaker = *static_cast<Speaker*>(context);
    speaker.catch_up(due_clocks);
    const uint64_t next = speaker.sample_start_clocks(speaker.sample_index_ + SPEAKER_BLOCK_FRAMES);
    speaker.machine().scheduler().schedule(speaker.block_event_, next);
}

uint64_t Speaker::high_clocks(uint64_t from_clocks, uint64_t to_clocks) const {
    if ((control_ & SPEAKER_DATA) == 0) {
        return 0;
    }
    return machine().pit().output2_high_clocks(from_clocks, to_clocks);
}

void Speaker::catch_up(uint64_t now_clocks) {
    const bool listened = machine().audio_sink() != nullptr;
    // With port bit 1 clear the cone rests: once the sample that may still hold high
    // clocks from before is out, every sample is 0.
    const bool silent = !listened || (control_ & SPEAKER_DATA) == 0;
    while (sample_end_clocks_ <= now_clocks) {
        if (silent && high_sum_clocks_ == 0) {
            skip_silence(now_clocks, listened);
            break;
        }
        if (listened) {
            high_sum_clocks_ += high_clocks(integrated_to_clocks_, sample_end_clocks_);
            const uint64_t length = sample_end_clocks_ - sample_start_clocks(sample_index_);
            emit(static_cast<int16_t>(high_sum_clocks_ * SPEAKER_AMPLITUDE / length));
        }
        ++sample_index_;
        integrated_to_clocks_ = sample_end_clocks_;
        high_sum_clocks_ = 0;
        sample_end_clocks_ = sample_start_clocks(sample_index_ + 1);
    }
    if (listened) {
        high_sum_clocks_ += high_clocks(integrated_to_clocks_, now_clocks);
    }
    integrated_to_clocks_ = now_clocks;
}

// Every sample that ends by `now_clocks` is silent: written as zeros (when anyone
// listens) a block's worth at a time. Sample k ends at floor((k + 1) x PIT_CLOCK_HZ /
// rate) <= now exactly when k + 1 <= ((now + 1) x rate - 1) / PIT_CLOCK_HZ.
void Speaker::skip_silence(uint64_t now_clocks, bool listened) {
    const uint64_t end_index = ((now_clocks + 1) * rate_hz_ - 1) / PIT_CLOCK_HZ;
    while (listened && sample_index_ < end_index) {
        if (block_frames_ == 0) {
            block_start_index_ = sample_index_;
        }
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(end_index - sample_index_, SPEAKER_BLOCK_FRAMES - block_frames_));
        std::fill_n(block_.begin() + block_frames_, count, int16_t{0});
        block_frames_ += count;
        sample_index_ += count;
        if (block_frames_ == SPEAKER_BLOCK_FRAMES) {
            push_block();
        }
    }
    sample_index_ = std::max(sample_index_, end_index);
    integrated_to_clocks_ = sample_start_clocks(sample_index_);
    high_sum_clocks_ = 0;
    sample_end_clocks_ = sample_start_clocks(sample_index_ + 1);
}

void Speaker::emit(int16_t sample) {
    if (block_frames_ == 0) {
        block_start_index_ = sample_index_;
    }
    block_[block_frames_++] = sample;
    if (block_frames_ == SPEAKER_BLOCK_FRAMES) {
        push_block();
    }
}

void Speaker::push_block() {
    push_audio_block(machine(),
                     {.source_id = source_id_, .samples = block_.data(), .rate_hz = rate_hz_, .channels = 1,
                      .time_clocks = sample_start_clocks(block_start_index_)},
                     block_frames_);
}

void Speaker::flush_audio() {
    catch_up(machine().now());
    push_block();
}

uint8_t Speaker::port_read(uint16_t) { return control_; }

void Speaker::port_write(uint16_t, uint8_t value) {
    catch_up(machine().now());
    control_ = value;
    machine().pit().set_gate2((value & SPEAKER_GATE2) != 0);
}

}  // namespace pc
