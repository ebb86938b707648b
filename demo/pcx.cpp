#include <algorithm>
#include <cstring>
#include <vector>

#include "demo/image.h"
#include "demo/pack.h"

namespace {

constexpr uint32_t PCX_WINDOW_OFFSET = 4;          // xmin, ymin, xmax, ymax: i16 little-endian
constexpr uint32_t PCX_BYTES_PER_LINE_OFFSET = 66;  // u16 little-endian, at least the width
constexpr uint32_t PCX_HEADER_SIZE = 128;
constexpr uint8_t PCX_RUN_FLAG = 0xC0;              // c > 0xC0: c - 0xC0 copies of the next byte
constexpr uint32_t PCX_LONGEST_RUN = 0xFF - PCX_RUN_FLAG;   // 63 copies from two bytes

int32_t read_i16_le(const uint8_t* bytes) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

uint32_t read_u16_le(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0] | bytes[1] << 8);
}

// Decodes the run-length encoded lines into `decoded` until it is full or the record
// ends. A run that would overflow the buffer is cut at its end; bytes the record does
// not supply stay 0. A byte of exactly 0xC0 is a pixel value.
void decode_runs(const uint8_t* data, size_t data_size, std::vector<uint8_t>& decoded) {
    size_t in = 0;
    size_t out = 0;
    while (out < decoded.size() && in < data_size) {
        const uint8_t c = data[in++];
        if (c <= PCX_RUN_FLAG) {
            decoded[out++] = c;
            continue;
        }
        if (in >= data_size) {
            return;
        }
        const uint8_t value = data[in++];
        const size_t run = std::min<size_t>(c - PCX_RUN_FLAG, decoded.size() - out);
        std::memset(decoded.data() + out, value, run);
        out += run;
    }
}

// The most pixels the encoded bytes can give: two bytes for each run of 63, one for a
// byte left over.
uint64_t most_pixels(uint32_t encoded_bytes) {
    return uint64_t{encoded_bytes / 2} * PCX_LONGEST_RUN + encoded_bytes % 2;
}

}  // namespace

// A record too short for its header gives an empty picture, and so does a header whose
// lines (or picture) are larger than the record's bytes could encode: no header makes
// the loader allocate more than its record could hold. Lines of fewer bytes than the
// width leave the missing columns 0; the padding of longer lines is dropped.
void image_load_pcx(Image& image, const char* name) {
    const int handle = pack_open(name);
    const uint32_t size = pack_size(handle);
    std::vector<uint8_t> record(size);
    pack_seek(handle, 0);
    if (size > 0) {
        pack_read(handle, record.data(), size);
    }
    pack_close(handle);

    delete[] image.pixels;
    image.pixels = nullptr;
    image.width = image.scaled_width = 0;
    image.height = image.scaled_height = 0;
    if (size < PCX_HEADER_SIZE) {
        return;
    }
    const uint8_t* window = record.data() + PCX_WINDOW_OFFSET;
    const int32_t width = read_i16_le(window + 4) - read_i16_le(window) + 1;
    const int32_t height = read_i16_le(window + 6) - read_i16_le(window + 2) + 1;
    const size_t bytes_per_line = read_u16_le(record.data() + PCX_BYTES_PER_LINE_OFFSET);
    if (width <= 0 || height <= 0) {
        return;
    }
    const uint64_t widest = std::max<uint64_t>(static_cast<uint64_t>(width), bytes_per_line);
    if (widest * static_cast<uint64_t>(height) > most_pixels(size - PCX_HEADER_SIZE)) {
        return;
    }
    std::vector<uint8_t> decoded(bytes_per_line * static_cast<size_t>(height), 0);
    decode_runs(record.data() + PCX_HEADER_SIZE, size - PCX_HEADER_SIZE, decoded);

    image.width = image.scaled_width = width;
    image.height = image.scaled_height = height;
    image.pixels = new uint8_t[static_cast<size_t>(width) * static_cast<size_t>(height)]();
    const size_t copied = std::min<size_t>(static_cast<size_t>(width), bytes_per_line);
    for (int32_t row = 0; copied > 0 && row < height; ++row) {
        std::memcpy(image.pixels + static_cast<size_t>(row) * static_cast<size_t>(width),
                    decoded.data() + static_cast<size_t>(row) * bytes_per_line, copied);
    }
}
