#include "pc/speaker.h"

#include <algorithm>

#include "pc/audio_block.h"
#include "pc/pit.h"
#include "pc/scheduler.h"

namespace pc {

namespace {

uint32_t speaker_rate(const Machine& machine) {
    return machine.config().speaker_rate_hz == 0 ? 44100 : machine.config().speaker_rate_hz;
}

// pi as 355 / 113, close enough for a corner frequency.
constexpr int64_t PI_NUMERATOR = 355;
constexpr int64_t PI_DENOMINATOR = 113;

}  // namespace

SpeakerCoupling::SpeakerCoupling(uint32_t rate_hz) {
    const int64_t rate = std::max<int64_t>(rate_hz, 1);
    const int64_t scaled = (2 * PI_NUMERATOR * SPEAKER_COUPLING_CORNER_HZ) << FRACTION_BITS;
    coefficient_ = std::max<int64_t>((scaled + PI_DENOMINATOR * rate / 2) / (PI_DENOMINATOR * rate), 1);
    mean_window_ = static_cast<uint32_t>(std::max<int64_t>((int64_t{1} << FRACTION_BITS) / coefficient_, 1));
    fade_length_ = static_cast<uint32_t>(std::max<int64_t>(rate * SPEAKER_REST_FADE_MS / 1000, 1));
}

int16_t SpeakerCoupling::pass(int32_t level) {
    if (fade_left_ > 0) {
        --fade_left_;
        last_out_ = static_cast<int32_t>(int64_t{fade_from_} * fade_left_ / fade_length_);
        if (fade_left_ == 0) {
            resting_ = true;
            held_ = 0;
        }
        return static_cast<int16_t>(last_out_);
    }
    if (resting_) {
        if (level == 0) {
            return 0;
        }
        resting_ = false;
        levels_seen_ = 0;
    }
    const int64_t target = int64_t{level} << FRACTION_BITS;
    if (levels_seen_ < mean_window_) {
        ++levels_seen_;
        held_ += (target - held_) / levels_seen_;
    } else {
        held_ += ((target - held_) * coefficient_) >> FRACTION_BITS;
    }
    const auto held_level = static_cast<int32_t>((held_ + (int64_t{1} << (FRACTION_BITS - 1))) >> FRACTION_BITS);
    if (level == 0 && held_level == 0) {
        resting_ = true;
        held_ = 0;
    }
    last_out_ = std::clamp<int32_t>(level - held_level, INT16_MIN, INT16_MAX);
    return static_cast<int16_t>(last_out_);
}

void SpeakerCoupling::come_to_rest() {
    if (at_rest() || fade_left_ > 0) {
        return;
    }
    fade_from_ = last_out_;
    fade_left_ = fade_length_;
}

Speaker::Speaker(Machine& machine) : Device(machine), rate_hz_(speaker_rate(machine)), coupling_(rate_hz_) {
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
    if (now_clocks < integrated_to_clocks_) {
        return;   // within the samples a flush brought to rest ahead of time
    }
    const bool listened = machine().audio_sink() != nullptr;
    // With port bit 1 clear the cone gets no drive: once the sample that may still hold
    // high clocks from before is out and the coupling is at rest, every sample is 0.
    const bool silent = !listened || (control_ & SPEAKER_DATA) == 0;
    while (sample_end_clocks_ <= now_clocks) {
        if (silent && high_sum_clocks_ == 0 && (!listened || coupling_.at_rest())) {
            skip_silence(now_clocks, listened);
            break;
        }
        if (listened) {
            high_sum_clocks_ += high_clocks(integrated_to_clocks_, sample_end_clocks_);
            const uint64_t length = sample_end_clocks_ - sample_start_clocks(sample_index_);
            emit(coupling_.pass(static_cast<int32_t>(high_sum_clocks_ * SPEAKER_AMPLITUDE / length)));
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

// The run ends here: a cone still moving comes to rest in the samples that follow, so
// the sound does not stop mid-swing.
void Speaker::flush_audio() {
    catch_up(machine().now());
    bring_to_rest();
    push_block();
}

void Speaker::bring_to_rest() {
    if (machine().audio_sink() == nullptr || coupling_.at_rest()) {
        return;
    }
    coupling_.come_to_rest();
    while (!coupling_.at_rest()) {
        emit(coupling_.pass(0));
        ++sample_index_;
    }
    integrated_to_clocks_ = sample_start_clocks(sample_index_);
    high_sum_clocks_ = 0;
    sample_end_clocks_ = sample_start_clocks(sample_index_ + 1);
}

uint8_t Speaker::port_read(uint16_t) { return control_; }

void Speaker::port_write(uint16_t, uint8_t value) {
    catch_up(machine().now());
    // Gate and data cleared together switch the speaker off: the cone comes to rest.
    // Bit 1 alone is a level of the wave a program draws with it.
    constexpr uint8_t SWITCHED_ON = SPEAKER_GATE2 | SPEAKER_DATA;
    if ((control_ & SWITCHED_ON) == SWITCHED_ON && (value & SWITCHED_ON) == 0) {
        coupling_.come_to_rest();
    }
    control_ = value;
    machine().pit().set_gate2((value & SPEAKER_GATE2) != 0);
}

}  // namespace pc
