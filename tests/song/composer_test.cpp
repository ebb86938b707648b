// The composer's own rules: its sine against the formula, loops that join without a
// click, and the cue-channel check that refuses a song the scenes could misread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tools/song/compose.h"
#include "tools/song/synth.h"

namespace {

// The phase is a 32-bit fraction of one turn, so i << 16 is i/65536 of a turn, the same angle the
// formula gets from 2πi/STEPS; every one of the 65536 points must round to within 2 of 32767·sin.
TEST(Synth, SineFollowsTheFormulaWithinTwoSteps) {
    constexpr int STEPS = 1 << 16;
    int worst = 0;
    for (int i = 0; i < STEPS; ++i) {
        const uint32_t phase = static_cast<uint32_t>(i) << 16;
        const double exact = 32767.0 * std::sin(2.0 * M_PI * i / STEPS);
        const int error = std::abs(songgen::sine_q15(phase) - static_cast<int>(std::lround(exact)));
        worst = std::max(worst, error);
    }
    EXPECT_LE(worst, 2);
    EXPECT_EQ(songgen::sine_q15(0), 0);
    // A quarter turn (0x40000000) must reach exactly +32767 and three quarters (0xC0000000)
    // exactly -32767.
    EXPECT_EQ(songgen::sine_q15(0x40000000u), 32767);
    EXPECT_EQ(songgen::sine_q15(0xC0000000u), -32767);
}

TEST(Synth, LoopedSamplesJoinWithoutAClick) {
    const songgen::Song song = songgen::compose_song();
    int looped = 0;
    for (const auto& instrument : song.instruments) {
        for (const auto& sample : instrument.samples) {
            if (!sample.looped) continue;
            ++looped;
            const auto& f = sample.frames;
            int largest_step = 0;
            // The largest step is measured only inside the loop, from loop_start_frames + 1 to the
            // last frame; the jump from the last frame back to the loop start may be no larger
            // than that.
            for (size_t i = sample.loop_start_frames + 1; i < f.size(); ++i) {
                largest_step = std::max(largest_step, std::abs(f[i] - f[i - 1]));
            }
            const int seam = std::abs(f[sample.loop_start_frames] - f.back());
            EXPECT_LE(seam, largest_step) << sample.name;
        }
    }
    // Requires at least six looped samples in the composed song, so the seam check cannot pass
    // without checking any sample.
    EXPECT_GE(looped, 6);
}

// The smallest song the checker is run on: one pattern played once through order 0; each rule case
// writes a single cell into it.
songgen::Song one_pattern_song() {
    songgen::Song song;
    song.patterns.resize(1);
    song.orders = {0};
    return song;
}

struct RuleCase {
    const char* name;
    int channel;
    songgen::Cell cell;
    bool breach;
};

const RuleCase RULE_CASES[] = {
    {"note with instrument on channel 2", 2, {61, 4, 0, songgen::Effect::None, 0}, false},
    {"note without instrument on channel 0", 0, {61, 0, 0, songgen::Effect::None, 0}, true},
    {"note without instrument on channel 3", 3, {61, 0, 0, songgen::Effect::None, 0}, false},
    {"key off on channel 1", 1, {songgen::NOTE_KEY_OFF_CELL, 0, 0, songgen::Effect::None, 0}, true},
    {"key off on channel 3", 3, {songgen::NOTE_KEY_OFF_CELL, 0, 0, songgen::Effect::None, 0}, false},
    {"speed 0 on channel 3", 3, {0, 0, 0, songgen::Effect::SpeedOrTempo, 0}, true},
    {"speed 6 on channel 0", 0, {0, 0, 0, songgen::Effect::SpeedOrTempo, 6}, false},
};

TEST(CueRules, CheckerFindsEachBreach) {
    for (const RuleCase& c : RULE_CASES) {
        songgen::Song song = one_pattern_song();
        // The cell goes on row 5 so the report can be checked for naming that row.
        song.patterns[0].rows[5][c.channel] = c.cell;
        const auto problems = songgen::check_cue_rules(song);
        // From the table, a note without instrument or a key off breaks the rules on channels 0..1
        // but not on channel 3, while speed 0 breaks them on any channel.
        EXPECT_EQ(!problems.empty(), c.breach) << c.name;
        if (!problems.empty()) {
            EXPECT_NE(problems[0].find("row 5"), std::string::npos) << c.name << ": " << problems[0];
        }
    }
}

TEST(CueRules, TheShowsSongKeepsThem) {
    EXPECT_TRUE(songgen::check_cue_rules(songgen::compose_song()).empty());
}

}  // namespace
