// The data pack: one plain concatenation of named files that every picture and palette
// of the show comes out of. The pack image is carried inside the executable and read
// from memory; the same reader can read a pack file from disk, or open each name as a
// loose file of its own.
//
// Format (image and file byte for byte the same), a sequence of records:
//   offset 0    256 bytes  name, NUL-ended and NUL-padded ("data\pal.pcx")
//   offset 256  4 bytes    size, u32 little-endian
//   offset 260  size bytes data
// ended by a record named "EOF" of size 0. No header, index or alignment.
//
// One pack per process and one record read at a time: opening, seeking and reading all
// act on the single current read offset; a handle only tells which record is meant.
#pragma once

#include <cstdint>
#include <cstdio>

enum class PackMode : int32_t {
    PACK_LOOSE_FILES = 0,  // every name is a file of its own
    PACK_FILE = 1,         // a pack file on disk
    PACK_MEMORY = 2,       // a pack image in memory
};

inline constexpr uint32_t PACK_MAX_RECORDS = 512;
inline constexpr uint32_t PACK_NAME_SIZE = 256;
inline constexpr uint32_t PACK_SIZE_BYTES = 4;
inline constexpr uint32_t PACK_RECORD_HEADER_SIZE = PACK_NAME_SIZE + PACK_SIZE_BYTES;
inline constexpr int PACK_LOOSE_HANDLE = 1;  // the handle of the one open loose file
inline constexpr int PACK_NOT_FOUND = -1;    // what pack_open gives for an unknown name
inline constexpr char PACK_END_NAME[] = "EOF";

// One entry of the record table.
struct PackRecord {
    char name[PACK_NAME_SIZE] = {};  // as stored, NUL-padded
    uint32_t size = 0;               // data bytes
    uint32_t data_offset = 0;        // first data byte, from the start of the image or file
    uint32_t position = 0;           // read position, from the first data byte
};

extern PackMode g_pack_mode;
extern uint32_t g_pack_count;
extern const uint8_t* g_pack_base;
extern uint32_t g_pack_bytes;  // the pack image's size (PACK_MEMORY)
extern uint32_t g_pack_offset;
extern std::FILE* g_pack_file;
extern PackRecord* g_pack_records[PACK_MAX_RECORDS];

// Reads a pack file (path), a pack image of image_bytes bytes (image) or loose files
// (neither) and returns 1; with both given returns 0 and changes nothing. A second call
// replaces the table. The table ends before a record whose header or data runs past
// the end of the image or file.
int pack_init(const char* path, const void* image, uint32_t image_bytes);
// Closes the pack file in PACK_FILE mode; returns 1.
int pack_shutdown();
// The handle of the first record whose name starts with `name`, or PACK_NOT_FOUND.
// In PACK_LOOSE_FILES opens the file `name` and returns PACK_LOOSE_HANDLE.
int pack_open(const char* name);
int pack_close(int handle);
// Copies n bytes from the current read offset. Not limited to the record: the bytes
// after its end are those of the next record header. Past the end of the pack image
// the destination gets zeros.
int pack_read(int handle, uint8_t* destination, uint32_t n);
int pack_seek(int handle, uint32_t offset);
uint32_t pack_size(int handle);
// 1 when every character of `wanted` up to its NUL equals the candidate's character at
// the same place: a prefix test, and an empty `wanted` matches everything.
int pack_name_matches(const char* wanted, const char* candidate);
