/*
 * Emulates a GF1 or Interwave wavetable card: port writes select a voice and a register and
 * deliver 8- or 16-bit values, and each output frame mixes the running voices from card memory
 * into one stereo pair. Rendering is lazy: every port access first calls catch_up, which renders
 * each frame whose end has passed on the machine clock, so register changes land on the frame
 * where they occur. Frames collect into blocks of BLOCK_FRAMES for the audio path, and a scheduled
 * event at each block's last frame end keeps rendering going without port traffic. A change of
 * output rate pushes the partial block and restarts the frame clock at the last rendered frame's
 * end.
 */
#include "pc/gf1.h"

#include <algorithm>
#include <cassert>

#include "pc/audio_block.h"
#include "pc/scheduler.h"

namespace pc {

using namespace gf1;

namespace {

// The low nine bits of a voice address are its position between two sample bytes.
constexpr uint32_t ADDRESS_FRACTION_MASK = (1u << ADDRESS_FRACTION_BITS) - 1;
// The volume registers keep the 12-bit level in bits 15-4.
constexpr uint32_t VOLUME_SHIFT = 4;
// A ramp rate byte holds the step in bits 5-0 and the scale in bits 7-6.
constexpr uint32_t RAMP_STEP_MASK = 0x3F;
constexpr uint32_t RAMP_SCALE_SHIFT = 6;
constexpr uint32_t PAN_POSITION_MAX = 15;
constexpr uint32_t ACTIVE_VOICES_MASK = 0x1F;
// Reads of ports and registers the card does not answer give this value.
constexpr uint8_t UNANSWERED = 0xFF;

constexpr int32_t clamp_int16(int32_t value) {
    return std::clamp<int32_t>(value, INT16_MIN, INT16_MAX);
}

}  // namespace

Gf1Card::Gf1Card(Machine& machine, Gf1Config config) : Device(machine), config_(config) {
    const uint32_t memory_max = config_.model == Gf1Model::gf1 ? GF1_MEMORY_MAX : INTERWAVE_MEMORY_MAX;
    // Memory must be whole banks within the model's limit; memory_max serves only this assert,
    // hence the void cast.
    assert(config_.memory_bytes % BANK_BYTES == 0 && config_.memory_bytes <= memory_max);
    (void)memory_max;
    memory_.assign(config_.memory_bytes, 0);
    source_id_ = machine.add_audio_source();
    // on_block gets this card back through the context pointer.
    block_event_ = machine.scheduler().add(&Gf1Card::on_block, this);
    frame_origin_clocks_ = machine.now();
    // With no frames rendered yet, the restart keeps the origin just set and only fixes the rate
    // and schedules the first block.
    restart_frame_clock();
    machine.map_ports(static_cast<uint16_t>(config_.base_port + PORT_MIX_CONTROL), 1, this);
    machine.map_ports(static_cast<uint16_t>(config_.base_port + PORT_VOICE_SELECT), PORT_REGISTER_SPAN, this);
}

// The 12-bit level is a 4-bit exponent and an 8-bit mantissa: (256 + m) x 2^e, so 256
// steps double the amplitude and level 0xFFF is just under full scale.
uint32_t Gf1Card::volume_gain_q16(uint32_t level) {
    // Level 0xFFF gives (256 + 255) << 15 >> 8 = 65408; level 0 still gives 1, not 0.
    const uint32_t exponent = (level >> 8) & 0x0F;
    const uint32_t mantissa = level & 0xFF;
    return ((256 + mantissa) << exponent) >> 8;
}

uint32_t Gf1Card::output_rate_hz() const {
    if (enhanced()) {
        return ENHANCED_RATE_HZ;
    }
    // 14 voices give 617400 / 14 = 44100 Hz; 32 voices give 19293 Hz after integer division.
    return GF1_CLOCK_HZ / rendered_voices();
}

uint32_t Gf1Card::rendered_voices() const {
    if (enhanced()) {
        return VOICE_COUNT;
    }
    // Bits 4-0 hold the count minus one, and fewer than 14 still render 14: 0x1F gives 32, 0x05
    // gives 14.
    return std::max<uint32_t>(ACTIVE_VOICES_MIN, (active_voices_ & ACTIVE_VOICES_MASK) + 1);
}

uint64_t Gf1Card::frame_end_clocks(uint64_t frame) const {
    // Each end is computed from the origin rather than accumulated, so the integer rounding never
    // drifts however many frames pass.
    return frame_origin_clocks_ + (frame + 1) * clocks_numerator_ / clocks_denominator_;
}

// A new output rate starts at the end of the last frame rendered; the frames of the old
// rate leave first, since a block carries one rate.
void Gf1Card::restart_frame_clock() {
    // Frames of the old rate leave first, since block_rate_hz_ was set from that rate.
    push_block();
    if (frames_since_origin_ > 0) {
        // The new origin is the end of the last rendered frame, the point the frame clock last
        // reached.
        frame_origin_clocks_ = frame_end_clocks(frames_since_origin_ - 1);
    }
    frames_since_origin_ = 0;
    if (enhanced()) {
        clocks_numerator_ = PIT_CLOCK_HZ;
        clocks_denominator_ = ENHANCED_RATE_HZ;
    } else {
        // A frame lasts voices / GF1_CLOCK_HZ seconds, expressed here in PIT clocks.
        clocks_numerator_ = PIT_CLOCK_HZ * rendered_voices();
        clocks_denominator_ = GF1_CLOCK_HZ;
    }
    next_frame_end_clocks_ = frame_end_clocks(0);
    schedule_block();
}

void Gf1Card::schedule_block() {
    const uint64_t frames_left = BLOCK_FRAMES - block_frames_;
    // Aims at the end of the frame that will fill the block, counting frames already in it: with
    // 100 frames held, that is the 412th frame from now.
    machine().scheduler().schedule(block_event_, frame_end_clocks(frames_since_origin_ + frames_left - 1));
}

// Runs once per block of frames: renders what is owed, which pushes the full block.
void Gf1Card::on_block(void* context, uint64_t due_clocks) {
    Gf1Card& card = *static_cast<Gf1Card*>(context);
    // Renders each frame owed by the due time; the last of them fills the block, which emit then
    // pushes.
    card.catch_up(due_clocks);
    card.schedule_block();
}

void Gf1Card::catch_up(uint64_t now_clocks) {
    // A frame still in progress, ending after now, is left for a later call.
    while (next_frame_end_clocks_ <= now_clocks) {
        render_frame();
        ++frames_since_origin_;
        next_frame_end_clocks_ = frame_end_clocks(frames_since_origin_);
    }
}

void Gf1Card::flush_audio() {
    // Renders what is owed, then pushes the partial block so nothing rendered waits for the block
    // to fill.
    catch_up(machine().now());
    push_block();
}

// ---- ports -----------------------------------------------------------------------

uint8_t Gf1Card::port_read(uint16_t port) {
    // Rendering comes up to now first, so a read of position or volume reflects the voice as it
    // stands.
    catch_up(machine().now());
    switch (static_cast<uint16_t>(port - config_.base_port)) {
    case PORT_VOICE_SELECT:
        return voice_select_;
    case PORT_REGISTER_SELECT:
        return register_select_;
    case PORT_DATA_LOW:
        return static_cast<uint8_t>(register_read(register_select_));
    case PORT_DATA_HIGH: {
        const uint16_t value = register_read(register_select_);
        // The read number carries REG_READ, stripped here to ask the register's width; an 8-bit
        // register gives its value through this port too.
        const bool wide = register_is_16bit(register_select_ & static_cast<uint8_t>(~REG_READ));
        return static_cast<uint8_t>(wide ? value >> 8 : value);
    }
    case PORT_DRAM:
        return memory_read(dram_address());
    default:
        return UNANSWERED;
    }
}

// A 16-bit register takes its low byte at base + 0x104 and is written when its high
// byte arrives at base + 0x105; an 8-bit register is written through base + 0x105 alone.
void Gf1Card::port_write(uint16_t port, uint8_t value) {
    // Frames up to now are rendered with the old state before the write takes effect.
    catch_up(machine().now());
    switch (static_cast<uint16_t>(port - config_.base_port)) {
    case PORT_MIX_CONTROL:
        mix_control_ = value;
        break;
    case PORT_VOICE_SELECT:
        // Voice numbers wrap modulo 32, so selecting 33 picks voice 1.
        voice_select_ = static_cast<uint8_t>(value % VOICE_COUNT);
        break;
    case PORT_REGISTER_SELECT:
        register_select_ = value;
        break;
    case PORT_DATA_LOW:
        data_low_ = value;
        break;
    case PORT_DATA_HIGH:
        // The 16-bit value joins the byte latched by PORT_DATA_LOW; that port alone writes
        // nothing.
        if (register_is_16bit(register_select_)) {
            register_write(register_select_, static_cast<uint16_t>((value << 8) | data_low_));
        } else {
            register_write(register_select_, value);
        }
        break;
    case PORT_DRAM:
        memory_write(dram_address(), value);
        break;
    default:
        break;
    }
}

// ---- memory ----------------------------------------------------------------------

// Memory past the installed banks is simply absent: no address wraps onto another.
uint8_t Gf1Card::memory_read(uint32_t address) const {
    return address < memory_.size() ? memory_[address] : MISSING_MEMORY_BYTE;
}

void Gf1Card::memory_write(uint32_t address, uint8_t value) {
    if (address < memory_.size()) {
        memory_[address] = value;
    }
}

// ---- registers -------------------------------------------------------------------

bool Gf1Card::register_is_16bit(uint8_t number) const {
    // The pan and offset registers widen to 16 bits only on an Interwave in enhanced mode;
    // otherwise they stay 8 bits.
    switch (number) {
    case REG_FREQUENCY:
    case REG_START_HIGH:
    case REG_START_LOW:
    case REG_END_HIGH:
    case REG_END_LOW:
    case REG_VOLUME:
    case REG_CURRENT_HIGH:
    case REG_CURRENT_LOW:
    case REG_DRAM_LOW:
        return true;
    case REG_PAN:
    case REG_LEFT_OFFSET:
    case REG_RIGHT_OFFSET_FINAL:
    case REG_LEFT_OFFSET_FINAL:
        return config_.model == Gf1Model::interwave && enhanced();
    default:
        return false;
    }
}

uint16_t Gf1Card::register_read(uint8_t number) {
    switch (number) {
    case REG_DRAM_LOW:
        return dram_low_;
    case REG_DRAM_HIGH:
        return dram_high_;
    case REG_RESET:
        return reset_;
    case REG_READ | REG_ACTIVE_VOICES:
        // Active voices read back with bits 7-6 set.
        return static_cast<uint16_t>(active_voices_ | 0xC0);
    case REG_READ | REG_GLOBAL_MODE:
        return config_.model == Gf1Model::interwave ? global_mode_ : UNANSWERED;
    default:
        break;
    }
    // Any other number from 0x80 to 0x9F reads that voice register of the selected voice.
    if (number >= REG_READ && number < REG_READ + 0x20) {
        return voice_register_read(voices_[voice_select_], static_cast<uint8_t>(number - REG_READ));
    }
    return UNANSWERED;
}

void Gf1Card::register_write(uint8_t number, uint16_t value) {
    // 0x0E, 0x19 and numbers from 0x40 up are global; other numbers below 0x20 go to the selected
    // voice, and 0x20 to 0x3F are ignored.
    if (number == REG_ACTIVE_VOICES || number == REG_GLOBAL_MODE || number >= 0x40) {
        global_register_write(number, value);
    } else if (number < 0x20) {
        voice_register_write(voices_[voice_select_], number, value);
    }
}

void Gf1Card::global_register_write(uint8_t number, uint16_t value) {
    switch (number) {
    case REG_ACTIVE_VOICES:
        active_voices_ = static_cast<uint8_t>(value);
        // Every write restarts the frame clock, even with an unchanged value, pushing any partial
        // block.
        restart_frame_clock();
        break;
    case REG_GLOBAL_MODE:
        // A GF1 ignores writes to 0x19, so it never enters enhanced mode.
        if (config_.model == Gf1Model::interwave) {
            global_mode_ = static_cast<uint8_t>(value);
            restart_frame_clock();
        }
        break;
    case REG_DRAM_LOW:
        dram_low_ = value;
        break;
    case REG_DRAM_HIGH:
        dram_high_ = static_cast<uint8_t>(value);
        break;
    case REG_RESET:
        reset_ = static_cast<uint8_t>(value);
        // A master reset returns the Interwave to its GF1-compatible mode: enhanced mode
        // stays off until 0x19 sets it again, so a GF1 driver finds a GF1.
        if ((reset_ & RESET_RUN) == 0 && global_mode_ != 0) {
            global_mode_ = 0;
            restart_frame_clock();
        }
        break;
    default:
        break;
    }
}

uint16_t Gf1Card::voice_register_read(const Gf1Voice& voice, uint8_t number) const {
    // The Interwave's extra registers only exist while enhanced mode is on.
    const bool interwave = config_.model == Gf1Model::interwave && enhanced();
    switch (number) {
    case REG_VOICE_CONTROL: return voice.control;
    case REG_FREQUENCY: return voice.frequency;
    case REG_START_HIGH: return static_cast<uint16_t>(voice.start >> 16);
    case REG_START_LOW: return static_cast<uint16_t>(voice.start);
    case REG_END_HIGH: return static_cast<uint16_t>(voice.end >> 16);
    case REG_END_LOW: return static_cast<uint16_t>(voice.end);
    case REG_RAMP_RATE: return voice.ramp_rate;
    case REG_RAMP_START: return voice.ramp_start;
    case REG_RAMP_END: return voice.ramp_end;
    case REG_VOLUME: return voice.volume;
    case REG_CURRENT_HIGH: return static_cast<uint16_t>(voice.position >> 16);
    case REG_CURRENT_LOW: return static_cast<uint16_t>(voice.position);
    // 0x0C holds the right offset in enhanced Interwave mode and the pan position otherwise.
    case REG_PAN: return interwave ? voice.right_offset : voice.pan;
    case REG_VOLUME_CONTROL: return voice.volume_control;
    default: break;
    }
    if (!interwave) {
        return UNANSWERED;
    }
    switch (number) {
    case REG_UPPER_ADDRESS: return voice.upper_address;
    case REG_LEFT_OFFSET: return voice.left_offset;
    case REG_VOICE_MODE: return voice.mode;
    case REG_RIGHT_OFFSET_FINAL: return voice.right_offset_final;
    case REG_LEFT_OFFSET_FINAL: return voice.left_offset_final;
    default: return UNANSWERED;
    }
}

namespace {

// A control value with either stop bit set leaves the voice (or ramp) stopped; one with
// both clear starts it.
uint8_t control_from_write(uint16_t value) {
    // Writing 0x02 stores 0x03, stopped; writing 0x08 keeps the loop bit and leaves the voice
    // running.
    const uint8_t control = static_cast<uint8_t>(value);
    return (control & (CONTROL_STOPPED | CONTROL_STOP)) != 0 ? static_cast<uint8_t>(control | CONTROL_STOPPED)
                                                             : control;
}

// Each register of an address pair replaces only its own half, so the halves can be written in
// either order.
void set_high(uint32_t& pair, uint16_t value) { pair = (pair & 0xFFFFu) | (static_cast<uint32_t>(value) << 16); }
void set_low(uint32_t& pair, uint16_t value) { pair = (pair & 0xFFFF0000u) | value; }

// A ramp whose volume already stands at or past the limit it moves toward ends at once.
void start_ramp(Gf1Voice& voice) {
    // Clearing the wait makes the ramp's first step come on the next rendered frame.
    voice.ramp_wait_frames = 0;
    if ((voice.volume_control & CONTROL_STOPPED) != 0) {
        return;
    }
    // Both sides are compared in 12-bit units: ramp_end 0xF0 stands for level 0xF00.
    const uint32_t level = voice.volume >> VOLUME_SHIFT;
    const bool down = (voice.volume_control & CONTROL_DECREASING) != 0;
    const bool past = down ? level <= (uint32_t{voice.ramp_start} << VOLUME_SHIFT)
                           : level >= (uint32_t{voice.ramp_end} << VOLUME_SHIFT);
    if (past) {
        voice.volume_control |= CONTROL_STOPPED;
    }
}

}  // namespace

void Gf1Card::voice_register_write(Gf1Voice& voice, uint8_t number, uint16_t value) {
    const bool interwave = config_.model == Gf1Model::interwave && enhanced();
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (number) {
    case REG_VOICE_CONTROL: voice.control = control_from_write(value); return;
    case REG_FREQUENCY: voice.frequency = value; return;
    case REG_START_HIGH: set_high(voice.start, value); return;
    case REG_START_LOW: set_low(voice.start, value); return;
    case REG_END_HIGH: set_high(voice.end, value); return;
    case REG_END_LOW: set_low(voice.end, value); return;
    case REG_RAMP_RATE: voice.ramp_rate = byte; return;
    case REG_RAMP_START: voice.ramp_start = byte; return;
    case REG_RAMP_END: voice.ramp_end = byte; return;
    // Only the 12-bit level in bits 15-4 is kept; bits 3-0 are dropped.
    case REG_VOLUME: voice.volume = static_cast<uint16_t>(value & 0xFFF0); return;
    case REG_CURRENT_HIGH: set_high(voice.position, value); return;
    case REG_CURRENT_LOW: set_low(voice.position, value); return;
    case REG_VOLUME_CONTROL:
        voice.volume_control = control_from_write(value);
        // A started ramp whose volume already sits at or past its limit is stopped again at once.
        start_ramp(voice);
        return;
    case REG_PAN:
        if (interwave) {
            voice.right_offset = static_cast<uint16_t>(value & 0xFFF0);
        } else {
            // Pan keeps only positions 0 to 15.
            voice.pan = static_cast<uint8_t>(byte & PAN_POSITION_MAX);
        }
        return;
    default: break;
    }
    if (!interwave) {
        return;
    }
    switch (number) {
    case REG_UPPER_ADDRESS: voice.upper_address = byte; return;
    case REG_LEFT_OFFSET: voice.left_offset = static_cast<uint16_t>(value & 0xFFF0); return;
    case REG_VOICE_MODE: voice.mode = byte; return;
    case REG_RIGHT_OFFSET_FINAL: voice.right_offset_final = value; return;
    case REG_LEFT_OFFSET_FINAL: voice.left_offset_final = value; return;
    default: return;
    }
}

// ---- synthesis -------------------------------------------------------------------

void Gf1Card::render_frame() {
    // Without an audio sink, frames are still counted and voices still advance, so positions and
    // ramps keep time; only the output is skipped.
    const bool listened = machine().audio_sink() != nullptr;
    // While held in reset, no voice moves and the frame is silent.
    const bool running = (reset_ & RESET_RUN) != 0;
    const bool audible = listened && running && (reset_ & RESET_DAC) != 0;
    int32_t left = 0;
    int32_t right = 0;
    if (running) {
        const uint32_t count = rendered_voices();
        const bool switchable = enhanced();
        for (uint32_t number = 0; number < count; ++number) {
            Gf1Voice& voice = voices_[number];
            // The voice-off bit counts only in enhanced mode; on the GF1 every rendered voice
            // plays.
            if (switchable && (voice.mode & VOICE_MODE_OFF) != 0) {
                continue;
            }
            // A stopped wave still sounds the sample at its held address while the volume
            // ramp runs: drivers stop a voice and then ramp it down, and hear a fade, not a
            // cut. Only a voice with both stopped is silent.
            const bool wave_runs = (voice.control & CONTROL_STOPPED) == 0;
            const bool ramp_runs = (voice.volume_control & CONTROL_STOPPED) == 0;
            if (audible && (wave_runs || ramp_runs)) {
                mix_voice(voice, left, right);
            }
            // The sample is mixed before the address moves, so each frame plays the address it
            // started at.
            if (wave_runs) {
                advance_voice(voice);
            }
            if (ramp_runs) {
                step_ramp(voice);
            }
        }
    }
    if (listened) {
        emit(left, right);
    }
}

// The sample at the current address, interpolated linearly toward the next byte by the
// address's 9 fraction bits, at the voice's volume less its pan or offset attenuation.
void Gf1Card::mix_voice(const Gf1Voice& voice, int32_t& left, int32_t& right) const {
    // Position 0x1100 is address 8 with fraction 256, halfway between bytes; bytes 64 and 0 give
    // (64 x 512 - 64 x 256) / 2 = 8192.
    const uint32_t address = voice.position >> ADDRESS_FRACTION_BITS;
    const int32_t fraction = static_cast<int32_t>(voice.position & ADDRESS_FRACTION_MASK);
    const int32_t first = static_cast<int8_t>(memory_read(address));
    const int32_t second = static_cast<int8_t>(memory_read(address + 1));
    // 8-bit points with 9 fraction bits: one bit more than a 16-bit sample.
    const int64_t sample = (first * 512 + (second - first) * fraction) / 2;
    const int32_t level = voice.volume >> VOLUME_SHIFT;
    int64_t left_gain = 0;
    int64_t right_gain = 0;
    if (enhanced() && (voice.mode & VOICE_MODE_OFFSETS) != 0) {
        // Offsets are subtracted in 12-bit units and floored at 0: level 0xC00 with left offset
        // 0x1000, that is 0x100, plays left at level 0xB00.
        left_gain = volume_gain_q16(static_cast<uint32_t>(std::max(0, level - (voice.left_offset >> VOLUME_SHIFT))));
        right_gain = volume_gain_q16(static_cast<uint32_t>(std::max(0, level - (voice.right_offset >> VOLUME_SHIFT))));
    } else {
        const int64_t gain = volume_gain_q16(static_cast<uint32_t>(level));
        // Pan 0 sends all the gain left and 15 all right; the default 7 gives 8/15 left and 7/15
        // right.
        left_gain = gain * (PAN_POSITION_MAX - voice.pan) / PAN_POSITION_MAX;
        right_gain = gain * voice.pan / PAN_POSITION_MAX;
    }
    // The gains are Q16, so the shift returns the product to sample scale.
    left += static_cast<int32_t>(sample * left_gain >> 16);
    right += static_cast<int32_t>(sample * right_gain >> 16);
}

// Moves the address by FC / 1024 frames (FC's bit 0 falls below the 9 fraction bits).
// At the end: without a loop the voice stops there with its stopped bit set; a loop goes
// on from the other end, a forward-and-backward loop turns round.
void Gf1Card::advance_voice(Gf1Voice& voice) {
    // FC 1024 gives a step of 512, one whole sample byte per frame.
    const int64_t step = voice.frequency >> 1;
    const int64_t start = voice.start;
    const int64_t end = voice.end;
    const bool loop = (voice.control & CONTROL_LOOP) != 0;
    const bool turn = (voice.control & CONTROL_BIDIRECTIONAL) != 0;
    const int64_t span = end - start;
    int64_t position = voice.position;
    if ((voice.control & CONTROL_DECREASING) == 0) {
        position += step;
        if (position >= end) {
            const int64_t over = position - end;
            // A voice without a loop, or with its end at or before its start, stops on the
            // boundary it reached.
            if (!loop || span <= 0) {
                voice.control |= CONTROL_STOPPED;
                position = end;
            } else if (turn) {
                voice.control |= CONTROL_DECREASING;
                position = end - over % span;
            } else {
                // With start 0, end 0x1000 and a forward loop, position 0x1100 carries its
                // overshoot 0x100 round to 0x100; a bidirectional loop turns it to 0xF00 instead.
                position = start + over % span;
            }
        }
    } else {
        position -= step;
        if (position <= start) {
            const int64_t under = start - position;
            if (!loop || span <= 0) {
                voice.control |= CONTROL_STOPPED;
                position = start;
            } else if (turn) {
                voice.control &= static_cast<uint8_t>(~CONTROL_DECREASING);
                position = start + under % span;
            } else {
                position = end - under % span;
            }
        }
    }
    voice.position = static_cast<uint32_t>(position);
}

// One ramp step every 1, 8, 64 or 512 frames by the rate's scale, of the rate's low six
// bits in 12-bit volume units; the ramp ends on its limit with the stopped bit set.
void Gf1Card::step_ramp(Gf1Voice& voice) {
    // The ramp sits out its wait, one frame per call, before stepping again.
    if (voice.ramp_wait_frames > 0) {
        --voice.ramp_wait_frames;
        return;
    }
    // Scales 0 to 3 wait 0, 7, 63 or 511 frames after each step: rate 0x45 moves 5 units every 8
    // frames.
    voice.ramp_wait_frames = static_cast<uint16_t>((1u << (3 * (voice.ramp_rate >> RAMP_SCALE_SHIFT))) - 1);
    const int32_t step = static_cast<int32_t>(voice.ramp_rate & RAMP_STEP_MASK);
    int32_t level = voice.volume >> VOLUME_SHIFT;
    if ((voice.volume_control & CONTROL_DECREASING) != 0) {
        // The 8-bit bound times 16 gives its 12-bit limit, so ramp_start 0x10 stops the descent at
        // level 0x100.
        const int32_t limit = voice.ramp_start << VOLUME_SHIFT;
        level -= step;
        if (level <= limit) {
            level = limit;
            voice.volume_control |= CONTROL_STOPPED;
        }
    } else {
        const int32_t limit = voice.ramp_end << VOLUME_SHIFT;
        level += step;
        if (level >= limit) {
            level = limit;
            voice.volume_control |= CONTROL_STOPPED;
        }
    }
    // The level returns to bits 15-4 of the register.
    voice.volume = static_cast<uint16_t>(level << VOLUME_SHIFT);
}

// ---- output ----------------------------------------------------------------------

void Gf1Card::emit(int32_t left, int32_t right) {
    if (block_frames_ == 0) {
        // The first frame of a block records when the block starts, the end of the previous frame
        // or the origin right after a restart, and at what rate.
        block_start_clocks_ =
            frames_since_origin_ == 0 ? frame_origin_clocks_ : frame_end_clocks(frames_since_origin_ - 1);
        block_rate_hz_ = output_rate_hz();
    }
    // The mixed sums are clamped to 16 bits, since several loud voices together can pass full
    // scale.
    block_[2 * block_frames_] = static_cast<int16_t>(clamp_int16(left));
    block_[2 * block_frames_ + 1] = static_cast<int16_t>(clamp_int16(right));
    ++block_frames_;
    if (block_frames_ == BLOCK_FRAMES) {
        push_block();
    }
}

void Gf1Card::push_block() {
    // The block goes out with the rate and start time noted by its first frame and the number of
    // frames collected so far.
    push_audio_block(machine(),
                     {.source_id = source_id_, .samples = block_.data(), .rate_hz = block_rate_hz_,
                      .channels = 2, .time_clocks = block_start_clocks_},
                     block_frames_);
}

}  // namespace pc
