// Pattern and volume-column effects: the row handlers the row reader calls, the tick
// handlers the engine calls on the other ticks of a row, and the steps they share. Every
// handler runs inside the player's tick, in interrupt context, and touches only its
// channel's memories, its voice and the player's position and timing fields.
#include "player/player.h"

#include <array>
#include <cstdint>

#include "player/pitch.h"
#include "player/voice.h"

namespace {

PlayerState& st = player_state;
EffectMemory& mem = player_state.effects;

constexpr uint8_t ARPEGGIO_STEPS = 3;
constexpr uint32_t PERIOD_UNITS_PER_SPEED = 4;       // slides and vibrato speed: 4 per step
constexpr uint32_t VIBRATO_DEPTH_UNITS = 8;          // EFFECT_VIBRATO: 8 per depth step
constexpr uint32_t FINE_VIBRATO_DEPTH_UNITS = 2;     // EFFECT_FINE_VIBRATO: a quarter
constexpr uint32_t VIBRATO_OFFSET_SHIFT = 8;
constexpr uint8_t SPEED_PARAM_LIMIT = 0x20;          // below: speed; from here: tempo
constexpr uint32_t SAMPLE_OFFSET_UNITS = 256;
constexpr uint8_t TEMPO_SLIDE_LIMIT = 0x20;
constexpr uint8_t TEMPO_SLIDE_UP_FROM = 0x0A;
constexpr uint8_t TEMPO_SLIDE_FLOOR = 32;
constexpr uint8_t TEMPO_MAX = 255;
constexpr uint8_t VOLUME_MAX = VOICE_VOLUME_MAX;
constexpr uint8_t PANNING_MAX = 255;
constexpr uint8_t VIBRATO_WAVEFORM_MASK = 0x0F;

uint8_t high_nibble(uint8_t value) { return static_cast<uint8_t>(value >> 4); }
uint8_t low_nibble(uint8_t value) { return static_cast<uint8_t>(value & 15); }

void set_channel_volume(uint32_t c, uint8_t volume) {
    st.channel_volume[c] = volume;
    voice_set_volume(c, volume);
}

uint8_t volume_down(uint8_t volume, uint8_t amount) {
    return amount > volume ? 0 : static_cast<uint8_t>(volume - amount);
}

// --- Steps ------------------------------------------------------------------------------

void arpeggio_step(uint32_t c) {
    const uint8_t param = mem.arpeggio_param[c];
    uint8_t note = st.last_note[c];
    if (mem.arpeggio_step[c] == 1) {
        note = static_cast<uint8_t>(note + high_nibble(param));
    } else if (mem.arpeggio_step[c] == 2) {
        note = static_cast<uint8_t>(note + low_nibble(param));
    }
    mem.arpeggio_step[c] = static_cast<uint8_t>((mem.arpeggio_step[c] + 1) % ARPEGGIO_STEPS);
    voice_set_note(c, note);
}

// A larger period is a lower note. The 16-bit result is limited as a signed number, so a
// slide up past period 0 stops at min_period.
void porta_up_step(uint32_t c) {
    const auto period = static_cast<uint16_t>(st.channel_period[c] -
                                              PERIOD_UNITS_PER_SPEED * mem.porta_up_speed[c]);
    st.channel_period[c] = voice_set_period(c, static_cast<int16_t>(period)).period;
}

void porta_down_step(uint32_t c) {
    const auto period = static_cast<uint16_t>(st.channel_period[c] +
                                              PERIOD_UNITS_PER_SPEED * mem.porta_down_speed[c]);
    st.channel_period[c] = voice_set_period(c, static_cast<int16_t>(period)).period;
}

void tone_porta_step(uint32_t c) {
    const uint32_t step = PERIOD_UNITS_PER_SPEED * mem.tone_porta_speed[c];
    const uint32_t target = mem.tone_porta_target[c];
    uint32_t period = st.channel_period[c];
    if (target == 0 || period == target) {
        return;
    }
    if (period < target) {
        period = period + step > target ? target : period + step;
    } else if (period <= step) {
        period = target;
    } else {
        period = period - step < target ? target : period - step;
    }
    // A period above the signed 16-bit range would read as negative: it is held at the
    // top of that range, which the limits then bring to max_period.
    if (period > static_cast<uint32_t>(INT16_MAX)) {
        period = INT16_MAX;
    }
    st.channel_period[c] = voice_set_period(c, static_cast<int16_t>(period)).period;
}

void vibrato_step(uint32_t c) {
    const VibratoStep wave =
        voice_vibrato_wave(static_cast<uint8_t>(mem.vibrato_waveform[c] & 3),
                           mem.vibrato_position[c], mem.vibrato_speed[c], mem.vibrato_depth[c]);
    const auto offset = static_cast<int16_t>(wave.value >> VIBRATO_OFFSET_SHIFT);
    mem.vibrato_position[c] = wave.position;
    voice_set_period(c, static_cast<int16_t>(st.channel_period[c] + offset));
}

void volume_slide_step(uint32_t c) {
    const uint8_t param = mem.volume_slide_param[c];
    uint8_t volume = st.channel_volume[c];
    if (high_nibble(param) == 0) {
        volume = volume_down(volume, param);
    } else {
        volume = static_cast<uint8_t>(volume + high_nibble(param));
        if (volume > VOLUME_MAX) {
            volume = VOLUME_MAX;
        }
    }
    set_channel_volume(c, volume);
}

uint8_t at_most_64(uint32_t volume) {
    return volume > VOLUME_MAX ? VOLUME_MAX : static_cast<uint8_t>(volume);
}

// The volume after a retrigger, by retrigger_volume_change (8-bit arithmetic).
uint8_t retrigger_volume(uint8_t change, uint8_t v) {
    switch (change) {
    case 1: case 2: case 3: case 4: case 5: {
        const auto lowered = static_cast<uint8_t>(v - (1u << (change - 1)));
        return (lowered & 0x80) != 0 ? 0 : lowered;
    }
    case 6:
        return static_cast<uint8_t>(static_cast<uint8_t>(2 * v) / 3);
    case 7:
        return static_cast<uint8_t>(v / 2);
    case 9: case 10: case 11: case 12: case 13:
        return at_most_64(static_cast<uint8_t>(v + (1u << (change - 9))));
    case 14:
        return at_most_64(static_cast<uint8_t>(3 * v) / 2u);
    case 15:
        return at_most_64(static_cast<uint8_t>(2 * v));
    default:
        return v;
    }
}

void retrigger_step(uint32_t c) {
    ++mem.retrigger_counter[c];
    if (mem.retrigger_counter[c] != mem.retrigger_interval[c]) {
        return;
    }
    mem.retrigger_counter[c] = 0;
    voice_restart_at(c, 0, false);
    const uint8_t change = mem.retrigger_volume_change[c];
    if (change == 0 || change == 8) {
        return;
    }
    set_channel_volume(c, retrigger_volume(change, st.channel_volume[c]));
}

void every_ticks_step(uint32_t c) {
    const uint8_t t = st.tick_in_row;
    const uint8_t p = mem.effect_tick_param[c];
    if (t == p || (t != 0 && p != 0 && t % p == 0)) {
        voice_restart_at(c, 0, false);
    }
}

void note_cut_step(uint32_t c) {
    if (mem.effect_tick_param[c] == st.tick_in_row) {
        set_channel_volume(c, 0);
    }
}

void key_off_step(uint32_t c) {
    if (mem.effect_tick_param[c] == st.tick_in_row) {
        voice_key_off(c);
    }
}

// A delay of speed ticks or more is never reached within the row: the note never sounds.
void note_delay_step(uint32_t c) {
    if (mem.effect_tick_param[c] == st.tick_in_row) {
        player_trigger_held_note(c);
    }
}

void tempo_slide_step(uint32_t c) {
    const uint8_t x = mem.tempo_slide_param[c];
    if (x >= TEMPO_SLIDE_LIMIT) {
        return;
    }
    uint32_t tempo = st.tempo;
    if (x >= TEMPO_SLIDE_UP_FROM) {
        tempo = tempo + low_nibble(x) > TEMPO_MAX ? TEMPO_MAX : tempo + low_nibble(x);
    } else {
        tempo = tempo < static_cast<uint32_t>(TEMPO_SLIDE_FLOOR) + x ? TEMPO_SLIDE_FLOOR
                                                                     : tempo - x;
    }
    player_set_tempo(static_cast<uint8_t>(tempo));
}

void volume_column_slide_step(uint32_t c) {
    set_channel_volume(c, volume_down(st.channel_volume[c], mem.volume_column_slide[c]));
}

void volume_column_slide_up_step(uint32_t c) {
    set_channel_volume(c, at_most_64(st.channel_volume[c] + mem.volume_column_slide[c]));
}

// Panning slides move the voice's own panning (0 left .. 255 right) and stop at the ends.
void panning_slide_left_step(uint32_t c) {
    voice_set_panning(c, volume_down(voice_get_panning(c), mem.volume_column_slide[c]));
}

void panning_slide_right_step(uint32_t c) {
    const uint32_t panning = voice_get_panning(c) + mem.volume_column_slide[c];
    voice_set_panning(c, panning > PANNING_MAX ? PANNING_MAX : static_cast<uint8_t>(panning));
}

// --- Row handlers -----------------------------------------------------------------------

void row_none(uint32_t, uint8_t, uint8_t) {}

void row_arpeggio(uint32_t c, uint8_t p, uint8_t) {
    mem.arpeggio_param[c] = p;
    mem.arpeggio_step[c] = 0;
    arpeggio_step(c);
}

void row_porta_up(uint32_t c, uint8_t p, uint8_t) {
    if (p != 0) {
        mem.porta_up_speed[c] = p;
    }
}

// Portamento up with parameter 0 goes on at the speed either slide set last, as the
// tracker's shared memory does; portamento down keeps a memory of its own.
void row_porta_down(uint32_t c, uint8_t p, uint8_t) {
    if (p != 0) {
        mem.porta_down_speed[c] = p;
        mem.porta_up_speed[c] = p;
    }
}

// The cell's note, not struck by the row reader, becomes the slide's target.
void set_tone_porta_target(uint32_t c) {
    if (st.cell_note != NOTE_NONE) {
        const std::optional<uint16_t> period =
            voice_note_period(c, static_cast<uint8_t>(st.cell_note));
        if (period) {
            mem.tone_porta_target[c] = *period;
        }
    }
}

void row_tone_porta(uint32_t c, uint8_t p, uint8_t) {
    if (p != 0) {
        mem.tone_porta_speed[c] = p;
    }
    set_tone_porta_target(c);
}

void set_vibrato(uint32_t c, uint8_t p, uint32_t depth_units) {
    if (high_nibble(p) != 0) {
        mem.vibrato_speed[c] = static_cast<uint8_t>(PERIOD_UNITS_PER_SPEED * high_nibble(p));
    }
    if (low_nibble(p) != 0) {
        mem.vibrato_depth[c] = static_cast<uint8_t>(depth_units * low_nibble(p));
    }
}

void row_vibrato(uint32_t c, uint8_t p, uint8_t) { set_vibrato(c, p, VIBRATO_DEPTH_UNITS); }

void row_fine_vibrato(uint32_t c, uint8_t p, uint8_t) {
    set_vibrato(c, p, FINE_VIBRATO_DEPTH_UNITS);
}

void row_volume_slide(uint32_t c, uint8_t p, uint8_t) {
    if (p != 0) {
        mem.volume_slide_param[c] = p;
    }
}

void row_order_jump(uint32_t, uint8_t p, uint8_t) {
    st.pending_order = p;
    st.pending_row = 0;
}

void row_set_volume(uint32_t c, uint8_t p, uint8_t) { set_channel_volume(c, p); }

// The parameter reads as two decimal digits: 0x1F asks for row 10 + 15 = 25.
void row_pattern_break(uint32_t, uint8_t p, uint8_t) {
    st.pending_row = static_cast<uint16_t>(10 * high_nibble(p) + low_nibble(p));
    if (st.pending_order == PENDING_NONE) {
        st.pending_order = static_cast<uint16_t>(st.sync.current_order + 1);
    }
}

void row_speed_or_tempo(uint32_t, uint8_t p, uint8_t) {
    if (p < SPEED_PARAM_LIMIT) {
        st.speed = p;
    } else {
        player_set_tempo(p);
    }
}

void row_key_off_at_tick(uint32_t c, uint8_t p, uint8_t) {
    mem.effect_tick_param[c] = p;
    key_off_step(c);
}

void row_vibrato_waveform(uint32_t c, uint8_t p, uint8_t) {
    mem.vibrato_waveform[c] = static_cast<uint8_t>(p & VIBRATO_WAVEFORM_MASK);
}

void row_retrigger_volume(uint32_t c, uint8_t p, uint8_t) {
    if (high_nibble(p) != 0) {
        mem.retrigger_volume_change[c] = high_nibble(p);
    }
    if (low_nibble(p) != 0) {
        mem.retrigger_interval[c] = low_nibble(p);
    }
    retrigger_step(c);
}

void row_retrigger(uint32_t c, uint8_t p, uint8_t) {
    mem.effect_tick_param[c] = p;
    every_ticks_step(c);
}

void row_fine_volume_down(uint32_t c, uint8_t p, uint8_t) {
    if (p != 0) {
        mem.fine_volume_down_param[c] = p;
    }
    set_channel_volume(c, volume_down(st.channel_volume[c], mem.fine_volume_down_param[c]));
}

void row_note_cut(uint32_t c, uint8_t p, uint8_t) {
    mem.effect_tick_param[c] = p;
    note_cut_step(c);
}

// The note delay's row handler runs on tick 0: a delay of 0 triggers the held cell now.
void row_note_delay(uint32_t c, uint8_t p, uint8_t) {
    mem.effect_tick_param[c] = p;
    note_delay_step(c);
}

void row_set_speed(uint32_t, uint8_t p, uint8_t) { player_set_speed(p); }
void row_set_tempo(uint32_t, uint8_t p, uint8_t) { player_set_tempo(p); }

void row_tempo_slide(uint32_t c, uint8_t p, uint8_t) {
    if (p != 0) {
        mem.tempo_slide_param[c] = p;
    }
}

// The note this row struck starts at the offset instead of its first frame. An offset
// past the sample's end starts a looped sample at the start of the loop it plays first
// (the sustain loop while the note is held) and silences a one-shot sample: it starts at
// its end.
void row_sample_offset(uint32_t c, uint8_t p, uint8_t) {
    mem.sample_offset[c] = static_cast<uint16_t>(SAMPLE_OFFSET_UNITS * p);
    if (st.note_struck == 0 || voice_restart_at(c, mem.sample_offset[c], true)) {
        return;
    }
    const SampleRecord* sample = voice_table.sample[c];
    if ((sample->sample_flags & SMP_SUSTAIN_LOOP) != 0) {
        voice_restart_at(c, sample->sustain_start, true);
    } else if ((sample->sample_flags & SMP_LOOP) != 0) {
        voice_restart_at(c, sample->loop_start, true);
    } else {
        voice_restart_at(c, sample->length, true);
    }
}

void tick_none(uint32_t) {}

void volume_row_none(uint32_t, uint8_t) {}
void volume_row_store_slide(uint32_t c, uint8_t q) { mem.volume_column_slide[c] = q; }
void volume_row_tone_porta(uint32_t c, uint8_t) { set_tone_porta_target(c); }

struct EffectEntry {
    uint8_t code;
    EffectRowHandler row;
    EffectTickHandler tick;
};

// Codes with an action; every other code below EFFECT_CODE_COUNT has none.
constexpr EffectEntry EFFECT_ENTRIES[] = {
    {EFFECT_ARPEGGIO, row_arpeggio, arpeggio_step},
    {EFFECT_PORTA_UP, row_porta_up, porta_up_step},
    {EFFECT_PORTA_DOWN, row_porta_down, porta_down_step},
    {EFFECT_TONE_PORTA, row_tone_porta, tone_porta_step},
    {EFFECT_VIBRATO, row_vibrato, vibrato_step},
    {EFFECT_SLIDE_MEMORY_05, row_volume_slide, tick_none},
    {EFFECT_SLIDE_MEMORY_06, row_volume_slide, tick_none},
    {EFFECT_VOLUME_SLIDE, row_volume_slide, volume_slide_step},
    {EFFECT_ORDER_JUMP, row_order_jump, tick_none},
    {EFFECT_SET_VOLUME, row_set_volume, tick_none},
    {EFFECT_PATTERN_BREAK, row_pattern_break, tick_none},
    {EFFECT_SPEED_OR_TEMPO, row_speed_or_tempo, tick_none},
    {EFFECT_KEY_OFF_AT_TICK, row_key_off_at_tick, key_off_step},
    {EFFECT_RETRIGGER_VOLUME, row_retrigger_volume, retrigger_step},
    {EFFECT_VIBRATO_WAVEFORM, row_vibrato_waveform, tick_none},
    {EFFECT_RETRIGGER, row_retrigger, every_ticks_step},
    {EFFECT_FINE_VOLUME_DOWN, row_fine_volume_down, tick_none},
    {EFFECT_NOTE_CUT, row_note_cut, note_cut_step},
    {EFFECT_NOTE_DELAY, row_note_delay, note_delay_step},
    {EFFECT_SET_SPEED, row_set_speed, tick_none},
    {EFFECT_SET_TEMPO, row_set_tempo, tick_none},
    {EFFECT_TEMPO_SLIDE, row_tempo_slide, tempo_slide_step},
    {EFFECT_VOLUME_SLIDE_TICK, row_none, volume_slide_step},
    {EFFECT_PORTA_DOWN_TICK, row_none, porta_down_step},
    {EFFECT_TONE_PORTA_TICK, row_none, tone_porta_step},
    {EFFECT_FINE_VIBRATO, row_fine_vibrato, vibrato_step},
    {EFFECT_SAMPLE_OFFSET, row_sample_offset, tick_none},
};

template <typename Handler>
using EffectTable = std::array<Handler, EFFECT_CODE_COUNT>;

constexpr EffectTable<EffectRowHandler> build_row_table() {
    EffectTable<EffectRowHandler> table{};
    table.fill(row_none);
    for (const EffectEntry& entry : EFFECT_ENTRIES) {
        table[entry.code] = entry.row;
    }
    return table;
}

constexpr EffectTable<EffectTickHandler> build_tick_table() {
    EffectTable<EffectTickHandler> table{};
    table.fill(tick_none);
    for (const EffectEntry& entry : EFFECT_ENTRIES) {
        table[entry.code] = entry.tick;
    }
    return table;
}

}  // namespace

const std::array<EffectRowHandler, EFFECT_CODE_COUNT> effect_row_handlers = build_row_table();
const std::array<EffectTickHandler, EFFECT_CODE_COUNT> effect_tick_handlers =
    build_tick_table();

const std::array<VolumeRowHandler, VOLFX_COUNT> volume_row_handlers = {
    volume_row_store_slide,  // VOLFX_SLIDE_DOWN
    volume_row_store_slide,  // VOLFX_SLIDE_UP
    volume_row_none,         volume_row_none, volume_row_none,
    volume_row_none,         // VOLFX_VIBRATO: the column's parameter is not used
    volume_row_none,
    volume_row_store_slide,  // VOLFX_PANNING_SLIDE_LEFT
    volume_row_store_slide,  // VOLFX_PANNING_SLIDE_RIGHT
    volume_row_tone_porta,   // VOLFX_TONE_PORTA: the column's parameter is not used
};

const std::array<EffectTickHandler, VOLFX_COUNT> volume_tick_handlers = {
    volume_column_slide_step,     // VOLFX_SLIDE_DOWN
    volume_column_slide_up_step,  // VOLFX_SLIDE_UP
    tick_none, tick_none, tick_none,
    vibrato_step,                 // VOLFX_VIBRATO
    tick_none,
    panning_slide_left_step,      // VOLFX_PANNING_SLIDE_LEFT
    panning_slide_right_step,     // VOLFX_PANNING_SLIDE_RIGHT
    tone_porta_step,              // VOLFX_TONE_PORTA
};
