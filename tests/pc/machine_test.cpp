/*
 * Tests the machine core. It checks the event scheduler's ordering rules, dispatch of port
 * accesses to mapped devices with a bus cost per access, the determinism of the fast clock, idle
 * jumping to the next event, and how the realtime clock paces against the host. Scheduler tests
 * drive a RecordingScheduler whose events log their own index. Machine tests bind a fresh Machine
 * through MachineScope so the cpu_* calls reach it. Realtime tests convert virtual clocks to
 * milliseconds at PIT_CLOCK_HZ and compare them with steady_clock.
 */
#include "pc/machine.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "pc/keyboard.h"
#include "pc/scheduler.h"
#include "pc/speaker.h"
#include "pc/vga.h"
#include "pc_test.h"

namespace {

using namespace pc_test;

// A scheduler whose events record their number when they fire.
struct RecordingScheduler {
    // Each event's index travels as its context pointer, so record needs no per-event object.
    // fired is static because the callback has no instance, so it is cleared here to start every
    // test with an empty log.
    explicit RecordingScheduler(int events) {
        fired.clear();
        for (intptr_t i = 0; i < events; ++i) {
            ids.push_back(scheduler.add(record, reinterpret_cast<void*>(i)));
        }
    }
    static void record(void* context, uint64_t) { fired.push_back(static_cast<int>(reinterpret_cast<intptr_t>(context))); }
    // Fires events until next_due reports NEVER_CLOCKS, which means nothing is left scheduled, and
    // returns the indices in firing order.
    std::vector<int> fire_all() {
        while (scheduler.next_due() != pc::NEVER_CLOCKS) {
            scheduler.fire_next();
        }
        return fired;
    }
    pc::Scheduler scheduler;
    std::vector<pc::EventId> ids;
    static inline std::vector<int> fired;
};

TEST(Scheduler, FiresInTimeOrderAndTiesInScheduleOrder) {
    RecordingScheduler events(6);
    pc::Scheduler& scheduler = events.scheduler;
    const std::vector<pc::EventId>& ids = events.ids;
    scheduler.schedule(ids[0], 50);
    scheduler.schedule(ids[1], 10);
    scheduler.schedule(ids[2], 30);
    scheduler.schedule(ids[3], 30);
    scheduler.schedule(ids[4], 5);
    scheduler.schedule(ids[5], 40);
    // Scheduling an id that is already pending moves it, so event 0 fires once, at clock 1, and
    // not again at 50.
    scheduler.schedule(ids[0], 1);    // moved, not duplicated
    scheduler.cancel(ids[5]);
    // Trace: 0 at 1, 4 at 5, 1 at 10, then 2 and 3 tie at 30 in schedule order; event 5 was
    // cancelled and event 0's clock 50 no longer exists.
    EXPECT_EQ(events.fire_all(), (std::vector<int>{0, 4, 1, 2, 3}));
}

TEST(Scheduler, NextDueFollowsTheEarliestEventThroughMovesCancelsAndFiring) {
    RecordingScheduler events(3);
    pc::Scheduler& scheduler = events.scheduler;
    const std::vector<pc::EventId>& ids = events.ids;
    EXPECT_EQ(scheduler.next_due(), pc::NEVER_CLOCKS);
    scheduler.schedule(ids[0], 30);
    scheduler.schedule(ids[1], 20);
    EXPECT_EQ(scheduler.next_due(), 20u);
    // Moving the earliest event later makes next_due fall back to event 0 at 30.
    scheduler.schedule(ids[1], 40);   // the earliest moves later
    EXPECT_EQ(scheduler.next_due(), 30u);
    scheduler.schedule_last(ids[2], 10);
    EXPECT_EQ(scheduler.next_due(), 10u);
    scheduler.cancel(ids[2]);         // the earliest cancelled
    EXPECT_EQ(scheduler.next_due(), 30u);
    // Fires event 0 at 30, which leaves only event 1 at 40.
    scheduler.fire_next();
    EXPECT_EQ(scheduler.next_due(), 40u);
    scheduler.fire_next();
    EXPECT_EQ(scheduler.next_due(), pc::NEVER_CLOCKS);
}

TEST(Scheduler, AnEventScheduledLastFiresAfterThePlainOnesOfItsClock) {
    RecordingScheduler events(5);
    pc::Scheduler& scheduler = events.scheduler;
    const std::vector<pc::EventId>& ids = events.ids;
    // A schedule_last event goes behind every plain event of the same clock, and last events keep
    // their schedule order among themselves. At clock 20 that gives 1, then 0, then 2, with 4 at
    // 19 before them and 3 at 21 after.
    scheduler.schedule_last(ids[0], 20);
    scheduler.schedule(ids[1], 20);    // scheduled later, still first at clock 20
    scheduler.schedule_last(ids[2], 20);
    scheduler.schedule(ids[3], 21);
    scheduler.schedule(ids[4], 19);
    EXPECT_EQ(events.fire_all(), (std::vector<int>{4, 1, 0, 2, 3}));
}

TEST(MachinePorts, UnansweredPortsReadAllOnesAndEachAccessTakesTime) {
    pc::Machine machine;
    pc::MachineScope bind(machine);
    const uint64_t start = machine.now();
    cpu_outb(0x300, 0x12);
    EXPECT_EQ(cpu_inb(0x300), 0xFF);
    EXPECT_EQ(cpu_inw(0x300), 0xFFFF);
    // One write, one byte read and one word read cost three bus cycles together, so a word read on
    // an unanswered port costs the same as a byte.
    EXPECT_EQ(machine.now() - start, 3 * pc::BUS_CYCLE_CLOCKS);
}

TEST(MachinePorts, DevicesAnswerTheirMappedRange) {
    class Latch : public pc::Device {
    public:
        using Device::Device;
        // The latched value plus the port's low four bits, so each port in the range reads back
        // differently.
        uint8_t port_read(uint16_t port) override { return static_cast<uint8_t>(value + (port & 0xF)); }
        void port_write(uint16_t, uint8_t v) override { value = v; }
        uint8_t value = 0;
    };
    pc::Machine machine;
    pc::MachineScope bind(machine);
    Latch& latch = machine.add_device<Latch>();
    // Ports 0x220 through 0x22F go to the latch.
    machine.map_ports(0x220, 0x10, &latch);
    cpu_outb(0x22C, 0x40);
    // 0x40 plus 0xA from port 0x22A gives 0x4A.
    EXPECT_EQ(cpu_inb(0x22A), 0x4A);
    // 0x220 reads 0x40 as the low byte and 0x221 reads 0x41 as the high byte, giving 0x4140.
    EXPECT_EQ(cpu_inw(0x220), 0x4140) << "a word is two byte accesses by default";
    // 0x230 lies just past the sixteen mapped ports, so nothing answers it.
    EXPECT_EQ(cpu_inb(0x230), 0xFF);
}

TEST(MachinePorts, AWordStraddlingTwoDevicesIsTwoByteAccesses) {
    struct Case {
        const char* name;
        uint16_t port;      // the word's low byte; its high byte goes to port + 1
        uint16_t written;
        uint8_t low_after;  // what the low port then reads as a byte
        uint16_t read;      // the word read back at the same port
    };
    // 0x43 is the PIT's last port and 0x44 answers nothing; 0x61 is port B, 0x62 nothing.
    const Case cases[] = {
        {"port B, nothing above", pc::SYSTEM_CONTROL_B, 0xFF02, 0x02, 0xFF02},
        {"PIT command, nothing above", pc::PIT_COMMAND, 0x3600, 0xFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        pc::Machine machine;
        pc::MachineScope bind(machine);
        // The low byte goes to c.port and the high byte to the port above it, which ignores it.
        // The word read back takes 0xFF as its high byte from that unanswered port.
        cpu_outw(c.port, c.written);
        EXPECT_EQ(cpu_inb(c.port), c.low_after) << c.name;
        EXPECT_EQ(cpu_inw(c.port), c.read) << c.name;
        // The channel 0 period stays at the maximum count, so neither byte of the word
        // reprogrammed the timer.
        EXPECT_EQ(machine.pit().channel0_period_clocks(), pc::PIT_MAX_COUNT) << c.name << ": the timer is untouched";
    }
}

// A frame and audio digest of a short run with a timer handler and a key.
uint64_t g_digest = 0;

// One FNV-1a step: XOR in the value, then multiply by the 64-bit FNV prime.
void mix(uint64_t value) { g_digest = (g_digest ^ value) * 0x100000001B3ull; }

// Interrupt-time: changes one pixel per tick, acknowledges the master.
void drawing_timer() {
    uint8_t* screen = cpu_low_memory() + pc::FRAME_BUFFER_ADDRESS;
    // screen[1] serves as a wrapping uint8_t index. Each tick flips the byte it points at with
    // 0x55 and then advances it, so every byte touched lies in the first 256.
    screen[screen[1]++] ^= 0x55;
    // The EOI lets the master PIC deliver the next timer request.
    cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI);
}

class DigestSinks : public pc::VideoSink, public pc::AudioSink {
public:
    void on_retrace(const pc::VideoFrame& frame) override {
        mix(frame.time_clocks);
        // Only the first 256 bytes are mixed, which covers every byte drawing_timer can change.
        for (size_t i = 0; i < 256; ++i) {
            mix(frame.frame_buffer[i]);
        }
    }
    void on_audio(const pc::AudioBlock& block) override {
        mix(block.time_clocks);
        for (uint32_t i = 0; i < block.frames; ++i) {
            // The cast mixes each sample as its 16-bit pattern.
            mix(static_cast<uint16_t>(block.samples[i]));
        }
    }
};

uint64_t fast_run_digest() {
    // Resets to the FNV offset basis so every run starts from the same digest.
    g_digest = 0xCBF29CE484222325ull;
    pc::Machine machine;
    pc::MachineScope bind(machine);
    DigestSinks sinks;
    machine.attach_video(&sinks);
    machine.attach_audio(&sinks);
    machine.schedule_key(SECOND_CLOCKS / 2, 0x01, 27);
    set_vector(0x08, drawing_timer);
    // Channel 0 in square-wave mode makes the drawing handler run once every 8522 clocks.
    program_timer(3, 8522);
    // Command 0xB6 selects channel 2, low-then-high byte access and mode 3. The divisor 0x0800
    // follows, and port B bits 0 and 1 gate channel 2 onto the speaker so the audio sink receives
    // a tone.
    cpu_outb(pc::PIT_COMMAND, 0xB6);
    cpu_outb(pc::PIT_CHANNEL2, 0x00);
    cpu_outb(pc::PIT_CHANNEL2, 0x08);
    cpu_outb(pc::SYSTEM_CONTROL_B, 0x03);
    CpuRegisters regs;
    regs.eax = 0x0000;
    // Function 0 blocks until the Esc key arrives at half a second, so the run covers that much
    // virtual time of drawing and sound.
    cpu_int(0x16, regs);
    mix(regs.eax);
    mix(machine.now());
    // Flushing pushes any pending frames and partial audio block to the sinks before the digest is
    // returned.
    machine.flush_sinks();
    return g_digest;
}

TEST(MachineClock, FastModeIsDeterministic) {
    const uint64_t first = fast_run_digest();
    EXPECT_EQ(fast_run_digest(), first);
}

TEST(MachineClock, IdleGoesStraightToTheNextEvent) {
    pc::Machine machine;
    pc::MachineScope bind(machine);
    const uint64_t next = machine.scheduler().next_due();
    // Idle moves the clock exactly to the earliest due event, with no stepping in between.
    cpu_idle();
    EXPECT_EQ(machine.now(), next);

    // A key scripted for a time already past is due now: idle delivers it without
    // running the clock on.
    machine.run_for(5000);
    const uint64_t before = machine.now();
    // Clock 0 is already past, so the key is due immediately.
    machine.schedule_key(0, pc::SCAN_SPACE, ' ');
    cpu_idle();
    EXPECT_EQ(machine.keyboard().keys_waiting(), 1);
    EXPECT_EQ(machine.now(), before);
}

TEST(MachineClock, RealtimeFollowsTheHostAndDropsALongBacklog) {
    pc::MachineConfig config;
    config.clock_mode = pc::ClockMode::realtime;
    pc::Machine machine(config);
    pc::MachineScope bind(machine);
    const auto host_start = std::chrono::steady_clock::now();
    // The first port access in realtime mode brings virtual time up to the host clock.
    cpu_inb(0x80);
    const uint64_t virtual_start = machine.now();
    while (std::chrono::steady_clock::now() - host_start < std::chrono::milliseconds(100)) {
        cpu_idle();
    }
    const double virtual_ms = static_cast<double>(machine.now() - virtual_start) * 1000.0 / pc::PIT_CLOCK_HZ;
    EXPECT_GE(virtual_ms, 90.0);
    // The upper bound leaves room for host scheduling delays around the 100 ms loop.
    EXPECT_LE(virtual_ms, 400.0);
    // A stall longer than the backlog bound is dropped, not caught up.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const uint64_t before = machine.now();
    cpu_inb(0x80);
    // The clock moves less than the limit and the excess is counted in events_dropped_clocks, not
    // replayed.
    EXPECT_LT(machine.now() - before, pc::REALTIME_BACKLOG_LIMIT_CLOCKS);
    EXPECT_GT(machine.counters().events_dropped_clocks, pc::REALTIME_BACKLOG_LIMIT_CLOCKS);
    // A shorter one is caught up with every event in order.
    const uint64_t ticks_before = machine.counters().interrupts_by_vector[8];
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    cpu_inb(0x80);
    // The default timer ticks about every 55 ms, so 120 ms of catch-up must fire at least one
    // tick.
    EXPECT_GE(machine.counters().interrupts_by_vector[8] - ticks_before, 1u);
    const double caught_up_ms = static_cast<double>(machine.now() - before) * 1000.0 / pc::PIT_CLOCK_HZ;
    EXPECT_GE(caught_up_ms, 110.0);
    EXPECT_LE(caught_up_ms, 250.0);
}

// Realtime pacing: the machine sleeps only before a retrace (where the host shows a
// frame and reads keys), never before each of the many internal events in between, and
// shows no retrace before its host time.
TEST(MachineClock, RealtimeSleepsOnlyUntilEachRetrace) {
    struct RetraceClock : pc::VideoSink {
        std::chrono::steady_clock::time_point host_start;
        uint64_t virtual_start = 0;
        // The largest amount by which a retrace's virtual time led host time when it was shown; a
        // positive value means it was shown early.
        double most_early_ms = 0;
        int retraces = 0;
        void on_retrace(const pc::VideoFrame& frame) override {
            const double host_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - host_start).count();
            const double virtual_ms = static_cast<double>(frame.time_clocks - virtual_start) * 1000.0 / pc::PIT_CLOCK_HZ;
            most_early_ms = std::max(most_early_ms, virtual_ms - host_ms);
            ++retraces;
        }
    };
    pc::MachineConfig config;
    config.clock_mode = pc::ClockMode::realtime;
    pc::Machine machine(config);
    pc::MachineScope bind(machine);
    RetraceClock sink;
    machine.attach_video(&sink);
    // The timer at 10 kHz: an interrupt every 100 us.
    set_vector(0x08, [] { cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI); });
    program_timer(2, 119);
    cpu_inb(0x80);   // caught up: virtual now matches the host clock
    sink.host_start = std::chrono::steady_clock::now();
    sink.virtual_start = machine.now();
    rusage before{};
    // RUSAGE_THREAD is Linux-specific. ru_nvcsw counts voluntary context switches, which stands as
    // the number of sleeps.
    getrusage(RUSAGE_THREAD, &before);
    double most_ahead_ms = 0;
    double host_ms = 0;
    while (host_ms < 300.0) {
        cpu_idle();
        host_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sink.host_start).count();
        const double virtual_ms = static_cast<double>(machine.now() - sink.virtual_start) * 1000.0 / pc::PIT_CLOCK_HZ;
        most_ahead_ms = std::max(most_ahead_ms, virtual_ms - host_ms);
    }
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    const long sleeps = after.ru_nvcsw - before.ru_nvcsw;
    EXPECT_GE(machine.counters().interrupts_by_vector[8], 1000u) << "the timer ran at 10 kHz";
    // 300 ms at 70 Hz is about 21 retraces; 18 leaves some margin.
    EXPECT_GE(sink.retraces, 18);
    EXPECT_LE(sleeps, 2 * sink.retraces) << "about one sleep per retrace, not one per timer event";
    EXPECT_LE(sink.most_early_ms, 1.0) << "a retrace is shown at its host time, never before";
    // One frame at 70 Hz is about 14.3 ms; 1 ms is allowed as slack.
    EXPECT_LE(most_ahead_ms, 1000.0 / 70 + 1.0) << "virtual time leads the host by one frame at most";
}

TEST(MachineClock, RealtimePortBusyLoopTakesHostTime) {
    pc::MachineConfig config;
    config.clock_mode = pc::ClockMode::realtime;
    pc::Machine machine(config);
    pc::MachineScope bind(machine);
    const auto host_start = std::chrono::steady_clock::now();
    int retraces = 0;
    bool before = false;
    // Each rising edge of the vertical retrace bit counts as one retrace. In realtime mode this
    // port-polling loop is paced to the host, so it cannot race ahead.
    while (retraces < 7) {
        const bool now = (cpu_inb(pc::VGA_INPUT_STATUS) & pc::VGA_STATUS_VERTICAL_RETRACE) != 0;
        retraces += now && !before;
        before = now;
    }
    const auto host_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - host_start).count();
    EXPECT_GE(host_ms, 80) << "seven retraces at 70 Hz take about 100 ms";
}

}  // namespace
