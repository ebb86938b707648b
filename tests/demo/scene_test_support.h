// Scripted song cues and pictures built in code for the scene tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "demo/scene_common.h"

namespace zf_test {

// A song position and instrument triggers the test sets by hand; acknowledgements
// clear the entry, as the player's own instrument memory does.
class ScriptedCues : public SceneCues {
public:
    static constexpr int CHANNELS = 4;
    uint16_t order_value = 0;
    uint16_t row_value = 0;
    uint8_t instruments[CHANNELS] = {};
    uint8_t effects[CHANNELS] = {0xFF, 0xFF, 0xFF, 0xFF};
    int clears[CHANNELS] = {};

    uint16_t order() const override { return order_value; }
    uint16_t row() const override { return row_value; }
    uint8_t instrument(int channel) const override { return instruments[channel]; }
    uint8_t effect(int channel) const override { return effects[channel]; }
    void clear_instrument(int channel) override {
        instruments[channel] = 0;
        ++clears[channel];
    }
};

// An image owned by the test: width x height pixels of one colour.
inline Image* make_image(int32_t width, int32_t height, uint8_t colour = 0) {
    Image* image = &image_construct_sized(*new Image, width, height);
    if (image->pixels != nullptr) {
        std::memset(image->pixels, colour, static_cast<size_t>(width) * height);
    }
    return image;
}

inline Image* make_masked(int32_t width, int32_t height, uint8_t colour) {
    Image* image = make_image(width, height, colour);
    image_build_mask(*image);
    return image;
}

inline Palette* make_palette() { return &palette_construct(*new Palette); }

inline void free_image(Image* image) {
    if (image != nullptr) {
        delete &image_destroy(*image);
    }
}

inline void free_palette(Palette* palette) {
    if (palette != nullptr) {
        delete &palette_destroy(*palette);
    }
}

inline uint8_t pixel(const Image& image, int32_t x, int32_t y) { return image.pixels[y * image.width + x]; }

}  // namespace zf_test
