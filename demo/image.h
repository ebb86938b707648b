// The demo's picture type: a rectangle of 8-bit palette indices with an optional
// transparency mask, its blits and its loading from PCX records of the data pack.
#pragma once

#include <cstdint>

struct Image {
    uint8_t* pixels = nullptr;  // width x height indices, row after row; null when empty
    uint8_t* mask = nullptr;    // 0xFF where the pixel was 0 when the mask was built, else 0
    int32_t height = 0;
    int32_t width = 0;
    int32_t scaled_height = 0;  // rows drawn by image_blit_scaled
    int32_t scaled_width = 0;   // columns drawn by image_blit_scaled
    int32_t blend = 0;          // destination weight in 1/256 for image_blit; 0 = none
    int32_t spare_level = 0;
    bool masked = false;        // a mask exists and image_blit draws through it
    bool spare_flag1 = false;
    bool spare_flag2 = false;
};

// How image_blit combines a source pixel s (mask byte m) with a destination pixel d.
enum class BlitMode {
    BLIT_COPY,          // s
    BLIT_MASKED,        // (d AND m) OR s
    BLIT_BLEND,         // ((s x (256 - b)) >> 8) + ((d x b) >> 8)
    BLIT_MASKED_BLEND,  // as BLIT_BLEND with the weights swapped where s != 0; s = 0 keeps d
};

Image& image_construct(Image& image);
// pixels all 0, null when either size is 0.
Image& image_construct_sized(Image& image, int32_t width, int32_t height);
// Releases pixels, and the mask while masked. The caller releases the object.
Image& image_destroy(Image& image);

BlitMode image_blit_mode(const Image& source);
// Draws the source with its top-left corner at (x, y), clipped to the destination.
// Source and destination are two different pictures (both blits).
int image_blit(const Image& source, int32_t x, int32_t y, Image& destination);
// Draws the source stretched to scaled_width x scaled_height at (x, y), clipped; draws
// through the mask when masked; ignores blend.
int image_blit_scaled(const Image& source, int32_t x, int32_t y, Image& destination);

void image_build_mask(Image& image);
void image_drop_mask(Image& image);
void image_fill(Image& image, uint8_t colour);
// Replaces the picture's size and pixels with the 8-bit run-length encoded PCX record
// `name` of the data pack.
void image_load_pcx(Image& image, const char* name);
