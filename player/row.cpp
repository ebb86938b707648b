// The row reader: decodes one packed row, restores base periods on an effect change,
// triggers the notes and runs the row handlers of the volume column and the effect.
#include "player/player.h"

#include "player/voice.h"

namespace {

PlayerState& st = player_state;

constexpr uint16_t VOLUME_COLUMN_EFFECT_SHIFT = 4;
constexpr uint16_t VOLUME_COLUMN_PARAM_MASK = 0x0F;

// Interrupt time: the voice's period back to the channel's base period.
void restore_period(uint32_t channel) {
    if (voice_get_period(channel) != st.channel_period[channel]) {
        voice_set_period(channel, static_cast<int16_t>(st.channel_period[channel]));
    }
}

// Interrupt time: the channels from `first` on are left out of this row.
void player_clear_channels(uint32_t first) {
    for (uint32_t channel = first; channel < st.channel_count; ++channel) {
        st.sync.current_effect[channel] = EFFECT_NONE;
        st.volume_effect[channel] = EFFECT_NONE;
        restore_period(channel);
    }
}

// The record a cell's instrument number names; the entry itself may be null.
bool player_find_instrument(uint8_t number, void*& record) {
    if (number == 0 || number > SONG_INSTRUMENT_SLOTS) {
        return false;
    }
    if ((st.song_flags & SONG_INSTRUMENT_MODE) != 0) {
        record = st.song->instruments[number - 1];
    } else {
        record = st.song->samples[number - 1];
    }
    return true;
}

void player_bind_note(uint32_t channel, uint8_t number, uint8_t note) {
    void* record = nullptr;
    if (!player_find_instrument(number, record)) {
        return;
    }
    st.note_struck = voice_bind_note(channel, record, note) ? 1 : 0;
    st.channel_period[channel] = voice_get_period(channel);
}

std::optional<uint8_t> player_default_volume(uint32_t channel) {
    if ((st.song_flags & (SONG_SAMPLE_VOLUME | SONG_INSTRUMENT_MODE)) != 0) {
        return voice_default_volume(channel);
    }
    const uint8_t number = st.sync.last_instrument[channel];
    if (number == 0 || number > SONG_SAMPLE_SLOTS || st.song->samples[number - 1] == nullptr) {
        return std::nullopt;
    }
    return st.song->samples[number - 1]->default_volume;
}

// A note cell that only names the tone portamento's target is not struck.
bool slides_to_note() {
    return st.cell_effect == EFFECT_TONE_PORTA || st.cell_effect == EFFECT_TONE_PORTA_TICK ||
           st.cell_volume_effect == VOLFX_TONE_PORTA;
}

// Interrupt time: note codes and the note itself; true when instrument defaults apply.
bool trigger_note_code(uint32_t channel) {
    switch (st.cell_note) {
    case NOTE_KEY_OFF:
        voice_key_off(channel);
        st.instrument_given = 0;
        return false;
    case NOTE_STOP:
        voice_stop(channel);
        st.instrument_given = 0;
        return false;
    case NOTE_RELEASE:
        voice_release(channel);
        st.instrument_given = 0;
        return false;
    case NOTE_NONE:
        break;
    default:
        if (!slides_to_note()) {
            st.last_note[channel] = static_cast<uint8_t>(st.cell_note);
            player_bind_note(channel, st.sync.last_instrument[channel],
                             static_cast<uint8_t>(st.cell_note));
        }
        break;
    }
    return st.instrument_given != 0;
}

void apply_instrument_defaults(uint32_t channel) {
    voice_reset_envelopes(channel);
    const std::optional<uint8_t> volume = player_default_volume(channel);
    if (!volume) {
        return;
    }
    st.channel_volume[channel] = *volume;
    voice_set_volume(channel, *volume);
    const std::optional<uint8_t> panning = voice_default_panning(channel);
    if (panning) {
        voice_set_panning(channel, *panning);
    }
}

// Interrupt time: instrument memory, note, defaults and volume column of one cell.
void player_trigger_note(uint32_t channel) {
    st.instrument_given = 0;
    st.note_struck = 0;
    if (st.cell_instrument != 0) {
        st.sync.last_instrument[channel] = static_cast<uint8_t>(st.cell_instrument);
        st.instrument_given = 1;
        st.effects.vibrato_position[channel] = 0;
        if ((st.song_flags & SONG_KEEP_RETRIGGER) == 0) {
            st.effects.retrigger_counter[channel] = 0;
        }
    }
    if (trigger_note_code(channel)) {
        apply_instrument_defaults(channel);
    }
    if (st.cell_volume != 0) {
        const uint8_t volume = static_cast<uint8_t>(st.cell_volume - VOLUME_COLUMN_SET_FIRST);
        st.channel_volume[channel] = volume;
        voice_set_volume(channel, volume);
    }
}

// Takes one 5-byte cell into the cell fields and splits its volume column.
void decode_cell(const uint8_t* cell) {
    st.cell_note = cell[0];
    st.cell_instrument = cell[1];
    st.cell_volume = cell[2];
    st.cell_param = cell[4];
    st.cell_effect = (cell[3] == 0 && cell[4] == 0) ? EFFECT_NONE : cell[3];
    st.cell_volume_effect = EFFECT_NONE;
    if (st.cell_volume > VOLUME_COLUMN_SET_LAST) {
        // 16-bit: a byte 0x51..0x5F gives 0x0FFF, which names no handler.
        const uint16_t code = static_cast<uint16_t>(st.cell_volume - VOLUME_COLUMN_EFFECT_FIRST);
        st.cell_volume_effect = static_cast<uint16_t>(code >> VOLUME_COLUMN_EFFECT_SHIFT);
        st.cell_volume_param = code & VOLUME_COLUMN_PARAM_MASK;
        st.cell_volume = 0;
    }
}

// A note-delay cell triggers nothing now; its note, instrument and volume wait for the
// tick the delay names.
void hold_cell(uint32_t channel) {
    HeldCell& held = st.held_cell[channel];
    held.note = static_cast<uint8_t>(st.cell_note);
    held.instrument = static_cast<uint8_t>(st.cell_instrument);
    held.volume = static_cast<uint8_t>(st.cell_volume);
    held.volume_effect = static_cast<uint8_t>(st.cell_volume_effect);
    st.note_struck = 0;
}

// Interrupt time: one channel's cell, after it has been decoded.
void read_channel(uint32_t channel) {
    const uint8_t effect = static_cast<uint8_t>(st.cell_effect);
    if (st.sync.current_effect[channel] != effect) {
        restore_period(channel);
    }
    if (st.cell_effect != EFFECT_NOTE_DELAY) {
        player_trigger_note(channel);
    } else {
        hold_cell(channel);
    }
    st.volume_effect[channel] = static_cast<uint8_t>(st.cell_volume_effect);
    if (st.cell_volume_effect < VOLFX_COUNT) {
        volume_row_handlers[st.cell_volume_effect](channel,
                                                   static_cast<uint8_t>(st.cell_volume_param));
    }
    if (st.cell_effect < EFFECT_CODE_COUNT) {
        effect_row_handlers[st.cell_effect](channel, static_cast<uint8_t>(st.cell_param), effect);
    }
    st.sync.current_effect[channel] = effect;
}

}  // namespace

// Interrupt time: the held cell becomes the current cell and is triggered; the effect
// stays the note delay, so only the volume column's tone portamento keeps it from being
// struck.
void player_trigger_held_note(uint32_t channel) {
    const HeldCell& held = st.held_cell[channel];
    st.cell_note = held.note;
    st.cell_instrument = held.instrument;
    st.cell_volume = held.volume;
    st.cell_volume_effect = held.volume_effect;
    st.cell_effect = EFFECT_NOTE_DELAY;
    player_trigger_note(channel);
}

// Interrupt time: reads the row at row_pointer for every channel and leaves the pointer
// on the next row. A row never reads past the pattern's block.
void player_read_row() {
    for (uint32_t channel = 0; channel < st.channel_count; ++channel) {
        const uint8_t* p = st.row_pointer;
        if (p == nullptr || p >= st.pattern_end) {
            player_clear_channels(channel);
            return;
        }
        if (*p == ROW_END) {
            st.row_pointer = p + 1;
            player_clear_channels(channel);
            return;
        }
        if (st.pattern_end - p < static_cast<ptrdiff_t>(sizeof(PatternCell))) {
            st.row_pointer = st.pattern_end;
            player_clear_channels(channel);
            return;
        }
        st.row_pointer = p + sizeof(PatternCell);
        decode_cell(p);
        read_channel(channel);
    }
}
