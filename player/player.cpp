// The playback engine: start and stop, the clock-to-tick account, row starts, the order
// list and the position controls; and the synchronisation view the scenes read.
#include "player/player.h"

#include <cstring>

#include "player/voice.h"

PlayerState player_state;

namespace {

PlayerState& st = player_state;

// An absent or damaged pattern has no rows to read; the row reader then clears the row.
void clear_pattern() {
    st.row_pointer = nullptr;
    st.pattern_end = nullptr;
}

// The order positions that exist: song_length, but never past the 256-entry order list.
uint16_t playable_orders() {
    const uint16_t length = st.song->header->song_length;
    return length > SONG_ORDER_SLOTS ? static_cast<uint16_t>(SONG_ORDER_SLOTS) : length;
}

SoundStatus fail_start(SoundStatus code) {
    library_error = code;
    return code;
}

// Before the first start there is no song whose order list could be jumped in.
bool order_exists(uint32_t order) {
    return st.song != nullptr && order < st.song->header->song_length;
}

void arrange_row_start() { st.tick_counter = static_cast<uint8_t>(st.speed - 1); }

}  // namespace

SoundStatus player_start(const Song* song) {
    if (song == nullptr || song->header == nullptr ||
        std::memcmp(song->header->magic, SONG_MAGIC, sizeof(SONG_MAGIC)) != 0) {
        return fail_start(ERR_SONG_MAGIC);
    }
    const SongHeader& header = *song->header;
    if (header.format_version != SONG_FORMAT_VERSION) {
        return fail_start(ERR_SONG_VERSION);
    }
    st = PlayerState{};
    st.song = song;
    st.song_flags = header.song_flags;
    st.channel_count = header.channels;
    player_set_tempo(header.initial_tempo);
    st.speed = header.initial_speed;
    arrange_row_start();
    device_clear_voices();
    if (header.channels > SONG_MAX_CHANNELS) {
        return fail_start(ERR_SONG_CHANNELS);
    }
    const uint32_t voices = header.channels < device_record.max_voices
                                ? header.channels
                                : device_record.max_voices;
    SoundStatus status = device_set_voice_count(voices);
    if (status != SOUND_OK) {
        return fail_start(status);
    }
    device_record.min_period = header.min_period;
    device_record.max_period = header.max_period;
    status = device_start_output(player_tick_callback);
    if (status != SOUND_OK) {
        return fail_start(status);
    }
    library_error = SOUND_OK;
    return SOUND_OK;
}

SoundStatus player_stop() { return device_stop_output(); }

void player_prev_order() {
    if (st.sync.current_order > 0) {
        st.pending_order = static_cast<uint16_t>(st.sync.current_order - 1);
        st.pending_row = 0;
        arrange_row_start();
    }
}

void player_next_order() {
    if (st.song != nullptr && st.sync.current_order + 1 != st.song->header->song_length) {
        st.pending_order = static_cast<uint16_t>(st.sync.current_order + 1);
        st.pending_row = 0;
        arrange_row_start();
    }
}

void player_jump_order(uint16_t order) {
    if (order_exists(order)) {
        st.pending_order = order;
        st.pending_row = 0;
        arrange_row_start();
    }
}

void player_jump_order_row(uint16_t order, uint16_t row) {
    if (!order_exists(order)) {
        return;
    }
    st.pending_order = order;
    if (row < st.pattern_rows) {
        st.pending_row = row;
        arrange_row_start();
    }
}

void player_set_speed(uint8_t speed) {
    if (speed != 0) {
        st.speed = speed;
    }
}

void player_set_tempo(uint8_t tempo) {
    if (tempo != 0) {
        st.tempo = tempo;
        st.tick_length = PLAYER_TEMPO_CLOCKS / (2 * static_cast<uint32_t>(tempo));
    }
}

// Interrupt time (timer or sound-card handler): touches the player state and the voices.
void player_tick_callback(uint32_t elapsed_clocks) {
    st.time_account += elapsed_clocks;
    // A tick length of 0 (a song stored with tempo 0) would never use the account up:
    // the song then stands still, but the voices are still committed.
    while (st.tick_length != 0 && st.time_account >= st.tick_length) {
        st.time_account -= st.tick_length;
        player_tick();
        voice_tick_envelopes();
    }
    voice_commit_tick();
}

namespace {

// Interrupt time: runs the tick handlers of the voices in use.
void run_tick_handlers() {
    ++st.tick_in_row;
    for (uint32_t channel = 0; channel < device_record.voices_in_use; ++channel) {
        const uint8_t volume_effect = st.volume_effect[channel];
        if (volume_effect < VOLFX_COUNT) {
            volume_tick_handlers[volume_effect](channel);
        }
        const uint8_t effect = st.sync.current_effect[channel];
        if (effect < EFFECT_CODE_COUNT) {
            effect_tick_handlers[effect](channel);
        }
    }
}

}  // namespace

// Interrupt time: one song tick, a row start every speed-th tick.
void player_tick() {
    ++st.tick_counter;
    if (st.tick_counter != st.speed) {
        run_tick_handlers();
        return;
    }
    st.tick_counter = 0;
    st.tick_in_row = 0;
    bool load = st.pending_order != PENDING_NONE;
    if (!load && st.sync.current_row >= st.pattern_rows) {
        st.pending_row = 0;
        st.pending_order = static_cast<uint16_t>(st.sync.current_order + 1);
        load = true;
    }
    if (load) {
        player_load_order();
    }
    if (st.pending_row != PENDING_NONE) {
        player_seek_row();
    }
    player_read_row();
    ++st.sync.current_row;
}

// Interrupt time: loads the pattern of the pending order position.
void player_load_order() {
    const uint16_t orders = playable_orders();
    uint16_t order = st.pending_order;
    if (order >= orders) {
        order = st.song->header->restart_order;
        // A stored restart_order past the song would index past the order list.
        if (order >= orders) {
            order = 0;
        }
    }
    st.sync.current_order = order;
    const PatternBlock* pattern = st.song->patterns[st.song->header->order_list[order]];
    st.pattern = pattern;
    st.pattern_rows = pattern == nullptr ? EMPTY_PATTERN_ROWS : pattern->row_count;
    st.pending_order = PENDING_NONE;
    // The row pointer must belong to the new pattern: a new order without a row to seek
    // starts at its first row.
    if (st.pending_row == PENDING_NONE) {
        st.pending_row = 0;
    }
}

// Interrupt time: places the row pointer on the pending row of the current pattern.
void player_seek_row() {
    uint16_t row = st.pending_row;
    if (row >= st.pattern_rows) {
        row = 0;
    }
    st.sync.current_row = row;
    st.pending_row = PENDING_NONE;
    const PatternBlock* pattern = st.pattern;
    if (pattern == nullptr || pattern->block_size < sizeof(PatternBlock)) {
        clear_pattern();
        return;
    }
    const uint8_t* block = reinterpret_cast<const uint8_t*>(pattern);
    st.pattern_end = block + pattern->block_size;
    const uint8_t* p = block + sizeof(PatternBlock);
    for (uint16_t r = 0; r < row; ++r) {
        for (uint32_t channel = 0; channel < st.channel_count && p < st.pattern_end; ++channel) {
            if (*p == ROW_END) {
                ++p;
                break;
            }
            p += sizeof(PatternCell);
        }
    }
    st.row_pointer = p;
}

const PlayerSyncState& player_get_sync_state() { return st.sync; }

void player_clear_last_instrument(uint32_t channel) {
    if (channel < SONG_MAX_CHANNELS) {
        st.sync.last_instrument[channel] = 0;
    }
}
