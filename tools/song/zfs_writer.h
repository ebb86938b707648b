// Serialises the composer's song as a song image ("ZFRM", version 5).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/song/song_model.h"

namespace songgen {

// The image's blocks, in this order behind the header: the pattern blocks by number,
// each sample record followed by its delta-coded data, then the instrument records.
std::vector<uint8_t> write_song_image(const Song& song);

}  // namespace songgen
