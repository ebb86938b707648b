/*
 * Parses PC Screen Font data, version 1 or 2, into a PsfFont. host_psf_load reads the whole file
 * through zlib, compressed or not, under a size cap. host_psf_parse picks the version by its magic
 * bytes and fills width, height, row bytes and glyph count from the header. It then copies the
 * bitmaps and, when the header asks for it, reads the Unicode table that follows them. On any
 * failure the font is reset to empty and error holds one line; on success the table is sorted by
 * character, which find() needs for its binary search.
 */
#include "host/psf_font.h"

#include <zlib.h>

#include <algorithm>

namespace host {

namespace {

// Version 1: two magic bytes, a mode byte and the glyph height; glyphs are 8 wide.
constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
// Version 1 glyph bitmaps start right after these four bytes.
constexpr size_t PSF1_HEADER_BYTES = 4;
constexpr uint8_t PSF1_MODE_512 = 0x01;      // 512 glyphs instead of 256
// Either this bit or the sequences bit makes parse_psf1 read a table after the bitmaps.
constexpr uint8_t PSF1_MODE_HAS_TABLE = 0x02;
constexpr uint8_t PSF1_MODE_HAS_SEQUENCES = 0x04;   // a table that also lists sequences
constexpr uint16_t PSF1_SEPARATOR = 0xFFFF;   // ends a glyph's entry in the table
// After this value the rest of a glyph's entry is sequences, which read_psf1_table skips.
constexpr uint16_t PSF1_SEQUENCE_START = 0xFFFE;

// Version 2: a header of eight little-endian 32-bit words.
constexpr uint8_t PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
// The smallest header; the header's own size word may be larger, and it sets where the bitmaps
// begin.
constexpr size_t PSF2_HEADER_BYTES = 32;
constexpr uint32_t PSF2_FLAG_HAS_TABLE = 0x01;
constexpr uint8_t PSF2_SEPARATOR = 0xFF;
constexpr uint8_t PSF2_SEQUENCE_START = 0xFE;

// Bounds that keep a damaged header from asking for absurd amounts of memory; the
// console's largest fonts are 32 x 32 with 512 glyphs.
constexpr uint32_t PSF_MAX_GLYPHS = 65536;
// With these caps the bitmaps take at most 65536 x 64 x 8 bytes (32 MiB), so the product in
// take_bitmaps cannot overflow.
constexpr uint32_t PSF_MAX_SIDE = 64;
constexpr size_t PSF_MAX_FILE_BYTES = 16 * 1024 * 1024;

// Little-endian whatever the host's byte order.
uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Copies the glyph bitmaps that start at `offset`; false when they run past the end.
bool take_bitmaps(std::span<const uint8_t> data, size_t offset, PsfFont& font, std::string& error) {
    // Example: version 1 with 256 glyphs, height 16 and one byte a row needs 4096 bytes.
    const size_t bytes = static_cast<size_t>(font.glyph_count) * font.height * font.bytes_per_row;
    // The offset is tested first so that data.size() - offset cannot wrap below zero.
    if (offset > data.size() || data.size() - offset < bytes) {
        error = "glyph bitmaps cut short";
        return false;
    }
    font.bitmaps.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                        data.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
    return true;
}

// One UTF-8 character at data[at]; false for a bad or cut-short encoding.
bool decode_utf8(std::span<const uint8_t> data, size_t& at, char32_t& character) {
    // Precondition: at < data.size(), which read_psf2_table checks before each call.
    const uint8_t lead = data[at];
    int extra = 0;
    if (lead < 0x80) {
        character = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        character = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        character = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        character = lead & 0x07;
        extra = 3;
    } else {
        return false;
    }
    // Because at < size, size - at - 1 cannot wrap; it counts the bytes after the lead.
    if (data.size() - at - 1 < static_cast<size_t>(extra)) {
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        const uint8_t next = data[at + static_cast<size_t>(i)];
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        // Example: E2 82 AC starts from 0x2, becomes 0x82, then 0x20AC.
        character = (character << 6) | (next & 0x3F);
    }
    // On success at moves past the lead and every continuation byte; on failure it is left as it
    // was.
    at += static_cast<size_t>(extra) + 1;
    return true;
}

// Version 1's table: per glyph, 16-bit characters up to the separator; after a sequence
// start only sequences follow, which name no single character.
bool read_psf1_table(std::span<const uint8_t> data, size_t at, PsfFont& font, std::string& error) {
    // Entries come in glyph order, so the loop index is the glyph each listed character maps to.
    for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
        bool in_sequences = false;
        for (;;) {
            // Every glyph's entry must end with a separator; a table that stops early fails the
            // whole parse.
            if (data.size() - at < 2) {
                error = "Unicode table cut short";
                return false;
            }
            // Two bytes, low byte first.
            const uint16_t value = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
            at += 2;
            if (value == PSF1_SEPARATOR) {
                break;
            }
            if (value == PSF1_SEQUENCE_START) {
                in_sequences = true;
            } else if (!in_sequences) {
                // A character may be listed under several glyphs; every pair is kept and ordered
                // later by the sort.
                font.unicode.emplace_back(value, glyph);
            }
        }
    }
    return true;
}

// Version 2's table: the same in UTF-8, with one-byte separator and sequence start.
bool read_psf2_table(std::span<const uint8_t> data, size_t at, PsfFont& font, std::string& error) {
    for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
        bool in_sequences = false;
        for (;;) {
            if (at >= data.size()) {
                error = "Unicode table cut short";
                return false;
            }
            if (data[at] == PSF2_SEPARATOR) {
                ++at;
                break;
            }
            // A second sequence start within an entry only skips its byte.
            if (data[at] == PSF2_SEQUENCE_START) {
                in_sequences = true;
                ++at;
                continue;
            }
            char32_t character = 0;
            if (!decode_utf8(data, at, character)) {
                error = "bad UTF-8 in the Unicode table";
                return false;
            }
            if (!in_sequences) {
                font.unicode.emplace_back(character, glyph);
            }
        }
    }
    return true;
}

bool parse_psf1(std::span<const uint8_t> data, PsfFont& font, std::string& error) {
    if (data.size() < PSF1_HEADER_BYTES) {
        error = "header cut short";
        return false;
    }
    const uint8_t mode = data[2];
    font.width = 8;
    // Height comes from the fourth header byte; width is fixed at 8, so one byte a row.
    font.height = data[3];
    font.bytes_per_row = 1;
    font.glyph_count = (mode & PSF1_MODE_512) != 0 ? 512 : 256;
    if (font.height == 0) {
        error = "glyph height 0";
        return false;
    }
    if (!take_bitmaps(data, PSF1_HEADER_BYTES, font, error)) {
        return false;
    }
    // The sequences bit alone also leads to a table read.
    if ((mode & (PSF1_MODE_HAS_TABLE | PSF1_MODE_HAS_SEQUENCES)) == 0) {
        return true;
    }
    // The table begins where the bitmaps end.
    return read_psf1_table(data, PSF1_HEADER_BYTES + font.bitmaps.size(), font, error);
}

bool parse_psf2(std::span<const uint8_t> data, PsfFont& font, std::string& error) {
    if (data.size() < PSF2_HEADER_BYTES) {
        error = "header cut short";
        return false;
    }
    const uint32_t header_bytes = read_le32(&data[8]);
    const uint32_t flags = read_le32(&data[12]);
    const uint32_t glyph_count = read_le32(&data[16]);
    const uint32_t glyph_bytes = read_le32(&data[20]);
    const uint32_t height = read_le32(&data[24]);
    const uint32_t width = read_le32(&data[28]);
    // Bitmaps start at header_bytes, so it must be at least the fixed 32 bytes and lie inside the
    // data.
    if (header_bytes < PSF2_HEADER_BYTES || header_bytes > data.size()) {
        error = "header size " + std::to_string(header_bytes) + " out of range";
        return false;
    }
    if (width == 0 || height == 0 || width > PSF_MAX_SIDE || height > PSF_MAX_SIDE || glyph_count == 0 ||
        glyph_count > PSF_MAX_GLYPHS) {
        error = "glyph size or count out of range";
        return false;
    }
    font.width = static_cast<int>(width);
    font.height = static_cast<int>(height);
    // Rows are padded to whole bytes: width 12 gives 2 bytes a row.
    font.bytes_per_row = static_cast<int>((width + 7) / 8);
    font.glyph_count = static_cast<int>(glyph_count);
    // So a 12 x 24 glyph must declare 48 glyph bytes; any other value fails.
    if (glyph_bytes != height * static_cast<uint32_t>(font.bytes_per_row)) {
        error = "glyph size " + std::to_string(glyph_bytes) + " bytes does not match " + std::to_string(width) + "x" +
                std::to_string(height);
        return false;
    }
    if (!take_bitmaps(data, header_bytes, font, error)) {
        return false;
    }
    if ((flags & PSF2_FLAG_HAS_TABLE) == 0) {
        return true;
    }
    // A table after the bitmaps, located from the header's own size rather than the fixed 32.
    return read_psf2_table(data, header_bytes + font.bitmaps.size(), font, error);
}

} // namespace

int PsfFont::find(char32_t character) const {
    // Needs unicode sorted by character, as host_psf_parse leaves it; the result is -1 when the
    // character is absent or the font has no table.
    const auto it = std::lower_bound(unicode.begin(), unicode.end(), character,
                                     [](const std::pair<char32_t, int>& entry, char32_t c) { return entry.first < c; });
    return it != unicode.end() && it->first == character ? it->second : -1;
}

const uint8_t* PsfFont::row_bits(int glyph, int row) const {
    // No range check: glyph must be below glyph_count and row below height; glyph 3, row 5 of a
    // 16-high one-byte font is byte 53.
    return &bitmaps[(static_cast<size_t>(glyph) * height + static_cast<size_t>(row)) * bytes_per_row];
}

bool host_psf_parse(std::span<const uint8_t> data, PsfFont& font, std::string& error) {
    // Cleared first so no field of an earlier font survives into this one.
    font = PsfFont{};
    bool ok = false;
    // Each magic is compared only after its length is known to be present, so short input falls
    // through to "not a PSF font".
    if (data.size() >= 2 && data[0] == PSF1_MAGIC[0] && data[1] == PSF1_MAGIC[1]) {
        ok = parse_psf1(data, font, error);
    } else if (data.size() >= 4 && std::equal(std::begin(PSF2_MAGIC), std::end(PSF2_MAGIC), data.begin())) {
        ok = parse_psf2(data, font, error);
    } else {
        error = "not a PSF font";
    }
    if (!ok) {
        font = PsfFont{};
        return false;
    }
    // A stable sort keeps the table's order among equal characters, so that find()
    // returns the first glyph the file names for a character.
    std::stable_sort(font.unicode.begin(), font.unicode.end(),
                     [](const std::pair<char32_t, int>& a, const std::pair<char32_t, int>& b) { return a.first < b.first; });
    return true;
}

bool host_psf_load(const std::string& path, PsfFont& font, std::string& error) {
    // gzread passes a file that is not compressed through unchanged.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open \"" + path + "\"";
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[16384];
    int n = 0;
    // The cap is tested before each append, so data can pass it by at most one chunk, which the
    // test below then rejects.
    while ((n = gzread(file, buffer, sizeof buffer)) > 0 && data.size() <= PSF_MAX_FILE_BYTES) {
        data.insert(data.end(), buffer, buffer + n);
    }
    gzclose(file);
    // gzread returns a negative count on a read error and 0 at the end of the file.
    if (n < 0 || data.size() > PSF_MAX_FILE_BYTES) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    if (!host_psf_parse(data, font, error)) {
        // The parser's reason is kept, prefixed with the quoted path.
        error = "\"" + path + "\": " + error;
        return false;
    }
    return true;
}

} // namespace host
