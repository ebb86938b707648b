// Serialises the composer's song as an XM module (linear frequency table), the twin an
// independent tracker player can play beside the song image.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/song/song_model.h"

#include <optional>

namespace songgen {

struct XmEffect {
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

// The XM effect that does what an image code does: 0x00..0x23 are the XM effects of the
// same number; 0x24 + x is XM Ex (x the sub-effect, the parameter's low nibble its
// argument); set speed, set tempo, the tick-only slides (which continue from their
// memories, as XM's A00, 200 and 300 do) and the sample offset have theirs. Codes
// without an XM counterpart (the tempo slide, the fine vibrato, ...) give nothing.
std::optional<XmEffect> xm_counterpart(Effect effect, uint8_t parameter);

// Cells whose code has no XM counterpart are written without effect.
std::vector<uint8_t> write_xm(const Song& song);

}  // namespace songgen
