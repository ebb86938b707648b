// The playback engine: time to ticks, rows and orders, jumps and breaks, start and stop.
#include <gtest/gtest.h>

#include <utility>

#include "tests/player/player_fixture.h"

namespace {

using Position = std::pair<int, int>;   // current_order, current_row after a tick

// Adds two helpers to the player fixture. positions(n) ticks n times and records (current_order,
// current_row) after each tick; that row is one past the row the tick read, so the first row of
// order 0 shows as {0, 1}.
class Engine : public PlayerFixture {
protected:
    // Speed 1: every tick reads a row.
    SongBuilder one_tick_rows() {
        SongBuilder builder;
        builder.header.initial_speed = 1;
        return builder;
    }

    std::vector<Position> positions(int ticks) {
        std::vector<Position> result;
        for (int i = 0; i < ticks; ++i) {
            tick();
            result.emplace_back(player_state.sync.current_order, player_state.sync.current_row);
        }
        return result;
    }
};

TEST_F(Engine, TickLengthIsTwoAndAHalfSecondsOverTheTempo) {
    // The tick is 2982950 clocks divided by the tempo, rounded down: 2982950 / 125 = 23863.6 gives
    // 23863, and 2982950 / 150 = 19886.3 gives 19886.
    const struct { uint8_t tempo; uint32_t clocks; } cases[] = {
        {125, 23863}, {255, 11697}, {1, 2982950}, {32, 93217}, {150, 19886},
    };
    for (const auto& c : cases) {
        player_set_tempo(c.tempo);
        EXPECT_EQ(player_state.tick_length, c.clocks) << "tempo " << int(c.tempo);
        EXPECT_EQ(player_state.tempo, c.tempo);
    }
    // Tempo 0 is not taken; the tempo becomes 150 with its matching tick.
    player_set_tempo(0);
    EXPECT_EQ(player_state.tempo, 150);
    EXPECT_EQ(player_state.tick_length, 19886u);
    // Speed 0 is ignored each time, so the 7 set in between stays.
    player_set_speed(0);
    player_set_speed(7);
    player_set_speed(0);
    EXPECT_EQ(player_state.speed, 7);
}

TEST_F(Engine, StartResetsTheStateAndTheFirstTickReadsRowZero) {
    SongBuilder builder;
    builder.pattern(0).rows[0] = {{0, 3, 0, 0, 0}};
    start(builder);
    // After start nothing has been read and order 0 is pending. The first tick takes it, reads row
    // 0 and leaves pending_order at PENDING_NONE.
    EXPECT_EQ(player_state.sync.current_order, 0);
    EXPECT_EQ(player_state.sync.current_row, 0);
    EXPECT_EQ(player_state.tick_counter, 2);
    EXPECT_EQ(player_state.pending_order, 0);
    EXPECT_EQ(device_record.voices_in_use, 4u);
    EXPECT_EQ(device_record.max_period, 7680);
    EXPECT_EQ(library_error, 0u);
    tick();
    EXPECT_EQ(player_state.sync.current_row, 1);
    EXPECT_EQ(player_state.sync.last_instrument[0], 3);
    EXPECT_EQ(player_state.pending_order, PENDING_NONE);
}

// A card that plays fewer voices than the song has channels gets only its own voices.
TEST_F(Engine, VoicesInUseAreTheChannelsOrTheDevicesVoicesIfFewer) {
    device_record.max_voices = 32;
    SongBuilder builder;
    // 40 channels against 32 device voices: voices_in_use takes the smaller number, while
    // channel_count keeps the song's 40.
    builder.header.channels = 40;
    start(builder);
    EXPECT_EQ(device_record.voices_in_use, 32u);
    EXPECT_EQ(player_state.channel_count, 40u);
}

TEST_F(Engine, StartRefusesBadSongsAndPassesDeviceFailuresOn) {
    struct Case {
        const char* name;
        void (*damage)(SongBuilder&);
        bool no_device;
        SoundStatus code;
    };
    // Each damage breaks one header field: the magic, a format_version of 4, or 65 channels. The
    // last case keeps the song whole and removes the driver instead.
    const Case cases[] = {
        {"magic", [](SongBuilder& b) { b.header.magic[3] = 'X'; }, false, ERR_SONG_MAGIC},
        {"version", [](SongBuilder& b) { b.header.format_version = 4; }, false, ERR_SONG_VERSION},
        {"channels", [](SongBuilder& b) { b.header.channels = 65; }, false, ERR_SONG_CHANNELS},
        {"no device", [](SongBuilder&) {}, true, ERR_NO_DEVICE},
    };
    for (const Case& c : cases) {
        recording_driver_install();
        song_reset_slots();
        SongBuilder builder;
        c.damage(builder);
        Song* song = prepare(builder);
        if (c.no_device) {
            device_record.driver = nullptr;
        }
        // Every refusal returns its code, stores it in library_error, leaves output off and keeps
        // the sync order at 0.
        EXPECT_EQ(player_start(song), c.code) << c.name;
        EXPECT_EQ(library_error, c.code) << c.name;
        EXPECT_EQ(output_running, 0) << c.name;
        EXPECT_EQ(player_get_sync_state().current_order, 0) << c.name;
    }
    // A null song reports the magic error.
    EXPECT_EQ(player_start(nullptr), ERR_SONG_MAGIC);
}

TEST_F(Engine, ACallShorterThanATickRunsNoTickButCommits) {
    SongBuilder builder;
    start(builder);
    // 23862 clocks is one short of the 23863-clock tick at tempo 125. No row is read, yet the call
    // still sends one update.
    player_tick_callback(23862);
    EXPECT_EQ(player_state.sync.current_row, 0);
    EXPECT_EQ(recording.updates.size(), 1u);
    // The one missing clock completes the tick, which reads row 0 and leaves the account empty.
    player_tick_callback(1);
    EXPECT_EQ(player_state.sync.current_row, 1);
    EXPECT_EQ(player_state.time_account, 0u);
    // 140 Hz calls of 8522 clocks: ticks on calls 3, 6, 9 (carry 1703, 3406, 5109 ...).
    std::vector<int> ticks_run;
    for (int call = 1; call <= 9; ++call) {
        const uint8_t before = player_state.tick_counter;
        player_tick_callback(PLAYER_TIMER_PERIOD);
        ticks_run.push_back(player_state.tick_counter != before ? 1 : 0);
    }
    EXPECT_EQ(ticks_run, (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // 1 + 1 + 9: each call sends one update, with or without a tick.
    EXPECT_EQ(recording.updates.size(), 11u);
    // Several ticks in one call still end in one update.
    player_tick_callback(3 * 23863);
    EXPECT_EQ(recording.updates.size(), 12u);
}

// A song stored with tempo 0 has a tick of 0 clocks, which would never use the account up.
TEST_F(Engine, TempoZeroStandsStillInsteadOfHanging) {
    SongBuilder builder;
    builder.header.initial_tempo = 0;
    start(builder);
    // Even after a million clocks no row is read, and there is still only the single update.
    player_tick_callback(1000000);
    EXPECT_EQ(player_state.sync.current_row, 0);
    EXPECT_EQ(recording.updates.size(), 1u);
}

TEST_F(Engine, RowsLastSpeedTicksAndSpeedZeroLasts256) {
    SongBuilder builder;
    // Row 1 sets speed 0. The rows before it show the default of three ticks per row.
    builder.pattern(0).rows[1] = {{0, 0, 0, EFFECT_SPEED_OR_TEMPO, 0}};
    start(builder);
    std::vector<int> rows;
    for (int i = 0; i < 6; ++i) {
        tick();
        rows.push_back(player_state.sync.current_row);
    }
    EXPECT_EQ(rows, (std::vector<int>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(player_state.speed, 0);
    tick(253);   // the row started 3 ticks ago: it lasts 256
    EXPECT_EQ(player_state.sync.current_row, 2);
    tick(1);
    EXPECT_EQ(player_state.sync.current_row, 3);
}

TEST_F(Engine, PatternEndsMoveToTheNextOrderAndWrapToTheRestartOrder) {
    SongBuilder builder = one_tick_rows();
    // Pattern 0 has 2 rows and pattern 1 has 1. After order 2 the song restarts at order 1, not 0.
    builder.pattern(0, 2);
    builder.pattern(1, 1);
    builder.set_orders({0, 1, 0});
    builder.header.restart_order = 1;
    start(builder);
    EXPECT_EQ(positions(8), (std::vector<Position>{{0, 1}, {0, 2}, {1, 1}, {2, 1}, {2, 2},
                                                    {1, 1}, {2, 1}, {2, 2}}));
}

TEST_F(Engine, AnAbsentPatternPlays64EmptyRows) {
    SongBuilder builder = one_tick_rows();
    builder.pattern(0, 1);
    // Order 1 names pattern 9, which the song does not contain.
    builder.set_orders({0, 9, 0});
    start(builder);
    tick(1);
    // One tick reads order 0's only row, then 64 ticks run through the absent pattern's rows.
    tick(64);
    EXPECT_EQ(player_state.sync.current_order, 1);
    EXPECT_EQ(player_state.sync.current_row, 64);
    EXPECT_EQ(player_state.row_pointer, nullptr);
    EXPECT_EQ(player_state.sync.current_effect[3], EFFECT_NONE);
    tick(1);
    EXPECT_EQ(player_state.sync.current_order, 2);
}

TEST_F(Engine, PatternBreakReadsItsParameterAsDecimal) {
    // The parameter is read as two decimal digits. 0x25 is 25, and 0x1F is 1 x 10 + 15 = 25. 0x63
    // is 63, which is past pattern 1's 40 rows, so playback starts at row 0.
    const struct { uint8_t param; int row; } cases[] = {{0x00, 0}, {0x1F, 25}, {0x25, 25}, {0x63, 0}};
    for (const auto& c : cases) {
        SongBuilder builder = one_tick_rows();
        builder.pattern(0, 2).rows[0] = {{0, 0, 0, EFFECT_PATTERN_BREAK, c.param}};
        builder.pattern(1, 40);
        builder.set_orders({0, 1});
        start(builder);
        tick(2);   // row 0 asks, the next row start acts
        EXPECT_EQ(player_state.sync.current_order, 1) << "parameter " << int(c.param);
        EXPECT_EQ(player_state.sync.current_row, c.row + 1) << "parameter " << int(c.param);
        player_stop();
    }
}

TEST_F(Engine, BreakAndJumpOnOneRowCombineInChannelOrder) {
    // Channel order decides the outcome. A break followed by a jump ends at the jump's row 0,
    // while a jump followed by a break keeps row 5; the position shown is one past it.
    const struct { const char* name; TestCell first; TestCell second; Position at; } cases[] = {
        {"break then jump", {0, 0, 0, EFFECT_PATTERN_BREAK, 0x05}, {0, 0, 0, EFFECT_ORDER_JUMP, 2},
         {2, 1}},
        {"jump then break", {0, 0, 0, EFFECT_ORDER_JUMP, 2}, {0, 0, 0, EFFECT_PATTERN_BREAK, 0x05},
         {2, 6}},
    };
    for (const auto& c : cases) {
        SongBuilder builder = one_tick_rows();
        builder.pattern(0, 8).rows[0] = {c.first, c.second};
        builder.set_orders({0, 0, 0});
        start(builder);
        EXPECT_EQ(positions(2)[1], c.at) << c.name;
        player_stop();
    }
}

// The rest of the row's channels are still read after a break.
TEST_F(Engine, ABreakActsAtTheNextRowStart) {
    SongBuilder builder = one_tick_rows();
    // Channel 0 breaks to row 0, while channel 2 still sets instrument 7 on the same row.
    builder.pattern(0, 8).rows[0] = {{0, 0, 0, EFFECT_PATTERN_BREAK, 0}, {}, {0, 7, 0, 0, 0}};
    builder.set_orders({0, 0});
    start(builder);
    tick();
    EXPECT_EQ(player_state.sync.current_order, 0);
    EXPECT_EQ(player_state.sync.last_instrument[2], 7);
    tick();
    EXPECT_EQ(player_state.sync.current_order, 1);
}

TEST_F(Engine, PositionControlsTakeEffectOnTheNextTick) {
    SongBuilder builder;
    builder.pattern(0, 16);
    builder.set_orders({0, 0, 0});
    start(builder);
    tick();
    // At order 0 there is no previous order, so nothing is queued.
    player_prev_order();
    EXPECT_EQ(player_state.pending_order, PENDING_NONE);
    player_next_order();
    tick();
    EXPECT_EQ(player_state.sync.current_order, 1);
    EXPECT_EQ(player_state.sync.current_row, 1);
    // Jumps to order 2, row 9; after the tick the row shown is 10.
    player_jump_order_row(2, 9);
    tick();
    EXPECT_EQ(player_state.sync.current_order, 2);
    EXPECT_EQ(player_state.sync.current_row, 10);
    player_next_order();   // at the last order: nothing
    EXPECT_EQ(player_state.pending_order, PENDING_NONE);
    player_jump_order(3);  // past the song: nothing
    EXPECT_EQ(player_state.pending_order, PENDING_NONE);
    // From order 2, the previous order is 1, entered at its first row.
    player_prev_order();
    tick();
    EXPECT_EQ(player_state.sync.current_order, 1);
    EXPECT_EQ(player_state.sync.current_row, 1);
}

// Damaged positions: a restart order past the song, a song length past the order list.
TEST_F(Engine, OrderPositionsNeverLeaveTheOrderList) {
    SongBuilder builder = one_tick_rows();
    builder.pattern(0, 1);
    builder.set_orders({0, 0});
    builder.header.restart_order = 7;
    start(builder);
    // Restart order 7 lies past the two-order song, so the wrap goes to order 0.
    EXPECT_EQ(positions(3), (std::vector<Position>{{0, 1}, {1, 1}, {0, 1}}));
    player_stop();

    builder.header.song_length = 300;
    builder.header.restart_order = 1;
    start(builder);
    tick();
    // Order 255 is taken because song_length 300 allows it. The step after it goes to restart
    // order 1 rather than to 256.
    player_jump_order(255);
    EXPECT_EQ(positions(2), (std::vector<Position>{{255, 1}, {1, 1}}));
}

// A row count larger than the block holds, or a block cut inside a cell, must not read
// past the block: the rows beyond it are empty.
TEST_F(Engine, RowsNeverReadPastTheirBlock) {
    SongBuilder builder = one_tick_rows();
    // Fills four channels with set-volume 5 to 8. Each cell takes 5 bytes in the block, which the
    // cut below relies on.
    builder.pattern(0, 1).rows[0] = {{0, 1, 0, 0x0C, 5}, {0, 1, 0, 0x0C, 6}, {0, 1, 0, 0x0C, 7},
                                     {0, 1, 0, 0x0C, 8}};
    image_ = builder.build();
    const uint32_t offset = reinterpret_cast<SongHeader*>(image_.data())->pattern_offsets[0];
    auto* block = reinterpret_cast<PatternBlock*>(image_.data() + offset);
    // The block now claims 200 rows but stores only channel 0 of row 0.
    block->row_count = 200;
    block->block_size = sizeof(PatternBlock) + 7;   // one cell and two bytes of the next
    // Trims the image so it ends with the block, so any read past the block would leave the
    // buffer.
    image_.resize(offset + block->block_size);
    ASSERT_EQ(player_start(song_prepare(image_.data())), SOUND_OK);
    tick();
    EXPECT_EQ(player_state.sync.current_effect[0], 0x0C);
    EXPECT_EQ(player_state.sync.current_effect[1], EFFECT_NONE);
    tick(5);
    EXPECT_EQ(player_state.sync.current_effect[0], EFFECT_NONE);
    // Row 150 is under the claimed 200, so the jump is taken and the empty row 150 plays.
    player_jump_order_row(0, 150);
    tick();
    EXPECT_EQ(player_state.sync.current_row, 151);
}

// A row past the playing pattern sets only the order; the new order then starts at its
// first row rather than reading on from the old pattern's row pointer.
TEST_F(Engine, JumpToARowPastThePatternStartsTheOrderAtItsFirstRow) {
    SongBuilder builder = one_tick_rows();
    builder.pattern(0, 4);
    builder.pattern(1, 64).rows[0] = {{0, 9, 0, 0, 0}};
    builder.set_orders({0, 1});
    start(builder);
    tick();
    // Row 10 is past pattern 0's 4 rows, so only order 1 is queued.
    player_jump_order_row(1, 10);
    EXPECT_EQ(player_state.pending_order, 1);
    EXPECT_EQ(player_state.pending_row, PENDING_NONE);
    tick();
    EXPECT_EQ(player_state.sync.current_order, 1);
    EXPECT_EQ(player_state.sync.current_row, 1);
    EXPECT_EQ(player_state.sync.last_instrument[0], 9);
}

TEST_F(Engine, PositionControlsBeforeAnyStartDoNothing) {
    // A zeroed state stands for no started song, and each control must leave it as it is.
    player_state = PlayerState{};
    player_next_order();
    player_jump_order(0);
    player_jump_order_row(0, 0);
    EXPECT_EQ(player_state.pending_order, 0);
    EXPECT_EQ(player_state.tick_counter, 0);
}

TEST_F(Engine, SyncStateIsTheLiveStateAndClearsInstrumentEntries) {
    SongBuilder builder = one_tick_rows();
    builder.pattern(0).rows[0] = {{}, {}, {0, 5, 0, 0x0C, 1}};
    start(builder);
    // This is a reference to the live state, so it changes with every tick without another call.
    const PlayerSyncState& sync = player_get_sync_state();
    tick();
    EXPECT_EQ(sync.last_instrument[2], 5);
    EXPECT_EQ(sync.current_effect[2], 0x0C);
    EXPECT_EQ(sync.current_effect[0], EFFECT_NONE);
    player_clear_last_instrument(2);
    EXPECT_EQ(sync.last_instrument[2], 0);
    player_clear_last_instrument(64);   // past the channels: nothing
    // Stopping leaves the last effects in place.
    EXPECT_EQ(player_stop(), SOUND_OK);
    EXPECT_EQ(sync.current_effect[2], 0x0C);
}

}  // namespace
