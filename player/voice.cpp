// The voice layer's note binding, accessors and note actions.
#include "player/voice.h"

#include <cassert>
#include <cstring>

#include "player/pitch.h"
#include "player/song.h"

namespace {

void set_flags(uint32_t voice, uint16_t flags) { voice_table.voice_flags[voice] |= flags; }

bool is_sample_record(const void* record) {
    return std::memcmp(record, SAMPLE_TAG, sizeof(SAMPLE_TAG)) == 0;
}

bool is_resident(const SampleRecord* sample) {
    return (sample->sample_flags2 & SMP2_RESIDENT) != 0;
}

// The sample an instrument plays for a note, through its keymap and its song's sample
// table; false when the keymap entry names no slot (the sample itself may be null).
bool keymap_sample(const InstrumentRecord& instrument, uint8_t note, SampleRecord*& sample) {
    const uint8_t number = instrument.keymap[note - 1];
    if (number == 0 || number - 1 >= static_cast<int>(SONG_SAMPLE_SLOTS)) {
        return false;
    }
    SampleRecord* const* table = song_sample_table(instrument.sample_table);
    sample = table == nullptr ? nullptr : table[number - 1];
    return true;
}

// Interrupt time: writes only this voice's period and flags. A voice without sample
// takes no period (false).
bool voice_store_period(uint32_t voice, uint16_t period) {
    if (voice_table.sample[voice] == nullptr) {
        return false;
    }
    voice_table.period[voice] = period;
    set_flags(voice, VOICE_PERIOD_CHANGED);
    return true;
}

}  // namespace

// Interrupt time: writes only this voice's VoiceTable entries.
bool voice_bind_note(uint32_t voice, void* record, uint8_t note) {
    assert(voice < VOICE_COUNT_MAX);
    if (record == nullptr || note == 0 || note > NOTE_HIGHEST) {
        return false;
    }
    SampleRecord* sample = nullptr;
    if (is_sample_record(record)) {
        sample = static_cast<SampleRecord*>(record);
    } else {
        const auto* instrument = static_cast<const InstrumentRecord*>(record);
        voice_table.instrument[voice] = instrument;
        if (!keymap_sample(*instrument, note, sample)) {
            return false;
        }
    }
    voice_table.sample[voice] = sample;
    set_flags(voice, VOICE_STOP);
    const std::optional<int32_t> period = voice_note_to_period(sample, note);
    if (!period) {
        return false;
    }
    voice_set_period(voice, static_cast<int16_t>(*period));
    if (!is_resident(sample)) {
        return false;
    }
    voice_table.start_offset[voice] = 0;
    set_flags(voice, VOICE_PLAYING | VOICE_START | VOICE_VOLUME_CHANGED);
    return true;
}

// Interrupt time: writes only this voice's VoiceTable entries.
void voice_reset_envelopes(uint32_t voice) {
    voice_table.fadeout[voice] = FADEOUT_FULL;
    voice_table.vol_env_point[voice] = 0;
    voice_table.vol_env_tick[voice] = 0;
    voice_table.env_volume[voice] = ENV_VOLUME_START;
    voice_table.pan_env_point[voice] = 0;
    voice_table.pan_env_tick[voice] = 0;
    voice_table.env_panning[voice] = ENV_PANNING_CENTRE;
    voice_table.voice_flags[voice] &=
        static_cast<uint16_t>(~(VOICE_RELEASED | VOICE_SUSTAIN_RELEASED));
    set_flags(voice, VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED);
}

// Interrupt time: reads this voice's sample only.
std::optional<uint8_t> voice_default_volume(uint32_t voice) {
    const SampleRecord* sample = voice_table.sample[voice];
    if (sample == nullptr) {
        return std::nullopt;
    }
    return sample->default_volume;
}

// Interrupt time: reads this voice's sample only.
std::optional<uint8_t> voice_default_panning(uint32_t voice) {
    const SampleRecord* sample = voice_table.sample[voice];
    if (sample == nullptr) {
        return std::nullopt;
    }
    // The unnamed bit 0x04 names no panning of its own: the voice keeps the panning it
    // has rather than taking a value that was never produced.
    if ((sample->sample_flags2 & SMP2_PANNING_BIT_04) != 0) {
        return voice_table.panning[voice];
    }
    if ((sample->sample_flags2 & SMP2_DEFAULT_PANNING) != 0) {
        return sample->default_panning;
    }
    return std::nullopt;
}

// Interrupt time: writes only this voice's VoiceTable entries.
bool voice_restart_at(uint32_t voice, uint32_t position, bool check_length) {
    const SampleRecord* sample = voice_table.sample[voice];
    if (sample == nullptr || !is_resident(sample)) {
        return false;
    }
    if (check_length && sample->length < position) {
        return false;
    }
    voice_table.start_offset[voice] = position;
    set_flags(voice, VOICE_STOP | VOICE_PLAYING | VOICE_START | VOICE_VOLUME_CHANGED);
    return true;
}

// Interrupt time: writes only this voice's VoiceTable entries.
bool voice_set_note(uint32_t voice, uint8_t note) {
    const std::optional<int32_t> period = voice_note_to_period(voice_table.sample[voice], note);
    if (!period) {
        return false;
    }
    voice_table.period[voice] = static_cast<uint16_t>(*period);
    set_flags(voice, VOICE_PERIOD_CHANGED);
    return true;
}

// Interrupt time: reads this voice's period only.
uint16_t voice_get_period(uint32_t voice) { return voice_table.period[voice]; }

// Interrupt time: writes only this voice's VoiceTable entries.
PeriodLimit voice_set_period(uint32_t voice, int16_t period) {
    PeriodLimit result;
    int32_t limited = period;
    if (limited < static_cast<int32_t>(device_record.min_period)) {
        limited = device_record.min_period;
        result.limited = true;
    } else if (limited > static_cast<int32_t>(device_record.max_period)) {
        limited = device_record.max_period;
        result.limited = true;
    }
    result.period = static_cast<uint16_t>(limited);
    if (!voice_store_period(voice, result.period)) {
        result.limited = false;
    }
    return result;
}

// Interrupt time: reads this voice's sample only; changes nothing.
std::optional<uint16_t> voice_note_period(uint32_t voice, uint8_t note) {
    const std::optional<int32_t> period = voice_note_to_period(voice_table.sample[voice], note);
    if (!period) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*period);
}

uint8_t voice_get_volume(uint32_t voice) { return voice_table.volume[voice]; }

// Interrupt time: writes only this voice's VoiceTable entries.
void voice_set_volume(uint32_t voice, uint8_t volume) {
    voice_table.volume[voice] = volume > VOICE_VOLUME_MAX ? VOICE_VOLUME_MAX : volume;
    set_flags(voice, VOICE_VOLUME_CHANGED);
}

uint8_t voice_get_panning(uint32_t voice) { return voice_table.panning[voice]; }

// Interrupt time: writes only this voice's VoiceTable entries.
void voice_set_panning(uint32_t voice, uint8_t panning) {
    voice_table.panning[voice] = panning;
    set_flags(voice, VOICE_PANNING_CHANGED);
}

// Interrupt time: sets one request bit.
void voice_stop(uint32_t voice) { set_flags(voice, VOICE_STOP); }

// Interrupt time: sets one state bit.
void voice_release(uint32_t voice) { set_flags(voice, VOICE_RELEASED); }

// Interrupt time: sets this voice's bits only.
void voice_key_off(uint32_t voice) {
    set_flags(voice, VOICE_KEY_OFF | VOICE_SUSTAIN_RELEASED);
    const InstrumentRecord* instrument = voice_table.instrument[voice];
    if (instrument != nullptr && (instrument->instrument_flags & INS_RELEASE_ON_KEY_OFF) != 0) {
        set_flags(voice, VOICE_RELEASED);
        return;
    }
    const SampleRecord* sample = voice_table.sample[voice];
    if (sample == nullptr || (sample->sample_flags2 & SMP2_KEEP_ON_KEY_OFF) != 0) {
        return;
    }
    set_flags(voice, VOICE_STOP);
}
