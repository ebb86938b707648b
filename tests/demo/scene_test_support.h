// Scripted song cues and pictures built in code for the scene tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "demo/glow.h"
#include "demo/point3d.h"
#include "demo/scene_common.h"
#include "demo/scene_point_cloud.h"

namespace zf_test {

// A song position and instrument triggers the test sets by hand; acknowledgements
// clear the entry, as the player's own instrument memory does.
class ScriptedCues : public SceneCues {
public:
    // CHANNELS sizes every per-channel array, and the accessors below index them without a check,
    // so a channel must stay within 0 to 3.
    static constexpr int CHANNELS = 4;
    uint16_t order_value = 0;
    uint16_t row_value = 0;
    uint8_t instruments[CHANNELS] = {};
    // Effects start at 0xFF on every channel while instruments start at 0, so a test that sets
    // nothing reads 0xFF from effect() and 0 from instrument().
    uint8_t effects[CHANNELS] = {0xFF, 0xFF, 0xFF, 0xFF};
    int clears[CHANNELS] = {};

    uint16_t order() const override { return order_value; }
    uint16_t row() const override { return row_value; }
    uint8_t instrument(int channel) const override { return instruments[channel]; }
    uint8_t effect(int channel) const override { return effects[channel]; }
    // Zeroing the entry means the next instrument() read on that channel gives 0 until the test
    // sets it again; the count rises even when the entry was already 0, so a test can see repeated
    // acknowledgements.
    void clear_instrument(int channel) override {
        instruments[channel] = 0;
        ++clears[channel];
    }
};

// An image owned by the test: width x height pixels of one colour.
inline Image* make_image(int32_t width, int32_t height, uint8_t colour = 0) {
    Image* image = &image_construct_sized(*new Image, width, height);
    // The fill is skipped when image_construct_sized leaves pixels null, and the image is then
    // returned unfilled.
    if (image->pixels != nullptr) {
        std::memset(image->pixels, colour, static_cast<size_t>(width) * height);
    }
    return image;
}

inline Image* make_masked(int32_t width, int32_t height, uint8_t colour) {
    Image* image = make_image(width, height, colour);
    // The mask is built after the fill, so it is computed from the chosen colour.
    image_build_mask(*image);
    return image;
}

inline Palette* make_palette() { return &palette_construct(*new Palette); }

inline void free_image(Image* image) {
    if (image != nullptr) {
        // The image is torn down with image_destroy before its storage is deleted, matching the
        // new in make_image; a null pointer is ignored.
        delete &image_destroy(*image);
    }
}

inline void free_palette(Palette* palette) {
    if (palette != nullptr) {
        delete &palette_destroy(*palette);
    }
}

// Owns the pictures, palettes, glow sprites and points a test makes, and releases them.
class TestPictures {
public:
    TestPictures() = default;
    TestPictures(const TestPictures&) = delete;
    TestPictures& operator=(const TestPictures&) = delete;
    ~TestPictures() {
        for (Image* image : images_) {
            free_image(image);
        }
        for (Palette* palette : palettes_) {
            free_palette(palette);
        }
        for (GlowSprites* glow : glows_) {
            glow_sprites_destroy(glow);
            delete glow;
        }
        // Each table's entries are deleted one by one, up to the count stored beside it, before
        // the table itself is released with delete[].
        for (auto& [points, count] : points_) {
            for (int i = 0; i < count; ++i) {
                delete points[i];
            }
            delete[] points;
        }
    }
    Image* image(int32_t width, int32_t height, uint8_t colour = 0) { return keep(make_image(width, height, colour)); }
    Image* masked(int32_t width, int32_t height, uint8_t colour) { return keep(make_masked(width, height, colour)); }
    // Taking an image made elsewhere hands it to this object, so it must come from new in the same
    // way as make_image, since it is freed through free_image.
    Image* keep(Image* image) {
        images_.push_back(image);
        return image;
    }
    Palette* palette() {
        palettes_.push_back(make_palette());
        return palettes_.back();
    }
    GlowSprites* glow(int max_size) {
        glows_.push_back(glow_sprites_construct(new GlowSprites, max_size));
        return glows_.back();
    }
    // The count is kept with the table because the destructor needs it to delete each generated
    // point.
    Point3D** points(int count) {
        Point3D** table = new Point3D*[count];
        scene_point_cloud_generate(table, count);
        points_.emplace_back(table, count);
        return table;
    }

private:
    std::vector<Image*> images_;
    std::vector<Palette*> palettes_;
    std::vector<GlowSprites*> glows_;
    std::vector<std::pair<Point3D**, int>> points_;
};

// Pixels are read row-major with no bounds check, so x and y must lie inside the image.
inline uint8_t pixel(const Image& image, int32_t x, int32_t y) { return image.pixels[y * image.width + x]; }

}  // namespace zf_test
