/*
 * Reads named records from a pack, which is a run of headers (name, little-endian size) each
 * followed by its data. The pack is held either as an image in memory or as a file on disk;
 * otherwise each name is opened as a loose host file. pack_init picks the mode and builds the
 * record table. pack_open turns a name into a handle and seeks to the record's first byte, and
 * pack_read, pack_seek and pack_size then work on that handle. The memory cursor and the file are
 * shared by every handle, so reads continue from the last seek, whichever handle made it.
 */
#include "demo/pack.h"

#include <algorithm>
#include <cstring>
#include <string>

PackMode g_pack_mode = PackMode::PACK_LOOSE_FILES;
uint32_t g_pack_count = 0;
const uint8_t* g_pack_base = nullptr;
uint32_t g_pack_bytes = 0;
// In memory mode this is the single read cursor. While the table is built it holds the offset of
// the next header.
uint32_t g_pack_offset = 0;
// In loose mode this is the one loose file open now; in file mode it is the pack file.
std::FILE* g_pack_file = nullptr;
// Owned here: release_table deletes the first g_pack_count entries.
PackRecord* g_pack_records[PACK_MAX_RECORDS] = {};

namespace {

// Example: bytes 10 00 00 00 give 16.
uint32_t read_u32_le(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A stored name fills all 256 bytes when it has no NUL; past them the candidate ends.
bool stored_name_matches(const char* wanted, const PackRecord& record) {
    // wanted only has to be a leading part of the stored name: stored characters past the end of
    // wanted are not compared.
    for (uint32_t i = 0; wanted[i] != '\0'; ++i) {
        if (i >= PACK_NAME_SIZE || wanted[i] != record.name[i]) {
            return false;
        }
    }
    return true;
}

bool is_table_mode() {
    return g_pack_mode == PackMode::PACK_FILE || g_pack_mode == PackMode::PACK_MEMORY;
}

PackRecord* record_of(int handle) {
    if (handle < 0 || static_cast<uint32_t>(handle) >= g_pack_count) {
        return nullptr;
    }
    return g_pack_records[handle];
}

void release_table() {
    for (uint32_t i = 0; i < g_pack_count; ++i) {
        delete g_pack_records[i];
        g_pack_records[i] = nullptr;
    }
    g_pack_count = 0;
}

void close_pack_file() {
    if (g_pack_file != nullptr) {
        std::fclose(g_pack_file);
        g_pack_file = nullptr;
    }
}

// The table ends at the record named "EOF" (or any leading part of it, the empty name
// included), at the first record of size 0 or at a record whose header or data runs
// past the image's end, and never grows past PACK_MAX_RECORDS. Ends are summed in 64
// bits: a size near 4 GB must not wrap back into the image.
void build_table_from_image(const uint8_t* image, uint32_t image_bytes) {
    g_pack_mode = PackMode::PACK_MEMORY;
    g_pack_base = image;
    g_pack_bytes = image_bytes;
    // After the build the cursor is left at the end of the last kept record until the first seek.
    g_pack_offset = 0;
    while (g_pack_count < PACK_MAX_RECORDS &&
           uint64_t{g_pack_offset} + PACK_RECORD_HEADER_SIZE <= image_bytes) {
        auto* record = new PackRecord;
        std::memcpy(record->name, image + g_pack_offset, PACK_NAME_SIZE);
        record->size = read_u32_le(image + g_pack_offset + PACK_NAME_SIZE);
        record->data_offset = g_pack_offset + PACK_RECORD_HEADER_SIZE;
        record->position = 0;
        const bool inside = uint64_t{record->data_offset} + record->size <= image_bytes;
        // The stored name is passed as `wanted`, so a stored name that is a leading part of
        // PACK_END_NAME counts as the end.
        const bool end = record->size == 0 || pack_name_matches(record->name, PACK_END_NAME) == 1;
        if (end || !inside) {
            delete record;
            return;
        }
        g_pack_offset = record->data_offset + record->size;
        g_pack_records[g_pack_count++] = record;
    }
}

// Every record is kept, the "EOF" record included. A file that cannot be opened gives
// an empty table; a record whose header or data is cut short by the end of the file is
// not kept, and ends the table.
void build_table_from_file(const char* path) {
    // The mode is set even when the file cannot be opened, so every later pack_open finds no
    // record.
    g_pack_mode = PackMode::PACK_FILE;
    g_pack_file = std::fopen(path, "rb");
    if (g_pack_file == nullptr) {
        return;
    }
    // The length is measured once and bounds the loop below.
    std::fseek(g_pack_file, 0, SEEK_END);
    const long length = std::ftell(g_pack_file);
    std::fseek(g_pack_file, 0, SEEK_SET);
    while (g_pack_count < PACK_MAX_RECORDS && std::ftell(g_pack_file) < length) {
        auto* record = new PackRecord;
        uint8_t size_bytes[PACK_SIZE_BYTES] = {};
        const bool complete = std::fread(record->name, 1, PACK_NAME_SIZE, g_pack_file) == PACK_NAME_SIZE &&
                              std::fread(size_bytes, 1, PACK_SIZE_BYTES, g_pack_file) == PACK_SIZE_BYTES;
        if (!complete) {
            delete record;
            return;
        }
        record->size = read_u32_le(size_bytes);
        record->data_offset = static_cast<uint32_t>(std::ftell(g_pack_file));
        record->position = 0;
        // Summed in 64 bits so a huge size cannot wrap below the length.
        if (int64_t{record->data_offset} + record->size > length) {
            delete record;
            return;
        }
        // Skips the data, which leaves the file at the next header.
        std::fseek(g_pack_file, static_cast<long>(record->size), SEEK_CUR);
        g_pack_records[g_pack_count++] = record;
    }
}

// Names carry DOS paths ("data\pal.pcx"); the host's separator is '/'.
std::string host_path(const char* name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

}  // namespace

// Returns 1 when wanted is a leading part of candidate, so "EOF" matches "EOFX". An empty wanted
// matches anything.
int pack_name_matches(const char* wanted, const char* candidate) {
    for (size_t i = 0; wanted[i] != '\0'; ++i) {
        if (wanted[i] != candidate[i]) {
            return 0;
        }
    }
    return 1;
}

int pack_init(const char* path, const void* image, uint32_t image_bytes) {
    // Both sources given: returns 0 and leaves the current state untouched.
    if (path != nullptr && image != nullptr) {
        return 0;
    }
    // Everything is reset first, so pack_init can be called again to switch packs. An image takes
    // priority; with neither source the mode is loose files.
    close_pack_file();
    release_table();
    g_pack_base = nullptr;
    g_pack_bytes = 0;
    g_pack_offset = 0;
    if (image != nullptr) {
        build_table_from_image(static_cast<const uint8_t*>(image), image_bytes);
    } else if (path != nullptr) {
        build_table_from_file(path);
    } else {
        g_pack_mode = PackMode::PACK_LOOSE_FILES;
    }
    return 1;
}

int pack_shutdown() {
    // The record table stays allocated until the next pack_init.
    if (g_pack_mode == PackMode::PACK_FILE) {
        close_pack_file();
    }
    return 1;
}

int pack_open(const char* name) {
    // Each open closes the previous loose file. The loose handle is returned even when fopen
    // fails; reads then return 0.
    if (g_pack_mode == PackMode::PACK_LOOSE_FILES) {
        close_pack_file();
        g_pack_file = std::fopen(host_path(name).c_str(), "rb");
        return PACK_LOOSE_HANDLE;
    }
    if (!is_table_mode()) {
        return 0;
    }
    for (uint32_t i = 0; i < g_pack_count; ++i) {
        // The first matching record wins; its cursor is moved to its first data byte.
        if (stored_name_matches(name, *g_pack_records[i])) {
            pack_seek(static_cast<int>(i), 0);
            return static_cast<int>(i);
        }
    }
    return PACK_NOT_FOUND;
}

int pack_close(int) {
    if (g_pack_mode == PackMode::PACK_LOOSE_FILES) {
        close_pack_file();
    }
    return 1;
}

int pack_read(int handle, uint8_t* destination, uint32_t n) {
    if (g_pack_mode == PackMode::PACK_LOOSE_FILES) {
        return g_pack_file == nullptr ? 0 : static_cast<int>(std::fread(destination, 1, n, g_pack_file));
    }
    PackRecord* record = is_table_mode() ? record_of(handle) : nullptr;
    if (record == nullptr) {
        return 0;
    }
    // position grows by n even when fewer bytes exist.
    record->position += n;
    if (g_pack_mode == PackMode::PACK_MEMORY) {
        // Bounds come from the whole image, not the record, so a read can run into the next
        // record. Example: 100-byte image, cursor 90, n 20 copies 10 bytes, zeroes 10 and leaves
        // the cursor at 100. Memory mode returns 1 whatever was copied.
        const uint32_t available = g_pack_offset < g_pack_bytes ? std::min(n, g_pack_bytes - g_pack_offset) : 0;
        std::memcpy(destination, g_pack_base + g_pack_offset, available);
        std::memset(destination + available, 0, n - available);
        g_pack_offset = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{g_pack_offset} + n, g_pack_bytes));
        return 1;
    }
    // File mode returns the byte count fread gives, read from wherever the shared file stands.
    return g_pack_file == nullptr ? 0 : static_cast<int>(std::fread(destination, 1, n, g_pack_file));
}

// offset counts from the record's first data byte. In memory mode the cursor is clamped to the
// image end.
int pack_seek(int handle, uint32_t offset) {
    if (g_pack_mode == PackMode::PACK_LOOSE_FILES) {
        if (g_pack_file != nullptr) {
            std::fseek(g_pack_file, static_cast<long>(offset), SEEK_SET);
        }
        return 1;
    }
    PackRecord* record = is_table_mode() ? record_of(handle) : nullptr;
    if (record == nullptr) {
        // An unknown handle still reports 1.
        return 1;
    }
    record->position = offset;
    if (g_pack_mode == PackMode::PACK_MEMORY) {
        g_pack_offset = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{record->data_offset} + offset, g_pack_bytes));
    } else if (g_pack_file != nullptr) {
        std::fseek(g_pack_file, static_cast<long>(record->data_offset) + static_cast<long>(offset), SEEK_SET);
    }
    return 1;
}

uint32_t pack_size(int handle) {
    if (g_pack_mode == PackMode::PACK_LOOSE_FILES) {
        if (g_pack_file == nullptr) {
            return 0;
        }
        // The loose file's length is measured and its position restored, so a later read continues
        // where it was.
        const long here = std::ftell(g_pack_file);
        std::fseek(g_pack_file, 0, SEEK_END);
        const long length = std::ftell(g_pack_file);
        std::fseek(g_pack_file, here, SEEK_SET);
        return static_cast<uint32_t>(length);
    }
    const PackRecord* record = is_table_mode() ? record_of(handle) : nullptr;
    return record == nullptr ? 0 : record->size;
}
