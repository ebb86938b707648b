/*
 * Builds a table of glow sprites and adds them onto a picture. Each sprite is a square of values
 * that peak at its centre and fall with the square of the distance left to the rim.
 * glow_sprites_construct makes sprite i about i/256 of max_size wide. glow_sprites_draw picks one
 * sprite and adds it with saturation. glow_sprites_destroy frees the sprites and the table, and
 * does nothing once the table pointer is null.
 */
#include "demo/glow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "demo/image.h"
#include "demo/tinymath.h"

namespace {

// Distances run from pixel corners, not centres, to the point (r, r). Example with r = 2: pixel
// (1, 2) is at d = 1, so t = 1 and 1 x 1 x 256 / 4 = 64. Pixel (0, 0) is at d = 2.83, beyond r,
// and gets 0.
uint8_t glow_value(int x, int y, float r, float r_squared) {
    const double dx = x - static_cast<double>(r);
    const double dy = y - static_cast<double>(r);
    const double d = std::sqrt(dx * dx + dy * dy);
    const float t = static_cast<float>(std::clamp(r - d, 0.0, static_cast<double>(r)));
    // On the centre t x t equals r x r and the value would be 256: it saturates.
    const int32_t value = tinymath::trunc_i32(static_cast<double>(t) * t * 256.0 / r_squared);
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

Image* glow_build_sprite(int index, int max_size) {
    // Example: max_size 64 and index 100 give f = 25, a 25 x 25 sprite with r = 12.5. Indices 0 to
    // 3 give f below 1 and are raised to one pixel.
    float f = static_cast<float>(static_cast<double>(index) * max_size / 256.0);
    if (f < 1.0f) {
        f = 1.0f;
    }
    const int side = tinymath::trunc_i32(f);
    Image* sprite = &image_construct_sized(*new Image, side, side);
    // r comes from the unrounded f, not from side, so the centre (r, r) can fall between pixels.
    const float r = f / 2.0f;
    const float r_squared = r * r;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            sprite->pixels[y * side + x] = glow_value(x, y, r, r_squared);
        }
    }
    return sprite;
}

}  // namespace

GlowSprites* glow_sprites_construct(GlowSprites* set, int max_size) {
    set->sprites = new Image*[GLOW_SPRITE_COUNT];
    for (int i = 0; i < GLOW_SPRITE_COUNT; ++i) {
        set->sprites[i] = glow_build_sprite(i, max_size);
    }
    return set;
}

void glow_sprites_destroy(GlowSprites* set) {
    if (set->sprites == nullptr) {
        return;
    }
    for (int i = 0; i < GLOW_SPRITE_COUNT; ++i) {
        delete &image_destroy(*set->sprites[i]);
    }
    delete[] set->sprites;
    set->sprites = nullptr;
}

void glow_sprites_draw(const GlowSprites* set, int x, int y, int index, Image& destination) {
    const Image* sprite = set->sprites[std::clamp(index, 0, GLOW_SPRITE_COUNT - 1)];
    const int w = sprite->width;
    const int h = sprite->height;
    const int64_t limit = static_cast<int64_t>(destination.width) * destination.height;
    // Example: destination width 320 and a 10 x 10 sprite at (100, 50) start at 45 x 320 + 95 =
    // 14495. Each row moves w in the inner loop and then destination.width - w below, landing one
    // row lower.
    int64_t offset = static_cast<int64_t>(y - h / 2) * destination.width + (x - w / 2);
    const uint8_t* source = sprite->pixels;
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column, ++offset, ++source) {
            if (offset < 0 || offset >= limit) {
                continue;
            }
            uint8_t& pixel = destination.pixels[offset];
            pixel = static_cast<uint8_t>(std::min(pixel + *source, 255));
        }
        offset += destination.width - w;
    }
}
