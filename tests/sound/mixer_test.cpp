// The software mixer: its volume table, its sample copies and buffers, and its update,
// checked against a plain reference mixer that works one frame at a time straight from
// the original sample data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/song_format.h"
#include "sound/device.h"
#include "sound/drivers/mixer.h"

namespace {

// Resets the device and mixer globals on entry and again on exit, so no test sees tables, buffers
// or voices that another test left behind.
class MixerTest : public ::testing::Test {
protected:
    MixerTest() {
        device_reset_state();
        mixer_reset_state();
    }
    ~MixerTest() override {
        mixer_reset_state();
        device_reset_state();
    }

    // Sets up the mixer as a driver's start does, over a buffer of the test's own.
    void start(uint16_t rate, uint16_t format, uint32_t half_size, uint16_t amplification) {
        device_record.rate = rate;
        device_record.format = format;
        mixer_half_size = half_size;
        // Two halves of half_size samples each, with two bytes per sample in 16-bit formats, plus
        // 16 guard bytes of 0x55 that no update may touch.
        output_.assign(2 * half_size * ((format & FMT_16BIT) ? 2 : 1) + 16, 0x55);
        mixer_output_buffer = output_.data();
        // The amplification is set before the buffers are allocated, so the volume table is built
        // with it.
        mixer_set_amplification(amplification);
        mixer_alloc_buffers();
    }
    // The half the last update wrote, as 16-bit values (bytes widened in 8-bit formats).
    std::vector<int32_t> last_half() const {
        const bool wide = (device_record.format & FMT_16BIT) != 0;
        // The half just written is taken as the one other than mixer_half_toggle, which is 0 after
        // start.
        const uint32_t half = mixer_half_toggle ^ 1u;
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < mixer_half_size; ++i) {
            if (wide) {
                // 16-bit samples are little-endian byte pairs, and mixer_half_size counts samples
                // rather than bytes, so the byte offset is doubled.
                const uint8_t* at = output_.data() + 2 * (half * mixer_half_size + i);
                out.push_back(at[0] | (at[1] << 8));
            } else {
                out.push_back(output_[half * mixer_half_size + i]);
            }
        }
        return out;
    }

    std::vector<uint8_t> output_;
};

SampleRecord make_sample(uint32_t length, uint8_t flags, uint32_t loop_start = 0, uint32_t loop_end = 0) {
    // Only the length, flags and loop bounds are set; everything else keeps the record's defaults.
    SampleRecord s;
    s.length = length;
    s.sample_flags = flags;
    s.loop_start = loop_start;
    s.loop_end = loop_end;
    return s;
}

// ---------------------------------------------------------------------------------------
// Volume table

TEST_F(MixerTest, VolumeTableCheckValues) {
    struct Case {
        uint16_t amplification;
        uint8_t volume;
        uint8_t byte;
        int16_t entry;
    };
    // Each entry is the signed byte x volume x 1024 / (256000 / amplification), truncated toward
    // zero and cut to 16 bits. At 250 the divisor is 1024, so 0x7F at volume 64 is 8128. At 200 it
    // is 1280, and -8192 x 0.8 = -6553.6 gives -6553. Amplification 0 uses 65535. At 1001 the
    // divisor is 255, and -8388608 / 255 = -32896 becomes 0x7F80 in 16 bits.
    const Case cases[] = {
        {250, 64, 0x7F, 8128},  {250, 64, 0x80, -8192}, {250, 1, 0xFF, -1},     {250, 0, 0x80, 0},
        {200, 64, 0x7F, 6502},  {200, 64, 0x80, -6553}, {200, 1, 0x80, -102},   {0, 64, 0x7F, 127},
        {0, 64, 0x80, -128},    {0, 1, 0x80, -2},       {1000, 64, 0x80, -32768},
        {1001, 64, 0x80, static_cast<int16_t>(0x7F80)},
    };
    for (const Case& c : cases) {
        start(22050, FMT_8BIT | FMT_MONO, 32, c.amplification);
        // There is one row of MIXER_VOLUME_ROW_ENTRIES entries per volume, indexed by the raw
        // byte, with 0x80 read as -128.
        const int16_t* row = mixer_volume_table + c.volume * MIXER_VOLUME_ROW_ENTRIES;
        EXPECT_EQ(row[c.byte], c.entry) << "amplification " << c.amplification << ", volume " << int{c.volume}
                                        << ", byte " << int{c.byte};
        mixer_free_buffers();
    }
}

TEST_F(MixerTest, VolumeTableIsItsFormulaAlignedInsideItsBlock) {
    for (uint16_t amplification : {250, 200, 0, 777, 1001}) {
        start(22050, FMT_8BIT | FMT_MONO, 32, amplification);
        // Uses the same divisor rule as ref_entry below, checked over all 65 volumes and all 256
        // bytes.
        const uint32_t q = amplification == 0 ? 65535 : 256000 / amplification;
        for (int v = 0; v <= 64; ++v) {
            for (int b = 0; b < 256; ++b) {
                const int32_t s = static_cast<int8_t>(b);
                const auto expected = static_cast<int16_t>(static_cast<uint16_t>(s * v * 1024 / static_cast<int32_t>(q)));
                ASSERT_EQ(mixer_volume_table[v * 256 + b], expected)
                    << "amplification " << amplification << ", volume " << v << ", byte " << b;
            }
        }
        const auto block = reinterpret_cast<uintptr_t>(mixer_volume_block);
        const auto table = reinterpret_cast<uintptr_t>(mixer_volume_table);
        // The table sits on a 512-byte boundary, between 1 and 512 bytes into its block.
        EXPECT_EQ(table % 512, 0u);
        EXPECT_GE(table - block, 1u);
        EXPECT_LE(table - block, 512u);
        mixer_free_buffers();
    }
}

TEST_F(MixerTest, AmplificationWithoutATableIsKeptForTheNextStart) {
    // With no table allocated, the value is only stored and reported. The next start builds the
    // table from it, a later change rebuilds the table in place, and freeing twice leaves both
    // pointers null.
    mixer_set_amplification(250);
    EXPECT_EQ(mixer_volume_block, nullptr);
    EXPECT_EQ(mixer_get_amplification(), 250);
    start(22050, FMT_8BIT | FMT_MONO, 32, 250);
    EXPECT_EQ(mixer_volume_table[64 * 256 + 0x7F], 8128);
    mixer_set_amplification(0);
    EXPECT_EQ(mixer_volume_table[64 * 256 + 0x7F], 127) << "rebuilt in place while it exists";
    mixer_free_buffers();
    mixer_free_buffers();
    EXPECT_EQ(mixer_volume_block, nullptr);
    EXPECT_EQ(mixer_mix_buffer, nullptr);
}

// ---------------------------------------------------------------------------------------
// Copies and buffers

std::string copy_text(const MixerCopy& copy, uint32_t size) {
    // Takes exactly size bytes, embedded zeros included, so a zero tail compares correctly.
    return std::string(reinterpret_cast<const char*>(copy.data), size);
}

TEST_F(MixerTest, CopyLayouts) {
    const int8_t data[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    struct Case {
        const char* name;
        uint8_t flags;
        uint32_t end;
        uint32_t cycle;
        std::string body;    // the playable part
        std::string cycle_text;
    };
    // The data is abcdef with a loop of 2..5. Unlooped ignores the loop and keeps all six bytes.
    // Forward ends at the loop end, 5, with a cycle of 3. Ping-pong appends the loop backwards
    // (edc), so it ends at 5 + 3 = 8 with a cycle of 6.
    const Case cases[] = {
        {"unlooped", 0, 6, 0, "abcdef", std::string(6, '\0')},
        {"forward 2..5", SMP_LOOP, 5, 3, "abcde", "cde"},
        {"ping-pong 2..5", SMP_LOOP | SMP_PINGPONG, 8, 6, "abcdeedc", "cdeedc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t handle = mixer_copy_sample(data, 6, 2, 5, c.flags);
        const MixerCopy* copy = mixer_copy(handle);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->end, c.end);
        EXPECT_EQ(copy->cycle, c.cycle);
        const std::string all = copy_text(*copy, c.end + MIXER_TAIL_BYTES);
        EXPECT_EQ(all.substr(0, c.end), c.body);
        std::string tail;
        while (tail.size() < MIXER_TAIL_BYTES) tail += c.cycle_text;
        tail.resize(MIXER_TAIL_BYTES);
        if (c.cycle == 0) tail.assign(MIXER_TAIL_BYTES, '\0');
        EXPECT_EQ(all.substr(c.end), tail);
    }
}

TEST_F(MixerTest, LoopsThatCannotPlayMakeUnloopedCopies) {
    const int8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        uint32_t start;
        uint32_t end;
    };
    // A loop that is empty, reversed or reaches past the 8 data bytes is dropped, even with
    // ping-pong set: there is no cycle, and the copy ends at the full length.
    for (const Case& c : {Case{"empty", 4, 4}, Case{"reversed", 6, 2}, Case{"past the data", 2, 9}}) {
        const MixerCopy* copy = mixer_copy(mixer_copy_sample(data, 8, c.start, c.end, SMP_LOOP | SMP_PINGPONG));
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_EQ(copy->cycle, 0u) << c.name;
        EXPECT_EQ(copy->end, 8u) << c.name;
    }
}

// Copies whose size with the tail passes 4 GB once wrapped to a small block that the
// copy then overran by gigabytes: they are refused before anything is allocated or read
// (the data here is 8 bytes; a copy that read it would overrun under the sanitizer).
TEST_F(MixerTest, CopiesLargerThan32BitsAreRefused) {
    const int8_t data[8] = {};
    struct Case {
        const char* name;
        uint32_t length, loop_start, loop_end;
        uint8_t bits;
    };
    const Case cases[] = {
        {"unlooped, tail wraps", 0xFFFFFFF8, 0, 0, 0},
        {"looped, tail wraps", 0xFFFFFFFF, 0, 0xFFFFFFFC, SMP_LOOP},
        {"ping-pong doubles past 4 GB", 0x80000010, 0x10, 0x80000010, SMP_LOOP | SMP_PINGPONG},
    };
    for (const Case& c : cases) {
        // A handle of 0 is the refusal. Ping-pong doubles the loop, and 0x80000010 + 0x80000000
        // passes 2^32.
        EXPECT_EQ(mixer_copy_sample(data, c.length, c.loop_start, c.loop_end, c.bits), 0u) << c.name;
    }
    SampleRecord record = make_sample(0x80000010, SMP_LOOP | SMP_PINGPONG, 0x10, 0x80000010);
    // The refused copy makes mixer_load_sample report an error and leave the record unmarked as
    // resident.
    EXPECT_NE(mixer_load_sample(record, data), SOUND_OK);
    EXPECT_EQ(record.sample_flags2 & SMP2_RESIDENT, 0);
}

TEST_F(MixerTest, SustainLoopGetsItsOwnCopyAndFreeingReleasesBoth) {
    std::vector<int8_t> data(100, 7);
    // The main loop 10..90 is forward, with no SMP_PINGPONG, so its copy has a cycle of 80. The
    // sustain loop 20..30 is ping-pong, which doubles its 10 to a cycle of 20.
    SampleRecord s = make_sample(100, SMP_LOOP | SMP_SUSTAIN_LOOP | SMP_SUSTAIN_PINGPONG, 10, 90);
    s.sustain_start = 20;
    s.sustain_end = 30;
    mixer_load_sample(s, data.data());
    EXPECT_NE(s.sample_flags2 & SMP2_RESIDENT, 0);
    const MixerCopy* sustain = mixer_copy(s.sustain_handle);
    ASSERT_NE(sustain, nullptr);
    EXPECT_EQ(sustain->end, 40u) << "ping-pong sustain loop: 30 + 10";
    EXPECT_EQ(sustain->cycle, 20u);
    EXPECT_EQ(mixer_copy(s.data_handle)->cycle, 80u);
    // Freeing releases both copies, so neither handle resolves afterwards, and it clears
    // SMP2_RESIDENT. Freeing a record that is already freed returns SOUND_OK.
    mixer_free_sample(s);
    EXPECT_EQ(s.sample_flags2 & SMP2_RESIDENT, 0);
    EXPECT_EQ(mixer_copy(s.data_handle), nullptr);
    EXPECT_EQ(mixer_copy(s.sustain_handle), nullptr);
    EXPECT_EQ(mixer_free_sample(s), SOUND_OK) << "a second free does nothing";
}

TEST_F(MixerTest, BuffersStartWithSilenceOfTheFormat) {
    struct Case {
        uint16_t format;
        uint8_t silence;
    };
    // Unsigned formats fill every byte with 0x80 and signed ones with 0, for 16-bit and stereo
    // alike, over both halves.
    for (const Case& c : {Case{FMT_8BIT | FMT_MONO, 0x80}, Case{FMT_8BIT | FMT_SIGNED, 0x00},
                          Case{FMT_16BIT | FMT_STEREO, 0x80}, Case{FMT_16BIT | FMT_SIGNED | FMT_STEREO, 0x00}}) {
        start(22050, c.format, 444, 250);
        // Both halves of 444 samples, doubled in 16-bit. The first guard byte after them must
        // still be 0x55.
        const uint32_t bytes = 2 * 444 * ((c.format & FMT_16BIT) ? 2 : 1);
        EXPECT_EQ(std::count(output_.begin(), output_.begin() + bytes, c.silence), static_cast<long>(bytes))
            << "format " << c.format;
        EXPECT_EQ(output_[bytes], 0x55) << "nothing past the two halves";
        EXPECT_EQ(mixer_half_toggle, 0);
        mixer_free_buffers();
    }
}

// ---------------------------------------------------------------------------------------
// Voice update: single behaviours

void start_voice(uint32_t v, SampleRecord* s, uint32_t frequency, uint8_t volume, uint8_t panning,
                 uint32_t offset = 0) {
    voice_table.sample[v] = s;
    voice_table.frequency[v] = frequency;
    voice_table.final_volume[v] = volume;
    voice_table.final_panning[v] = panning;
    voice_table.start_offset[v] = offset;
    voice_table.voice_flags[v] = VOICE_START | VOICE_PERIOD_CHANGED | VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED;
}

TEST_F(MixerTest, StepsAndStereoVolumes) {
    start(22050, FMT_8BIT | FMT_STEREO, 64, 250);
    // Only voices below voices_in_use are updated.
    device_record.voices_in_use = 1;
    SampleRecord s = make_sample(10, 0);
    std::vector<int8_t> data(10, 0);
    mixer_load_sample(s, data.data());
    struct StepCase {
        uint16_t rate;
        uint32_t frequency;
        uint32_t step;
    };
    // The step is frequency x 65536 / rate in 16.16 form. 8363 x 65536 / 22050 = 24856.1 gives
    // 0x6118, it halves to 0x308C at 44100, and an equal frequency and rate give exactly 1.0.
    for (const StepCase& c : {StepCase{22050, 8363, 0x6118}, StepCase{44100, 8363, 0x308C},
                              StepCase{16000, 8363, 0x85CE}, StepCase{8000, 8000, 0x10000}}) {
        // The rate is changed on the device record directly. start_voice sets
        // VOICE_PERIOD_CHANGED, so the update recomputes the step from the new rate.
        device_record.rate = c.rate;
        start_voice(0, &s, c.frequency, 64, 128);
        mixer_update_voices();
        EXPECT_EQ((uint32_t{mixer_step_integer[0]} << 16) | mixer_step_fraction[0], c.step)
            << c.frequency << " Hz at " << c.rate;
    }
    struct VolumeCase {
        uint16_t format;
        uint8_t volume;
        uint8_t panning;
        uint8_t left;
        uint8_t right;
    };
    // In stereo, left = (256 - panning) x volume >> 8 and right = (panning + 1) x volume >> 8.
    // Volume 64 at panning 128 gives 32 and 32, and volume 1 at 255 gives 0 and 1. In mono, the
    // left volume is the whole volume.
    for (const VolumeCase& c :
         {VolumeCase{FMT_STEREO, 64, 0, 64, 0}, VolumeCase{FMT_STEREO, 64, 128, 32, 32},
          VolumeCase{FMT_STEREO, 64, 255, 0, 64}, VolumeCase{FMT_STEREO, 1, 128, 0, 0},
          VolumeCase{FMT_STEREO, 1, 255, 0, 1}, VolumeCase{FMT_MONO, 40, 255, 40, 0}}) {
        device_record.format = static_cast<uint16_t>(FMT_8BIT | c.format);
        // Cleared first so the mono case shows that the update leaves the right volume alone.
        mixer_right_volume[0] = 0;
        start_voice(0, &s, 8000, c.volume, c.panning);
        mixer_update_voices();
        EXPECT_EQ(mixer_left_volume[0], c.left) << "volume " << int{c.volume} << " panning " << int{c.panning};
        EXPECT_EQ(mixer_right_volume[0], c.right) << "volume " << int{c.volume} << " panning " << int{c.panning};
    }
}

TEST_F(MixerTest, OneVoiceConvertsIntoEachOutputFormat) {
    struct Case {
        uint16_t format;
        int8_t sample;
        int32_t out;
    };
    // At amplification 250 and volume 64, 0x7F becomes 8128 = 0x1FC0 and -128 becomes 0xE000.
    // 8-bit output keeps the high byte, and unsigned output flips the top bit (0x1F to 0x9F, 0xE0
    // to 0x60). Constant data interpolates to the same value.
    const Case cases[] = {
        {FMT_8BIT | FMT_SIGNED, 0x7F, 0x1F},   {FMT_8BIT, 0x7F, 0x9F},
        {FMT_8BIT | FMT_SIGNED, -128, 0xE0},   {FMT_8BIT, -128, 0x60},
        {FMT_16BIT | FMT_SIGNED, 0x7F, 0x1FC0}, {FMT_16BIT, 0x7F, 0x9FC0},
        {FMT_16BIT | FMT_SIGNED | FMT_INTERPOLATE, -128, 0xE000}, {FMT_8BIT | FMT_INTERPOLATE, -128, 0x60},
    };
    for (const Case& c : cases) {
        start(8000, c.format, 64, 250);
        device_record.voices_in_use = 1;
        std::vector<int8_t> data(200, c.sample);
        SampleRecord s = make_sample(200, 0);
        mixer_load_sample(s, data.data());
        start_voice(0, &s, 8000, 64, 128);
        mixer_update_voices();
        // Sample 5 of the first half lies well inside the 200-byte sample at a step of 1.0.
        EXPECT_EQ(last_half()[5], c.out) << "format " << c.format << ", sample " << int{c.sample};
        mixer_free_buffers();
    }
}

TEST_F(MixerTest, InterpolationHalfwayAddsHalfTheDifference) {
    start(8000, FMT_16BIT | FMT_SIGNED | FMT_INTERPOLATE, 64, 250);
    device_record.voices_in_use = 1;
    std::vector<int8_t> data(200);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (i % 2) ? 100 : 0;   // 0, 6400, 0, ... at volume 64
    SampleRecord s = make_sample(200, 0);
    mixer_load_sample(s, data.data());
    start_voice(0, &s, 4000, 64, 128);   // step 0.5
    mixer_update_voices();
    const std::vector<int32_t> out = last_half();
    // The positions are 0, 0.5, 1.0 and 1.5. The halfway frames take the earlier value plus half
    // the difference: 0 + 3200, then 6400 - 3200.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 3200);
    EXPECT_EQ(out[2], 6400);
    EXPECT_EQ(out[3], 3200);
}

TEST_F(MixerTest, SumsBeyondSixteenBitsAreLimitedNotWrapped) {
    struct Case {
        uint16_t format;
        int32_t out;
    };
    for (const Case& c : {Case{FMT_16BIT | FMT_SIGNED, 0x8000}, Case{FMT_16BIT | FMT_SIGNED | FMT_INTERPOLATE, 0x8000},
                          Case{FMT_8BIT | FMT_SIGNED, 0x80}}) {
        start(8000, c.format, 64, 250);
        device_record.voices_in_use = 5;
        std::vector<int8_t> data(200, -128);
        SampleRecord s = make_sample(200, 0);
        mixer_load_sample(s, data.data());
        for (uint32_t v = 0; v < 5; ++v) start_voice(v, &s, 8000, 64, 128);
        mixer_update_voices();
        // Five voices of -128 x 64 = -8192 sum to -40960, below -32768. The sum is limited to
        // 0x8000 (0x80 in 8-bit) rather than wrapping to 0x6000.
        EXPECT_EQ(last_half()[3], c.out) << "five voices at -8192, format " << c.format;
        mixer_free_buffers();
    }
}

TEST_F(MixerTest, StopAndStartTogetherRestartTheVoiceAtItsOffset) {
    start(8000, FMT_16BIT | FMT_SIGNED, 16, 250);
    device_record.voices_in_use = 1;
    std::vector<int8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int8_t>(i);
    SampleRecord s = make_sample(100, 0);
    mixer_load_sample(s, data.data());
    start_voice(0, &s, 8000, 1, 128);
    mixer_update_voices();
    // After 16 frames at a step of 1.0, the update wrote the voice's position back as its start
    // offset.
    EXPECT_EQ(voice_table.start_offset[0], 16u);
    mixer_position_fraction[0] = 0x1234;
    voice_table.start_offset[0] = 40;
    // STOP together with START restarts the voice rather than stopping it. The new offset 40 plays
    // first, since volume 1 at amplification 250 leaves the sample value unchanged. The fraction
    // is cleared, and only VOICE_PLAYING remains of the flags.
    voice_table.voice_flags[0] = VOICE_PLAYING | VOICE_STOP | VOICE_START;
    mixer_update_voices();
    EXPECT_EQ(last_half()[0], 40) << "restarted at the offset the voice layer left";
    EXPECT_EQ(mixer_position_fraction[0], 0);
    EXPECT_EQ(voice_table.voice_flags[0], VOICE_PLAYING);
    // STOP alone silences the half and clears VOICE_PLAYING.
    voice_table.voice_flags[0] |= VOICE_STOP;
    mixer_update_voices();
    EXPECT_EQ(last_half()[0], 0);
    EXPECT_EQ(voice_table.voice_flags[0] & VOICE_PLAYING, 0);
}

TEST_F(MixerTest, VoiceEndingInsideABlockFinishesWithSilenceAndStops) {
    start(8000, FMT_16BIT | FMT_SIGNED, 320, 250);   // 5 blocks of 64 frames
    device_record.voices_in_use = 1;
    std::vector<int8_t> data(100, 1);
    SampleRecord s = make_sample(100, 0);
    mixer_load_sample(s, data.data());
    start_voice(0, &s, 8000, 64, 128);
    mixer_update_voices();
    const std::vector<int32_t> out = last_half();
    // The 100 samples of 1 at volume 64 give 64 each. The voice ends at frame 100, and the
    // remaining 220 frames of the half are silent.
    EXPECT_EQ(out[99], 64);
    EXPECT_EQ(out[100], 0);
    EXPECT_EQ(std::count(out.begin() + 100, out.end(), 0), 220);
    EXPECT_EQ(voice_table.voice_flags[0] & VOICE_PLAYING, 0);
}

TEST_F(MixerTest, SamplesPastTheLastWholeGroupAreNeverWritten) {
    struct Case {
        uint16_t format;
        uint32_t half;
        uint32_t written;   // 4 frames per group, whole groups only
    };
    constexpr uint8_t MARK = 0x55;
    // Groups are 4 frames. A mono half of 222 samples holds 55 groups, or 220 samples. A stereo
    // half of 234 holds 29 groups of 8 samples, or 232.
    for (const Case& c : {Case{FMT_8BIT | FMT_SIGNED, 222, 220}, Case{FMT_8BIT | FMT_SIGNED | FMT_STEREO, 234, 232}}) {
        start(8000, c.format, c.half, 250);
        // Marks the rest of both halves, since the two updates write one half each.
        for (const uint32_t half_start : {0u, c.half}) {
            std::fill(output_.begin() + half_start + c.written, output_.begin() + half_start + c.half, MARK);
        }
        device_record.voices_in_use = 1;
        std::vector<int8_t> data(1000, 100);
        SampleRecord s = make_sample(1000, 0);
        mixer_load_sample(s, data.data());
        start_voice(0, &s, 8000, 64, 0);
        for (int update = 0; update < 2; ++update) {
            mixer_update_voices();
            const std::vector<int32_t> out = last_half();
            // Panning 0 sends the full volume to the left channel, which is the first sample in
            // stereo.
            EXPECT_EQ(out[0], 25) << "half " << c.half << ", update " << update << ": 100 x 64 = 0x1900";
            EXPECT_EQ(std::count(out.begin() + c.written, out.end(), MARK), c.half - c.written)
                << "half " << c.half << ", update " << update;
        }
        mixer_free_buffers();
    }
}

TEST_F(MixerTest, SustainCopyPlaysUntilReleasedThenTheSameOffsetInTheNormalCopy) {
    start(8000, FMT_16BIT | FMT_SIGNED, 8, 250);
    device_record.voices_in_use = 1;
    std::vector<int8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int8_t>(i);
    SampleRecord s = make_sample(100, SMP_SUSTAIN_LOOP);
    s.sustain_start = 4;
    s.sustain_end = 6;
    mixer_load_sample(s, data.data());
    start_voice(0, &s, 8000, 1, 128);
    mixer_update_voices();
    // Volume 1 plays the sample values themselves: 0 to 5, then the sustain loop 4..6 repeats 4,
    // 5.
    EXPECT_EQ(last_half(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 4, 5}));
    // The voice is still playing when released, so the next update reads on from its kept
    // position.
    voice_table.voice_flags[0] |= VOICE_SUSTAIN_RELEASED;
    mixer_update_voices();
    EXPECT_EQ(last_half(), (std::vector<int32_t>{8, 9, 10, 11, 12, 13, 14, 15}))
        << "offset 8, kept past the sustain end, read in the normal copy";
}

TEST_F(MixerTest, LoopedVoiceStartingPastItsEndIsWoundBackByWholeCycles) {
    start(8000, FMT_16BIT | FMT_SIGNED, 4, 250);
    device_record.voices_in_use = 1;
    std::vector<int8_t> data(10);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int8_t>(i);
    SampleRecord s = make_sample(10, SMP_LOOP, 4, 8);
    mixer_load_sample(s, data.data());
    start_voice(0, &s, 8000, 1, 128, 1001);   // 1001 = 5 + 249 x 4: sample 5
    mixer_update_voices();
    // After 7, the loop end 8 plays as the loop start 4.
    EXPECT_EQ(last_half(), (std::vector<int32_t>{5, 6, 7, 4}));
}

// The update owns every sum of the mix buffer it converts, whatever the buffer held:
// where no voice reaches (after an unlooped end, with no voice at all, past the last
// whole group of a stereo half) the output is silence, never a stale sum.
TEST_F(MixerTest, WhatTheMixBufferHeldBeforeAnUpdateNeverReachesTheOutput) {
    struct Case {
        const char* name;
        uint16_t format;
        uint32_t half;
        uint32_t length;   // of the unlooped sample; 0: no voice plays
        uint32_t sounding;   // output samples that carry the voice
    };
    const uint16_t mono = FMT_16BIT | FMT_SIGNED;
    const uint16_t stereo = FMT_16BIT | FMT_SIGNED | FMT_STEREO;
    const Case cases[] = {
        {"mono, the voice ends after 50 frames", mono, 320, 50, 50},
        {"mono interpolated, the voice ends after 50 frames", mono | FMT_INTERPOLATE, 320, 50, 50},
        {"stereo, 236 samples: 232 in whole groups, all sounding", stereo, 236, 1000, 232},
        {"stereo interpolated, 236 samples", stereo | FMT_INTERPOLATE, 236, 1000, 232},
        {"mono, no voice", mono, 320, 0, 0},
        {"stereo interpolated, no voice", stereo | FMT_INTERPOLATE, 236, 0, 0},
    };
    for (const Case& c : cases) {
        mixer_reset_state();
        start(8000, c.format, c.half, 250);
        device_record.voices_in_use = 1;
        // The data stays one byte long when no voice plays; the voice is then never started.
        std::vector<int8_t> data(c.length == 0 ? 1 : c.length, 64);
        SampleRecord s = make_sample(static_cast<uint32_t>(data.size()), 0);
        mixer_load_sample(s, data.data());
        if (c.length != 0) start_voice(0, &s, 8000, 64, 128);
        // Fills the mix buffer with 0x5A bytes, 8 for each sample of the half, so any sum the
        // update left in place would show as noise.
        std::memset(mixer_mix_buffer, 0x5A, 8 * c.half);
        mixer_update_voices();
        const std::vector<int32_t> out = last_half();
        // Data of 64 at volume 64 gives 4096, never 0, so counting zeros counts the samples no
        // voice reached.
        const auto quiet = std::count(out.begin(), out.end(), 0);
        EXPECT_EQ(quiet, static_cast<std::ptrdiff_t>(c.half - c.sounding)) << c.name;
        mixer_free_sample(s);
    }
}

// The position a looping voice keeps is wound back where the half's last 64-frame block
// starts (steps up to 8.0) or before its last frame (larger steps), and carried on past
// the loop's end from there; mixing in longer runs must not move it, since a sustain
// release reads the same offset in the normal copy.
TEST_F(MixerTest, KeptPositionIsWoundWhereTheHalfsLastBlockStarts) {
    struct Case {
        const char* name;
        uint32_t half;
        uint32_t loop_start;
        uint32_t frequency;   // at 8000 Hz: 8000 is a step of 1.0
        uint32_t kept;
    };
    const Case cases[] = {
        {"whole blocks: wound at the half's end, 320 -> 70", 320, 50, 8000, 70},
        {"a rest: 256 wound to 56, then 44 frames on", 300, 50, 8000, 100},
        {"step 9.0: frame 11 at 99 needs no wind, 108 kept", 12, 50, 72000, 108},
        {"one-sample loop at step 8.0: 2048 wound to 99, then 44 x 8 on", 300, 99, 64000, 451},
    };
    for (const Case& c : cases) {
        mixer_reset_state();
        start(8000, FMT_16BIT | FMT_SIGNED, c.half, 250);
        device_record.voices_in_use = 1;
        std::vector<int8_t> data(100, 1);
        // The loop runs from loop_start to 100, the data's end: a cycle of 50, or 1 when the loop
        // starts at 99.
        SampleRecord s = make_sample(100, SMP_LOOP, c.loop_start, 100);
        mixer_load_sample(s, data.data());
        start_voice(0, &s, c.frequency, 64, 128);
        mixer_update_voices();
        EXPECT_EQ(voice_table.start_offset[0], c.kept) << c.name;
        EXPECT_TRUE(voice_table.voice_flags[0] & VOICE_PLAYING) << c.name;
        mixer_free_sample(s);
    }
}

// ---------------------------------------------------------------------------------------
// Differential test against a per-frame reference

struct RefSample {
    std::vector<int8_t> data;
    uint8_t flags = 0;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;

    // A loop counts only when SMP_LOOP is set and the loop is non-empty and inside the data, the
    // same rule that makes the mixer build unlooped copies.
    bool looped() const { return (flags & SMP_LOOP) && loop_start < loop_end && loop_end <= data.size(); }
    bool pingpong() const { return looped() && (flags & SMP_PINGPONG); }
    // A ping-pong cycle is the loop twice, forward then back, and a looped sample ends one cycle
    // after the loop start.
    uint32_t cycle() const { return looped() ? (loop_end - loop_start) * (pingpong() ? 2 : 1) : 0; }
    uint32_t end() const { return looped() ? loop_start + cycle() : static_cast<uint32_t>(data.size()); }
    // The sample value heard at a position that plays straight on through the loop.
    int8_t at(uint64_t p) const {
        if (!looped()) return p < data.size() ? data[p] : 0;
        // Positions past the end are folded back onto the loop by whole cycles. With a ping-pong
        // loop of 2..5, position 7 reads data[2 x 5 - 1 - 7] = data[2]. Unlooped data reads 0 past
        // its end.
        if (p >= end()) p = loop_start + (p - loop_start) % cycle();
        if (p < loop_end) return data[p];
        return data[2 * loop_end - 1 - p];   // the way back of a ping-pong loop
    }
};

// Per-voice reference state: a 32.16 position held in 64 bits, a 16.16 step, and the channel
// volumes that apply derives.
struct RefVoice {
    bool playing = false;
    uint64_t position = 0;   // 32.16
    uint64_t step = 0;       // 16.16
    int left = 0;
    int right = 0;
};

// The volume table's formula, entry by entry, for building the expected sums.
int64_t ref_entry(uint16_t amplification, int volume, int8_t s) {
    const int64_t q = amplification == 0 ? 65535 : 256000 / amplification;
    return static_cast<int16_t>(static_cast<uint16_t>(s * volume * 1024 / q));
}

// Reads the voice table's requests as the mixer must, then mixes frame by frame.
class ReferenceMixer {
public:
    // One reference voice for every possible voice, kept across updates just like the mixer's own
    // state.
    std::vector<RefVoice> voices = std::vector<RefVoice>(VOICE_COUNT_MAX);

    std::vector<int32_t> update(const std::vector<RefSample>& samples, const std::vector<int>& sample_of,
                                uint16_t amplification) {
        const uint16_t format = device_record.format;
        const bool stereo = format & FMT_STEREO;
        const bool interpolate = format & FMT_INTERPOLATE;
        // Frames come in whole groups of 4: half/4 groups in mono, and half/8 in stereo, since a
        // frame takes two samples. A stereo half of 236 mixes 116 frames, or 232 samples.
        const uint32_t frames = 4 * (stereo ? mixer_half_size / 8 : mixer_half_size / 4);
        std::vector<int64_t> sums(mixer_half_size, 0);
        // Each voice in use has its requests applied even when it is not playing, so a START on a
        // stopped voice is seen.
        for (uint32_t v = 0; v < device_record.voices_in_use; ++v) {
            apply(v);
            if (!voices[v].playing) continue;
            mix(voices[v], samples[static_cast<size_t>(sample_of[v])], amplification, interpolate, stereo, sums, frames);
        }
        std::vector<int32_t> out;
        // Every sample in whole groups of 4 is output. Stereo samples past the mixed frames keep a
        // zero sum and come out as silence.
        for (uint32_t i = 0; i < 4 * (mixer_half_size / 4); ++i) {
            // Interpolated sums carry 16 fraction bits and are shifted down before the 16-bit
            // limit.
            const int64_t s16 = std::clamp<int64_t>(interpolate ? sums[i] >> 16 : sums[i], -32768, 32767);
            out.push_back(convert(static_cast<int32_t>(s16), format));
        }
        return out;
    }

private:
    void apply(uint32_t v) {
        RefVoice& r = voices[v];
        uint16_t flags = voice_table.voice_flags[v];
        // STOP is applied before START, so both together restart the voice at its offset with a
        // zero fraction.
        if (flags & VOICE_STOP) r.playing = false;
        if (flags & VOICE_START) {
            r.playing = true;
            r.position = uint64_t{voice_table.start_offset[v]} << 16;
        }
        if (flags & VOICE_PERIOD_CHANGED) {
            // Clamped to 32 bits. The flags are only read here, while the mixer's update clears
            // them.
            r.step = std::min<uint64_t>((uint64_t{voice_table.frequency[v]} << 16) / device_record.rate, 0xFFFFFFFF);
        }
        if (flags & (VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED)) {
            const int vol = voice_table.final_volume[v];
            const int pan = voice_table.final_panning[v];
            // Mono gives the left channel the whole volume, and the right value is then never
            // mixed.
            r.left = (device_record.format & FMT_STEREO) ? ((256 - pan) * vol) >> 8 : vol;
            r.right = ((pan + 1) * vol) >> 8;
        }
    }

    static void mix(RefVoice& r, const RefSample& s, uint16_t amplification, bool interpolate, bool stereo,
                    std::vector<int64_t>& sums, uint32_t frames) {
        const uint32_t channels = stereo ? 2 : 1;
        for (uint32_t i = 0; i < frames; ++i) {
            const uint64_t p = r.position >> 16;
            // An unlooped voice stops adding at its first frame past the end, leaving the rest of
            // the half to other voices.
            if (!s.looped() && p >= s.end()) break;
            const int64_t f = static_cast<int64_t>(r.position & 0xFFFF);
            for (uint32_t c = 0; c < channels; ++c) {
                const int volume = c == 0 ? r.left : r.right;
                const int64_t a = ref_entry(amplification, volume, s.at(p));
                const int64_t b = ref_entry(amplification, volume, s.at(p + 1));
                // Interpolation keeps 16 fraction bits: a x 65536 plus the difference to the next
                // sample times the fraction. at() wraps the next sample into the loop, or reads 0
                // past unlooped data.
                sums[i * channels + c] += interpolate ? a * 65536 + (b - a) * f : a;
            }
            r.position += r.step;
        }
        // Checked after the frames, so a voice that reaches its end exactly at the half's end also
        // stops.
        if (!s.looped() && (r.position >> 16) >= s.end()) r.playing = false;
        if (s.looped() && (r.position >> 16) >= s.end()) {
            // Winds a looped position back below the end by whole cycles. Position 320 with a loop
            // of 50..100 loses (220 / 50 + 1) x 50 = 250 and becomes 70.
            r.position -= (((r.position >> 16) - s.end()) / s.cycle() + 1) * s.cycle() << 16;
        }
    }

    static int32_t convert(int32_t s, uint16_t format) {
        // 16-bit unsigned output flips the sign bit. 8-bit output keeps the high byte, flipped the
        // same way when unsigned.
        if (format & FMT_16BIT) return (format & FMT_SIGNED) ? (s & 0xFFFF) : ((s ^ 0x8000) & 0xFFFF);
        const int32_t high = (s >> 8) & 0xFF;
        return (format & FMT_SIGNED) ? high : high ^ 0x80;
    }
};

// The largest frequency the player writes: the linear period at its floor, 8363 x 2^6.
constexpr uint32_t PLAYER_MAX_FREQUENCY_HZ = 535232;

TEST_F(MixerTest, AgreesWithAPerFrameReferenceSampleForSample) {
    // A fixed seed makes each trial repeat exactly when a mismatch is reported.
    std::mt19937 random(20261212);
    auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    const uint16_t rates[] = {8000, 11025, 16000, 22050, 44100};
    const uint16_t amplifications[] = {250, 200, 0, 1000};
    for (int trial = 0; trial < 160; ++trial) {
        mixer_reset_state();
        device_reset_state();
        // The low four trial bits choose 16-bit, signed, stereo and interpolation, so each run of
        // 16 trials covers every format.
        const uint16_t format = static_cast<uint16_t>(((trial & 1) ? FMT_16BIT : FMT_8BIT) | ((trial & 2) ? FMT_SIGNED : 0) |
                                                      ((trial & 4) ? FMT_STEREO : FMT_MONO) |
                                                      ((trial & 8) ? FMT_INTERPOLATE : 0));
        const uint16_t rate = rates[pick(5)];
        const uint16_t amplification = amplifications[pick(4)];
        // About a fiftieth of a second, rounded up to whole 4-sample groups and doubled in stereo:
        // 22050 gives 444 and 11025 gives 220.
        uint32_t half = ((rate / 50 + 3) & ~3u) * ((format & FMT_STEREO) ? 2 : 1);
        // One trial in four takes an even size from 2 to 600 instead, which can leave a 2-sample
        // rest after the last whole group.
        if (pick(4) == 0) half = 2 * (1 + pick(300));   // sizes with a rest and odd group counts
        start(rate, format, half, amplification);

        const uint32_t voice_count = 1 + pick(8);
        device_record.voices_in_use = voice_count;
        std::vector<RefSample> refs(voice_count);
        std::vector<SampleRecord> records(voice_count);
        std::vector<int> sample_of(voice_count);
        for (uint32_t v = 0; v < voice_count; ++v) {
            RefSample& r = refs[v];
            r.data.resize(1 + pick(3000));
            for (int8_t& b : r.data) b = static_cast<int8_t>(random());
            const uint32_t kind = pick(3);
            r.flags = kind == 0 ? 0 : kind == 1 ? SMP_LOOP : SMP_LOOP | SMP_PINGPONG;
            // loop_start lies below the length, and loop_end runs from loop_start + 1 up to the
            // length, so each loop of a looped kind is playable.
            r.loop_start = pick(static_cast<uint32_t>(r.data.size()));
            r.loop_end = r.loop_start + 1 + pick(static_cast<uint32_t>(r.data.size()) - r.loop_start);
            records[v] = make_sample(static_cast<uint32_t>(r.data.size()), r.flags, r.loop_start, r.loop_end);
            mixer_load_sample(records[v], r.data.data());
            sample_of[v] = static_cast<int>(v);
        }
        ReferenceMixer reference;
        auto random_frequency = [&] {
            // One pick in four may reach the player's largest frequency; the rest keep steps up to
            // 8.0.
            return pick(4) == 0 ? pick(PLAYER_MAX_FREQUENCY_HZ + 1) : pick(8u * rate + 1);
        };
        for (uint32_t v = 0; v < voice_count; ++v) {
            // One offset in four may lie past the data, which ends an unlooped voice at once and
            // winds a looped one back.
            const uint32_t offset = pick(4) == 0 ? pick(20000) : pick(static_cast<uint32_t>(refs[v].data.size()));
            start_voice(v, &records[v], random_frequency(), static_cast<uint8_t>(pick(65)),
                        static_cast<uint8_t>(pick(256)), offset);
        }
        for (int update = 0; update < 4; ++update) {
            // The reference runs first, because the mixer's update clears the request flags that
            // both read.
            const std::vector<int32_t> expected = reference.update(refs, sample_of, amplification);
            mixer_update_voices();
            const std::vector<int32_t> got = last_half();
            const auto mismatch = std::mismatch(expected.begin(), expected.end(), got.begin());
            ASSERT_TRUE(mismatch.first == expected.end())
                << "trial " << trial << ", update " << update << ", format " << format << ", rate " << rate
                << ", half " << half << ": sample " << (mismatch.first - expected.begin()) << " is "
                << *mismatch.second << ", reference " << *mismatch.first;
            for (uint32_t v = 0; v < voice_count; ++v) {
                ASSERT_EQ((voice_table.voice_flags[v] & VOICE_PLAYING) != 0, reference.voices[v].playing)
                    << "trial " << trial << ", update " << update << ", voice " << v;
                // Picks 0 to 3 stop, retune, change the volume of, or restart the voice for the
                // next update; picks 4 and 5 leave it alone.
                const uint32_t change = pick(6);
                if (change == 0) voice_table.voice_flags[v] |= VOICE_STOP;
                if (change == 1) {
                    voice_table.frequency[v] = random_frequency();
                    voice_table.voice_flags[v] |= VOICE_PERIOD_CHANGED;
                }
                if (change == 2) {
                    voice_table.final_volume[v] = static_cast<uint8_t>(pick(65));
                    voice_table.voice_flags[v] |= VOICE_VOLUME_CHANGED;
                }
                if (change == 3) {
                    voice_table.start_offset[v] = pick(static_cast<uint32_t>(refs[v].data.size()));
                    voice_table.voice_flags[v] |= VOICE_STOP | VOICE_START;
                }
            }
        }
        mixer_free_buffers();
    }
}

}  // namespace
