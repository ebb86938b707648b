// The virtual PC as the host sees it: build a Machine, attach the sinks that show its
// screen and play its sound, feed it keys, and run the program on it.
//
// The program itself never includes this header; it reaches the machine only through
// pc/cpu.h, whose calls act on the machine that is current (see MachineScope).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/cpu.h"

namespace pc {

// The PIT's input clock: the unit of all virtual time.
inline constexpr uint64_t PIT_CLOCK_HZ = 1193180;

// The fixed cost of one port access or one BIOS/DOS/DPMI call (about one ISA bus cycle,
// 1 us rounded to whole PIT clocks), so that busy loops on a port end.
inline constexpr uint64_t BUS_CYCLE_CLOCKS = 1;

// The realtime backlog bound: when the host falls further behind than this, the missed
// time is dropped instead of caught up.
inline constexpr uint64_t REALTIME_BACKLOG_LIMIT_CLOCKS = PIT_CLOCK_HZ / 4;

// Low-memory layout (linear addresses).
inline constexpr uint32_t LOW_MEMORY_BYTES = 0x100000;
inline constexpr uint32_t BIOS_TICK_COUNT_ADDRESS = 0x046C;   // 0040:006C, u32
inline constexpr uint32_t FRAME_BUFFER_ADDRESS = 0xA0000;
inline constexpr uint32_t FRAME_BUFFER_BYTES = 320 * 200;
inline constexpr uint32_t TEXT_MEMORY_ADDRESS = 0xB8000;
inline constexpr uint32_t TEXT_MEMORY_BYTES = 0x8000;

// The DOS arena that DPMI 0100h allocates from, in paragraphs, by default all of
// conventional memory from 0x10000 up to the frame buffer.
inline constexpr uint32_t DOS_ARENA_SEGMENT = 0x1000;
inline constexpr uint32_t DOS_ARENA_MAX_PARAGRAPHS = 0xA000 - DOS_ARENA_SEGMENT;

enum class ClockMode {
    realtime,   // virtual time follows the host clock
    fast,       // as fast as the host allows; deterministic
};

struct EnvironmentVariable {
    std::string name;
    std::string value;
};

struct MachineConfig {
    ClockMode clock_mode = ClockMode::fast;
    // The DOS environment block, in this order. Built by the host from a short list
    // (BLASTER, ULTRASND, INTERWAVE), never from the whole host environment.
    std::vector<EnvironmentVariable> environment;
    uint32_t dos_arena_paragraphs = DOS_ARENA_MAX_PARAGRAPHS;
    // What DPMI 0500h reports as the largest free block, and the most 0501h hands out.
    uint32_t dpmi_free_bytes = 16u << 20;
    uint32_t speaker_rate_hz = 44100;
};

// BIOS video modes the machine shows.
inline constexpr uint8_t VIDEO_MODE_TEXT_80X25_GREY = 0x02;
inline constexpr uint8_t VIDEO_MODE_TEXT_80X25 = 0x03;
inline constexpr uint8_t VIDEO_MODE_320X200X256 = 0x13;

inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int DAC_ENTRIES = 256;

// What the monitor shows at the start of one vertical retrace. The pointers stay valid
// only during the call.
struct VideoFrame {
    uint8_t mode = VIDEO_MODE_TEXT_80X25;
    const uint8_t* frame_buffer = nullptr;  // FRAME_BUFFER_BYTES, one palette index per pixel
    const uint8_t* dac = nullptr;           // DAC_ENTRIES x (red, green, blue), 6 bits each
    const uint8_t* text = nullptr;          // character, attribute pairs, TEXT_COLUMNS per row
    int text_rows = 25;                     // 25, or 50 with the 8x8 font
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;             // false when the cursor was placed off the screen
    uint64_t time_clocks = 0;
};

class VideoSink {
public:
    virtual ~VideoSink() = default;
    // Called at the start of every vertical retrace (about 70.09 Hz, in every mode). In
    // realtime mode the host also pumps its window events here.
    virtual void on_retrace(const VideoFrame& frame) = 0;
    virtual void flush() {}
};

// A block of samples one sound source rendered.
struct AudioBlock {
    uint32_t source_id = 0;
    const int16_t* samples = nullptr;   // interleaved when channels is 2
    uint32_t frames = 0;
    uint32_t rate_hz = 0;               // the source's own rate; may change between blocks
    uint32_t channels = 1;
    uint64_t time_clocks = 0;           // virtual time of the first frame
};

class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void on_audio(const AudioBlock& block) = 0;
    virtual void flush() {}
};

// Counters the tests read.
struct MachineCounters {
    std::array<uint64_t, 256> interrupts_by_vector{};  // hardware interrupts taken
    std::array<uint64_t, 2> eois{};                     // EOIs that retired a line in service: master, slave
    std::array<uint64_t, 2> idle_eois{};                // EOIs with nothing in service: master, slave
    uint64_t port_reads = 0;
    uint64_t port_writes = 0;
    uint64_t stack_reentries = 0;                       // a private stack entered while in use
    uint64_t stack_mismatches = 0;                      // a stack left that was not the one entered last
    uint64_t events_dropped_clocks = 0;                 // realtime backlog dropped, in clocks
};

class Machine;
class Scheduler;
class Pic;
class Pit;
class Dma;
class Vga;
class Keyboard;
class Speaker;
class Dos;
class Dpmi;
class Bios;

// A device plugged into the machine's I/O space (a sound card). It answers the ports it
// maps; through the machine it reaches the scheduler, the PICs, the DMA controllers
// and the audio sink.
//
// Its own time: a device renders what it owes up to machine().now() before every
// register access. A device that pulls DMA renders up to now whenever the machine's
// clock passes the time it named with Machine::set_render_due, before the CPU runs
// again: code between two safe points takes no virtual time, so each pull sees memory
// as the program left it at the pull's own sample time. It schedules only what the CPU
// can see (the end of a block and its interrupt). A card with its own memory renders
// lazily, from its register accesses and a periodic event.
class Device {
public:
    explicit Device(Machine& machine) : machine_(machine) {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual uint8_t port_read(uint16_t port) = 0;
    virtual void port_write(uint16_t port, uint8_t value) = 0;
    // 16-bit accesses, made only when the device answers both port and port + 1 (the
    // machine splits any other word into its two byte accesses); by default the byte at
    // port then the byte at port + 1.
    virtual uint16_t port_read_word(uint16_t port);
    virtual void port_write_word(uint16_t port, uint16_t value);
    // Called before the machine's sinks are flushed (DOS 4Ch, end of run): render and
    // push what the device owes up to now.
    virtual void flush_audio() {}
    // Renders what the device owes at clocks up to and including `to_clocks` (see
    // Machine::set_render_due) and returns its next render due time.
    virtual uint64_t render_up_to(uint64_t /*to_clocks*/) { return std::numeric_limits<uint64_t>::max(); }

protected:
    Machine& machine() const { return machine_; }

private:
    Machine& machine_;
};

// An event callback: runs at its due time inside a safe point, with the machine's
// clock at `due_clocks`.
using EventCallback = void (*)(void* context, uint64_t due_clocks);
using EventId = int;

class Machine {
public:
    explicit Machine(MachineConfig config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }

    // Virtual time in PIT clocks.
    uint64_t now() const { return now_clocks_; }

    // Builds the PSP and the environment block in low memory, makes this machine
    // current and calls main with the PSP selector. Returns main's result.
    using ProgramMain = int (*)(int argc, char** argv, uint16_t psp_selector);
    int run_program(ProgramMain main, int argc, char** argv);
    // The PSP selector (valid after the PSP is built: run_program, or build_psp for
    // tests that call the program's code directly).
    uint16_t build_psp();

    // Keys. press_key puts a key into the BIOS buffer now (dropped when the 16 keys are
    // full); schedule_key does it at a virtual time (a key script).
    void press_key(uint8_t scan, uint8_t ascii);
    void schedule_key(uint64_t at_clocks, uint8_t scan, uint8_t ascii);

    // DOS 4Ch: the machine flushes its sinks, then calls the handler. The handler must
    // not return; if it does, the process exits with the code. Default: std::exit(code).
    using ExitHandler = std::function<void(int code)>;
    void set_exit_handler(ExitHandler handler);
    // DOS 02h/09h console output. Default: host stdout.
    using ConsoleSink = std::function<void(std::string_view text)>;
    void set_console(ConsoleSink sink);

    void attach_video(VideoSink* sink);
    void attach_audio(AudioSink* sink);
    VideoSink* video_sink() const { return video_sink_; }
    AudioSink* audio_sink() const { return audio_sink_; }
    // A sound source takes an id once and tags its blocks with it.
    uint32_t add_audio_source();
    // Pushes a block to the audio sink (if any).
    void push_audio(const AudioBlock& block);
    // Has every device push the audio it owes, then flushes both sinks.
    void flush_sinks();

    // Plug-in devices. The machine owns them; each maps its own ports.
    template <class T, class... Args>
    T& add_device(Args&&... args) {
        auto device = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T& ref = *device;
        devices_.push_back(std::move(device));
        return ref;
    }
    // Routes ports [first, first + count) to the device (nullptr: unanswered again).
    void map_ports(uint16_t first, uint32_t count, Device* device);

    // Time.
    // Runs time on to target (events, interrupts); used by the cpu_* safe points.
    void advance_to(uint64_t target_clocks);
    // Runs time on by the given amount.
    void run_for(uint64_t clocks) { advance_to(now_clocks_ + clocks); }
    // The CPU waits: straight to the next event (in realtime, sleeping first when it is a
    // paced one, until its host time).
    void idle();
    // A device that renders up to now names the earliest clock at which it owes work
    // (NEVER_CLOCKS: none); the machine calls its render_up_to once its clock reaches it,
    // and takes the time that returns as the next one.
    void set_render_due(Device* device, uint64_t due_clocks);
    // A safe point: in realtime mode catch up with the host clock; take pending interrupts.
    void safe_point();

    // The chips.
    Scheduler& scheduler() { return *scheduler_; }
    Pic& pic() { return *pic_; }
    Pit& pit() { return *pit_; }
    Dma& dma() { return *dma_; }
    Vga& vga() { return *vga_; }
    Keyboard& keyboard() { return *keyboard_; }
    Speaker& speaker() { return *speaker_; }
    Dos& dos() { return *dos_; }
    Dpmi& dpmi() { return *dpmi_; }

    // The CPU.
    bool interrupt_flag() const { return interrupt_flag_; }
    void set_interrupt_flag(bool set);
    InterruptVector vector(uint8_t number) const { return vectors_[number]; }
    void set_vector(uint8_t number, InterruptVector vector) { vectors_[number] = vector; }
    void software_interrupt(uint8_t number, CpuRegisters& regs);
    void stack_enter(const void* stack_block);
    void stack_leave(const void* stack_block);

    uint8_t* low_memory() { return low_memory_.get(); }
    MachineCounters& counters() { return counters_; }
    const MachineCounters& counters() const { return counters_; }

    // Port dispatch: a table lookup per access.
    uint8_t port_in(uint16_t port);
    void port_out(uint16_t port, uint8_t value);
    uint16_t port_in_word(uint16_t port);
    void port_out_word(uint16_t port, uint16_t value);

    // The exit path of DOS 4Ch.
    [[noreturn]] void exit_program(int code);
    void console_write(std::string_view text);

private:
    void take_interrupts();
    void realtime_catch_up();
    // Host time now (ns); the first call ties virtual now to it.
    int64_t realtime_host_ns();
    // Sleeps until the host clock reaches virtual time `clocks`.
    void realtime_wait_until(uint64_t clocks);
    // True when virtual time is certainly ahead of the host clock (and within the lead
    // bound), told from the cheap coarse clock.
    bool realtime_surely_ahead();
    // The fixed cost of a port access or a service call, then the safe point.
    void bus_cycle();
    void after_access();
    // Has every device whose render due time is at or before `to_clocks` render up to it.
    void render_devices(uint64_t to_clocks);
    void update_render_due();

    MachineConfig config_;
    uint64_t now_clocks_ = 0;
    bool interrupt_flag_ = true;
    std::unique_ptr<uint8_t[]> low_memory_;
    std::array<InterruptVector, 256> vectors_{};
    std::unique_ptr<Device*[]> ports_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<const void*> stacks_;
    MachineCounters counters_;

    // Devices that render up to now, and the earliest render due time among them.
    struct RenderDue {
        Device* device = nullptr;
        uint64_t due_clocks = 0;
    };
    static constexpr size_t RENDER_DEVICES_MAX = 4;
    std::array<RenderDue, RENDER_DEVICES_MAX> render_due_{};
    size_t render_device_count_ = 0;
    uint64_t render_due_clocks_ = std::numeric_limits<uint64_t>::max();

    ExitHandler exit_handler_;
    ConsoleSink console_;
    VideoSink* video_sink_ = nullptr;
    AudioSink* audio_sink_ = nullptr;
    uint32_t next_audio_source_ = 0;

    // Realtime pacing: host time (ns since an arbitrary epoch) that matches virtual 0.
    int64_t realtime_origin_ns_ = 0;
    bool realtime_started_ = false;
    // The host clock's bounds at the last coarse tick seen (realtime_surely_ahead).
    int64_t coarse_margin_ns_ = 0;
    int64_t coarse_seen_ns_ = -1;
    uint64_t host_low_clocks_ = 0;
    uint64_t host_high_clocks_ = 0;
    bool catching_up_ = false;

    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<Pic> pic_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<Dma> dma_;
    std::unique_ptr<Vga> vga_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Speaker> speaker_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Dpmi> dpmi_;
    std::unique_ptr<Bios> bios_;
};

// Makes a machine current for the cpu_* calls while it lives (tests that call the
// program's code directly; run_program does it itself). Scopes nest.
class MachineScope {
public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_ = nullptr;
};

namespace detail {
extern Machine* g_current_machine;
}  // namespace detail

// The current machine, or nullptr. Inline: every port access of the program asks.
inline Machine* current_machine() { return detail::g_current_machine; }

}  // namespace pc
