// Host time of one song tick (row reading, effects, envelopes and the commit) with 4 and
// with 64 busy channels, beside a baseline in the same run: a plain copy of the voice
// table, which is what a driver's update reads once per call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "player/player.h"
#include "player/song.h"
#include "tests/player/song_builder.h"

namespace {

uint16_t silent_detect(uint16_t) { return 1; }
SoundStatus silent_ok() { return SOUND_OK; }
SoundStatus silent_load(SampleRecord& sample, const int8_t*) {
    sample.sample_flags2 |= SMP2_RESIDENT;
    return SOUND_OK;
}
SoundStatus silent_free(SampleRecord&) { return SOUND_OK; }
SoundStatus silent_amplification(uint16_t) { return SOUND_OK; }
SoundStatus silent_output(TickCallback) { return SOUND_OK; }

const char* const BENCH_MODEL_NAMES[] = {"Bench\0$"};
const DriverRecord bench_driver = {
    .detect = silent_detect,
    .init = silent_ok,
    .load_sample = silent_load,
    .free_sample = silent_free,
    .set_amplification = silent_amplification,
    .start_output = silent_output,
    .stop_output = silent_output,
    .update_voices = silent_ok,
    .model_count = 1,
    .port_list = nullptr,
    .model_names = BENCH_MODEL_NAMES,
};

// Every channel strikes a note with its instrument on every row, with a rotating set of
// effects that act on every tick (vibrato, arpeggio, volume slide, portamento), and an
// instrument whose volume envelope runs.
SongBuilder busy_song(uint16_t channels) {
    SongBuilder builder;
    builder.header.channels = channels;
    builder.header.song_flags = SONG_INSTRUMENT_MODE | SONG_SAMPLE_VOLUME;
    builder.header.sample_count = 1;
    builder.samples[1] = make_test_sample(48, 256);
    InstrumentRecord instrument = make_test_instrument(1);
    instrument.volume_envelope.envelope_flags = ENV_ON;
    instrument.volume_envelope.point_count = 3;
    instrument.volume_envelope.points[0] = {0, 64};
    instrument.volume_envelope.points[1] = {2, 40};
    instrument.volume_envelope.points[2] = {60, 0};
    builder.instruments[1] = instrument;
    const TestCell effects[] = {
        {0, 0, 0, EFFECT_VIBRATO, 0x48}, {0, 0, 0, EFFECT_ARPEGGIO, 0x37},
        {0, 0, 0, EFFECT_VOLUME_SLIDE, 0x01}, {0, 0, 0, EFFECT_PORTA_DOWN, 0x01},
    };
    TestPattern& pattern = builder.pattern(0);
    for (uint16_t row = 0; row < 64; ++row) {
        TestRow cells(channels);
        for (uint16_t c = 0; c < channels; ++c) {
            TestCell cell = effects[(row + c) % 4];
            cell.note = static_cast<uint8_t>(40 + (row + c) % 24);
            cell.instrument = 1;
            cells[c] = cell;
        }
        pattern.rows[row] = cells;
    }
    return builder;
}

void BM_SongTick(benchmark::State& state) {
    const auto channels = static_cast<uint16_t>(state.range(0));
    device_reset_state();
    song_reset_slots();
    device_record.driver = &bench_driver;
    device_record.max_voices = VOICE_COUNT_MAX;
    std::vector<uint8_t> image = busy_song(channels).build();
    const Song* song = song_prepare(image.data());
    if (song == nullptr || player_start(song) != SOUND_OK) {
        state.SkipWithError("song did not start");
        return;
    }
    for (auto _ : state) {
        player_tick_callback(player_state.tick_length);
        benchmark::DoNotOptimize(voice_table.final_volume[0]);
    }
    player_stop();
    song_reset_slots();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SongTick)->Arg(4)->Arg(64);

void BM_VoiceTableCopy(benchmark::State& state) {
    static VoiceTable copy;
    for (auto _ : state) {
        std::memcpy(&copy, &voice_table, sizeof(VoiceTable));
        benchmark::DoNotOptimize(&copy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoiceTableCopy);

}  // namespace
