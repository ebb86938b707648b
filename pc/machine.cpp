#include "pc/machine.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "pc/bios.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/dpmi.h"
#include "pc/keyboard.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/scheduler.h"
#include "pc/speaker.h"
#include "pc/vga.h"

namespace pc {

namespace detail {
Machine* g_current_machine = nullptr;
}  // namespace detail

using detail::g_current_machine;

namespace {

constexpr int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;
constexpr uint64_t PORT_COUNT = 0x10000;
// In realtime mode virtual time runs ahead of the host clock between two paced events
// (the retraces, 1/70 s apart) and waits for the host before each. This bound only
// catches a machine with no paced event pending: a safe point further ahead waits.
constexpr uint64_t REALTIME_LEAD_LIMIT_CLOCKS = PIT_CLOCK_HZ / 20;
// Idle with nothing scheduled (cannot happen while the speaker's block event runs).
constexpr uint64_t IDLE_FALLBACK_CLOCKS = PIT_CLOCK_HZ / 1000;

// The coarse clock is the kernel's time at its last tick: a few times cheaper to read
// than the precise one, never ahead of it, and behind it by at most a tick. Two ticks
// of margin cover a tick that comes late.
int64_t host_coarse_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * NANOSECONDS_PER_SECOND + now.tv_nsec;
}

int64_t coarse_margin_ns() {
    timespec resolution{};
    clock_getres(CLOCK_MONOTONIC_COARSE, &resolution);
    return 2 * (static_cast<int64_t>(resolution.tv_sec) * NANOSECONDS_PER_SECOND + resolution.tv_nsec);
}

int64_t host_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t ns_to_clocks(int64_t ns) {
    const auto n = static_cast<uint64_t>(ns);
    const auto second = static_cast<uint64_t>(NANOSECONDS_PER_SECOND);
    return (n / second) * PIT_CLOCK_HZ + (n % second) * PIT_CLOCK_HZ / second;
}

int64_t clocks_to_ns(uint64_t clocks) {
    const auto second = static_cast<uint64_t>(NANOSECONDS_PER_SECOND);
    return static_cast<int64_t>((clocks / PIT_CLOCK_HZ) * second + (clocks % PIT_CLOCK_HZ) * second / PIT_CLOCK_HZ);
}

}  // namespace

uint16_t Device::port_read_word(uint16_t port) {
    const uint8_t low = port_read(port);
    return static_cast<uint16_t>(low | (port_read(static_cast<uint16_t>(port + 1)) << 8));
}

void Device::port_write_word(uint16_t port, uint16_t value) {
    port_write(port, static_cast<uint8_t>(value));
    port_write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      low_memory_(std::make_unique<uint8_t[]>(LOW_MEMORY_BYTES)),
      ports_(std::make_unique<Device*[]>(PORT_COUNT)) {
    stacks_.reserve(16);
    exit_handler_ = [](int code) { std::exit(code); };
    console_ = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    scheduler_ = std::make_unique<Scheduler>();
    pic_ = std::make_unique<Pic>(*this);
    pit_ = std::make_unique<Pit>(*this);
    speaker_ = std::make_unique<Speaker>(*this);
    dma_ = std::make_unique<Dma>(*this);
    vga_ = std::make_unique<Vga>(*this);
    keyboard_ = std::make_unique<Keyboard>(*this);
    dpmi_ = std::make_unique<Dpmi>(*this);
    dos_ = std::make_unique<Dos>(*this);
    bios_ = std::make_unique<Bios>(*this);
}

Machine::~Machine() {
    if (g_current_machine == this) {
        g_current_machine = nullptr;
    }
    devices_.clear();
}

void Machine::map_ports(uint16_t first, uint32_t count, Device* device) {
    for (uint32_t i = 0; i < count && first + i < PORT_COUNT; ++i) {
        ports_[first + i] = device;
    }
}

uint32_t Machine::add_audio_source() { return next_audio_source_++; }

void Machine::push_audio(const AudioBlock& block) {
    if (audio_sink_ != nullptr) {
        audio_sink_->on_audio(block);
    }
}

void Machine::attach_video(VideoSink* sink) { video_sink_ = sink; }

void Machine::attach_audio(AudioSink* sink) {
    speaker_->catch_up(now_clocks_);
    audio_sink_ = sink;
}

void Machine::flush_sinks() {
    speaker_->flush_audio();
    for (auto& device : devices_) {
        device->flush_audio();
    }
    if (audio_sink_ != nullptr) {
        audio_sink_->flush();
    }
    if (video_sink_ != nullptr) {
        video_sink_->flush();
    }
}

void Machine::set_exit_handler(ExitHandler handler) { exit_handler_ = std::move(handler); }
void Machine::set_console(ConsoleSink sink) { console_ = std::move(sink); }

void Machine::console_write(std::string_view text) {
    if (console_) {
        console_(text);
    }
}

void Machine::exit_program(int code) {
    flush_sinks();
    if (exit_handler_) {
        exit_handler_(code);
    }
    std::exit(code);
}

uint16_t Machine::build_psp() { return dos_->build_psp(0, nullptr); }

int Machine::run_program(ProgramMain main, int argc, char** argv) {
    const uint16_t psp = dos_->build_psp(argc, argv);
    MachineScope scope(*this);
    const int result = main(argc, argv, psp);
    flush_sinks();
    return result;
}

void Machine::press_key(uint8_t scan, uint8_t ascii) { keyboard_->press(scan, ascii); }

void Machine::schedule_key(uint64_t at_clocks, uint8_t scan, uint8_t ascii) {
    keyboard_->schedule(at_clocks, scan, ascii);
}

// ---- devices that render up to now -------------------------------------------

void Machine::set_render_due(Device* device, uint64_t due_clocks) {
    size_t i = 0;
    while (i < render_device_count_ && render_due_[i].device != device) {
        ++i;
    }
    if (i == render_device_count_) {
        assert(render_device_count_ < RENDER_DEVICES_MAX && "too many devices render up to now");
        ++render_device_count_;
        render_due_[i].device = device;
    }
    render_due_[i].due_clocks = due_clocks;
    update_render_due();
}

void Machine::update_render_due() {
    render_due_clocks_ = NEVER_CLOCKS;
    for (size_t i = 0; i < render_device_count_; ++i) {
        render_due_clocks_ = std::min(render_due_clocks_, render_due_[i].due_clocks);
    }
}

// Out of line: the bus cycle that calls it must stay small enough to inline into every
// port access.
[[gnu::noinline]] void Machine::render_devices(uint64_t to_clocks) {
    uint64_t earliest = NEVER_CLOCKS;
    for (size_t i = 0; i < render_device_count_; ++i) {
        RenderDue& entry = render_due_[i];
        if (entry.due_clocks <= to_clocks) {
            entry.due_clocks = entry.device->render_up_to(to_clocks);
        }
        earliest = std::min(earliest, entry.due_clocks);
    }
    render_due_clocks_ = earliest;
}

// ---- time ------------------------------------------------------------------

void Machine::take_interrupts() {
    while (interrupt_flag_ && pic_->has_request()) {
        const int vector = pic_->acknowledge();
        if (vector < 0) {
            return;
        }
        ++counters_.interrupts_by_vector[static_cast<size_t>(vector)];
        interrupt_flag_ = false;
        const InterruptHandler handler = vectors_[static_cast<size_t>(vector)].handler;
        if (handler != nullptr) {
            handler();
        }
        interrupt_flag_ = true;
    }
}

void Machine::advance_to(uint64_t target_clocks) {
    take_interrupts();
    while (scheduler_->next_due() <= target_clocks) {
        const uint64_t due = scheduler_->next_due();
        if (config_.clock_mode == ClockMode::realtime && scheduler_->next_paced()) {
            realtime_wait_until(due);
        }
        if (due > now_clocks_) {
            now_clocks_ = due;
        }
        // What devices owe before the event is done first; what falls at the event's own
        // clock comes after it and the handlers it calls, as a sample event scheduled
        // a sample earlier would.
        if (render_due_clocks_ < due) {
            render_devices(due - 1);
        }
        scheduler_->fire_next();
        take_interrupts();
    }
    if (now_clocks_ < target_clocks) {
        now_clocks_ = target_clocks;
    }
    if (render_due_clocks_ <= now_clocks_) {
        render_devices(now_clocks_);
    }
    take_interrupts();
}

int64_t Machine::realtime_host_ns() {
    const int64_t host_ns = host_now_ns();
    if (!realtime_started_) {
        realtime_started_ = true;
        realtime_origin_ns_ = host_ns - clocks_to_ns(now_clocks_);
        coarse_margin_ns_ = coarse_margin_ns();
    }
    return host_ns;
}

// Between two retraces a port busy loop runs virtual time ahead of the host clock; at
// each of its accesses the coarse clock tells, far cheaper than the precise one, that
// the host is still behind and nothing is to be caught up. The host clock's bounds in
// virtual clocks are worked out once per coarse tick.
bool Machine::realtime_surely_ahead() {
    const int64_t coarse = host_coarse_ns();
    if (coarse != coarse_seen_ns_) {
        coarse_seen_ns_ = coarse;
        const int64_t low_ns = coarse - realtime_origin_ns_;
        const int64_t high_ns = low_ns + coarse_margin_ns_;
        host_low_clocks_ = low_ns > 0 ? ns_to_clocks(low_ns) : 0;
        host_high_clocks_ = high_ns > 0 ? ns_to_clocks(high_ns) : 0;
    }
    return now_clocks_ > host_high_clocks_ && now_clocks_ <= host_low_clocks_ + REALTIME_LEAD_LIMIT_CLOCKS;
}

void Machine::realtime_wait_until(uint64_t clocks) {
    const int64_t wait_ns = realtime_origin_ns_ + clocks_to_ns(clocks) - realtime_host_ns();
    if (wait_ns > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait_ns));
    }
}

void Machine::realtime_catch_up() {
    if (realtime_started_ && realtime_surely_ahead()) {
        return;
    }
    const int64_t host_ns = realtime_host_ns();
    const uint64_t host_clocks = ns_to_clocks(host_ns - realtime_origin_ns_);
    if (now_clocks_ > host_clocks + REALTIME_LEAD_LIMIT_CLOCKS) {
        realtime_wait_until(now_clocks_);
        return;
    }
    if (host_clocks <= now_clocks_ || catching_up_) {
        return;
    }
    const uint64_t behind = host_clocks - now_clocks_;
    if (behind > REALTIME_BACKLOG_LIMIT_CLOCKS) {
        counters_.events_dropped_clocks += behind;
        realtime_origin_ns_ += clocks_to_ns(behind);
        coarse_seen_ns_ = -1;
        return;
    }
    catching_up_ = true;
    advance_to(host_clocks);
    catching_up_ = false;
}

void Machine::safe_point() {
    if (config_.clock_mode == ClockMode::realtime) {
        realtime_catch_up();
    }
    take_interrupts();
}

void Machine::bus_cycle() {
    if (config_.clock_mode == ClockMode::realtime) {
        realtime_catch_up();
    }
    const uint64_t target = now_clocks_ + BUS_CYCLE_CLOCKS;
    if (target < scheduler_->next_due() && !(interrupt_flag_ && pic_->has_request())) {
        now_clocks_ = target;
        if (render_due_clocks_ <= target) {
            render_devices(target);
        }
        return;
    }
    advance_to(target);
}

void Machine::after_access() {
    // The access may have opened a line (a mask, an EOI): the CPU takes it before the
    // next instruction.
    if (interrupt_flag_ && pic_->has_request()) {
        take_interrupts();
    }
}

void Machine::idle() {
    uint64_t due = scheduler_->next_due();
    if (due == NEVER_CLOCKS) {
        due = now_clocks_ + IDLE_FALLBACK_CLOCKS;
    } else if (due < now_clocks_) {
        // Scheduled for a time already past (a key script entry): it is due now.
        due = now_clocks_;
    }
    if (config_.clock_mode == ClockMode::realtime) {
        // Only a paced event (advance_to waits for it) or an empty queue waits for the
        // host; every other event runs now, ahead of the host clock.
        realtime_catch_up();
        if (scheduler_->next_due() == NEVER_CLOCKS) {
            realtime_wait_until(due);
        }
    }
    advance_to(due);
}

// ---- the CPU -----------------------------------------------------------------

void Machine::set_interrupt_flag(bool set) {
    interrupt_flag_ = set;
    if (set) {
        take_interrupts();
    }
}

void Machine::software_interrupt(uint8_t number, CpuRegisters& regs) {
    bus_cycle();
    switch (number) {
    case BIOS_VIDEO_INT:
        vga_->bios_call(regs);
        return;
    case BIOS_KEYBOARD_INT:
        keyboard_->bios_call(regs);
        return;
    case DOS_INT:
        dos_->call(regs);
        return;
    case DPMI_INT:
        dpmi_->call(regs);
        return;
    default:
        regs.carry = true;
        return;
    }
}

void Machine::stack_enter(const void* stack_block) {
    for (const void* active : stacks_) {
        if (active == stack_block) {
            ++counters_.stack_reentries;
        }
    }
    stacks_.push_back(stack_block);
}

void Machine::stack_leave(const void* stack_block) {
    if (stacks_.empty() || stacks_.back() != stack_block) {
        ++counters_.stack_mismatches;
    }
    for (size_t i = stacks_.size(); i > 0; --i) {
        if (stacks_[i - 1] == stack_block) {
            stacks_.erase(stacks_.begin() + static_cast<std::ptrdiff_t>(i - 1));
            return;
        }
    }
}

// ---- ports -------------------------------------------------------------------

uint8_t Machine::port_in(uint16_t port) {
    bus_cycle();
    ++counters_.port_reads;
    Device* device = ports_[port];
    const uint8_t value = device != nullptr ? device->port_read(port) : 0xFF;
    after_access();
    return value;
}

void Machine::port_out(uint16_t port, uint8_t value) {
    bus_cycle();
    ++counters_.port_writes;
    Device* device = ports_[port];
    if (device != nullptr) {
        device->port_write(port, value);
    }
    after_access();
}

uint16_t Machine::port_in_word(uint16_t port) {
    bus_cycle();
    ++counters_.port_reads;
    const uint16_t high_port = static_cast<uint16_t>(port + 1);
    Device* device = ports_[port];
    Device* high_device = ports_[high_port];
    uint16_t value = 0xFFFF;
    if (device != nullptr && device == high_device) {
        value = device->port_read_word(port);
    } else {
        // An 8-bit bus splits the word: each half goes to whoever answers its own port.
        const uint8_t low = device != nullptr ? device->port_read(port) : 0xFF;
        const uint8_t high = high_device != nullptr ? high_device->port_read(high_port) : 0xFF;
        value = static_cast<uint16_t>(low | (high << 8));
    }
    after_access();
    return value;
}

void Machine::port_out_word(uint16_t port, uint16_t value) {
    bus_cycle();
    ++counters_.port_writes;
    const uint16_t high_port = static_cast<uint16_t>(port + 1);
    Device* device = ports_[port];
    Device* high_device = ports_[high_port];
    if (device != nullptr && device == high_device) {
        device->port_write_word(port, value);
    } else {
        if (device != nullptr) {
            device->port_write(port, static_cast<uint8_t>(value));
        }
        if (high_device != nullptr) {
            high_device->port_write(high_port, static_cast<uint8_t>(value >> 8));
        }
    }
    after_access();
}

// ---- binding -------------------------------------------------------------------

MachineScope::MachineScope(Machine& machine) : previous_(g_current_machine) { g_current_machine = &machine; }
MachineScope::~MachineScope() { g_current_machine = previous_; }

}  // namespace pc
