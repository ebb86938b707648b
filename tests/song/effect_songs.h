// Songs that use every effect code and volume-column effect with an XM counterpart,
// written by the song tools as an image and as its XM twin, for the cross-check with
// libxmp. Each song plays its patterns once, in order.
#pragma once

#include <string>
#include <vector>

#include "tools/song/song_model.h"

struct EffectSong {
    std::string name;
    songgen::Song song;
    int ticks;   // ticks to compare: the whole song, once through
};

std::vector<EffectSong> effect_songs();
