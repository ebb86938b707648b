// Per-tick voice work: fade-out, volume and panning envelopes, and the commit of every batch
// of ticks to the current driver.
#include "player/voice.h"

#include <cassert>

#include "player/pitch.h"

namespace {

// Fade-out scaling: (volume x fadeout) >> 9 leaves 6 bits to shift, as does the
// envelope's 0..64.
constexpr uint32_t FADEOUT_PRE_SHIFT = 9;
constexpr uint32_t VOLUME_SCALE_SHIFT = 6;
constexpr uint8_t PANNING_HALF = 128;
constexpr uint8_t PANNING_MAX = 255;
constexpr int32_t PANNING_ENV_SHIFT = 5;
constexpr uint8_t ENVELOPE_VALUE_MAX = 64;

void set_flags(uint32_t voice, uint16_t flags) { voice_table.voice_flags[voice] |= flags; }

bool has_flag(uint32_t voice, uint16_t flag) {
    return (voice_table.voice_flags[voice] & flag) != 0;
}

// The points a step may use: at most the 12 a block holds, and at least point 0, so a
// damaged point_count never reads past the points.
uint8_t point_limit(const EnvelopeBlock& envelope) {
    if (envelope.point_count == 0) {
        return 1;
    }
    return envelope.point_count > ENVELOPE_MAX_POINTS ? ENVELOPE_MAX_POINTS
                                                      : envelope.point_count;
}

// An envelope that is on but has no points has nothing to step: it counts as off.
bool envelope_in_use(const EnvelopeBlock& envelope) {
    return (envelope.envelope_flags & ENV_ON) != 0 && envelope.point_count != 0;
}

// Envelope values are 0..64; a damaged block must not push the final volume past the
// mixer's 65-entry volume range, nor the panning swing past the panning's ends.
uint8_t limit_envelope_value(int16_t value) {
    if (value < 0) {
        return 0;
    }
    return value > ENVELOPE_VALUE_MAX ? ENVELOPE_VALUE_MAX : static_cast<uint8_t>(value);
}

void fade_out(uint32_t voice, const InstrumentRecord& instrument) {
    const uint16_t fadeout = voice_table.fadeout[voice];
    if (instrument.fadeout_step > fadeout) {
        voice_table.fadeout[voice] = 0;
        set_flags(voice, VOICE_STOP);
    } else {
        voice_table.fadeout[voice] = static_cast<uint16_t>(fadeout - instrument.fadeout_step);
    }
    set_flags(voice, VOICE_VOLUME_CHANGED);
}

void commit_volume(uint32_t voice) {
    uint32_t x = voice_table.volume[voice];
    uint32_t shift = 0;
    if (has_flag(voice, VOICE_RELEASED)) {
        x = (x * voice_table.fadeout[voice]) >> FADEOUT_PRE_SHIFT;
        shift += VOLUME_SCALE_SHIFT;
    }
    if (voice_table.instrument[voice] != nullptr) {
        x *= voice_table.env_volume[voice];
        shift += VOLUME_SCALE_SHIFT;
    }
    voice_table.final_volume[voice] = static_cast<uint8_t>(x >> shift);
}

void commit_panning(uint32_t voice) {
    const uint8_t panning = voice_table.panning[voice];
    const InstrumentRecord* instrument = voice_table.instrument[voice];
    if (instrument == nullptr || (instrument->panning_envelope.envelope_flags & ENV_ON) == 0) {
        voice_table.final_panning[voice] = panning;
        return;
    }
    // The envelope swings the panning by at most its distance to the nearer end.
    const int32_t distance = panning < PANNING_HALF ? panning : PANNING_MAX - panning;
    const int32_t swing = (voice_table.env_panning[voice] - ENV_PANNING_CENTRE) * distance;
    voice_table.final_panning[voice] = static_cast<uint8_t>(panning + (swing >> PANNING_ENV_SHIFT));
}

// The first point, from the last down, whose tick is not above t. A t before the first
// point starts the envelope on that point: t - its tick would wrap to a count of ticks
// far past the segment.
void place_envelope(const EnvelopeBlock& envelope, uint8_t t, uint16_t& point, uint16_t& tick) {
    if (!envelope_in_use(envelope)) {
        return;
    }
    uint8_t i = static_cast<uint8_t>(point_limit(envelope) - 1);
    while (i > 0 && envelope.points[i].tick > t) {
        --i;
    }
    point = i;
    tick = envelope.points[i].tick > t ? 0 : static_cast<uint16_t>(t - envelope.points[i].tick);
}

}  // namespace

// Interrupt time: reads the envelope block, writes only this voice's point and tick.
int16_t voice_step_envelope(const EnvelopeBlock& envelope, uint16_t& point, uint16_t& tick,
                            uint32_t voice) {
    const uint8_t count = point_limit(envelope);
    const bool released = has_flag(voice, VOICE_RELEASED);
    const bool sustain = (envelope.envelope_flags & ENV_SUSTAIN) != 0;
    uint16_t p = point;
    uint16_t k = tick;
    // A point index at or past the point count (a damaged block, or a loop start that
    // names no point) rests on the last point instead of reading past the points.
    if (p >= count) {
        p = static_cast<uint16_t>(count - 1);
    }
    if (k == 0 && !(sustain && p == envelope.sustain_point && released) &&
        (envelope.envelope_flags & ENV_LOOP) != 0 && p == envelope.env_loop_end &&
        envelope.env_loop_start < count) {
        p = envelope.env_loop_start;
    }
    if (p + 1 >= count) {
        point = p;
        return envelope.points[p].value;
    }
    const EnvelopePoint& from = envelope.points[p];
    const EnvelopePoint& to = envelope.points[p + 1];
    // Two points on one tick would divide by zero: such a segment lasts one tick.
    uint16_t length = static_cast<uint16_t>(to.tick - from.tick);
    if (length == 0) {
        length = 1;
    }
    const int32_t product = static_cast<int32_t>(static_cast<int16_t>(to.value - from.value)) *
                            static_cast<int16_t>(k);
    const int16_t value = static_cast<int16_t>(
        from.value + static_cast<int16_t>(product / static_cast<int16_t>(length)));
    if (k == 0 && sustain && !released && p == envelope.sustain_point) {
        point = p;
        return value;
    }
    ++k;
    if (k >= length) {
        k = 0;
        ++p;
    }
    point = p;
    tick = k;
    return value;
}

namespace {

// Interrupt time: one tick of an envelope that is in use; its value, held to 0..64, and
// the voice's change bit for what it shapes.
void step_envelope_in_use(const EnvelopeBlock& envelope, uint16_t& point, uint16_t& tick,
                          uint32_t voice, uint8_t& value, uint16_t changed) {
    if (!envelope_in_use(envelope)) {
        return;
    }
    value = limit_envelope_value(voice_step_envelope(envelope, point, tick, voice));
    set_flags(voice, changed);
}

}  // namespace

// Interrupt time: writes only the VoiceTable entries of the voices in use.
void voice_tick_envelopes() {
    for (uint32_t voice = 0; voice < device_record.voices_in_use; ++voice) {
        const InstrumentRecord* instrument = voice_table.instrument[voice];
        if (instrument == nullptr || !has_flag(voice, VOICE_PLAYING)) {
            continue;
        }
        if (has_flag(voice, VOICE_RELEASED)) {
            fade_out(voice, *instrument);
        }
        step_envelope_in_use(instrument->volume_envelope, voice_table.vol_env_point[voice],
                             voice_table.vol_env_tick[voice], voice,
                             voice_table.env_volume[voice], VOICE_VOLUME_CHANGED);
        step_envelope_in_use(instrument->panning_envelope, voice_table.pan_env_point[voice],
                             voice_table.pan_env_tick[voice], voice,
                             voice_table.env_panning[voice], VOICE_PANNING_CHANGED);
    }
}

// Interrupt time: writes the VoiceTable's final values, then calls the driver's update.
void voice_commit_tick() {
    for (uint32_t voice = 0; voice < device_record.voices_in_use; ++voice) {
        if (has_flag(voice, VOICE_PERIOD_CHANGED)) {
            voice_period_to_frequency(voice, voice_table.period[voice]);
        }
        if (has_flag(voice, VOICE_VOLUME_CHANGED)) {
            commit_volume(voice);
        }
        if (has_flag(voice, VOICE_PANNING_CHANGED)) {
            commit_panning(voice);
        }
    }
    const DriverRecord* driver = device_record.driver;
    assert(driver != nullptr);
    if (driver != nullptr) {
        driver->update_voices();
    }
}

// Interrupt time: writes only this voice's envelope points and ticks.
void voice_set_envelope_position(uint32_t voice, uint8_t tick) {
    const InstrumentRecord* instrument = voice_table.instrument[voice];
    if (instrument == nullptr) {
        return;
    }
    place_envelope(instrument->volume_envelope, tick, voice_table.vol_env_point[voice],
                   voice_table.vol_env_tick[voice]);
    place_envelope(instrument->panning_envelope, tick, voice_table.pan_env_point[voice],
                   voice_table.pan_env_tick[voice]);
}
