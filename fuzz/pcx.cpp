// Fuzz target: PCX loading. The input is one PCX record, stored as the only picture of
// a pack image; it is loaded as a picture (and masked) and as a palette.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "demo/image.h"
#include "demo/pack.h"
#include "demo/palette.h"

namespace {

constexpr char RECORD_NAME[] = "data\\fuzz.pcx";

void append_record(std::vector<uint8_t>& pack, const char* name, const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> header(PACK_RECORD_HEADER_SIZE, 0);
    for (uint32_t i = 0; name[i] != '\0' && i < PACK_NAME_SIZE; ++i) {
        header[i] = static_cast<uint8_t>(name[i]);
    }
    for (uint32_t i = 0; i < PACK_SIZE_BYTES; ++i) {
        header[PACK_NAME_SIZE + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    pack.insert(pack.end(), header.begin(), header.end());
    pack.insert(pack.end(), data, data + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX - 2 * PACK_RECORD_HEADER_SIZE) {
        return 0;
    }
    std::vector<uint8_t> pack;
    append_record(pack, RECORD_NAME, data, static_cast<uint32_t>(size));
    append_record(pack, PACK_END_NAME, nullptr, 0);
    pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size()));

    Image image;
    image_construct(image);
    image_load_pcx(image, RECORD_NAME);
    image_build_mask(image);
    image_destroy(image);

    Palette palette;
    palette_construct(palette);
    palette_load_pcx(palette, RECORD_NAME);
    palette_destroy(palette);
    pack_init(nullptr, nullptr, 0);
    return 0;
}
