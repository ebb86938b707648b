// Song preparation: offsets to addresses beside the image, sample data decoded and handed
// to the device, and back.
#include "player/song.h"

#include <algorithm>
#include <cstring>

#include "sound/memory.h"

namespace {

Song song_slots[SONG_SLOTS];

uint8_t* image_bytes(Song& song) { return reinterpret_cast<uint8_t*>(song.header); }

template <typename Record>
Record* resolve_offset(uint8_t* image, uint32_t offset) {
    return offset == 0 ? nullptr : reinterpret_cast<Record*>(image + offset);
}

uint32_t slot_handle(const Song& song) {
    return static_cast<uint32_t>(&song - song_slots) + 1;
}

bool has_song_magic(const Song* song) {
    return song != nullptr && song->header != nullptr &&
           std::memcmp(song->header->magic, SONG_MAGIC, sizeof(SONG_MAGIC)) == 0;
}

void resolve_tables(Song& song) {
    uint8_t* image = image_bytes(song);
    const SongHeader& header = *song.header;
    for (uint32_t n = 0; n < SONG_PATTERN_SLOTS; ++n) {
        song.patterns[n] = resolve_offset<PatternBlock>(image, header.pattern_offsets[n]);
    }
    for (uint32_t n = 0; n < SONG_SAMPLE_SLOTS; ++n) {
        song.samples[n] = resolve_offset<SampleRecord>(image, header.sample_offsets[n]);
    }
    for (uint32_t n = 0; n < SONG_INSTRUMENT_SLOTS; ++n) {
        song.instruments[n] =
            resolve_offset<InstrumentRecord>(image, header.instrument_offsets[n]);
    }
}

// A running 8-bit sum: each stored byte is the difference to the previous sample, the
// first one to 0, wrapping.
void decode_delta(int8_t* data, uint32_t length) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(data[i]));
        data[i] = static_cast<int8_t>(sum);
    }
}

void load_samples(Song& song) {
    uint8_t* image = image_bytes(song);
    // sample_count is a stored number: the table has 128 entries, whatever it says.
    uint32_t count = song.header->sample_count;
    if (count > SONG_SAMPLE_SLOTS) {
        count = SONG_SAMPLE_SLOTS;
    }
    for (uint32_t n = 0; n < count; ++n) {
        SampleRecord* sample = song.samples[n];
        if (sample == nullptr || (sample->sample_flags2 & SMP2_RESIDENT) == 0) {
            continue;
        }
        sample->sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
        int8_t* data = reinterpret_cast<int8_t*>(image + sample->data_handle);
        decode_delta(data, sample->length);
        sample->sample_flags2 &= static_cast<uint8_t>(~SMP2_DELTA);
        device_load_sample(*sample, data);
    }
}

bool is_sample_tag(const void* record) {
    return std::memcmp(record, SAMPLE_TAG, sizeof(SAMPLE_TAG)) == 0;
}

// A record tagged "SMPL" that no slot below sample_count names never went to the device,
// whether the sample table lists it past sample_count (a keymap may name that slot) or
// only the instrument table names it: its stored SMP2_RESIDENT means "has data" and its
// data_handle is an image offset, not a device handle, so it plays nothing (as the file
// loader, which reads neither, has it) and freeing the song frees no copy for it. One
// that a slot below sample_count also names is the same record, loaded or not.
void drop_unloaded_sample_records(Song& song) {
    const uint32_t loaded = std::min<uint32_t>(song.header->sample_count, SONG_SAMPLE_SLOTS);
    auto drop = [&song, loaded](void* record) {
        if (record == nullptr || !is_sample_tag(record)) {
            return;
        }
        auto* sample = static_cast<SampleRecord*>(record);
        if (std::find(song.samples, song.samples + loaded, sample) == song.samples + loaded) {
            sample->sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
        }
    };
    std::for_each(song.samples + loaded, song.samples + SONG_SAMPLE_SLOTS, drop);
    std::for_each(song.instruments, song.instruments + SONG_INSTRUMENT_SLOTS, drop);
}

// A block the memory layer cannot take back means the heap is damaged: that ends the
// program, as every memory-layer failure does.
void free_block(void* block) {
    memory_free(block);
    if (memory_result != 0) {
        memory_fatal_error(static_cast<uint32_t>(memory_result));
    }
}

SoundStatus refuse_magic() {
    library_error = ERR_SONG_MAGIC;
    return ERR_SONG_MAGIC;
}

}  // namespace

Song* song_claim_slot(SongHeader* header) {
    for (Song& song : song_slots) {
        if (song.header == nullptr) {
            song = Song{};
            song.header = header;
            return &song;
        }
    }
    return nullptr;
}

Song* song_prepare(void* image) {
    SongHeader* header = static_cast<SongHeader*>(image);
    for (Song& song : song_slots) {
        // A second preparation would decode the data again and read the driver's
        // handles as data offsets.
        if (song.header == header) {
            return &song;
        }
    }
    Song* song = song_claim_slot(header);
    if (song == nullptr) {
        return nullptr;
    }
    resolve_tables(*song);
    for (InstrumentRecord* instrument : song->instruments) {
        // A record tagged "SMPL" plays as a sample wherever it is named and has no
        // sample_table: offset 0x12A of it is the sample's data, or past the image.
        if (instrument != nullptr && !is_sample_tag(instrument)) {
            instrument->sample_table = slot_handle(*song);
        }
    }
    load_samples(*song);
    drop_unloaded_sample_records(*song);
    return song;
}

SoundStatus song_unprepare(Song* song) {
    if (!has_song_magic(song)) {
        return refuse_magic();
    }
    for (SampleRecord* sample : song->samples) {
        if (sample != nullptr) {
            device_free_sample(*sample);
        }
    }
    *song = Song{};
    return SOUND_OK;
}

SoundStatus song_free(Song* song) {
    if (!has_song_magic(song)) {
        return refuse_magic();
    }
    for (PatternBlock* pattern : song->patterns) {
        if (pattern != nullptr) {
            free_block(pattern);
        }
    }
    for (InstrumentRecord* instrument : song->instruments) {
        if (instrument != nullptr) {
            free_block(instrument);
        }
    }
    for (SampleRecord* sample : song->samples) {
        if (sample != nullptr) {
            device_free_sample(*sample);
            free_block(sample);
        }
    }
    free_block(song->header);
    *song = Song{};
    return SOUND_OK;
}

SampleRecord* const* song_sample_table(uint32_t handle) {
    if (handle == SONG_HANDLE_NONE || handle > SONG_SLOTS) {
        return nullptr;
    }
    const Song& song = song_slots[handle - 1];
    return song.header == nullptr ? nullptr : song.samples;
}

void song_reset_slots() {
    for (Song& song : song_slots) {
        song = Song{};
    }
}
