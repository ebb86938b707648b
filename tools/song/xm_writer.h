// Serialises the composer's song as an XM module (linear frequency table), the twin an
// independent tracker player can play beside the song image.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/song/song_model.h"

namespace songgen {

std::vector<uint8_t> write_xm(const Song& song);

}  // namespace songgen
