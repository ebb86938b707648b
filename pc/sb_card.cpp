#include "pc/sb_card.h"

#include <algorithm>

#include "pc/audio_block.h"
#include "pc/dma.h"
#include "pc/pic.h"
#include "pc/scheduler.h"

namespace pc {

namespace {

constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;
constexpr uint8_t DSP_IDLE_STATUS = 0x7F;   // bit 7 clear, the unused bits float high
constexpr uint8_t UNANSWERED = 0xFF;
constexpr uint8_t SILENT_BYTE = 0x80;
constexpr uint32_t TIME_CONSTANT_BASE = 256;

bool is_programmed_transfer(uint8_t command) {
    const uint8_t group = command & DSP_PROGRAM_GROUP_MASK;
    return group == DSP_PROGRAM_16BIT_FIRST || group == DSP_PROGRAM_8BIT_FIRST;
}

uint8_t major_of(SbDspVersion version) { return static_cast<uint8_t>(static_cast<uint16_t>(version) >> 8); }
uint8_t minor_of(SbDspVersion version) { return static_cast<uint8_t>(static_cast<uint16_t>(version) & 0xFF); }

}  // namespace

SoundBlasterConfig sound_blaster_config(SbDspVersion version) {
    SoundBlasterConfig config;
    config.version = version;
    // The 16 and the Pro sit on IRQ 5, the older cards on IRQ 7.
    config.irq = static_cast<uint16_t>(version) >= static_cast<uint16_t>(SbDspVersion::v3_02) ? 5 : 7;
    return config;
}

SoundBlaster& install_sound_blaster(Machine& machine, SbDspVersion version) {
    return machine.add_device<SoundBlaster>(sound_blaster_config(version));
}

SoundBlaster::SoundBlaster(Machine& machine, SoundBlasterConfig config) : Device(machine), config_(config) {
    block_event_ = machine.scheduler().add(&SoundBlaster::on_block_end, this);
    machine.set_render_due(this, NEVER_CLOCKS);
    source_id_ = machine.add_audio_source();
    machine.map_ports(config_.base_port, SB_CARD_PORT_COUNT, this);
}

// ---------------------------------------------------------------------------------------
// Ports

uint8_t SoundBlaster::port_read(uint16_t port) {
    const bool has_mixer = major_of(config_.version) >= 3;
    switch (static_cast<uint16_t>(port - config_.base_port)) {
    case SB_CARD_MIXER_DATA: return has_mixer ? mixer_[mixer_index_] : UNANSWERED;
    case SB_CARD_DSP_READ_DATA: return read_data();
    case SB_CARD_DSP_WRITE: return high_speed_ ? UNANSWERED : DSP_IDLE_STATUS;
    case SB_CARD_DSP_READ_STATUS: return read_status();
    case SB_CARD_DSP_ACK_16BIT:
        if (major_of(config_.version) < 4) {
            return UNANSWERED;
        }
        acknowledge(true);
        return UNANSWERED;
    default: return UNANSWERED;
    }
}

void SoundBlaster::port_write(uint16_t port, uint8_t value) {
    const bool has_mixer = major_of(config_.version) >= 3;
    switch (static_cast<uint16_t>(port - config_.base_port)) {
    case SB_CARD_MIXER_INDEX:
        if (has_mixer) mixer_index_ = value;
        return;
    case SB_CARD_MIXER_DATA:
        if (has_mixer) mixer_[mixer_index_] = value;
        return;
    case SB_CARD_DSP_RESET: write_reset(value); return;
    case SB_CARD_DSP_WRITE: write_dsp(value); return;
    default: return;
    }
}

void SoundBlaster::write_reset(uint8_t value) {
    const bool high = (value & 1) != 0;
    if (high && !reset_high_) {
        reset_dsp();
    }
    if (!high && reset_high_) {
        reset_answer_pending_ = true;
        reset_answer_clocks_ = machine().now() + SB_CARD_RESET_CLOCKS;
    }
    reset_high_ = high;
}

// The reset stops every transfer, leaves high-speed mode, mutes the output, forgets
// pending commands and answers, and withdraws the card's interrupt.
void SoundBlaster::reset_dsp() {
    if (transfer_.active) {
        push_block();
    }
    transfer_ = Transfer{};
    machine().scheduler().cancel(block_event_);
    machine().set_render_due(this, NEVER_CLOCKS);
    high_speed_ = false;
    speaker_on_ = false;
    answer_count_ = 0;
    parameters_needed_ = 0;
    parameters_seen_ = 0;
    reset_answer_pending_ = false;
    irq8_pending_ = false;
    irq16_pending_ = false;
    machine().pic().lower_irq(config_.irq);
}

// Once the reset's delay has passed, 0xAA sits in the read buffer whichever of the two
// read ports the driver looks at first.
void SoundBlaster::deliver_reset_answer() {
    if (reset_answer_pending_ && machine().now() >= reset_answer_clocks_) {
        reset_answer_pending_ = false;
        queue_answer(SB_CARD_RESET_ANSWER);
    }
}

uint8_t SoundBlaster::read_status() {
    acknowledge(false);
    deliver_reset_answer();
    return answer_count_ > 0 ? UNANSWERED : DSP_IDLE_STATUS;
}

uint8_t SoundBlaster::read_data() {
    deliver_reset_answer();
    if (answer_count_ == 0) {
        return UNANSWERED;
    }
    const uint8_t value = answers_[answer_head_];
    answer_head_ = (answer_head_ + 1) % answers_.size();
    --answer_count_;
    return value;
}

void SoundBlaster::queue_answer(uint8_t value) {
    if (answer_count_ == answers_.size()) {
        return;
    }
    answers_[(answer_head_ + answer_count_) % answers_.size()] = value;
    ++answer_count_;
}

void SoundBlaster::acknowledge(bool wide) {
    bool& pending = wide ? irq16_pending_ : irq8_pending_;
    if (!pending) {
        return;
    }
    pending = false;
    if (!irq8_pending_ && !irq16_pending_) {
        machine().pic().lower_irq(config_.irq);
    }
}

// ---------------------------------------------------------------------------------------
// DSP commands

void SoundBlaster::write_dsp(uint8_t value) {
    // In high-speed mode the DSP takes no command until it is reset.
    if (high_speed_ || reset_high_) {
        return;
    }
    if (log_size_ < log_.size()) {
        log_[log_size_++] = value;
    }
    if (parameters_seen_ < parameters_needed_) {
        parameters_[parameters_seen_++] = value;
        if (parameters_seen_ == parameters_needed_) {
            run_command();
        }
        return;
    }
    begin_command(value);
}

void SoundBlaster::begin_command(uint8_t command) {
    command_ = command;
    parameters_needed_ = parameter_count(command);
    parameters_seen_ = 0;
    command_rejected_ = config_.strict && !version_has(command);
    if (command_rejected_) {
        ++rejected_commands_;
        last_rejected_ = command;
    }
    if (parameters_needed_ == 0) {
        run_command();
    }
}

uint32_t SoundBlaster::parameter_count(uint8_t command) const {
    if (is_programmed_transfer(command)) {
        return 3;
    }
    switch (static_cast<DspCommand>(command)) {
    case DspCommand::set_time_constant: return 1;
    case DspCommand::single_cycle_8bit:
    case DspCommand::set_block_size:
    case DspCommand::set_output_rate: return 2;
    default: return 0;
    }
}

// Which commands each DSP generation understands.
bool SoundBlaster::version_has(uint8_t command) const {
    const uint16_t version = static_cast<uint16_t>(config_.version);
    if (is_programmed_transfer(command)) {
        return version >= 0x400;
    }
    switch (static_cast<DspCommand>(command)) {
    case DspCommand::single_cycle_8bit:
    case DspCommand::set_time_constant:
    case DspCommand::speaker_on:
    case DspCommand::speaker_off:
    case DspCommand::version: return true;
    case DspCommand::auto_init_8bit:
    case DspCommand::set_block_size: return version >= 0x200;
    case DspCommand::high_speed_auto_init: return version >= 0x201;
    case DspCommand::set_output_rate: return version >= 0x400;
    }
    return false;
}

void SoundBlaster::run_command() {
    parameters_needed_ = 0;
    parameters_seen_ = 0;
    if (command_rejected_) {
        return;
    }
    const uint32_t length = static_cast<uint32_t>(parameters_[0] | (parameters_[1] << 8)) + 1;
    if (is_programmed_transfer(command_)) {
        start_programmed(command_, parameters_[0], static_cast<uint32_t>(parameters_[1] | (parameters_[2] << 8)) + 1);
        return;
    }
    switch (static_cast<DspCommand>(command_)) {
    case DspCommand::single_cycle_8bit: start_legacy(length, false); return;
    case DspCommand::auto_init_8bit: start_legacy(uint32_t{block_size_} + 1, true); return;
    case DspCommand::high_speed_auto_init:
        high_speed_ = true;
        start_legacy(uint32_t{block_size_} + 1, true);
        return;
    case DspCommand::set_time_constant:
        time_constant_ = parameters_[0];
        rate_from_time_constant_ = true;
        return;
    case DspCommand::set_output_rate:
        output_rate_hz_ = static_cast<uint16_t>((parameters_[0] << 8) | parameters_[1]);
        rate_from_time_constant_ = false;
        return;
    case DspCommand::set_block_size: block_size_ = static_cast<uint16_t>(length - 1); return;
    case DspCommand::speaker_on: speaker_on_ = true; return;
    case DspCommand::speaker_off: speaker_on_ = false; return;
    case DspCommand::version:
        queue_answer(major_of(config_.version));
        queue_answer(minor_of(config_.version));
        return;
    }
    ++rejected_commands_;
    last_rejected_ = command_;
}

// ---------------------------------------------------------------------------------------
// Transfers and the sample clock

// 14, 1C and 90: unsigned 8-bit at the time constant's rate; on the Pro, stereo when its
// mixer says so, the bytes alternating left and right.
void SoundBlaster::start_legacy(uint32_t block_units, bool auto_init) {
    Transfer t;
    t.auto_init = auto_init;
    t.block_units = block_units;
    const bool pro_stereo = major_of(config_.version) == 3 &&
                            (mixer_[SB_CARD_MIXER_OUTPUT_CONTROL] & SB_CARD_MIXER_STEREO) != 0;
    t.channels = pro_stereo ? 2 : 1;
    start_transfer(t);
}

void SoundBlaster::start_programmed(uint8_t command, uint8_t mode, uint32_t block_units) {
    if (command & DSP_PROGRAM_INPUT) {
        return;   // this card records nothing
    }
    Transfer t;
    t.wide = (command & DSP_PROGRAM_GROUP_MASK) == DSP_PROGRAM_16BIT_FIRST;
    t.auto_init = (command & DSP_PROGRAM_AUTO_INIT) != 0;
    t.is_signed = (mode & DSP_MODE_SIGNED) != 0;
    t.channels = (mode & DSP_MODE_STEREO) ? 2 : 1;
    t.block_units = block_units;
    start_transfer(t);
}

void SoundBlaster::start_transfer(const Transfer& transfer) {
    if (transfer_.active) {
        push_block();
    }
    transfer_ = transfer;
    transfer_.active = true;
    transfer_.units_left = transfer.block_units;
    frame_units_ = 0;
    // A DSP sample lasts (256 - tc) us; at an output rate a frame lasts 1 / rate s and
    // holds one unit per channel.
    if (rate_from_time_constant_) {
        set_clock((TIME_CONSTANT_BASE - time_constant_) * PIT_CLOCK_HZ, MICROSECONDS_PER_SECOND);
    } else {
        set_clock(PIT_CLOCK_HZ, uint64_t{output_rate_hz_ == 0 ? 1u : output_rate_hz_} * transfer_.channels);
    }
    transfer_.frame_rate_hz = frame_rate_hz();
    start_unit_clock();
    schedule_block_end();
}

// A new period restarts the clock now; the same period keeps its phase, so a
// single-cycle block re-armed within a sample goes on without a gap.
void SoundBlaster::set_clock(uint64_t numerator, uint64_t denominator) {
    if (numerator * clock_denominator_ == clock_numerator_ * denominator) {
        return;
    }
    clock_numerator_ = numerator;
    clock_denominator_ = denominator;
    clock_origin_ = machine().now();
    next_unit_ = 0;
}

uint64_t SoundBlaster::unit_due(uint64_t index) const {
    return clock_origin_ + index * clock_numerator_ / clock_denominator_;
}

// A transfer's first unit is the first tick of the sample clock after now.
void SoundBlaster::start_unit_clock() {
    const uint64_t now = machine().now();
    if (unit_due(next_unit_) <= now) {
        next_unit_ = (now - clock_origin_) * clock_denominator_ / clock_numerator_;
    }
    while (unit_due(next_unit_) <= now) {
        ++next_unit_;
    }
    next_unit_due_ = unit_due(next_unit_);
    next_unit_remainder_ = next_unit_ * clock_numerator_ % clock_denominator_;
    unit_whole_clocks_ = clock_numerator_ / clock_denominator_;
    unit_remainder_step_ = clock_numerator_ % clock_denominator_;
    machine().set_render_due(this, next_unit_due_);
}

// unit_due(k + 1) from unit_due(k) without a division: the whole clocks of a period,
// plus one whenever the carried remainder of numerator / denominator fills a clock.
void SoundBlaster::step_unit_clock(uint64_t& due_clocks, uint64_t& remainder) const {
    due_clocks += unit_whole_clocks_;
    remainder += unit_remainder_step_;
    if (remainder >= clock_denominator_) {
        remainder -= clock_denominator_;
        ++due_clocks;
    }
}

// The block's last unit, if every pull from the next one on succeeds. A masked channel
// only moves the real end later, and the event then looks again.
void SoundBlaster::schedule_block_end() {
    if (!transfer_.active) {
        machine().scheduler().cancel(block_event_);
        return;
    }
    machine().scheduler().schedule_last(block_event_, unit_due(next_unit_ + transfer_.units_left - 1));
}

uint32_t SoundBlaster::frame_rate_hz() const {
    return static_cast<uint32_t>(PIT_CLOCK_HZ * clock_denominator_ / (clock_numerator_ * transfer_.channels));
}

void SoundBlaster::on_block_end(void* context, uint64_t due_clocks) {
    auto& card = *static_cast<SoundBlaster*>(context);
    card.machine().set_render_due(&card, card.render_up_to(due_clocks));
    card.schedule_block_end();
}

// Plays every tick of the sample clock up to `to_clocks`, each pulling its unit from DMA
// as memory stands now, which is memory as it stood at the tick: the machine calls this
// before the CPU runs on past a tick. Only the block-end event reaches a block's last
// unit, so the interrupt rises at its own clock.
uint64_t SoundBlaster::render_up_to(uint64_t to_clocks) {
    while (transfer_.active && next_unit_due_ <= to_clocks) {
        play_units(to_clocks);
    }
    return transfer_.active ? next_unit_due_ : NEVER_CLOCKS;
}

// The ticks due by `to_clocks`, at most the rest of the block and a chunk. A channel that
// is masked or not programmed gives no data: the DSP waits, plays nothing and counts
// nothing. No program runs between the ticks of one chunk, so the channel stays as it is
// until its own terminal count.
void SoundBlaster::play_units(uint64_t to_clocks) {
    const uint64_t first_unit = next_unit_;
    const uint32_t most = std::min<uint32_t>(transfer_.units_left, SB_CARD_UNIT_CHUNK);
    uint32_t ticks = 0;
    uint64_t due = next_unit_due_;
    uint64_t remainder = next_unit_remainder_;
    while (ticks < most && due <= to_clocks) {
        ++ticks;
        step_unit_clock(due, remainder);
    }
    next_unit_ += ticks;
    next_unit_due_ = due;
    next_unit_remainder_ = remainder;
    const int channel = transfer_.wide ? config_.dma16 : config_.dma8;
    // A driver polling a port catches the card up one tick at a time: that one is a plain read.
    Dma& dma = machine().dma();
    const uint32_t pulled = ticks == 1 ? (dma.read(channel, units_[0]) != DmaResult::masked ? 1u : 0u)
                                       : dma.read_units(channel, units_.data(), ticks);
    if (pulled > 0) {
        lay_units(units_.data(), pulled, first_unit);
    }
    transfer_.units_left -= pulled;
    if (transfer_.units_left == 0) {
        end_block();
    }
}

// The last unit of a block: the IRQ rises; a single-cycle transfer ends, an
// auto-initialising one starts its next block.
void SoundBlaster::end_block() {
    (transfer_.wide ? irq16_pending_ : irq8_pending_) = true;
    ++interrupts_raised_;
    machine().pic().raise_irq(config_.irq);
    if (transfer_.auto_init) {
        transfer_.units_left = transfer_.block_units;
        return;
    }
    transfer_.active = false;
}

// ---------------------------------------------------------------------------------------
// Audio out

// Lays `count` units, the first of them tick `first_unit`, into the audio block as
// levels. The block holds frames interleaved, left then right, which is the order the
// units come in: each unit is the next sample, and a frame counts once its last unit is
// in. A frame left open at the end waits there for its other unit.
void SoundBlaster::lay_units(const uint16_t* units, uint32_t count, uint64_t first_unit) {
    const uint32_t rate = transfer_.frame_rate_hz;
    const uint32_t channels = transfer_.channels;
    if (block_frames_ > 0 && (rate != block_rate_hz_ || channels != block_channels_)) {
        push_block();
    }
    uint32_t laid = 0;
    while (laid < count) {
        if (block_frames_ == 0) {
            block_start_clocks_ = unit_due(frame_units_ > 0 ? frame_first_unit_ : first_unit + laid);
            block_rate_hz_ = rate;
            block_channels_ = channels;
        }
        const uint32_t room = (SB_CARD_BLOCK_FRAMES - block_frames_) * channels - frame_units_;
        const uint32_t n = std::min(room, count - laid);
        convert_units(units + laid, n, block_.data() + block_frames_ * channels + frame_units_);
        laid += n;
        // One or two channels: whole frames and the open frame's units by a shift and a mask.
        const uint32_t filled = frame_units_ + n;
        block_frames_ += filled >> (channels - 1);
        frames_played_ += filled >> (channels - 1);
        frame_units_ = filled & (channels - 1);
        if (block_frames_ == SB_CARD_BLOCK_FRAMES) {
            push_block();
        }
    }
    if (frame_units_ > 0) {
        // With at most two channels the open frame began with this call's last unit.
        frame_first_unit_ = first_unit + count - 1;
    }
}

// DMA units to 16-bit levels in the transfer's format; silence while the speaker is off.
void SoundBlaster::convert_units(const uint16_t* units, uint32_t count, int16_t* levels) const {
    if (!speaker_on_) {
        std::fill_n(levels, count, int16_t{0});
    } else if (transfer_.wide && transfer_.is_signed) {
        for (uint32_t i = 0; i < count; ++i) levels[i] = static_cast<int16_t>(units[i]);
    } else if (transfer_.wide) {
        for (uint32_t i = 0; i < count; ++i) levels[i] = static_cast<int16_t>(static_cast<int32_t>(units[i]) - 0x8000);
    } else if (transfer_.is_signed) {
        for (uint32_t i = 0; i < count; ++i) levels[i] = static_cast<int16_t>(static_cast<int8_t>(units[i]) * 256);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            levels[i] = static_cast<int16_t>((static_cast<int32_t>(units[i] & 0xFF) - SILENT_BYTE) * 256);
        }
    }
}

// Sends the whole frames gathered; a frame still open moves to the front of the buffer.
void SoundBlaster::push_block() {
    const uint32_t open_at = block_frames_ * block_channels_;
    push_audio_block(machine(),
                     {.source_id = source_id_, .samples = block_.data(), .rate_hz = block_rate_hz_,
                      .channels = block_channels_, .time_clocks = block_start_clocks_},
                     block_frames_);
    std::copy_n(block_.begin() + open_at, frame_units_, block_.begin());
}

void SoundBlaster::flush_audio() { push_block(); }

}  // namespace pc
