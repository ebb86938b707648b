// The song file loader: builds a song from a song file on disk, or from a song file's
// image in memory, into memory blocks of its own (header, each pattern, each sample
// record, each instrument record), decodes the sample data into plain signed 8-bit form
// and hands each sample to the current device. song_free releases such a song. Also the
// DOS file helpers the loader reads through, an envelope check and the pattern packer
// that produces the format's packed rows.
#pragma once

#include <cstdint>

#include "player/song.h"
#include "player/song_format.h"
#include "sound/device.h"

// ---------------------------------------------------------------------------------------
// DOS file helpers: one INT 21h service each (reads and writes of more than 64 KB are
// split into several calls). A failure returns the ERR_FILE_ code of the DOS error.

inline constexpr uint8_t FILE_ACCESS_READ = 0;    // 3Dh access mode: read only
inline constexpr uint8_t FILE_SEEK_START = 0;     // 42h origin: from the start of the file
inline constexpr uint8_t FILE_SEEK_END = 2;       // 42h origin: from the end of the file
// The largest count one DOS read or write call takes (CX).
inline constexpr uint32_t FILE_CALL_MAX_BYTES = 0xFFFF;

// ERR_FILE_BASE + the DOS error for errors 1 to 6, ERR_FILE_INVALID_FUNCTION for any other.
SoundStatus file_error_code(uint16_t dos_error);

SoundStatus file_open(const char* name, uint8_t access_mode, uint16_t& handle);
SoundStatus file_create(const char* name, uint16_t& handle);
SoundStatus file_close(uint16_t handle);
SoundStatus file_seek(uint16_t handle, uint8_t origin, uint16_t offset_high, uint16_t offset_low);
// bytes_read may be less than count at the end of the file.
SoundStatus file_read(uint16_t handle, uint32_t count, void* buffer, uint32_t& bytes_read);
SoundStatus file_write(uint16_t handle, uint32_t count, const void* buffer,
                       uint32_t& bytes_written);
// The file's length in bytes (a seek to its end); leaves the file at its start.
SoundStatus file_length(uint16_t handle, uint32_t& length_bytes);

// ---------------------------------------------------------------------------------------
// The loader

enum class SongSourceKind : uint8_t {
    file,     // source: a NUL-terminated DOS file name
    memory,   // source: the first byte of a song file's image of image_bytes bytes
};

// The loaded song, or null with the code in library_error: an ERR_FILE_ code when the
// file cannot be opened or read, ERR_LOAD_MAGIC, ERR_LOAD_VERSION, ERR_LOAD_DAMAGED when
// a count, offset or size names more than the source or its table holds (or a sample
// table entry is no sample record), or ERR_UNSPECIFIED when every song slot is taken. A
// refused song leaves nothing behind (blocks, device copies, slot, open file). On
// success library_error is untouched. Loops and keymaps are taken as stored.
// image_bytes is the memory image's size; a file's own length is used instead. No block
// is larger than a small multiple of the source, so no file ends the program through the
// memory layer.
Song* song_load(SongSourceKind kind, const void* source, uint32_t image_bytes);

// Clears ENV_ON of each of the instrument's envelopes that has no points.
void song_check_envelopes(InstrumentRecord& instrument);

// Decodes count signed 8-bit samples from a packed bit stream of packed_bytes bytes,
// printing its two diagnostic lines. A stream that ends early or asks for a width above
// 9 leaves the rest of the destination silent (0).
void sample_unpack(const uint8_t* packed, uint32_t packed_bytes, int8_t* destination,
                   uint32_t count);

// Widths of the packed sample stream.
inline constexpr uint32_t UNPACK_START_WIDTH = 9;
inline constexpr uint32_t UNPACK_MAX_WIDTH = 9;

struct PackedPattern {
    PatternBlock* block;       // exactly as large as its block_size
    uint16_t largest_cells;    // the most cells kept in any row
};

// Packs an unpacked pattern (the PatternBlock head, then row_count rows of channels
// 5-byte cells, empty cells all zero) into the format's rows, each cut after its last
// non-empty cell and ended by ROW_END unless it keeps every channel. Frees the input
// block. Only the rows that lie wholly inside the input's block_size are read; channels
// is 1 to 64.
PackedPattern pattern_pack(PatternBlock* block, uint32_t channels);
