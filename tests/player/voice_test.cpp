// The voice layer: binding notes, accessors and their limits, note actions.
#include <gtest/gtest.h>

#include "player/voice.h"
#include "tests/player/player_fixture.h"

namespace {

// The five flags a successful bind of a resident sample sets together.
constexpr uint16_t BIND_BITS =
    VOICE_STOP | VOICE_PERIOD_CHANGED | VOICE_PLAYING | VOICE_START | VOICE_VOLUME_CHANGED;

// Each test starts with one resident sample in slot 0 and an instrument that maps notes to it. The
// device's period range is 100 to 7680.
class Voice : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        builder_.samples[1] = make_test_sample();
        builder_.instruments[1] = make_test_instrument(1);
        builder_.header.sample_count = 1;
        song_ = prepare(builder_);
        ASSERT_NE(song_, nullptr);
        device_record.min_period = 100;
        device_record.max_period = 7680;
    }

    // The helpers return slot 0, which is the builder's number 1.
    SampleRecord* sample() { return song_->samples[0]; }
    InstrumentRecord* instrument() { return song_->instruments[0]; }

    SongBuilder builder_;
    Song* song_ = nullptr;
};

TEST_F(Voice, BindRefusesANullRecordAndNotesOutsideOneTo120) {
    const struct { void* record; uint8_t note; } cases[] = {
        {nullptr, 61}, {nullptr, 0}, {reinterpret_cast<void*>(1), 0},
        {reinterpret_cast<void*>(1), 121},
    };
    for (const auto& c : cases) {
        void* record = c.record == nullptr ? nullptr : sample();
        EXPECT_FALSE(voice_bind_note(0, record, c.note)) << "note " << int(c.note);
        // A refused bind must leave the voice's flags and sample untouched.
        EXPECT_EQ(voice_table.voice_flags[0], 0) << "note " << int(c.note);
        EXPECT_EQ(voice_table.sample[0], nullptr) << "note " << int(c.note);
    }
}

TEST_F(Voice, BindOfAResidentSampleStartsItWithALimitedPeriod) {
    // Preset so the check below shows that binding resets the start offset to 0.
    voice_table.start_offset[0] = 77;
    EXPECT_TRUE(voice_bind_note(0, sample(), 61));
    EXPECT_EQ(voice_table.voice_flags[0], BIND_BITS);
    // Note 61 gives period 0x1200, which lies inside 100 to 7680 and is stored unchanged.
    EXPECT_EQ(voice_table.period[0], 0x1200);
    EXPECT_EQ(voice_table.start_offset[0], 0u);
    EXPECT_EQ(voice_table.sample[0], sample());
    // Binding a sample directly leaves no instrument on the voice.
    EXPECT_EQ(voice_table.instrument[0], nullptr);
    // Note 1 is period 0x2100, above max_period.
    EXPECT_TRUE(voice_bind_note(1, sample(), 1));
    // 0x2100 is 8448, which is over 7680, so it is stored as max_period.
    EXPECT_EQ(voice_table.period[1], 7680);
}

TEST_F(Voice, BindThroughAnInstrumentLooksUpItsKeymap) {
    // Note 61 reads keymap entry 60, the entry the following tests change.
    EXPECT_TRUE(voice_bind_note(0, instrument(), 61));
    EXPECT_EQ(voice_table.instrument[0], instrument());
    EXPECT_EQ(voice_table.sample[0], sample());
}

TEST_F(Voice, BindThroughAKeymapEntryOfZeroKeepsOnlyTheInstrument) {
    instrument()->keymap[60] = 0;
    // Preset so the check shows the period is not touched when the keymap entry is 0.
    voice_table.period[0] = 500;
    EXPECT_FALSE(voice_bind_note(0, instrument(), 61));
    EXPECT_EQ(voice_table.instrument[0], instrument());
    EXPECT_EQ(voice_table.sample[0], nullptr);
    EXPECT_EQ(voice_table.period[0], 500);
    EXPECT_EQ(voice_table.voice_flags[0], 0);
}

TEST_F(Voice, BindThroughAKeymapToAnEmptySlotStopsTheVoice) {
    // Slot 9 holds no sample, so the bind drops the voice's sample and sets only VOICE_STOP.
    instrument()->keymap[60] = 9;
    voice_table.sample[0] = sample();
    EXPECT_FALSE(voice_bind_note(0, instrument(), 61));
    EXPECT_EQ(voice_table.sample[0], nullptr);
    EXPECT_EQ(voice_table.voice_flags[0], VOICE_STOP);
}

TEST_F(Voice, BindOfASampleNotOnTheDeviceSetsPeriodButStartsNothing) {
    // Without SMP2_RESIDENT the bind still stores the sample and period but reports false. The
    // flags become stop plus period-changed, with nothing playing.
    sample()->sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
    EXPECT_FALSE(voice_bind_note(0, sample(), 61));
    EXPECT_EQ(voice_table.sample[0], sample());
    EXPECT_EQ(voice_table.period[0], 0x1200);
    EXPECT_EQ(voice_table.voice_flags[0], VOICE_STOP | VOICE_PERIOD_CHANGED);
}

TEST_F(Voice, SetVolumeLimitsTo64) {
    // Any volume above 64 is stored as 64.
    const struct { uint8_t in; uint8_t stored; } cases[] = {{0, 0}, {64, 64}, {65, 64}, {200, 64}};
    for (const auto& c : cases) {
        voice_set_volume(0, c.in);
        EXPECT_EQ(voice_get_volume(0), c.stored) << "volume " << int(c.in);
    }
    // Setting the volume raises VOICE_VOLUME_CHANGED and no other flag.
    EXPECT_EQ(voice_table.voice_flags[0], VOICE_VOLUME_CHANGED);
}

TEST_F(Voice, SetPeriodComparesAsSigned16Bit) {
    voice_table.sample[0] = sample();
    // Values are compared as signed. -5 and 0x8000 (-32768) fall below 100 and become 100, and
    // 7681 becomes 7680. The bounds themselves count as not limited.
    const struct { int16_t in; uint16_t out; bool limited; } cases[] = {
        {-5, 100, true}, {50, 100, true}, {100, 100, false}, {7680, 7680, false},
        {7681, 7680, true}, {static_cast<int16_t>(0x8000), 100, true},
    };
    for (const auto& c : cases) {
        const PeriodLimit result = voice_set_period(0, c.in);
        EXPECT_EQ(result.period, c.out) << "period " << c.in;
        EXPECT_EQ(result.limited, c.limited) << "period " << c.in;
        EXPECT_EQ(voice_get_period(0), c.out) << "period " << c.in;
    }
    // Without sample nothing is stored and nothing counts as limited.
    const PeriodLimit result = voice_set_period(5, -5);
    EXPECT_EQ(result.period, 100);
    EXPECT_FALSE(result.limited);
    EXPECT_EQ(voice_table.period[5], 0);
    EXPECT_EQ(voice_table.voice_flags[5], 0);
}

TEST_F(Voice, SetNoteIgnoresThePeriodLimits) {
    voice_table.sample[0] = sample();
    // Note 1 stores 0x2100 even though that is over max_period 7680. Note 0 is refused, and so is
    // voice 1, which has no sample.
    EXPECT_TRUE(voice_set_note(0, 1));
    EXPECT_EQ(voice_table.period[0], 0x2100);
    EXPECT_FALSE(voice_set_note(0, 0));
    EXPECT_FALSE(voice_set_note(1, 61));
}

TEST_F(Voice, RestartAtChecksTheLengthWhenAsked) {
    voice_table.sample[0] = sample();   // length 16
    // An offset equal to the length (16) is accepted when checked. 17 is refused with the check
    // and accepted without it.
    EXPECT_TRUE(voice_restart_at(0, 16, true));
    EXPECT_EQ(voice_table.start_offset[0], 16u);
    // The same flags as a bind, minus VOICE_PERIOD_CHANGED.
    EXPECT_EQ(voice_table.voice_flags[0],
              VOICE_STOP | VOICE_PLAYING | VOICE_START | VOICE_VOLUME_CHANGED);
    // Cleared so the refused call below shows it set no flags.
    voice_table.voice_flags[0] = 0;
    EXPECT_FALSE(voice_restart_at(0, 17, true));
    EXPECT_EQ(voice_table.voice_flags[0], 0);
    EXPECT_TRUE(voice_restart_at(0, 17, false));
    EXPECT_EQ(voice_table.start_offset[0], 17u);
}

// Nothing restarts without a sample on the device, and the result says so.
TEST_F(Voice, RestartAtWithoutASampleOnTheDeviceReportsNothingStarted) {
    // Voice 0 has no sample yet. Voice 1 gets a sample that is not on the device. Neither may
    // start.
    EXPECT_FALSE(voice_restart_at(0, 0, false));
    sample()->sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
    voice_table.sample[1] = sample();
    EXPECT_FALSE(voice_restart_at(1, 0, false));
    EXPECT_EQ(voice_table.voice_flags[0], 0);
    EXPECT_EQ(voice_table.voice_flags[1], 0);
}

TEST_F(Voice, DefaultsComeFromTheVoicesSample) {
    // With no sample on the voice, neither default exists.
    EXPECT_EQ(voice_default_volume(0), std::nullopt);
    EXPECT_EQ(voice_default_panning(0), std::nullopt);
    voice_table.sample[0] = sample();
    sample()->default_panning = 0x30;
    // 48 is the test sample's default_volume.
    EXPECT_EQ(voice_default_volume(0), 48);
    EXPECT_EQ(voice_default_panning(0), 0x30);
    sample()->sample_flags2 &= static_cast<uint8_t>(~SMP2_DEFAULT_PANNING);
    EXPECT_EQ(voice_default_panning(0), std::nullopt);
    // The unnamed bit 0x04 keeps the voice's own panning.
    sample()->sample_flags2 |= SMP2_PANNING_BIT_04;
    voice_table.panning[0] = 0x99;
    EXPECT_EQ(voice_default_panning(0), 0x99);
}

TEST_F(Voice, KeyOffReleasesKeepsOrStops) {
    // Key-off always sets these two flags, whatever else happens.
    const uint16_t KEY = VOICE_KEY_OFF | VOICE_SUSTAIN_RELEASED;
    struct Case {
        const char* name;
        bool instrument;
        bool release_flag;
        bool sample;
        bool keep_flag;
        uint16_t flags;
    };
    // RELEASED comes only from an instrument with INS_RELEASE_ON_KEY_OFF. Otherwise a present
    // sample stops unless it carries SMP2_KEEP_ON_KEY_OFF.
    const Case cases[] = {
        {"instrument releasing", true, true, true, false, KEY | VOICE_RELEASED},
        {"instrument releasing, keeping sample", true, true, true, true, KEY | VOICE_RELEASED},
        {"instrument not releasing", true, false, true, false, KEY | VOICE_STOP},
        {"instrument not releasing, keeping sample", true, false, true, true, KEY},
        {"sample alone", false, false, true, false, KEY | VOICE_STOP},
        {"sample alone, keeping", false, false, true, true, KEY},
        {"nothing", false, false, false, false, KEY},
    };
    for (const Case& c : cases) {
        // The table is cleared for each case so flags from the previous case cannot leak in.
        voice_table = VoiceTable{};
        instrument()->instrument_flags = c.release_flag ? INS_RELEASE_ON_KEY_OFF : 0;
        // The flags are rebuilt from TEST_SAMPLE_FLAGS2, so the keep bit is present only when the
        // case asks for it.
        sample()->sample_flags2 = static_cast<uint8_t>(
            c.keep_flag ? TEST_SAMPLE_FLAGS2 | SMP2_KEEP_ON_KEY_OFF : TEST_SAMPLE_FLAGS2);
        voice_table.instrument[0] = c.instrument ? instrument() : nullptr;
        voice_table.sample[0] = c.sample ? sample() : nullptr;
        voice_key_off(0);
        EXPECT_EQ(voice_table.voice_flags[0], c.flags) << c.name;
    }
}

TEST_F(Voice, ResetEnvelopesPutsFadeAndEnvelopesBack) {
    // VOICE_PLAYING must survive the reset. The two release flags must be cleared.
    voice_table.voice_flags[0] = VOICE_RELEASED | VOICE_SUSTAIN_RELEASED | VOICE_PLAYING;
    voice_table.vol_env_point[0] = 3;
    voice_table.vol_env_tick[0] = 4;
    voice_table.pan_env_point[0] = 2;
    voice_reset_envelopes(0);
    // Fadeout restarts at 0x8000, envelope volume at 64 and envelope panning at 32. Both changed
    // flags are raised.
    EXPECT_EQ(voice_table.fadeout[0], 0x8000);
    EXPECT_EQ(voice_table.vol_env_point[0], 0);
    EXPECT_EQ(voice_table.vol_env_tick[0], 0);
    EXPECT_EQ(voice_table.env_volume[0], 64);
    EXPECT_EQ(voice_table.pan_env_point[0], 0);
    EXPECT_EQ(voice_table.env_panning[0], 32);
    EXPECT_EQ(voice_table.voice_flags[0],
              VOICE_PLAYING | VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED);
}

}  // namespace
