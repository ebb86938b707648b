// The data the executable carries: the pack image of the pictures and the song image.
#pragma once

#include <cstdint>

extern "C" {
extern const uint8_t zf_pack_image[];
extern const uint8_t zf_pack_image_end[];
extern uint8_t zf_song_image[];  // writable: the song is prepared in place
extern uint8_t zf_song_image_end[];
}
