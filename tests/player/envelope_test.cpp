// Envelopes, fade-out and the commit of the voices to the driver.
#include <gtest/gtest.h>

#include "player/voice.h"
#include "tests/player/player_fixture.h"

namespace {

// Fixture with one playing voice, voice 0, bound to a local instrument and a test sample, with its
// envelopes reset so each test starts from the first point.
class Envelope : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // The tag marks the record as an instrument; the row tests show that a record's tag, not
        // the table that names it, decides how it is read.
        std::memcpy(instrument_.tag, INSTRUMENT_TAG, sizeof(INSTRUMENT_TAG));
        sample_ = make_test_sample().record;
        device_record.voices_in_use = 1;
        voice_table.instrument[0] = &instrument_;
        voice_table.sample[0] = &sample_;
        voice_table.voice_flags[0] = VOICE_PLAYING;
        // Reset after the instrument is bound, so the envelope state starts from the blocks just
        // set.
        voice_reset_envelopes(0);
    }

    // Fills the volume envelope in place; points past the list keep what they held, so callers
    // pass no more points than the block's array holds.
    void set_volume_envelope(std::initializer_list<EnvelopePoint> points, uint8_t flags,
                             uint8_t sustain = 0, uint8_t loop_start = 0, uint8_t loop_end = 0) {
        EnvelopeBlock& e = instrument_.volume_envelope;
        e.envelope_flags = flags;
        e.point_count = static_cast<uint8_t>(points.size());
        e.sustain_point = sustain;
        e.env_loop_start = loop_start;
        e.env_loop_end = loop_end;
        int i = 0;
        for (const EnvelopePoint& p : points) {
            e.points[i++] = p;
        }
    }

    // Steps the envelopes count times and returns voice 0's env_volume after each step, so entry 0
    // is the value of the first tick.
    std::vector<int> run_ticks(int count) {
        std::vector<int> values;
        for (int i = 0; i < count; ++i) {
            voice_tick_envelopes();
            values.push_back(voice_table.env_volume[0]);
        }
        return values;
    }

    InstrumentRecord instrument_;
    SampleRecord sample_;
};

TEST_F(Envelope, HeldOnItsSustainPointThenReleasedDownTheSlopes) {
    // Sustain on point 0: while the voice is held the envelope never leaves it.
    set_volume_envelope({{0, 64}, {4, 14}, {10, 0}}, ENV_ON | ENV_SUSTAIN, 0);
    EXPECT_EQ(run_ticks(5), (std::vector<int>{64, 64, 64, 64, 64}));
    voice_release(0);
    // The first tick after release still shows point 0; each later value adds a per-tick change
    // truncated toward zero, so tick 3 gives 64 + trunc(−150/4) = 64 − 37 = 27, not 26.
    EXPECT_EQ(run_ticks(13), (std::vector<int>{64, 52, 39, 27,   // -50/4 per tick, truncated
                                               14, 12, 10, 7, 5, 3,  // -14/6 per tick
                                               0, 0, 0}));
}

TEST_F(Envelope, SustainOnTheLoopEndLoopsWhileHeldAndRunsOnAfterRelease) {
    // Sustain point and loop end are both point 2 (tick 4, value 40); loop start is point 1 (tick
    // 2, value 20).
    set_volume_envelope({{0, 0}, {2, 20}, {4, 40}, {6, 60}}, ENV_ON | ENV_SUSTAIN | ENV_LOOP,
                        2, 1, 2);
    // Reaching point 2 while held jumps back to point 1, so 40 never shows: 0, 10, 20, 30, then
    // 20, 30 repeating.
    EXPECT_EQ(run_ticks(8), (std::vector<int>{0, 10, 20, 30, 20, 30, 20, 30}));
    voice_release(0);
    // Once released the envelope passes the loop end: 40 on point 2, then 50, then it rests on the
    // last point at 60.
    EXPECT_EQ(run_ticks(5), (std::vector<int>{40, 50, 60, 60, 60}));
}

TEST_F(Envelope, LoopEndingOnTheLastPointJumpsBeforeResting) {
    set_volume_envelope({{0, 0}, {2, 20}, {4, 40}}, ENV_ON | ENV_LOOP, 0, 1, 2);
    // Without sustain, a loop whose end is the last point still jumps to point 1 instead of
    // resting on 40.
    EXPECT_EQ(run_ticks(8), (std::vector<int>{0, 10, 20, 30, 20, 30, 20, 30}));
}

// Faults a damaged block must not turn into a division by zero or a read past the points.
TEST_F(Envelope, DamagedBlocksStayInsideThePoints) {
    // The count is set apart from the point list, so a case can claim more points than it fills.
    struct Case {
        const char* name;
        std::vector<EnvelopePoint> points;
        uint8_t count;
        uint8_t flags;
        uint8_t loop_start;
        uint8_t loop_end;
        std::vector<int> values;
    };
    // Expected values: points sharing a tick step straight to the later value; a count of 200
    // reaches no further than the stored points; a loop start past the points is not taken; no
    // points gives a steady 64; values are clamped to 0..64.
    const Case cases[] = {
        {"two points on one tick", {{0, 10}, {0, 40}, {3, 40}}, 3, ENV_ON, 0, 0,
         {10, 40, 40, 40, 40}},
        {"point count past 12", {{0, 64}, {1, 0}}, 200, ENV_ON, 0, 0, {64, 0, 0, 0, 0}},
        {"loop start past the points", {{0, 8}, {2, 16}}, 2, ENV_ON | ENV_LOOP, 40, 1,
         {8, 12, 16, 16, 16}},
        {"no points", {}, 0, ENV_ON, 0, 0, {64, 64, 64, 64, 64}},
        {"values outside 0..64", {{0, -20}, {1, 200}}, 2, ENV_ON, 0, 0, {0, 64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        // A fresh block per case, so no sustain point, loop or points from the case before carry
        // over.
        instrument_.volume_envelope = EnvelopeBlock{};
        EnvelopeBlock& e = instrument_.volume_envelope;
        e.envelope_flags = c.flags;
        e.point_count = c.count;
        e.env_loop_start = c.loop_start;
        e.env_loop_end = c.loop_end;
        for (size_t i = 0; i < c.points.size(); ++i) {
            e.points[i] = c.points[i];
        }
        // Restarts voice 0's envelope on the new block before its five ticks.
        voice_reset_envelopes(0);
        EXPECT_EQ(run_ticks(5), c.values) << c.name;
        // Whatever the block says, the point index stays inside the points array.
        EXPECT_LE(voice_table.vol_env_point[0], ENVELOPE_MAX_POINTS - 1) << c.name;
    }
}

TEST_F(Envelope, FadeOutReachesZeroThenStopsTheVoice) {
    // Fade starts at 0x8000 and, once released, drops by fadeout_step each tick: 0x8000 − 0x2000 =
    // 0x6000 on the first.
    instrument_.fadeout_step = 0x2000;
    voice_release(0);
    std::vector<int> levels;
    for (int i = 0; i < 4; ++i) {
        voice_tick_envelopes();
        levels.push_back(voice_table.fadeout[0]);
        EXPECT_EQ(voice_table.voice_flags[0] & VOICE_STOP, 0) << "tick " << i;
    }
    EXPECT_EQ(levels, (std::vector<int>{0x6000, 0x4000, 0x2000, 0}));
    // The tick that reaches 0 does not stop the voice; this next tick keeps the fade at 0 and sets
    // VOICE_STOP.
    voice_tick_envelopes();
    EXPECT_EQ(voice_table.fadeout[0], 0);
    EXPECT_NE(voice_table.voice_flags[0] & VOICE_STOP, 0);
}

// The panning envelope steps beside the volume envelope, with the same sustain rule; the
// commit then swings the panning by it.
TEST_F(Envelope, PanningEnvelopeStepsEachTickAndHoldsUntilRelease) {
    // Volume envelope without sustain: 64 falling to 32 over two ticks, then resting.
    set_volume_envelope({{0, 64}, {2, 32}}, ENV_ON);
    EnvelopeBlock& pan = instrument_.panning_envelope;
    // Sustain on point 1 (tick 4, value 0); point 2 then rises to 64 over two more ticks.
    pan.envelope_flags = ENV_ON | ENV_SUSTAIN;
    pan.point_count = 3;
    pan.sustain_point = 1;
    pan.points[0] = {0, 32};
    pan.points[1] = {4, 0};
    pan.points[2] = {6, 64};
    voice_table.panning[0] = 0x80;
    std::vector<int> values;
    std::vector<int> volumes;
    for (int i = 0; i < 7; ++i) {
        // Released before the sixth step: that step still shows the sustain value 0, the next
        // gives 0 + 64 × 1/2 = 32.
        if (i == 5) {
            voice_release(0);
        }
        // Cleared before each step, so the check proves every step sets the flag again.
        voice_table.voice_flags[0] &= static_cast<uint16_t>(~VOICE_PANNING_CHANGED);
        voice_tick_envelopes();
        EXPECT_NE(voice_table.voice_flags[0] & VOICE_PANNING_CHANGED, 0) << "tick " << i;
        values.push_back(voice_table.env_panning[0]);
        volumes.push_back(voice_table.env_volume[0]);
    }
    EXPECT_EQ(values, (std::vector<int>{32, 24, 16, 8, 0, 0, 32}));
    // The volume envelope runs on regardless of the panning envelope's sustain.
    EXPECT_EQ(volumes, (std::vector<int>{64, 48, 32, 32, 32, 32, 32}));
    voice_commit_tick();
    // An env_panning of 32 is the centre, so the commit leaves panning 0x80 as it is.
    EXPECT_EQ(voice_table.final_panning[0], 0x80);
    // With the envelope off, the step leaves env_panning alone, even at a value no point gives.
    pan.envelope_flags = 0;
    voice_table.env_panning[0] = 7;
    voice_tick_envelopes();
    EXPECT_EQ(voice_table.env_panning[0], 7) << "an envelope that is off stands still";
}

// Release starts the fade, but a voice not flagged as playing, or with no instrument, gets no
// step: the fade stays at its 0x8000 start.
TEST_F(Envelope, VoicesWithoutInstrumentOrNotPlayingStandStill) {
    instrument_.fadeout_step = 0x1000;
    voice_release(0);
    voice_table.voice_flags[0] &= static_cast<uint16_t>(~VOICE_PLAYING);
    voice_tick_envelopes();
    EXPECT_EQ(voice_table.fadeout[0], 0x8000);
    voice_table.voice_flags[0] |= VOICE_PLAYING;
    voice_table.instrument[0] = nullptr;
    voice_tick_envelopes();
    EXPECT_EQ(voice_table.fadeout[0], 0x8000);
}

TEST_F(Envelope, CommitScalesVolumeByFadeAndEnvelope) {
    struct Case {
        const char* name;
        bool instrument;
        bool released;
        uint8_t volume;
        uint16_t fadeout;
        uint8_t env_volume;
        uint8_t final_volume;
    };
    // The cases fit volume × env_volume/64 × fadeout/0x8000 with an instrument, e.g. 64 × 32/64 ×
    // 0x2000/0x8000 = 8; without one the envelope is ignored and the fade counts only once
    // released, so a held voice keeps 50 even with fade 0.
    const Case cases[] = {
        {"instrument, held", true, false, 64, 0x8000, 64, 64},
        {"instrument, released at half fade", true, true, 64, 0x4000, 64, 32},
        {"instrument, half envelope", true, false, 40, 0x8000, 32, 20},
        {"instrument, both", true, true, 64, 0x2000, 32, 8},
        {"no instrument, held", false, false, 50, 0, 0, 50},
        {"no instrument, released", false, true, 64, 0x4000, 0, 32},
    };
    for (const Case& c : cases) {
        voice_table.instrument[0] = c.instrument ? &instrument_ : nullptr;
        voice_table.voice_flags[0] = static_cast<uint16_t>(
            VOICE_PLAYING | VOICE_VOLUME_CHANGED | (c.released ? VOICE_RELEASED : 0));
        voice_table.volume[0] = c.volume;
        voice_table.fadeout[0] = c.fadeout;
        voice_table.env_volume[0] = c.env_volume;
        voice_commit_tick();
        EXPECT_EQ(voice_table.final_volume[0], c.final_volume) << c.name;
    }
}

TEST_F(Envelope, CommitSwingsPanningByThePanningEnvelope) {
    struct Case { uint8_t panning; uint8_t env; bool on; uint8_t final_panning; };
    // The values fit a swing of (env − 32)/32 times the distance from the panning to the nearer
    // end of 0..255: 0x80 lies 127 from 255, so env 0 gives 128 − 127 = 1; 0x40 lies 64 from 0, so
    // env 31 gives 64 − 2 = 0x3E; an envelope that is off leaves the panning.
    const Case cases[] = {
        {0x80, 64, true, 255}, {0x80, 0, true, 1}, {0x80, 32, true, 0x80},
        {0x40, 64, true, 0x80}, {0x40, 0, true, 0}, {0x40, 31, true, 0x3E},
        {0x80, 64, false, 0x80},
    };
    for (const Case& c : cases) {
        instrument_.panning_envelope.envelope_flags = c.on ? ENV_ON : 0;
        voice_table.panning[0] = c.panning;
        voice_table.env_panning[0] = c.env;
        voice_table.voice_flags[0] = VOICE_PANNING_CHANGED;
        voice_commit_tick();
        EXPECT_EQ(voice_table.final_panning[0], c.final_panning)
            << "panning " << int(c.panning) << " envelope " << int(c.env) << " on " << c.on;
    }
}

// With no change flags the commit leaves frequency and final volume at 0, yet still calls the
// driver once.
TEST_F(Envelope, CommitComputesOnlyWhatChangedAndAlwaysUpdatesTheDriver) {
    voice_table.voice_flags[0] = 0;
    voice_table.period[0] = 0x1200;
    voice_table.volume[0] = 33;
    voice_commit_tick();
    ASSERT_EQ(recording.updates.size(), 1u);
    EXPECT_EQ(last_update().frequency[0], 0u);
    EXPECT_EQ(last_update().final_volume[0], 0);
    voice_table.voice_flags[0] = VOICE_PERIOD_CHANGED;
    voice_commit_tick();
    // Period 0x1200 on the linear test sample gives 8363 Hz, as note 61 does in the pitch tests.
    EXPECT_EQ(last_update().frequency[0], 8363u);
    // The commit clears no bit; the driver does.
    EXPECT_EQ(last_update().voice_flags[0], VOICE_PERIOD_CHANGED);
}

TEST_F(Envelope, PositionIsPlacedOnThePointAtOrBeforeTheTick) {
    // Points at ticks 0, 4 and 10: tick 6 lies 2 ticks past point 1.
    set_volume_envelope({{0, 0}, {4, 40}, {10, 64}}, ENV_ON);
    instrument_.panning_envelope = instrument_.volume_envelope;
    voice_set_envelope_position(0, 6);
    EXPECT_EQ(voice_table.vol_env_point[0], 1);
    EXPECT_EQ(voice_table.vol_env_tick[0], 2);
    EXPECT_EQ(voice_table.pan_env_point[0], 1);
    EXPECT_EQ(voice_table.pan_env_tick[0], 2);
    // The first step reads the placed tick itself, not the one after it.
    voice_tick_envelopes();
    EXPECT_EQ(voice_table.env_volume[0], 48);   // 40 + 24 x 2 / 6
    // Past the last point, position 12 rests on point 2 and keeps the 2 ticks left over.
    voice_set_envelope_position(0, 12);
    EXPECT_EQ(voice_table.vol_env_point[0], 2);
    EXPECT_EQ(voice_table.vol_env_tick[0], 2);
}

// A position before a first point that lies after tick 0 starts the envelope on that
// point, instead of counting from a tick that wrapped below 0.
TEST_F(Envelope, PositionBeforeTheFirstPointStartsOnIt) {
    // The first point lies at tick 5, so position 2 comes before it.
    set_volume_envelope({{5, 10}, {10, 60}}, ENV_ON);
    voice_set_envelope_position(0, 2);
    EXPECT_EQ(voice_table.vol_env_point[0], 0);
    EXPECT_EQ(voice_table.vol_env_tick[0], 0);
    // From point 0 (10) to point 1 (60) over 5 ticks: 10 more per tick.
    EXPECT_EQ(run_ticks(3), (std::vector<int>{10, 20, 30}));
}

}  // namespace
