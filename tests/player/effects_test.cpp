// Each acting effect and volume-column code, tick by tick: a tiny song plays one sample on
// channel 0 (note 61, period 0x1200 = 4608) and a table gives the value after each tick.
#include <gtest/gtest.h>

#include "tests/player/player_fixture.h"

namespace {

// Says where each case reads its value. Channel values, Speed and Tempo come from player_state.
// Voice values, Restart and KeyOff come from the last update handed to the recording driver, so
// they show what was sent to the voice rather than the channel's stored value.
enum class Probe {
    ChannelVolume, VoiceVolume, ChannelPeriod, VoicePeriod, VoicePanning, Restart, KeyOff, Speed,
    Tempo
};

// speed sets the ticks per row, so expected[k] is read after tick k, which falls in row k / speed.
// A case runs for exactly expected.size() ticks.
struct EffectCase {
    const char* name;
    uint8_t speed;
    std::vector<TestCell> rows;   // channel 0 of rows 0, 1, ...
    Probe probe;
    std::vector<int> expected;    // after each tick
    int32_t finetune = 0;         // of the song's one sample
    uint16_t max_period = 7680;
};

// Note 61's period is 4608, and each semitone moves it by 64: note 73 gives 4608 - 12 x 64 = 3840,
// and note 120 gives 4608 - 59 x 64 = 832.
constexpr uint8_t NOTE = 61;
// Volume-column byte 0x10 + v sets volume v, so 0x50 means 64 and 0x10 means 0.
constexpr uint8_t VOL(uint8_t volume) { return static_cast<uint8_t>(0x10 + volume); }
// Plays NOTE with instrument field 1, matching samples[1] built by the test.
constexpr TestCell note_with(uint8_t volume_column, uint8_t effect = 0, uint8_t param = 0) {
    return {NOTE, 1, volume_column, effect, param};
}
// only leaves note, instrument and volume column empty, so the effect acts on whatever is already
// playing; column does the same for a volume-column code.
constexpr TestCell only(uint8_t effect, uint8_t param) { return {0, 0, 0, effect, param}; }
constexpr TestCell column(uint8_t volume_column) { return {0, 0, volume_column, 0, 0}; }

// Period slides move by 4 x param per tick after the row tick, so 0x10 gives 64 and 0xFF gives
// 1020; a tone slide from 4608 toward 3840 therefore reaches its target in one tick and holds
// there. Volume slides also skip the row tick, and the up nibble wins when both are set. Retrigger
// acts from tick 0, as 40 -> 38 shows, and 0x61 keeps two thirds: 60 -> 40 -> 26. Vibrato 0xXY has
// speed 4 x X and depth 8 x Y, with offset wave x depth >> 8, so the ramp's 32 at depth 64 adds 8.
const EffectCase EFFECT_CASES[] = {
    {"volume slide down 2", 4, {note_with(VOL(64), 0x0A, 0x02), only(0x0A, 0)},
     Probe::ChannelVolume, {64, 62, 60, 58, /* memory */ 58, 56, 54, 52}},
    {"volume slide up 4", 3, {note_with(VOL(32), 0x0A, 0x40)}, Probe::ChannelVolume,
     {32, 36, 40}},
    {"volume slide up 15 stops at 64", 3, {note_with(VOL(50), 0x0A, 0xF0)}, Probe::ChannelVolume,
     {50, 64, 64}},
    {"volume slide down 15 stops at 0", 3, {note_with(VOL(20), 0x0A, 0x0F)},
     Probe::ChannelVolume, {20, 5, 0}},
    {"volume slide both nibbles goes up", 3, {note_with(VOL(10), 0x0A, 0x4F)},
     Probe::ChannelVolume, {10, 14, 18}},
    {"tick-only volume slide from the memory of 0x05", 3,
     {note_with(VOL(40), 0x05, 0x03), only(0x38, 0)}, Probe::ChannelVolume,
     {40, 40, 40, 40, 37, 34}},
    {"portamento down 0x10", 3, {note_with(0, 0x02, 0x10), only(0x39, 0)},
     Probe::ChannelPeriod, {4608, 4672, 4736, 4736, 4800, 4864}},
    {"portamento down stops at max_period", 2, {{1, 1, 0, 0x02, 0x40}}, Probe::ChannelPeriod,
     {7680, 7680}},
    {"portamento up 0x10, then its memory", 3, {note_with(0, 0x01, 0x10), only(0x01, 0)},
     Probe::ChannelPeriod, {4608, 4544, 4480, 4480, 4416, 4352}},
    {"portamento up 0 goes on at the speed either slide set last", 2,
     {note_with(0, 0x01, 0x04), only(0x02, 0x08), only(0x01, 0), only(0x39, 0)},
     Probe::ChannelPeriod, {4608, 4592, 4592, 4624, 4624, 4592, 4592, 4624}},
    {"portamento down keeps a memory of its own", 2,
     {note_with(0, 0x02, 0x08), only(0x01, 0x04), only(0x02, 0)}, Probe::ChannelPeriod,
     {4608, 4640, 4640, 4624, 4624, 4656}},
    {"portamento up stops at min_period 0", 5, {{120, 1, 0, 0x01, 0x40}}, Probe::ChannelPeriod,
     {832, 576, 320, 64, 0}},
    {"tone portamento 8 toward note 73", 3, {note_with(0), {73, 0, 0, 0x03, 0x08}},
     Probe::ChannelPeriod, {4608, 4608, 4608, 4608, 4576, 4544}},
    {"tone portamento does not pass its target", 2, {note_with(0), {73, 0, 0, 0x03, 0xFF}},
     Probe::ChannelPeriod, {4608, 4608, 4608, 3840}},
    {"tone portamento upward from below", 2, {{73, 1, 0, 0, 0}, {NOTE, 0, 0, 0x03, 0xFF}},
     Probe::ChannelPeriod, {3840, 3840, 3840, 4608}},
    {"tone portamento toward a period above 32767 holds at max_period", 4,
     {{120, 1, 0, 0, 0}, {NOTE, 0, 0, 0x03, 0xFF}}, Probe::ChannelPeriod,
     {30832, 30832, 30832, 30832, 30832, 31852, 32767, 32767}, -30000, 32767},
    {"tone portamento without a target does nothing", 2, {note_with(0), only(0x03, 0x10)},
     Probe::ChannelPeriod, {4608, 4608, 4608, 4608}},
    {"tick-only tone portamento keeps speed and target", 2,
     {note_with(0), {73, 0, 0, 0x03, 0x04}, only(0x3B, 0)}, Probe::ChannelPeriod,
     {4608, 4608, 4608, 4592, 4592, 4576}},
    {"volume-column tone portamento", 2, {note_with(0), {73, 0, 0, 0x03, 0x04}, column(0xF0)},
     Probe::ChannelPeriod, {4608, 4608, 4608, 4592, 4592, 4576}},
    {"vibrato speed 16 depth 64", 4, {note_with(0, 0x04, 0x48)}, Probe::VoicePeriod,
     {4608, 4608, 4632, 4653, /* row without it */ 4608}},
    {"vibrato waveform 1 is the ramp", 4, {note_with(0, 0x28, 1), only(0x04, 0x48)},
     Probe::VoicePeriod, {4608, 4608, 4608, 4608, /* ramp 0, 32, 64 */ 4608, 4608, 4616, 4624}},
    {"vibrato waveform 2 is the square", 3, {note_with(0, 0x28, 2), only(0x04, 0x48)},
     Probe::VoicePeriod, {4608, 4608, 4608, 4608, 4608 + 63, 4608 + 63}},
    {"vibrato waveform 0x11 keeps the low nibble: the ramp", 3,
     {note_with(0, 0x28, 0x11), only(0x04, 0x48)}, Probe::VoicePeriod,
     {4608, 4608, 4608, 4608, 4608, 4608 + 8}},
    {"fine vibrato is a quarter as deep", 4, {note_with(0, 0x42, 0x48)}, Probe::VoicePeriod,
     {4608, 4608, 4614, 4619}},
    {"volume-column vibrato from the memory", 4, {note_with(0, 0x04, 0x48), column(0xB0)},
     Probe::VoicePeriod, {4608, 4608, 4632, 4653, 4608, 4666, 4671, 4666}},
    {"arpeggio 0x37", 4, {note_with(0, 0x00, 0x37)}, Probe::VoicePeriod,
     {4608, 4608 - 3 * 64, 4608 - 7 * 64, 4608}},
    {"set volume 0x30", 2, {note_with(0, 0x0C, 0x30)}, Probe::VoiceVolume, {48, 48}},
    {"set volume 200 keeps 200, voice 64", 2, {note_with(0, 0x0C, 200), only(0x0A, 0x01)},
     Probe::ChannelVolume, {200, 200, 200, 199}},
    {"fine volume down 2, then memory", 2, {note_with(VOL(64), 0x2F, 2), only(0x2F, 0)},
     Probe::ChannelVolume, {62, 62, 60, 60}},
    {"note cut on tick 2", 4, {note_with(VOL(64), 0x30, 2)}, Probe::VoiceVolume, {64, 64, 0, 0}},
    {"note cut 0 on the row tick", 2, {note_with(VOL(64), 0x30, 0)}, Probe::VoiceVolume, {0, 0}},
    {"restart every 2 ticks", 6, {note_with(0), only(0x2D, 2)}, Probe::Restart,
     {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}},
    {"restart 0 on the row tick only", 3, {note_with(0), only(0x2D, 0)}, Probe::Restart,
     {1, 0, 0, 1, 0, 0}},
    {"retrigger every tick, volume unchanged", 3, {note_with(VOL(40), 0x1B, 0x81)},
     Probe::Restart, {1, 1, 1}},
    {"retrigger takes 2 off each time", 3, {note_with(VOL(40), 0x1B, 0x21)},
     Probe::ChannelVolume, {38, 36, 34}},
    {"retrigger doubles every second tick", 4, {note_with(VOL(24), 0x1B, 0xF2)},
     Probe::ChannelVolume, {24, 48, 48, 64}},
    {"retrigger two thirds", 2, {note_with(VOL(60), 0x1B, 0x61)}, Probe::ChannelVolume,
     {40, 26}},
    {"retrigger one and a half", 2, {note_with(VOL(20), 0x1B, 0xE1)}, Probe::ChannelVolume,
     {30, 45}},
    {"retrigger minus 16 floors at 0", 2, {note_with(VOL(20), 0x1B, 0x51)},
     Probe::ChannelVolume, {4, 0}},
    {"speed or tempo 0x1F sets speed 31", 2, {note_with(0, 0x0F, 0x1F)}, Probe::Speed, {31}},
    {"speed or tempo 0x20 sets tempo 32", 2, {note_with(0, 0x0F, 0x20)}, Probe::Tempo, {32}},
    {"set speed 0 is ignored", 2, {note_with(0, 0x34, 0)}, Probe::Speed, {2}},
    {"set tempo 150", 2, {note_with(0, 0x35, 150)}, Probe::Tempo, {150}},
    {"volume column slide down 4", 3, {note_with(0x64)}, Probe::ChannelVolume, {48, 44, 40}},
    {"volume column slide up 3", 3, {note_with(0x73)}, Probe::ChannelVolume, {48, 51, 54}},
    {"volume column slide up stops at 64", 2, {note_with(VOL(62)), column(0x75)},
     Probe::ChannelVolume, {62, 62, 62, 64}},
    {"volume column panning slide left 4", 3, {note_with(0xD4)}, Probe::VoicePanning,
     {128, 124, 120}},
    {"volume column panning slides stop at 0 and 255", 10, {note_with(0xDF), column(0xEF)},
     Probe::VoicePanning,
     {128, 113, 98, 83, 68, 53, 38, 23, 8, 0, 0, 15, 30, 45, 60, 75, 90, 105, 120, 135}},
    {"volume column panning slide right reaches 255 and holds there", 10,
     {note_with(0xEF), column(0xEF)}, Probe::VoicePanning,
     {128, 143, 158, 173, 188, 203, 218, 233, 248, 255, 255, 255, 255}},
    {"volume column tone portamento slides to the cell's note", 2,
     {note_with(0), only(0x03, 0x08), {73, 0, 0xF0, 0, 0}}, Probe::ChannelPeriod,
     {4608, 4608, 4608, 4608, 4608, 4576}},
    {"volume column 0x50 sets 64, 0x10 sets 0", 1, {note_with(0x50), column(0x10)},
     Probe::VoiceVolume, {64, 0}},
    {"volume column 0x55 does nothing", 1, {note_with(VOL(20)), column(0x55)},
     Probe::ChannelVolume, {20, 20}},
    {"volume column effect 6 does nothing", 2, {note_with(VOL(20)), column(0xC5)},
     Probe::ChannelVolume, {20, 20, 20, 20}},
    {"code 0x07 and 0x48 do nothing", 2, {note_with(VOL(30), 0x07, 0x22), only(0x48, 0x22)},
     Probe::ChannelVolume, {30, 30, 30, 30}},
    {"key off on tick 2", 4, {note_with(0, 0x14, 2)}, Probe::KeyOff, {0, 0, 1, 0}},
    {"key off 0 on the row tick", 2, {note_with(0, 0x14, 0)}, Probe::KeyOff, {1, 0}},
    {"key off past the row's ticks never comes", 3, {note_with(0, 0x14, 3), only(0x14, 0)},
     Probe::KeyOff, {0, 0, 0, 1, 0, 0}},
    {"note delay 2 starts the note on tick 2", 4, {note_with(0, 0x31, 2)}, Probe::Restart,
     {0, 0, 1, 0}},
    {"note delay 0 starts the note on the row tick", 2, {note_with(0, 0x31, 0)},
     Probe::Restart, {1, 0}},
    {"note delay past the row's ticks never starts", 3, {note_with(0, 0x31, 3)},
     Probe::Restart, {0, 0, 0, 0, 0, 0}},
    {"note delay keeps the cell's volume for its tick", 3, {note_with(VOL(20)),
     note_with(VOL(40), 0x31, 2)}, Probe::ChannelVolume, {20, 20, 20, 20, 20, 40}},
    {"note delay keeps the cell's note for its tick", 3, {note_with(0), {73, 1, 0, 0x31, 1}},
     Probe::VoicePeriod, {4608, 4608, 4608, 4608, 3840, 3840}},
    {"tempo slide up 2 per tick", 3, {only(0x37, 0x12)}, Probe::Tempo, {125, 127, 129}},
    {"tempo slide down 3 per tick, then its memory", 2, {only(0x37, 0x03), only(0x37, 0)},
     Probe::Tempo, {125, 122, 122, 119}},
};

class Effects : public PlayerFixture {
protected:
    // last_update() is the most recent set of voice values the recording driver received. The
    // final return -1 only answers a Probe outside the enum.
    int probe(Probe p) const {
        switch (p) {
        case Probe::ChannelVolume: return player_state.channel_volume[0];
        case Probe::VoiceVolume: return last_update().volume[0];
        case Probe::ChannelPeriod: return player_state.channel_period[0];
        case Probe::VoicePeriod: return last_update().period[0];
        case Probe::VoicePanning: return last_update().panning[0];
        case Probe::Restart: return (last_update().voice_flags[0] & VOICE_START) != 0 ? 1 : 0;
        case Probe::KeyOff: return (last_update().voice_flags[0] & VOICE_KEY_OFF) != 0 ? 1 : 0;
        case Probe::Speed: return player_state.speed;
        case Probe::Tempo: return player_state.tempo;
        }
        return -1;
    }
};

// All table cases share one test, and each failure names its case through c.name.
TEST_F(Effects, EachCodeTickByTick) {
    for (const EffectCase& c : EFFECT_CASES) {
        // Each case resets the song slots and reinstalls the recording driver, so every case
        // starts from a fresh driver and empty slots.
        song_reset_slots();
        recording_driver_install();
        SongBuilder builder;
        builder.header.initial_speed = c.speed;
        builder.header.sample_count = 1;
        // Stays at 7680 unless a case sets 32767 to check the clamp where a finetuned period goes
        // past it.
        builder.header.max_period = c.max_period;
        builder.samples[1] = make_test_sample(48);
        // A negative finetune raises the period. With -30000, note 120 starts at 832 + 30000 =
        // 30832, so a slide toward note 61's 4608 + 30000 is stopped by max_period 32767.
        builder.samples[1].record.finetune = c.finetune;
        TestPattern& pattern = builder.pattern(0);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            // Each row holds a single cell, so only channel 0 plays.
            pattern.rows[static_cast<uint16_t>(r)] = {c.rows[r]};
        }
        start(builder);
        std::vector<int> values;
        // Takes one probe after every tick, starting with the row-0 tick, so values lines up index
        // for index with expected.
        for (size_t i = 0; i < c.expected.size(); ++i) {
            tick();
            values.push_back(probe(c.probe));
        }
        EXPECT_EQ(values, c.expected) << c.name;
        // Stops playback before the next case resets the slots.
        player_stop();
    }
}

// The tempo slide's memory, as its code fills it: 0x10..0x1F up, 0x01..0x0F down (0x0A..0x0F
// add their low nibble), 0x20 and above do nothing; down stops at 32, up at 255.
TEST_F(Effects, TempoSlideFollowsItsMemory) {
    SongBuilder builder;
    builder.header.initial_tempo = 20;
    builder.pattern(0).rows[0] = {only(EFFECT_TEMPO_SLIDE, 0)};
    start(builder);
    // The row tick leaves the tempo alone; the slide acts from the next tick on.
    tick();
    EXPECT_EQ(player_state.tempo, 20);
    tick();
    EXPECT_EQ(player_state.tempo, 32) << "memory 0 lifts a tempo below 32 to 32";
    EXPECT_EQ(player_state.tick_length, PLAYER_TEMPO_CLOCKS / 64);
    // Worked values: 100 + 12 = 112 for both 0x1C and 0x0C, 250 + 12 held at 255, and 34 - 5 held
    // at 32.
    const struct { uint8_t memory; uint8_t tempo_before; uint8_t tempo_after; } cases[] = {
        {0x1C, 250, 255}, {0x1C, 100, 112}, {0x0C, 100, 112}, {0x05, 100, 95}, {0x05, 34, 32},
        {0x20, 100, 100},
    };
    for (const auto& c : cases) {
        player_set_tempo(c.tempo_before);
        // Writing the memory directly tests each value without a pattern cell; index 0 is channel
        // 0.
        player_state.effects.tempo_slide_param[0] = c.memory;
        player_state.tick_counter = 0;
        tick();
        EXPECT_EQ(player_state.tempo, c.tempo_after) << "memory " << int(c.memory);
    }
}

// 256 x p from the note's sample start; past a one-shot sample's end the note starts at
// its end (silent), past a looped one's at the start of its loop (the sustain loop's
// while held); a row without note restarts nothing.
TEST_F(Effects, SampleOffsetStartsTheRowsNoteInsideItsSample) {
    struct Case {
        const char* name;
        uint32_t length;
        uint8_t loop_flags;
        TestCell cell;
        bool restarted;
        uint32_t start;
    };
    // Parameter 0x12 asks for 256 x 0x12 = 0x1200. Inside a 0x2000 sample it is used as is, and at
    // exactly length 0x1200 it is still taken. One frame short (0x11FF), it falls to the end, the
    // loop start 0x300, or the sustain start 0x500.
    const Case cases[] = {
        {"inside", 0x2000, 0, note_with(0, EFFECT_SAMPLE_OFFSET, 0x12), true, 0x1200},
        {"on the last frame's end", 0x1200, 0, note_with(0, EFFECT_SAMPLE_OFFSET, 0x12),
         true, 0x1200},
        {"past a one-shot's end", 0x11FF, 0, note_with(0, EFFECT_SAMPLE_OFFSET, 0x12), true,
         0x11FF},
        {"past a looped end", 0x11FF, SMP_LOOP, note_with(0, EFFECT_SAMPLE_OFFSET, 0x12), true,
         0x300},
        {"past a sustain loop's end", 0x11FF, SMP_SUSTAIN_LOOP | SMP_LOOP,
         note_with(0, EFFECT_SAMPLE_OFFSET, 0x12), true, 0x500},
        {"without note", 0x2000, 0, only(EFFECT_SAMPLE_OFFSET, 0x12), false, 0},
        {"with a delayed note", 0x2000, 0, note_with(0, EFFECT_NOTE_DELAY, 1), false, 0},
    };
    for (const Case& c : cases) {
        song_reset_slots();
        recording_driver_install();
        SongBuilder builder;
        builder.header.sample_count = 1;
        builder.samples[1] = make_test_sample(48, c.length);
        SampleRecord& record = builder.samples[1].record;
        // Loop flags are set per case; without SMP_LOOP the sample is one-shot.
        record.sample_flags = c.loop_flags;
        if ((c.loop_flags & SMP_LOOP) != 0) {
            // The loop ends at the sample's end, so the offset lies past the loop as well.
            record.loop_start = 0x300;
            record.loop_end = c.length;
        }
        if ((c.loop_flags & SMP_SUSTAIN_LOOP) != 0) {
            // The sustain loop lies inside the sample; with it set, the note starts at 0x500
            // rather than at the plain loop's 0x300.
            record.sustain_start = 0x500;
            record.sustain_end = 0x900;
        }
        builder.pattern(0).rows[0] = {c.cell};
        start(builder);
        // Only the row tick is needed: the restart or its absence is decided there. The note
        // delayed by 1 has not started yet.
        tick();
        EXPECT_EQ((last_update().voice_flags[0] & VOICE_START) != 0, c.restarted) << c.name;
        EXPECT_EQ(last_update().start_offset[0], c.start) << c.name;
        player_stop();
    }
}

// A running effect's offset stays while the code repeats; a new code takes it away.
TEST_F(Effects, RepeatedVibratoKeepsItsOffsetAtTheRowStart) {
    SongBuilder builder;
    builder.header.initial_speed = 3;
    builder.header.sample_count = 1;
    builder.samples[1] = make_test_sample(48);
    // 0x88 means speed 32 and depth 64, so after the row tick and two vibrato ticks the wave
    // position has reached 32.
    builder.pattern(0).rows[0] = {note_with(0, EFFECT_VIBRATO, 0x88)};
    builder.pattern(0).rows[1] = {only(EFFECT_VIBRATO, 0)};
    builder.pattern(0).rows[2] = {only(EFFECT_SET_VOLUME, 10)};
    start(builder);
    // These are the three ticks of row 0.
    tick(3);
    const uint16_t shifted = last_update().period[0];
    EXPECT_EQ(shifted, 4608 + 45);   // sine[32] x 64 >> 8
    // Row 1's tick 0 repeats the code, so voice_table keeps the shifted period instead of going
    // back to 4608.
    tick();
    EXPECT_EQ(voice_table.period[0], shifted);
    // Row 2 carries another code, so by its third tick the period is plain again.
    tick(3);
    EXPECT_EQ(voice_table.period[0], 4608);
}

}  // namespace

namespace {

// The vibrato's offset is the wave value shifted right: on the wave's lower half it
// rounds down, not toward zero.
TEST_F(Effects, VibratoOffsetRoundsDownOnTheLowerHalf) {
    SongBuilder builder;
    builder.header.initial_speed = 6;
    builder.header.sample_count = 1;
    builder.samples[1] = make_test_sample(48);
    // Speed 60, depth 8: positions 0, 60, 120, 180, 240 after the row tick.
    builder.pattern(0).rows[0] = {note_with(0, EFFECT_VIBRATO, 0xF1)};
    start(builder);
    std::vector<int> periods;
    for (int i = 0; i < 6; ++i) {
        tick();
        periods.push_back(last_update().period[0]);
    }
    // sine[60] x 8 = 2024 -> 7; sine[120] x 8 = 392 -> 1; -sine[52] x 8 = -1952 -> -8;
    // -sine[112] x 8 = -776 -> -4.
    EXPECT_EQ(periods, (std::vector<int>{4608, 4608, 4615, 4609, 4600, 4604}));
}

// Interval 0: the 8-bit counter meets it again only when it wraps, once in 256 steps.
TEST_F(Effects, RetriggerIntervalZeroRestartsOnceIn256Steps) {
    SongBuilder builder;
    // Speed 31 over 11 rows gives 341 ticks, which runs past tick 255, where the counter wraps.
    builder.header.initial_speed = 31;
    builder.header.sample_count = 1;
    builder.samples[1] = make_test_sample(48);
    // 0x80 keeps the volume (high nibble 8) and sets interval 0.
    builder.pattern(0).rows[0] = {note_with(VOL(40), EFFECT_RETRIGGER_VOLUME, 0x80)};
    // Every following row repeats the code, so the retrigger runs without a new note through all
    // 341 ticks.
    for (uint16_t row = 1; row < 11; ++row) {
        builder.pattern(0).rows[row] = {only(EFFECT_RETRIGGER_VOLUME, 0x80)};
    }
    start(builder);
    std::vector<int> restart_ticks;
    for (int t = 0; t < 11 * 31; ++t) {
        tick();
        if ((last_update().voice_flags[0] & VOICE_START) != 0) {
            restart_ticks.push_back(t);
        }
    }
    // The note on tick 0 (the counter's first step), then its 256th step on tick 255.
    EXPECT_EQ(restart_ticks, (std::vector<int>{0, 255}));
}

}  // namespace
