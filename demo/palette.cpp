#include "demo/palette.h"

#include <algorithm>
#include <cstring>

#include "demo/pack.h"
#include "demo/screen.h"

namespace {

constexpr int PALETTE_MAX_LEVEL = 63;   // the highest level palette_set_level writes
constexpr int PCX_TO_DAC_SHIFT = 2;     // 8-bit PCX components to the DAC's 6 bits

// Scales all components first so that the data-port writes follow each other without
// pause inside the vertical retrace.
void write_dac(const Palette& palette, int level, int first_entry, int entry_count) {
    uint8_t scaled[PALETTE_BYTES] = {};
    const int first_byte = 3 * first_entry;
    const int byte_count = 3 * entry_count;
    for (int i = 0; i < byte_count; ++i) {
        scaled[i] = palette_scale(palette.rgb[first_byte + i], level);
    }
    port_out(DAC_WRITE_INDEX, static_cast<uint8_t>(first_entry));
    for (int i = 0; i < byte_count; ++i) {
        port_out(DAC_DATA, scaled[i]);
    }
}

}  // namespace

Palette& palette_construct(Palette& palette) {
    palette.rgb = new uint8_t[PALETTE_BYTES]();
    return palette;
}

Palette& palette_destroy(Palette& palette) {
    delete[] palette.rgb;
    palette.rgb = nullptr;
    return palette;
}

// Division truncates toward zero, so level -1 (products -63..0) gives 0 like level 0.
uint8_t palette_scale(uint8_t value, int level) {
    return static_cast<uint8_t>(value * level / PALETTE_FULL_LEVEL);
}

void palette_set_level(const Palette& palette, int level) {
    if (level < 0 || level > PALETTE_MAX_LEVEL) {
        return;
    }
    write_dac(palette, level, 0, PALETTE_ENTRIES);
}

// Entries outside 0..255 are not written: the index port gets the first entry inside,
// and first > last writes the index port and no component.
void palette_set_range(const Palette& palette, int level, int first, int last) {
    const int first_entry = std::max(first, 0);
    const int last_entry = std::min(last, PALETTE_ENTRIES - 1);
    const int entry_count = std::max(0, last_entry - first_entry + 1);
    write_dac(palette, level, std::min(first_entry, PALETTE_ENTRIES - 1), entry_count);
}

// A record shorter than 768 bytes fills only as many entries' bytes as it holds, from
// the start of rgb, the rest left as it was.
void palette_load_pcx(Palette& palette, const char* name) {
    const int handle = pack_open(name);
    const uint32_t size = pack_size(handle);
    const uint32_t count = std::min<uint32_t>(size, PALETTE_BYTES);
    pack_seek(handle, size - count);
    if (count > 0) {
        pack_read(handle, palette.rgb, count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        palette.rgb[i] = static_cast<uint8_t>(palette.rgb[i] >> PCX_TO_DAC_SHIFT);
    }
    pack_close(handle);
}
