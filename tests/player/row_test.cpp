// The row reader and note trigger: instrument memory, note codes, defaults, volume column.
#include <gtest/gtest.h>

#include "tests/player/player_fixture.h"

namespace {

// Plays songs through the recording driver; instrument_song's speed of 1 makes each tick read one
// row.
class RowReader : public PlayerFixture {
protected:
    // Instrument mode with sample-volume defaults: instrument 5 plays sample 1 (default
    // volume 48, panning 0x30); instrument 6 plays sample 2 (volume 20).
    SongBuilder instrument_song() {
        SongBuilder builder;
        builder.header.song_flags = SONG_INSTRUMENT_MODE | SONG_SAMPLE_VOLUME;
        builder.header.initial_speed = 1;
        builder.header.sample_count = 2;
        builder.samples[1] = make_test_sample(48);
        builder.samples[1].record.default_panning = 0x30;
        builder.samples[2] = make_test_sample(20);
        builder.instruments[5] = make_test_instrument(1);
        builder.instruments[6] = make_test_instrument(2);
        return builder;
    }

    // Writes rows into pattern 0 from row 0, starts the song and ticks once per row, so the state
    // checked after is that after the last row.
    void play_rows(SongBuilder& builder, std::vector<TestRow> rows) {
        TestPattern& pattern = builder.pattern(0);
        for (size_t r = 0; r < rows.size(); ++r) {
            pattern.rows[static_cast<uint16_t>(r)] = rows[r];
        }
        start(builder);
        tick(static_cast<int>(rows.size()));
    }
};

TEST_F(RowReader, AnEmptyRowEndsEffectsAndLeavesVoicesSounding) {
    SongBuilder builder = instrument_song();
    // Cells read note, instrument, volume column, effect, parameter; row 1 is empty.
    play_rows(builder, {{{61, 5, 0, 0x0C, 40}, {61, 6, 0, 0x0A, 1}}, {}});
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(player_state.sync.current_effect[c], EFFECT_NONE) << "channel " << c;
        EXPECT_EQ(player_state.volume_effect[c], EFFECT_NONE) << "channel " << c;
    }
    // The empty row neither stops nor restarts voice 0.
    EXPECT_EQ(last_update().voice_flags[0] & (VOICE_STOP | VOICE_START), 0);
    EXPECT_NE(voice_table.voice_flags[0] & VOICE_PLAYING, 0);
}

// Only the pair effect 0, parameter 0 means no effect; 0 with a parameter is arpeggio.
TEST_F(RowReader, EffectZeroIsAnEffectOnlyWithAParameter) {
    SongBuilder builder = instrument_song();
    play_rows(builder, {{{61, 5, 0, 0, 0}, {61, 5, 0, 0, 0x3F}, {0, 0, 0, 0x50, 0}}});
    EXPECT_EQ(player_state.sync.current_effect[0], EFFECT_NONE);
    EXPECT_EQ(player_state.sync.current_effect[1], EFFECT_ARPEGGIO);
    // Other effect numbers are stored as they stand; channel 3 has no cell and no effect.
    EXPECT_EQ(player_state.sync.current_effect[2], 0x50);
    EXPECT_EQ(player_state.sync.current_effect[3], EFFECT_NONE);
}

TEST_F(RowReader, AnInstrumentWithoutNoteAppliesItsDefaults) {
    SongBuilder builder = instrument_song();
    // Row 0 strikes instrument 6; row 1 gives instrument 5 alone with volume byte 0x30, which sets
    // volume 32.
    play_rows(builder, {{{61, 6}}, {{0, 5, 0x30}}});
    // The voice keeps sample 2 and its period; envelopes restart, volume from the column.
    EXPECT_EQ(last_update().voice_flags[0] & VOICE_START, 0);
    EXPECT_NE(last_update().voice_flags[0] & VOICE_PANNING_CHANGED, 0);
    EXPECT_EQ(voice_table.volume[0], 32);
    EXPECT_EQ(player_state.sync.last_instrument[0], 5);
    // The voice still plays sample 2, default volume 20, though instrument 5 names sample 1.
    EXPECT_EQ(voice_table.sample[0]->default_volume, 20);
}

TEST_F(RowReader, DefaultVolumeAndPanningComeWithTheNote) {
    SongBuilder builder = instrument_song();
    // Note 61 on instrument 5 takes sample 1's volume 48 and panning 0x30, and period 0x1200 gives
    // 8363 Hz.
    play_rows(builder, {{{61, 5}}});
    EXPECT_EQ(player_state.channel_volume[0], 48);
    EXPECT_EQ(last_update().volume[0], 48);
    EXPECT_EQ(last_update().panning[0], 0x30);
    EXPECT_EQ(last_update().final_volume[0], 48);
    EXPECT_EQ(last_update().frequency[0], 8363u);
    EXPECT_EQ(player_state.channel_period[0], 0x1200);
}

TEST_F(RowReader, InstrumentMemoryAndItsClearing) {
    SongBuilder builder = instrument_song();
    builder.pattern(0).rows[1] = {{62}};
    builder.pattern(0).rows[2] = {{63}};
    builder.pattern(0).rows[3] = {{64, 6}};
    builder.pattern(0).rows[0] = {{61, 5}};
    start(builder);
    // Two ticks read rows 0 and 1.
    tick(2);
    EXPECT_EQ(last_update().period[0], 0x1200 - 64);   // note 62 plays instrument 5
    // Once the memory is cleared, a note without an instrument strikes nothing and the period
    // stays.
    player_clear_last_instrument(0);
    tick();
    EXPECT_EQ(last_update().voice_flags[0] & VOICE_START, 0);   // note 63: no instrument
    EXPECT_EQ(voice_table.period[0], 0x1200 - 64);
    // Row 3 names instrument 6, so the note starts and that instrument is remembered.
    tick();
    EXPECT_NE(last_update().voice_flags[0] & VOICE_START, 0);
    EXPECT_EQ(player_state.sync.last_instrument[0], 6);
}

TEST_F(RowReader, NotesThatOnlyNameATargetAreNotStruck) {
    // Each case sends note 73 on instrument 6 as a tone portamento target, by effect, tick-only
    // effect or volume byte 0xF0.
    const struct { const char* name; TestCell cell; } cases[] = {
        {"tone portamento", {73, 6, 0, EFFECT_TONE_PORTA, 4}},
        {"tick-only tone portamento", {73, 6, 0, EFFECT_TONE_PORTA_TICK, 0}},
        {"volume-column tone portamento", {73, 6, 0xF0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A fresh slot table and recording per case, so one case's voices do not reach the next.
        song_reset_slots();
        recording_driver_install();
        SongBuilder builder = instrument_song();
        play_rows(builder, {{{61, 5}}, {c.cell}});
        // The target is not stored as the channel's last note.
        EXPECT_EQ(player_state.last_note[0], 61) << c.name;
        EXPECT_EQ(last_update().voice_flags[0] & VOICE_START, 0) << c.name;
        // The instrument number still applies the defaults of the voice's sample.
        EXPECT_EQ(player_state.channel_volume[0], 48) << c.name;
        EXPECT_EQ(player_state.sync.last_instrument[0], 6) << c.name;
        player_stop();
    }
}

TEST_F(RowReader, NoteDelaySkipsTheWholeTrigger) {
    SongBuilder builder = instrument_song();
    // Note delay leaves instrument, note and volume from row 0 on the row's first tick and stores
    // the delay, 2, for later ticks.
    play_rows(builder, {{{61, 5}}, {{70, 6, 0x20, EFFECT_NOTE_DELAY, 2}}});
    EXPECT_EQ(player_state.sync.last_instrument[0], 5);
    EXPECT_EQ(player_state.last_note[0], 61);
    EXPECT_EQ(player_state.channel_volume[0], 48);
    EXPECT_EQ(player_state.effects.effect_tick_param[0], 2);
}

TEST_F(RowReader, NoteCodesStoreTheInstrumentButApplyNoDefaults) {
    // Each note code sets its own request bits; the mask also checks that no panning change is
    // asked.
    const struct { const char* name; uint8_t note; uint16_t flags; } cases[] = {
        {"key off", NOTE_KEY_OFF, VOICE_KEY_OFF | VOICE_SUSTAIN_RELEASED | VOICE_STOP},
        {"stop", NOTE_STOP, VOICE_STOP},
        {"release", NOTE_RELEASE, VOICE_RELEASED},
    };
    for (const auto& c : cases) {
        song_reset_slots();
        recording_driver_install();
        SongBuilder builder = instrument_song();
        play_rows(builder, {{{61, 5}}, {{c.note, 6}}});
        EXPECT_EQ(player_state.sync.last_instrument[0], 6) << c.name;
        // The instrument is remembered but not counted as given, so no defaults apply and the
        // volume stays 48.
        EXPECT_EQ(player_state.instrument_given, 0) << c.name;
        EXPECT_EQ(player_state.channel_volume[0], 48) << c.name;
        EXPECT_EQ(last_update().voice_flags[0] & (c.flags | VOICE_PANNING_CHANGED), c.flags)
            << c.name;
        player_stop();
    }
}

TEST_F(RowReader, VolumeColumnBytes) {
    // Bytes 0x10..0x50 set volume 0..64, so 0x30 gives 32; 0x55 leaves sample 1's 48.
    const struct { uint8_t column; int channel_volume; int voice_volume; } cases[] = {
        {0x10, 0, 0}, {0x50, 64, 64}, {0x30, 32, 32}, {0x55, 48, 48}, {0x01, 0xF1, 64},
        {0x0F, 0xFF, 64},
    };
    for (const auto& c : cases) {
        song_reset_slots();
        recording_driver_install();
        SongBuilder builder = instrument_song();
        play_rows(builder, {{{61, 5, c.column}}});
        EXPECT_EQ(player_state.channel_volume[0], c.channel_volume) << "column " << int(c.column);
        EXPECT_EQ(voice_table.volume[0], c.voice_volume) << "column " << int(c.column);
        player_stop();
    }
}

TEST_F(RowReader, RetriggerCounterKeptOnlyWithTheSongFlag) {
    // The same rows run without and with SONG_KEEP_RETRIGGER.
    for (const bool keep : {false, true}) {
        song_reset_slots();
        recording_driver_install();
        SongBuilder builder = instrument_song();
        if (keep) {
            builder.header.song_flags |= SONG_KEEP_RETRIGGER;
        }
        builder.pattern(0).rows[0] = {{61, 5}};
        builder.pattern(0).rows[1] = {{0, 5}};
        start(builder);
        tick();
        // Set between the note row and the instrument-only row, to see which of them the second
        // row resets.
        player_state.effects.retrigger_counter[0] = 7;
        player_state.effects.vibrato_position[0] = 9;
        tick();
        EXPECT_EQ(player_state.effects.retrigger_counter[0], keep ? 7 : 0) << "keep " << keep;
        // The vibrato position resets either way.
        EXPECT_EQ(player_state.effects.vibrato_position[0], 0) << "keep " << keep;
        player_stop();
    }
}

// Without SONG_INSTRUMENT_MODE the instrument column names samples directly; only sample 2 is
// given.
TEST_F(RowReader, SampleModeAddressesSamplesAndTheirDefaults) {
    SongBuilder builder;
    builder.header.initial_speed = 1;
    builder.header.sample_count = 2;
    builder.samples[2] = make_test_sample(33);
    // Channels 0, 1 and 2 name samples 2, 1 and 200.
    play_rows(builder, {{{61, 2}, {61, 1}, {61, 200}}});
    EXPECT_EQ(player_state.channel_volume[0], 33);
    EXPECT_NE(last_update().voice_flags[0] & VOICE_START, 0);
    EXPECT_EQ(voice_table.sample[1], nullptr);   // sample 1 is absent: nothing starts
    EXPECT_EQ(voice_table.sample[2], nullptr);   // past 128: no record
}

// A record whose tag is "SMPL" is a sample, even when the instrument table names it.
TEST_F(RowReader, ASampleTagDecidesThroughTheInstrumentTable) {
    SongBuilder builder = instrument_song();
    // Instrument 5 is removed and its offset slot, index 4, is pointed at sample 1's record, so
    // instrument number 5 reaches a record tagged as a sample.
    builder.instruments.erase(5);
    builder.pattern(0).rows[0] = {{61, 5}};
    image_ = builder.build();
    auto* header = reinterpret_cast<SongHeader*>(image_.data());
    header->instrument_offsets[4] = header->sample_offsets[0];
    const Song* song = song_prepare(image_.data());
    ASSERT_EQ(player_start(song), SOUND_OK);
    tick();
    // That record plays as the voice's sample, with no instrument.
    EXPECT_EQ(voice_table.sample[0], song->samples[0]);
    EXPECT_EQ(voice_table.instrument[0], nullptr);
    EXPECT_NE(last_update().voice_flags[0] & VOICE_START, 0);
}

}  // namespace
