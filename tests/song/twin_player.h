// One song model played twice, tick by tick: its song image by our player on the probe
// driver, its XM twin by libxmp. After each tick both sides' view of every channel is
// at hand: pitch as a linear period, final volume and final panning.
#pragma once

#include <xmp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/song/song_model.h"

struct ChannelView {
    bool sounding = false;   // a voice plays on the channel and has not run off its end
    double period = 0.0;     // linear period: 4608 is 8363 Hz, 64 units a semitone
    int volume = 0;          // 0..64, envelope and fade-out applied; 0 when not sounding
    int panning = 0;         // 0..255, 0x80 centre, envelope applied
};

// What our player is doing on a channel, for the differences by design.
struct ChannelState {
    uint8_t effect = 0;          // the row's effect code, EFFECT_NONE when none
    uint8_t volume_effect = 0;   // the row's volume-column effect, EFFECT_NONE when none
    bool row_tick = false;       // the tick read the row
    bool released = false;       // the voice is released (fade-out, past the sustain point)
    bool near_end = false;       // a one-shot sample within two ticks of its end
    bool key_off_note = false;   // the note was struck on a row that keys off on tick 0
    bool period_at_min = false;  // the voice's period is at min_period
    bool period_at_max = false;  // the voice's period is at max_period
    bool porta_down_own_memory = false;   // portamento down's memory differs from up's
    bool released_by_note = false;   // released by a key-off note read with the row
    // A key off by effect that came while the envelope held its sustain point (volume,
    // panning).
    bool volume_released_on_sustain = false;
    bool panning_released_on_sustain = false;
    // The inputs of the final volume and panning (voice_commit_tick's arithmetic).
    bool has_instrument = false;
    bool panning_envelope_on = false;
    int voice_volume = 0;
    int fadeout = 0;
    int env_volume = 0;
    int voice_panning = 0;
    int env_panning = 0;
};

struct TickView {
    int order = 0;
    int row = 0;
    int speed = 0;
    int tempo = 0;
    ChannelView channel[songgen::CHANNELS];
};

struct OurTickView : TickView {
    ChannelState state[songgen::CHANNELS];
};

class TwinPlayer {
public:
    // Writes both files from the model, prepares the image and loads the XM; empty
    // error() when both sides are ready to play.
    explicit TwinPlayer(const songgen::Song& song);
    ~TwinPlayer();
    TwinPlayer(const TwinPlayer&) = delete;
    TwinPlayer& operator=(const TwinPlayer&) = delete;

    const std::string& error() const { return error_; }
    // Plays one tick on both sides.
    void tick(OurTickView& ours, TickView& theirs);

private:
    std::vector<uint8_t> image_;
    std::vector<uint8_t> xm_;
    xmp_context xmp_ = nullptr;
    bool playing_ = false;
    // Per channel, from the tick before: for the flags of ChannelState that last.
    uint32_t starts_[songgen::CHANNELS]{};
    bool key_off_note_[songgen::CHANNELS]{};
    bool released_[songgen::CHANNELS]{};
    bool volume_held_[songgen::CHANNELS]{};
    bool panning_held_[songgen::CHANNELS]{};
    bool released_by_note_[songgen::CHANNELS]{};
    bool volume_released_on_sustain_[songgen::CHANNELS]{};
    bool panning_released_on_sustain_[songgen::CHANNELS]{};
    std::string error_;
};
