// A song played on the recording driver, stepped one song tick at a time.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "player/player.h"
#include "player/song.h"
#include "tests/player/recording_driver.h"
#include "tests/player/song_builder.h"

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        song_reset_slots();
        recording_driver_install();
    }

    void TearDown() override {
        player_stop();
        song_reset_slots();
        device_reset_state();
    }

    Song* prepare(const SongBuilder& builder) {
        image_ = builder.build();
        return song_prepare(image_.data());
    }

    // Prepares and starts the song; the first tick() then reads row 0 of order 0.
    void start(const SongBuilder& builder) {
        const Song* song = prepare(builder);
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(player_start(song), SOUND_OK);
    }

    // One callback of exactly one tick's clocks per song tick.
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            player_tick_callback(player_state.tick_length);
        }
    }

    const VoiceTable& last_update() const { return recording.updates.back(); }

    std::vector<uint8_t> image_;
};
