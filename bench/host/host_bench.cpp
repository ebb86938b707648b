// Host seconds per virtual second. Each figure is a rate of virtual seconds per host
// second (`virtual_s_per_s`), beside a baseline in the same run that moves the same
// amount of data with plain memcpy: the ratio of the two is the figure to read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "host/audio_mixer.h"
#include "pc/machine.h"
#include "tests/host/testprog.h"

namespace {

constexpr uint64_t KEY_AT_CLOCKS = pc::PIT_CLOCK_HZ * 7 / 2;    // ends the text wait at 3.5 s
constexpr uint8_t SCAN_SPACE = 0x39;
constexpr int FRAMES_PER_VIRTUAL_SECOND = 70;
constexpr uint32_t SPEAKER_BLOCK_FRAMES = 512;
constexpr uint32_t OUTPUT_RATE_HZ = 44100;

// The test program in fast mode, headless, no audio sink: the machine and the program.
void BM_TestProgramFast(benchmark::State& state) {
    double virtual_seconds = 0;
    for (auto _ : state) {
        pc::MachineConfig config{};
        config.clock_mode = pc::ClockMode::fast;
        pc::Machine machine(config);
        machine.set_console([](std::string_view) {});
        machine.schedule_key(KEY_AT_CLOCKS, SCAN_SPACE, ' ');
        char name[] = "zf_testprog";
        char* argv[] = {name, nullptr};
        benchmark::DoNotOptimize(machine.run_program(testprog_main, 1, argv));
        virtual_seconds += static_cast<double>(machine.now()) / pc::PIT_CLOCK_HZ;
    }
    state.counters["virtual_s_per_s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TestProgramFast)->Unit(benchmark::kMillisecond);

// Baseline: one virtual second of mode-13h frames copied with memcpy.
void BM_FrameCopyBaseline(benchmark::State& state) {
    std::vector<uint8_t> from(pc::FRAME_BUFFER_BYTES, 7);
    std::vector<uint8_t> to(pc::FRAME_BUFFER_BYTES, 0);
    for (auto _ : state) {
        for (int frame = 0; frame < FRAMES_PER_VIRTUAL_SECOND; ++frame) {
            from[0] = static_cast<uint8_t>(frame);
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::ClobberMemory();
        }
    }
    state.counters["virtual_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameCopyBaseline);

// The host's mixer: one virtual second of one 44100 Hz mono source, resampled and mixed
// to stereo.
void BM_AudioMixerOneSource(benchmark::State& state) {
    std::vector<int16_t> block(SPEAKER_BLOCK_FRAMES, 1000);
    std::vector<int16_t> out;
    for (auto _ : state) {
        host::AudioMixer mixer;
        out.clear();
        for (uint32_t start = 0; start < OUTPUT_RATE_HZ; start += SPEAKER_BLOCK_FRAMES) {
            pc::AudioBlock audio{};
            audio.samples = block.data();
            audio.frames = SPEAKER_BLOCK_FRAMES;
            audio.rate_hz = OUTPUT_RATE_HZ;
            audio.time_clocks = uint64_t{start} * pc::PIT_CLOCK_HZ / OUTPUT_RATE_HZ;
            mixer.add_block(audio, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["virtual_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioMixerOneSource);

// Baseline: one virtual second of the same samples copied with memcpy, mono in and
// stereo out.
void BM_AudioCopyBaseline(benchmark::State& state) {
    std::vector<int16_t> in(OUTPUT_RATE_HZ, 1000);
    std::vector<int16_t> out(OUTPUT_RATE_HZ * 2, 0);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(int16_t));
        std::memcpy(out.data() + in.size(), in.data(), in.size() * sizeof(int16_t));
        benchmark::ClobberMemory();
    }
    state.counters["virtual_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioCopyBaseline);

} // namespace

BENCHMARK_MAIN();
