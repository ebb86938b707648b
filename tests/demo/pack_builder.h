// Builds data pack images and PCX records in code for the demo's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/pack.h"

namespace zf_test {

// Appends one pack record: the 256-byte NUL-padded name, the size as u32
// little-endian, the data.
inline void append_pack_record(std::vector<uint8_t>& pack, const std::string& name, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> header(PACK_RECORD_HEADER_SIZE, 0);
    for (size_t i = 0; i < name.size() && i < PACK_NAME_SIZE; ++i) {
        header[i] = static_cast<uint8_t>(name[i]);
    }
    const auto size = static_cast<uint32_t>(data.size());
    for (size_t i = 0; i < PACK_SIZE_BYTES; ++i) {
        header[PACK_NAME_SIZE + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    pack.insert(pack.end(), header.begin(), header.end());
    pack.insert(pack.end(), data.begin(), data.end());
}

struct PackEntry {
    std::string name;
    std::vector<uint8_t> data;
};

// A whole pack image, ended by the "EOF" record.
inline std::vector<uint8_t> make_pack(const std::vector<PackEntry>& entries) {
    std::vector<uint8_t> pack;
    for (const PackEntry& entry : entries) {
        append_pack_record(pack, entry.name, entry.data);
    }
    append_pack_record(pack, "EOF", {});
    return pack;
}

inline void put_u16_le(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A PCX record: a 128-byte version-5 header for an 8-bit single-plane picture at
// (0, 0) .. (width - 1, height - 1), the encoded bytes as given, then, when a palette
// is given, 0x0C and its 768 bytes.
inline std::vector<uint8_t> make_pcx(int width, int height, int bytes_per_line, const std::vector<uint8_t>& encoded,
                                     const std::vector<uint8_t>& palette = {}) {
    std::vector<uint8_t> pcx(128, 0);
    pcx.reserve(128 + encoded.size() + 1 + palette.size());
    pcx[0] = 0x0A;  // manufacturer
    pcx[1] = 5;     // version
    pcx[2] = 1;     // run-length encoding
    pcx[3] = 8;     // bits per pixel
    put_u16_le(pcx, 8, static_cast<uint32_t>(width - 1));
    put_u16_le(pcx, 10, static_cast<uint32_t>(height - 1));
    pcx[65] = 1;  // planes
    put_u16_le(pcx, 66, static_cast<uint32_t>(bytes_per_line));
    pcx.insert(pcx.end(), encoded.begin(), encoded.end());
    if (!palette.empty()) {
        pcx.push_back(0x0C);
        pcx.insert(pcx.end(), palette.begin(), palette.end());
    }
    return pcx;
}

// Encodes pixels as a PCX writer does, runs of at most 63 and every value of 0xC0 or
// above as a run, except that runs may go on across line ends: the loader reads the
// lines as one stream.
inline std::vector<uint8_t> encode_pcx_lines(const std::vector<uint8_t>& lines) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < lines.size();) {
        size_t run = 1;
        while (i + run < lines.size() && lines[i + run] == lines[i] && run < 63) {
            ++run;
        }
        if (run > 1 || lines[i] >= 0xC0) {
            out.push_back(static_cast<uint8_t>(0xC0 + run));
        }
        out.push_back(lines[i]);
        i += run;
    }
    return out;
}

}  // namespace zf_test
