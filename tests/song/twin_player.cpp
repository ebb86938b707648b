/*
 * Plays one song model on two players: our player reads its song image on the probe driver, and
 * libxmp reads its XM twin at 44100 Hz. Each tick() advances both sides by one tick. It then fills
 * a view per channel, for ours from voice_table, player_state and probe_voices, and for theirs
 * from libxmp's frame info. libxmp periods are converted to linear periods so both sides use the
 * same units. Several ChannelState flags depend on earlier ticks, so per-channel history arrays
 * are updated on every call and ticks must be played in order.
 */
#include "tests/song/twin_player.h"

#include <cmath>

#include "player/player.h"
#include "player/song.h"
#include "tests/song/probe_driver.h"
#include "tools/song/xm_writer.h"
#include "tools/song/zfs_writer.h"

namespace {

// libxmp reports a channel's period in its own units x 4096; period 428 is 8363 Hz.
constexpr double XMP_PERIOD_TIMES_HZ = 428.0 * 8363.0 * 4096.0;
// Linear periods fall 768 units per octave, 64 per semitone, from 4608 at 8363 Hz.
constexpr double LINEAR_PERIOD_8363_HZ = 4608.0;
constexpr double LINEAR_UNITS_PER_OCTAVE = 768.0;
constexpr double C4_HZ = 8363.0;

// For example, 16726 Hz gives log2 of 2, which is 1, so the period is 4608 - 768 = 3840; 8363 Hz
// gives 4608.
double linear_period_of(double hz) {
    return LINEAR_PERIOD_8363_HZ - LINEAR_UNITS_PER_OCTAVE * std::log2(hz / C4_HZ);
}

// A one-shot sample runs off its end; the two mixers may end it on neighbouring ticks.
double frames_left(uint32_t v) {
    const SampleRecord* sample = voice_table.sample[v];
    if (sample == nullptr) return 0.0;
    // A looped sample never runs out, so this huge value keeps sounding true and near_end false.
    if ((sample->sample_flags & SMP_LOOP) != 0) return 1e9;
    // This turns negative once the probe's position passes the sample's end.
    return sample->length - probe_voices[v].position_frames;
}

double frames_per_tick(uint32_t v) {
    // This is the same step probe_update adds to the position each tick.
    return voice_table.frequency[v] * static_cast<double>(player_state.tick_length) / PIT_CLOCK_HZ;
}

// The envelope stands on its sustain point, held there until the voice is released.
bool held_at_sustain(const EnvelopeBlock& e, uint16_t point, uint16_t tick) {
    // Both ENV_ON and ENV_SUSTAIN must be set, and the envelope must stand on tick 0 of the
    // sustain point.
    constexpr uint8_t HOLDS = ENV_ON | ENV_SUSTAIN;
    return (e.envelope_flags & HOLDS) == HOLDS && point == e.sustain_point && tick == 0;
}

}  // namespace

TwinPlayer::TwinPlayer(const songgen::Song& song)
    : image_(songgen::write_song_image(song)), xm_(songgen::write_xm(song)) {
    // Both resets run before preparing, so sample handles restart at 1 in an emptied
    // probe_samples.
    song_reset_slots();
    probe_driver_install();
    const Song* prepared = song_prepare(image_.data());
    if (prepared == nullptr) {
        error_ = "song_prepare refused the image";
        return;
    }
    // playing_ is set only after a successful start, so the destructor calls player_stop only
    // then.
    if (player_start(prepared) != SOUND_OK) {
        error_ = "player_start failed";
        return;
    }
    playing_ = true;
    xmp_ = xmp_create_context();
    // On failure the context is freed and nulled, so the destructor skips libxmp's teardown.
    if (xmp_load_module_from_memory(xmp_, xm_.data(), static_cast<long>(xm_.size())) != 0) {
        error_ = "libxmp refused the XM twin";
        xmp_free_context(xmp_);
        xmp_ = nullptr;
        return;
    }
    if (xmp_start_player(xmp_, 44100, 0) != 0) {
        error_ = "libxmp did not start";
    }
}

TwinPlayer::~TwinPlayer() {
    if (playing_) player_stop();
    song_reset_slots();
    device_reset_state();
    if (xmp_ != nullptr) {
        xmp_end_player(xmp_);
        xmp_release_module(xmp_);
        xmp_free_context(xmp_);
    }
}

void TwinPlayer::tick(OurTickView& ours, TickView& theirs) {
    // One call to our tick callback and one libxmp frame are treated as the same song tick.
    player_tick_callback(player_state.tick_length);
    xmp_play_frame(xmp_);
    xmp_frame_info fi{};
    xmp_get_frame_info(xmp_, &fi);

    ours.order = player_state.sync.current_order;
    // current_row is one past the row being played, so 1 is taken off to match libxmp's fi.row.
    ours.row = player_state.sync.current_row - 1;
    theirs.order = fi.pos;
    theirs.row = fi.row;
    ours.speed = player_state.speed;
    ours.tempo = player_state.tempo;
    theirs.speed = fi.speed;
    theirs.tempo = fi.bpm;
    for (int ch = 0; ch < songgen::CHANNELS; ++ch) {
        ChannelView& o = ours.channel[ch];
        // The probe has played the tick just committed: the frames it has left now
        // were left before that tick minus one tick's worth.
        const double left = frames_left(ch);
        // Still sounding if frames were left before this tick. For example, with a step of 30,
        // left = -20 counts as sounding and left = -40 does not.
        o.sounding = probe_voices[ch].playing && left > -frames_per_tick(ch);
        o.period = voice_table.period[ch];
        // A voice that is not sounding reports volume 0.
        o.volume = o.sounding ? voice_table.final_volume[ch] : 0;
        o.panning = voice_table.final_panning[ch];
        ChannelState& state = ours.state[ch];
        state.effect = player_state.sync.current_effect[ch];
        state.volume_effect = player_state.volume_effect[ch];
        state.row_tick = player_state.tick_in_row == 0;
        state.released = (voice_table.voice_flags[ch] & VOICE_RELEASED) != 0;
        // near_end is true within two ticks of the end, on either side.
        state.near_end = probe_voices[ch].playing && std::abs(left) < 2.0 * frames_per_tick(ch);

        // A note struck on this tick decides whether the note keys off at once.
        if (probe_voices[ch].starts != starts_[ch]) {
            // A key off on tick 0 is the key-off effect with parameter 0, read on the row tick.
            key_off_note_[ch] = state.row_tick && state.effect == EFFECT_KEY_OFF_AT_TICK &&
                                player_state.effects.effect_tick_param[ch] == 0;
        }
        starts_[ch] = probe_voices[ch].starts;
        state.key_off_note = key_off_note_[ch];
        state.period_at_min = voice_table.period[ch] == device_record.min_period;
        state.period_at_max = voice_table.period[ch] == device_record.max_period;
        state.porta_down_own_memory =
            player_state.effects.porta_down_speed[ch] != player_state.effects.porta_up_speed[ch];

        const InstrumentRecord* instrument = voice_table.instrument[ch];
        const bool released = state.released;
        // This runs on the first released tick only. It records the cause: a row tick without the
        // key-off effect means a key-off note. The sustain flags use the hold computed on the
        // previous tick.
        if (released && !released_[ch]) {
            released_by_note_[ch] = state.row_tick && state.effect != EFFECT_KEY_OFF_AT_TICK;
            volume_released_on_sustain_[ch] = volume_held_[ch] && !released_by_note_[ch];
            panning_released_on_sustain_[ch] = panning_held_[ch] && !released_by_note_[ch];
        }
        // A voice that is not released (for example, after a fresh note) clears every release
        // flag.
        if (!released) {
            released_by_note_[ch] = false;
            volume_released_on_sustain_[ch] = panning_released_on_sustain_[ch] = false;
        }
        released_[ch] = released;
        // The hold is computed after the release decision, so the next tick's decision sees this
        // tick's hold.
        volume_held_[ch] = !released && instrument != nullptr &&
                           held_at_sustain(instrument->volume_envelope,
                                           voice_table.vol_env_point[ch],
                                           voice_table.vol_env_tick[ch]);
        panning_held_[ch] = !released && instrument != nullptr &&
                            held_at_sustain(instrument->panning_envelope,
                                            voice_table.pan_env_point[ch],
                                            voice_table.pan_env_tick[ch]);
        state.released_by_note = released_by_note_[ch];
        state.volume_released_on_sustain = volume_released_on_sustain_[ch];
        state.panning_released_on_sustain = panning_released_on_sustain_[ch];
        state.has_instrument = instrument != nullptr;
        state.panning_envelope_on =
            instrument != nullptr && (instrument->panning_envelope.envelope_flags & ENV_ON) != 0;
        state.voice_volume = voice_table.volume[ch];
        state.fadeout = voice_table.fadeout[ch];
        state.env_volume = voice_table.env_volume[ch];
        state.voice_panning = voice_table.panning[ch];
        state.env_panning = voice_table.env_panning[ch];
        const xmp_channel_info& ci = fi.channel_info[ch];
        ChannelView& t = theirs.channel[ch];
        // libxmp's channel counts as sounding only with a nonzero period and a nonzero volume.
        t.sounding = ci.period != 0 && ci.volume != 0;
        // libxmp's period becomes Hz, then a linear period; period 0 maps to 0.
        t.period = ci.period == 0 ? 0.0 : linear_period_of(XMP_PERIOD_TIMES_HZ / ci.period);
        t.volume = ci.volume;
        t.panning = ci.pan;
    }
}
