// A private, writable copy of the embedded song image, so that each test prepares the
// song afresh (preparation decodes the sample data in place).
#pragma once

#include <cstdint>
#include <vector>

#include "data/embedded.h"

inline std::vector<uint8_t> embedded_song_copy() {
    return std::vector<uint8_t>(zf_song_image, zf_song_image_end);
}
