// The show's song played through in fast mode, as song seconds per host second (the
// "realtime" counter: a multiple of real time). Baselines in the same run: the bare
// virtual PC over the same virtual time with an empty 140 Hz callback, and libxmp
// playing the XM twin frame by frame.
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <cstdint>
#include <vector>

#include "data/embedded.h"
#include "pc/machine.h"
#include "player/player.h"
#include "player/song.h"
#include "sound/device.h"
#include "sound/system.h"
#include "sound/timer.h"

namespace {

// The first pass over the 26 orders and one loop from order 15: 37 orders of 192 ticks
// of 20 ms.
constexpr int SONG_TICKS = 37 * 192;
constexpr double SONG_SECONDS = SONG_TICKS * 0.02;
constexpr uint64_t SONG_CLOCKS = static_cast<uint64_t>(SONG_SECONDS * PIT_CLOCK_HZ);

void report(benchmark::State& state) {
    state.counters["realtime"] = benchmark::Counter(
        SONG_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

// Interrupt time: does nothing.
void empty_callback(uint32_t) {}

void BM_BareMachine(benchmark::State& state) {
    for (auto _ : state) {
        pc::Machine machine;
        pc::MachineScope scope(machine);
        timer_reset_state();
        timer_add_callback(empty_callback, PLAYER_TIMER_PERIOD);
        machine.run_for(SONG_CLOCKS);
        timer_remove_callback(empty_callback);
    }
    report(state);
}
BENCHMARK(BM_BareMachine)->Unit(benchmark::kMillisecond);

void BM_SongOnSilentDevice(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        pc::Machine machine;
        pc::MachineScope scope(machine);
        timer_reset_state();
        device_reset_state();
        song_reset_slots();
        system_init(machine.build_psp());
        device_auto_init();
        std::vector<uint8_t> image(zf_song_image, zf_song_image_end);
        const Song* song = song_prepare(image.data());
        state.ResumeTiming();
        player_start(song);
        machine.run_for(SONG_CLOCKS);
        player_stop();
        benchmark::DoNotOptimize(player_get_sync_state().current_order);
    }
    report(state);
}
BENCHMARK(BM_SongOnSilentDevice)->Unit(benchmark::kMillisecond);

void BM_LibxmpSameSong(benchmark::State& state) {
    xmp_context xmp = xmp_create_context();
    if (xmp_load_module(xmp, const_cast<char*>(ZF_SONG_XM_PATH)) != 0) {
        state.SkipWithError("cannot load " ZF_SONG_XM_PATH);
        xmp_free_context(xmp);
        return;
    }
    for (auto _ : state) {
        xmp_start_player(xmp, 44100, 0);
        for (int tick = 0; tick < SONG_TICKS; ++tick) xmp_play_frame(xmp);
        xmp_end_player(xmp);
    }
    xmp_release_module(xmp);
    xmp_free_context(xmp);
    report(state);
}
BENCHMARK(BM_LibxmpSameSong)->Unit(benchmark::kMillisecond);

}  // namespace
