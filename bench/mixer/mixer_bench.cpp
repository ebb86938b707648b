// The software mixer's throughput. Each routine mixes one 20 ms half at 44100 Hz for
// 1, 4, 16, 32 and 64 voices, counted as voice-frames per second. The show's song is
// rendered by our player and mixer and, in the same run, by libxmp from the song's XM
// twin at the same rate and with the same four channels, both counted as voice-frames
// per second; memcpy of the same output bytes is the floor.
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "data/embedded.h"
#include "pc/machine.h"
#include "player/player.h"
#include "player/song.h"
#include "player/song_format.h"
#include "sound/device.h"
#include "sound/drivers/mixer.h"
#include "sound/timer.h"

namespace {

constexpr uint16_t RATE_HZ = 44100;
// 44100 / 50 rounded up to whole groups: one half buffer of the Sound Blaster driver.
constexpr uint32_t HALF_FRAMES = 884;
constexpr uint32_t SONG_CHANNELS = 4;
constexpr uint32_t SAMPLE_BYTES = 20000;

enum Routine : int { MONO = 0, STEREO = 1, MONO_INTERPOLATED = 2, STEREO_INTERPOLATED = 3 };

uint16_t format_of(int routine) {
    uint16_t format = FMT_16BIT | FMT_SIGNED | FMT_SOFTWARE_MIX;
    format |= (routine == STEREO || routine == STEREO_INTERPOLATED) ? FMT_STEREO : FMT_MONO;
    format |= routine >= MONO_INTERPOLATED ? FMT_INTERPOLATE : 0;
    return format;
}

// The mixer set up as a driver's start does, over a buffer of the benchmark's own.
struct MixerRig {
    std::vector<uint8_t> output;

    explicit MixerRig(uint16_t format) {
        device_reset_state();
        mixer_reset_state();
        device_record.rate = RATE_HZ;
        device_record.format = format;
        mixer_half_size = (format & FMT_STEREO) ? 2 * HALF_FRAMES : HALF_FRAMES;
        output.assign(2 * 2 * mixer_half_size, 0);
        mixer_output_buffer = output.data();
        mixer_set_amplification(MIXER_UNITY_AMPLIFICATION);
        mixer_alloc_buffers();
    }
    ~MixerRig() {
        mixer_reset_state();
        device_reset_state();
    }
};

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = 2 * 2 * HALF_FRAMES;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy);

// Every voice plays its own looped sample at its own pitch, as a song's voices do.
void BM_Mix(benchmark::State& state) {
    const int routine = static_cast<int>(state.range(0));
    const auto voices = static_cast<uint32_t>(state.range(1));
    MixerRig rig(format_of(routine));
    std::vector<int8_t> data(SAMPLE_BYTES);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int8_t>((i * 37) ^ (i >> 3));
    std::vector<SampleRecord> samples(voices);
    device_record.voices_in_use = voices;
    for (uint32_t v = 0; v < voices; ++v) {
        SampleRecord& s = samples[v];
        s.length = SAMPLE_BYTES;
        s.sample_flags = (v % 2) ? (SMP_LOOP | SMP_PINGPONG) : SMP_LOOP;
        s.loop_start = 1000 + 100 * v;
        s.loop_end = SAMPLE_BYTES - 50 * v;
        mixer_load_sample(s, data.data());
        voice_table.sample[v] = &s;
        voice_table.frequency[v] = 8363 + 2900 * v;   // steps from 0.19 to 4.5
        voice_table.final_volume[v] = static_cast<uint8_t>(40 + v % 25);
        voice_table.final_panning[v] = static_cast<uint8_t>(v * 53);
        voice_table.voice_flags[v] = VOICE_START | VOICE_PERIOD_CHANGED | VOICE_VOLUME_CHANGED;
    }
    for (auto _ : state) {
        mixer_update_voices();
        benchmark::DoNotOptimize(rig.output.data());
    }
    state.counters["voice_frames"] = benchmark::Counter(static_cast<double>(voices) * HALF_FRAMES,
                                                        benchmark::Counter::kIsIterationInvariantRate);
    for (SampleRecord& s : samples) mixer_free_sample(s);
}
BENCHMARK(BM_Mix)
    ->ArgNames({"routine", "voices"})
    ->ArgsProduct({{MONO, STEREO, MONO_INTERPOLATED, STEREO_INTERPOLATED}, {1, 4, 16, 32, 64}});

// A device whose output is the mixer alone: no card, the halves mixed back to back.
SoundStatus bench_start(TickCallback) { return SOUND_OK; }
SoundStatus bench_stop(TickCallback) { return SOUND_OK; }
uint16_t bench_detect(uint16_t) { return 1; }
SoundStatus bench_init() { return SOUND_OK; }
const char* const BENCH_NAMES[] = {"mixer\0$"};
const DriverRecord BENCH_MIXER_DRIVER = {
    .detect = bench_detect,
    .init = bench_init,
    .load_sample = mixer_load_sample,
    .free_sample = mixer_free_sample,
    .set_amplification = mixer_set_amplification,
    .start_output = bench_start,
    .stop_output = bench_stop,
    .update_voices = mixer_update_voices,
    .model_count = 1,
    .port_list = nullptr,
    .model_names = BENCH_NAMES,
};

// Our player and mixer on the show's song: one tick callback per 20 ms half, as the
// Sound Blaster's interrupt makes them.
void BM_SongOurs(benchmark::State& state) {
    const int routine = static_cast<int>(state.range(0));
    pc::Machine machine;
    pc::MachineScope scope(machine);
    timer_reset_state();
    song_reset_slots();
    MixerRig rig(format_of(routine));
    device_record.driver = &BENCH_MIXER_DRIVER;
    device_record.max_voices = VOICE_COUNT_MAX;
    std::vector<uint8_t> image(zf_song_image, zf_song_image_end);
    const Song* song = song_prepare(image.data());
    if (song == nullptr || player_start(song) != SOUND_OK) {
        state.SkipWithError("the song does not start");
        return;
    }
    for (auto _ : state) {
        player_tick_callback(SB_HALF_BUFFER_CLOCKS);
        benchmark::DoNotOptimize(rig.output.data());
    }
    player_stop();
    song_reset_slots();
    state.counters["voice_frames"] = benchmark::Counter(static_cast<double>(SONG_CHANNELS) * HALF_FRAMES,
                                                        benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SongOurs)->ArgName("routine")->Arg(MONO)->Arg(STEREO)->Arg(MONO_INTERPOLATED)->Arg(STEREO_INTERPOLATED);

// libxmp on the XM twin, one song tick per iteration, 16-bit at the same rate, mono or
// stereo, nearest-neighbour or linear interpolation like our four routines.
void BM_SongLibxmp(benchmark::State& state) {
    const int routine = static_cast<int>(state.range(0));
    xmp_context xmp = xmp_create_context();
    if (xmp_load_module(xmp, const_cast<char*>(ZF_SONG_XM_PATH)) != 0) {
        state.SkipWithError("cannot load " ZF_SONG_XM_PATH);
        xmp_free_context(xmp);
        return;
    }
    const bool stereo = routine == STEREO || routine == STEREO_INTERPOLATED;
    xmp_start_player(xmp, RATE_HZ, stereo ? 0 : XMP_FORMAT_MONO);
    xmp_set_player(xmp, XMP_PLAYER_INTERP, routine >= MONO_INTERPOLATED ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
    const int bytes_per_frame = stereo ? 4 : 2;
    int64_t frames = 0;
    for (auto _ : state) {
        xmp_play_frame(xmp);
        xmp_frame_info info;
        xmp_get_frame_info(xmp, &info);
        frames += info.buffer_size / bytes_per_frame;
    }
    xmp_end_player(xmp);
    xmp_release_module(xmp);
    xmp_free_context(xmp);
    state.counters["voice_frames"] =
        benchmark::Counter(static_cast<double>(frames) * SONG_CHANNELS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SongLibxmp)->ArgName("routine")->Arg(MONO)->Arg(STEREO)->Arg(MONO_INTERPOLATED)->Arg(STEREO_INTERPOLATED);

}  // namespace
