// The scenes' cues, fired by the embedded song as the show plays it: the silent device
// drives the player from the timer service of a virtual PC in fast mode, and the test
// reads PlayerSyncState at the player's 140 Hz, acknowledging instrument triggers on
// channels 0..2 as the scenes do. The scenes' own timed phases are added from the
// 35 Hz scene tick, which starts with playback.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "player/player.h"
#include "player/song.h"
#include "sound/device.h"
#include "sound/system.h"
#include "sound/timer.h"
#include "tests/song/song_image.h"

namespace {

// Scene durations are kept as scene-tick counts and turned into seconds by dividing by this rate;
// at about 35 Hz, the 392 ticks of scene 3 last about 11.2 s.
constexpr double SCENE_TICK_HZ = static_cast<double>(PIT_CLOCK_HZ) / 34090.0;
constexpr double SCENE_3_SECONDS = 392 / SCENE_TICK_HZ;
constexpr double SCENE_4_RISE_SECONDS = 100 / SCENE_TICK_HZ;
constexpr double SCENE_4_SLIDE_SECONDS = 25 / SCENE_TICK_HZ;
// Scene 6 runs 175 and then 350 scene ticks before its cloud phase starts.
constexpr double SCENE_6_TIMED_PHASES_SECONDS = (175 + 350) / SCENE_TICK_HZ;
// Virtual playing time recorded for the whole suite; every position and rhythm cue checked below
// has to fall inside it.
constexpr double SHOW_SECONDS = 135.0;
constexpr uint8_t CUE_CHANNELS = 3;

// One sample of the player's position, taken once per player timer period.
struct Poll {
    double seconds;
    uint16_t order;
    uint16_t current_row;
    uint64_t row_index;   // rows played so far, counting every row start
};

// One instrument trigger seen on a cue channel at a poll, with the row counter of that poll for
// gap arithmetic.
struct Strike {
    double seconds;
    uint8_t channel;
    uint8_t instrument;
    uint8_t effect;
    uint16_t order;
    uint16_t row;         // the row playing (current_row - 1)
    uint64_t row_index;
};

struct Timeline {
    std::vector<Poll> polls;
    std::vector<Strike> strikes;
    // Set if the player's speed read 0 at any poll.
    bool speed_zero_seen = false;

    // The first poll at or after `from_seconds` where the test holds.
    template <class Test>
    std::optional<Poll> first(Test test, double from_seconds = 0.0) const {
        // Polls are appended in time order, so the first match is also the earliest.
        for (const Poll& p : polls) {
            if (p.seconds >= from_seconds && test(p)) return p;
        }
        return std::nullopt;
    }
};

// A fresh virtual PC with the sound library at its program-start state, playing the
// embedded song on the device autodetection chooses.
class ShowPlayer {
public:
    // All three library states are reset before playing so each run starts from program start; the
    // destructor stops the player and resets them again so nothing carries over to later code.
    ShowPlayer() : scope_(machine_) {
        timer_reset_state();
        device_reset_state();
        song_reset_slots();
    }
    ~ShowPlayer() {
        player_stop();
        song_reset_slots();
        timer_reset_state();
        device_reset_state();
    }

    // ASSERT_ in a void method only returns from play, leaving the timeline with whatever was
    // recorded so far; the driver check makes sure autodetection picked the silent device.
    void play(Timeline& out) {
        system_init(machine_.build_psp());
        ASSERT_EQ(device_auto_init(), SOUND_OK);
        ASSERT_EQ(device_record.driver, &nosound_driver);
        // The image is held in a member so the buffer handed to song_prepare stays alive while the
        // player runs.
        image_ = embedded_song_copy();
        const Song* song = song_prepare(image_.data());
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(player_start(song), SOUND_OK);
        // The end and all targets are counted in timer input clocks, the same unit as
        // machine_.now().
        const uint64_t end = static_cast<uint64_t>(SHOW_SECONDS * PIT_CLOCK_HZ);
        while (machine_.now() < end) {
            // Idling up to one player period past the current time, then polling once, gives one
            // poll per player tick.
            const uint64_t target = machine_.now() + PLAYER_TIMER_PERIOD;
            while (machine_.now() < target) machine_.idle();
            record(out);
        }
    }

private:
    void record(Timeline& out) {
        const PlayerSyncState& sync = player_get_sync_state();
        const double seconds = static_cast<double>(machine_.now()) / PIT_CLOCK_HZ;
        // The row counter grows only when order or row differs from the previous poll: polls at
        // (3,10), (3,10), (3,11) get counts n, n, n+1.
        uint64_t rows = out.polls.empty() ? 0 : out.polls.back().row_index;
        if (out.polls.empty() || out.polls.back().order != sync.current_order ||
            out.polls.back().current_row != sync.current_row) {
            ++rows;
        }
        out.polls.push_back({seconds, sync.current_order, sync.current_row, rows});
        // The speed is read from player_state directly, since the sync state is not used for it
        // here.
        out.speed_zero_seen |= player_state.speed == 0;
        // A nonzero last_instrument is a trigger not yet acknowledged; clearing it as the scenes
        // do means each trigger is recorded once, not at every following poll.
        for (uint8_t ch = 0; ch < CUE_CHANNELS; ++ch) {
            if (sync.last_instrument[ch] == 0) continue;
            out.strikes.push_back({seconds, ch, sync.last_instrument[ch], sync.current_effect[ch],
                                   sync.current_order,
                                   static_cast<uint16_t>(sync.current_row - 1), rows});
            player_clear_last_instrument(ch);
        }
    }

    // machine_ is declared before scope_, so it is built first and destroyed last, as scope_ is
    // built from it.
    pc::Machine machine_;
    pc::MachineScope scope_;
    std::vector<uint8_t> image_;
};

class CuePlan : public ::testing::Test {
protected:
    static const Timeline& timeline() { return shared_; }

    // The show plays once for all cases.
    static void SetUpTestSuite() {
        // Runs once before the first test of the suite; every TEST_F then reads the same recorded
        // timeline.
        shared_ = Timeline{};
        ShowPlayer player;
        player.play(shared_);
    }

private:
    static Timeline shared_;
};

Timeline CuePlan::shared_;

// When each scene ends, or a phase changes, as the show's frame loops would see it.
struct SceneTimes {
    double scene1_end = 0, scene2_end = 0, scene3_end = 0, scene4_rise_done = 0,
           scene4_beats_end = 0, scene5_end = 0, scene6_cloud_start = 0, scene6_end = 0;
};

// Each later cue is searched only from the end of the scene before it, so an earlier pass through
// the same orders is not taken. value() throws if a cue never fires within the recorded time.
SceneTimes scene_times(const Timeline& t) {
    SceneTimes s;
    s.scene1_end = t.first([](const Poll& p) { return p.order >= 4; }).value().seconds;
    // The product first reaches 352 at order 6, current_row 59 (6·59 = 354, while 6·58 = 348).
    s.scene2_end = t.first([](const Poll& p) { return p.order * p.current_row >= 352; },
                           s.scene1_end).value().seconds;
    // Scene 3 and the scene 4 rise last fixed scene-tick counts, so their ends are added as times
    // rather than found from song position.
    s.scene3_end = s.scene2_end + SCENE_3_SECONDS;
    s.scene4_rise_done = s.scene3_end + SCENE_4_RISE_SECONDS;
    s.scene4_beats_end =
        t.first([](const Poll& p) { return p.order >= 14; }, s.scene3_end).value().seconds;
    s.scene5_end = t.first([](const Poll& p) { return p.order >= 18; },
                           s.scene4_beats_end + SCENE_4_SLIDE_SECONDS).value().seconds;
    s.scene6_cloud_start = s.scene5_end + SCENE_6_TIMED_PHASES_SECONDS;
    // Order 15 also plays during scene 5; starting the search at the cloud start skips that pass.
    s.scene6_end = t.first([](const Poll& p) { return p.order == 15; }, s.scene6_cloud_start)
                       .value()
                       .seconds;
    return s;
}

// The recorded speed must never read 0.
TEST_F(CuePlan, NoSpeedZero) { EXPECT_FALSE(timeline().speed_zero_seen); }

// --- Position cues: where each first fires ----------------------------------------------

struct PositionCase {
    const char* cue;
    bool (*test)(const Poll&);
    double (*from)(const SceneTimes&);   // the scene is running from then on
    uint16_t order;
    uint16_t row;                         // the row playing when it fires
};

const PositionCase POSITION_CASES[] = {
    {"scene 1 logos leave: order 3 and current_row > 48",
     [](const Poll& p) { return p.order == 3 && p.current_row > 48; },
     [](const SceneTimes&) { return 0.0; }, 3, 48},
    {"scene 1 ends: order >= 4", [](const Poll& p) { return p.order >= 4; },
     [](const SceneTimes&) { return 0.0; }, 4, 0},
    {"scene 2 pans: order 5", [](const Poll& p) { return p.order == 5; },
     [](const SceneTimes& s) { return s.scene1_end; }, 5, 0},
    {"scene 2 ends: order x current_row >= 352",
     [](const Poll& p) { return p.order * p.current_row >= 352; },
     [](const SceneTimes& s) { return s.scene1_end; }, 6, 58},
    {"scene 4 slide-out: order >= 14", [](const Poll& p) { return p.order >= 14; },
     [](const SceneTimes& s) { return s.scene3_end; }, 14, 0},
    {"scene 5 ends: order >= 18", [](const Poll& p) { return p.order >= 18; },
     [](const SceneTimes& s) { return s.scene4_beats_end; }, 18, 0},
    {"scene 6 cloud ends: order == 15", [](const Poll& p) { return p.order == 15; },
     [](const SceneTimes& s) { return s.scene6_cloud_start; }, 15, 0},
};

// current_row - 1 is the row playing, as in Strike: "order 3 and current_row > 48" first holds at
// current_row 49, row 48.
TEST_F(CuePlan, PositionCuesFireWherePlanned) {
    const SceneTimes times = scene_times(timeline());
    for (const PositionCase& c : POSITION_CASES) {
        const auto fired = timeline().first(c.test, c.from(times));
        ASSERT_TRUE(fired.has_value()) << c.cue;
        EXPECT_EQ(fired->order, c.order) << c.cue;
        EXPECT_EQ(fired->current_row - 1, c.row) << c.cue;
    }
}

TEST_F(CuePlan, ScenePhasesLastAsPlanned) {
    const SceneTimes s = scene_times(timeline());
    const double order3 =
        timeline().first([](const Poll& p) { return p.order == 3; }).value().seconds;
    // The logo rests after 260 scene ticks and the title after 293: both before order 3.
    EXPECT_GE(order3, 293 / SCENE_TICK_HZ + 0.1);
    EXPECT_NEAR(s.scene1_end, 15.4, 1.0);
    const double cloud = s.scene6_end - s.scene6_cloud_start;
    EXPECT_GE(cloud, 10.0);
    // The cloud phase, from its timed start to the return to order 15, must last between 10 and 25
    // s.
    EXPECT_LE(cloud, 25.0);
}

// --- Instrument cues: the rhythm of each trigger inside its window ----------------------

struct RhythmCase {
    const char* cue;
    uint8_t channel;
    uint8_t instrument;   // 0: any
    uint16_t first_order;
    uint16_t last_order;
    uint64_t min_gap_rows;
    uint64_t max_gap_rows;
    bool without_effect;  // the channel's row has no effect (current_effect above 0x48)
};

const RhythmCase RHYTHM_CASES[] = {
    {"scene 1 flash: any instrument on channel 2", 2, 0, 0, 3, 4, 8, false},
    {"scene 2 ripple: instrument 8 on channel 1", 1, 8, 4, 6, 8, 16, true},
    {"scene 4 dim: instrument 4 on channel 2", 2, 4, 9, 13, 16, 16, false},
    {"scene 5 flash: instrument 1 on channel 2", 2, 1, 14, 17, 16, 32, false},
};

// A window runs from the first poll at first_order up to, not including, the first poll at
// last_order + 1; triggers are taken by time inside it.
TEST_F(CuePlan, InstrumentCuesKeepTheirRhythm) {
    const Timeline& t = timeline();
    for (const RhythmCase& c : RHYTHM_CASES) {
        const auto window_start = t.first([&](const Poll& p) { return p.order == c.first_order; });
        const auto window_end = t.first([&](const Poll& p) { return p.order == c.last_order + 1; });
        ASSERT_TRUE(window_start && window_end) << c.cue;
        std::vector<Strike> hits;
        for (const Strike& s : t.strikes) {
            if (s.channel != c.channel || s.seconds < window_start->seconds ||
                s.seconds >= window_end->seconds) {
                continue;
            }
            EXPECT_TRUE(c.instrument == 0 || s.instrument == c.instrument)
                << c.cue << ": instrument " << int(s.instrument) << " at order " << s.order
                << " row " << s.row;
            if (c.without_effect) {
                EXPECT_GT(s.effect, EFFECT_CODE_COUNT) << c.cue << " at order " << s.order
                                                       << " row " << s.row;
            }
            hits.push_back(s);
        }
        ASSERT_FALSE(hits.empty()) << c.cue;
        // The first trigger may come at most max_gap_rows after the window opens and the last at
        // most max_gap_rows before it closes; the scene 4 case, with 16 and 16, needs a trigger
        // exactly every 16 rows.
        EXPECT_LE(hits.front().row_index - window_start->row_index, c.max_gap_rows) << c.cue;
        EXPECT_LE(window_end->row_index - hits.back().row_index, c.max_gap_rows) << c.cue;
        for (size_t i = 1; i < hits.size(); ++i) {
            const uint64_t gap = hits[i].row_index - hits[i - 1].row_index;
            EXPECT_GE(gap, c.min_gap_rows) << c.cue << " at order " << hits[i].order << " row "
                                           << hits[i].row;
            EXPECT_LE(gap, c.max_gap_rows) << c.cue << " at order " << hits[i].order << " row "
                                           << hits[i].row;
        }
    }
}

// --- The beat-flash beats: exactly four, after the rise ---------------------------------

struct BeatCase {
    uint16_t order;
    uint16_t row;
};

// Order and row of each expected beat, in playing order.
const BeatCase BEAT_CASES[] = {{11, 0}, {12, 0}, {12, 8}, {13, 0}};

TEST_F(CuePlan, FourBeatsAfterTheRiseAndNoStaleOne) {
    const SceneTimes times = scene_times(timeline());
    std::vector<Strike> beats;
    for (const Strike& s : timeline().strikes) {
        // Every channel 0 instrument 8 trigger from the song's start up to the end of scene 4's
        // beats is collected, so an earlier one also breaks the count of four.
        if (s.channel == 0 && s.instrument == 8 && s.seconds < times.scene4_beats_end) {
            beats.push_back(s);
        }
    }
    ASSERT_EQ(beats.size(), std::size(BEAT_CASES));
    for (size_t i = 0; i < beats.size(); ++i) {
        EXPECT_EQ(beats[i].order, BEAT_CASES[i].order) << "beat " << i;
        EXPECT_EQ(beats[i].row, BEAT_CASES[i].row) << "beat " << i;
        // Each beat must come after the rise has finished.
        EXPECT_GT(beats[i].seconds, times.scene4_rise_done) << "beat " << i;
    }
}

}  // namespace
