// 256 round light spots of growing size, added onto a picture with saturation, so that
// overlapping spots brighten each other. The add works on palette indices: it looks
// like light only under a palette whose higher indices are brighter.
#pragma once

struct Image;

inline constexpr int GLOW_SPRITE_COUNT = 256;

struct GlowSprites {
    Image** sprites = nullptr;  // sprite i: a square, unmasked picture of falling values
};

GlowSprites* glow_sprites_construct(GlowSprites* set, int max_size);
// Releases the table and the sprite pictures in it.
void glow_sprites_destroy(GlowSprites* set);
// Adds sprite `index` (clamped to 0..255) centred on (x, y). Positions are row-major
// offsets, so a sprite crossing a side edge continues on the neighbouring row; pixels
// that would fall outside the destination's pixel array are left out.
void glow_sprites_draw(const GlowSprites* set, int x, int y, int index, Image& destination);
