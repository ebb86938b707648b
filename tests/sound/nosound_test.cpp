// The silent driver: detection fills only name and voices; output is the player tick at
// 140 Hz from the timer service, for exactly as long as output runs.
#include <vector>

#include "sound_fixture.h"

namespace {

// Each elapsed_clocks value the driver passes to the player tick is kept here. The fixture
// constructor empties it, so every test starts from an empty record.
std::vector<uint32_t> g_ticks;
void player_tick(uint32_t elapsed_clocks) {
    g_ticks.push_back(elapsed_clocks);
}
// Does nothing. It only holds timer slots so that the driver's player tick has to share the timer
// or find it full.
void scene_tick(uint32_t) {}

class NoSoundTest : public SoundMachineTest {
protected:
    NoSoundTest() { g_ticks.clear(); }
    // Calls idle until the machine clock reaches now plus clocks. The last idle step can pass the
    // target, so a run may cover slightly more than the asked span.
    void run_clocks(uint64_t clocks) {
        const uint64_t target = machine().now() + clocks;
        while (machine().now() < target) {
            machine().idle();
        }
    }
};

TEST_F(NoSoundTest, DetectionFillsNameAndVoicesOnly) {
    // The requested value does not change the result: 0, 1 and 7 all give 1 and the same record.
    for (uint16_t requested : {0, 1, 7}) {
        device_reset_settings();
        EXPECT_EQ(nosound_driver.detect(requested), 1) << "requested " << requested;
        EXPECT_STREQ(device_record.name, "No sound");
        EXPECT_EQ(device_record.max_voices, 64);
        EXPECT_EQ(device_record.port, DEV_PORT_NONE);
        EXPECT_EQ(device_record.irq, DEV_IRQ_NONE);
        EXPECT_EQ(device_record.dma, DEV_DMA_NONE);
        EXPECT_EQ(device_record.rate, DEV_RATE_NONE);
        EXPECT_EQ(device_record.format, DEV_FORMAT_NONE);
    }
    EXPECT_EQ(nosound_driver.port_list, nullptr);
}

TEST_F(NoSoundTest, TickRunsAt140HzWhileOutputRuns) {
    ASSERT_EQ(device_select(9), SOUND_OK);
    ASSERT_EQ(device_init(9), SOUND_OK);
    // The scene callback takes its slot before output starts. Its divisor of 34090 must still be
    // in effect after stop, so removing the player tick leaves the other slot's rate alone.
    ASSERT_EQ(timer_add_callback(scene_tick, 34090), SOUND_OK);
    ASSERT_EQ(device_start_output(player_tick), SOUND_OK);

    run_clocks(PIT_CLOCK_HZ);   // one second
    // One tick of slack is allowed because the second can end part-way through a period.
    EXPECT_NEAR(static_cast<double>(g_ticks.size()), 140.0, 1.0);
    for (size_t i = 0; i < g_ticks.size(); ++i) {
        ASSERT_EQ(g_ticks[i], PLAYER_TIMER_PERIOD) << "call " << i;
    }

    ASSERT_EQ(device_stop_output(), SOUND_OK);
    const size_t calls = g_ticks.size();
    // Half a second after stop with no new entries shows that the tick is removed, not just left
    // idle.
    run_clocks(PIT_CLOCK_HZ / 2);
    EXPECT_EQ(g_ticks.size(), calls) << "no tick after stop";
    EXPECT_EQ(timer_divisor, 34090u) << "the scene tick keeps its slot";
    ASSERT_EQ(timer_remove_callback(scene_tick), SOUND_OK);
}

TEST_F(NoSoundTest, StartAndStopPassTheTimerFailuresOn) {
    // Filling every slot leaves start_output no free one. Then stop_output finds no player_tick
    // entry to remove, and both pass the timer's own error codes through unchanged.
    for (uint32_t i = 0; i < TIMER_SLOT_COUNT; ++i) {
        ASSERT_EQ(timer_add_callback(scene_tick, 34090), SOUND_OK);
    }
    EXPECT_EQ(nosound_driver.start_output(player_tick), ERR_TIMER_FULL);
    EXPECT_EQ(nosound_driver.stop_output(player_tick), ERR_TIMER_NOT_FOUND);
    for (uint32_t i = 0; i < TIMER_SLOT_COUNT; ++i) {
        ASSERT_EQ(timer_remove_callback(scene_tick), SOUND_OK);
    }
}

}  // namespace
