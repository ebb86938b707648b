// A playable song: the image's records where they lie, with the addresses that the
// image's offset tables resolve to kept beside the image, in host-width pointers. The
// image keeps its byte layout (offsets) through preparation.
#pragma once

#include <cstdint>

#include "player/song_format.h"
#include "sound/device.h"

struct Song {
    SongHeader* header = nullptr;
    PatternBlock* patterns[SONG_PATTERN_SLOTS]{};          // null: pattern absent
    SampleRecord* samples[SONG_SAMPLE_SLOTS]{};            // sample number n+1
    InstrumentRecord* instruments[SONG_INSTRUMENT_SLOTS]{}; // instrument number n+1
};

// Songs prepared at one time. Each prepared song owns one slot; an instrument's
// sample_table holds its song's slot handle (1-based).
inline constexpr uint32_t SONG_SLOTS = 8;
inline constexpr uint32_t SONG_HANDLE_NONE = 0;

// Makes the image (writable, starting with a SongHeader) playable where it lies: resolves
// the offset tables, links the instruments to the song's sample table, decodes the delta
// coded data of every resident sample among the first sample_count and hands it to the
// current device; a sample record that no entry among the first sample_count names is
// left not resident. Checks neither magic nor version. Preparing an image that is already
// prepared returns its song unchanged; null only when every slot is taken.
Song* song_prepare(void* image);

// Frees the device's sample copies and the song's slot; the image keeps its offsets.
// ERR_SONG_MAGIC (also in library_error) when the header is not "ZFRM".
SoundStatus song_unprepare(Song* song);

// Releases a song whose header, patterns, samples and instruments are separate memory
// blocks (the file loader's), freeing the device's sample copies first.
SoundStatus song_free(Song* song);

// A free slot for a song being built, its header set; null when every slot is taken.
Song* song_claim_slot(SongHeader* header);

// The sample table an instrument's sample_table handle names; null for no song.
SampleRecord* const* song_sample_table(uint32_t handle);

// Empties every slot without touching the songs (for tests).
void song_reset_slots();
