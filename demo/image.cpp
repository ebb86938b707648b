#include "demo/image.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The overlap of a w x h picture placed at (x, y) with a destination of W x H.
struct ClipRect {
    int32_t source_x = 0;  // first drawn column and row in the placed picture
    int32_t source_y = 0;
    int32_t dest_x = 0;
    int32_t dest_y = 0;
    int32_t columns = 0;
    int32_t rows = 0;
};

// False when the overlap is empty; then no count is negative or wrapped.
bool clip(int32_t w, int32_t h, int32_t x, int32_t y, const Image& destination, ClipRect& rect) {
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + w, destination.width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + h, destination.height);
    if (right <= left || bottom <= top || destination.pixels == nullptr) {
        return false;
    }
    rect.dest_x = static_cast<int32_t>(left);
    rect.dest_y = static_cast<int32_t>(top);
    rect.source_x = static_cast<int32_t>(left - x);
    rect.source_y = static_cast<int32_t>(top - y);
    rect.columns = static_cast<int32_t>(right - left);
    rect.rows = static_cast<int32_t>(bottom - top);
    return true;
}

size_t pixel_count(const Image& image) {
    return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

// Runs `row_op(d, s, m, columns)` on each row of the clipped rectangle: the source,
// mask and destination pointers advance by one row's width at each row end.
template <typename RowOp>
void blit_rows(const Image& source, const ClipRect& rect, Image& destination, RowOp row_op) {
    const size_t source_start = static_cast<size_t>(rect.source_y) * source.width + rect.source_x;
    const uint8_t* s = source.pixels + source_start;
    const uint8_t* m = source.mask == nullptr ? nullptr : source.mask + source_start;
    uint8_t* d = destination.pixels + static_cast<size_t>(rect.dest_y) * destination.width + rect.dest_x;
    for (int32_t row = 0; row < rect.rows; ++row) {
        row_op(d, s, m, rect.columns);
        s += source.width;
        m = m == nullptr ? nullptr : m + source.width;
        d += destination.width;
    }
}

// The per-row kernels. Source, mask and destination never overlap (a picture is not
// blitted onto itself), which lets the compiler work on many pixels at once.
void blit_copy_row(uint8_t* d, const uint8_t* s, const uint8_t*, int32_t columns) {
    std::memcpy(d, s, static_cast<size_t>(columns));
}

void blit_masked_row(uint8_t* __restrict d, const uint8_t* __restrict s, const uint8_t* __restrict m,
                     int32_t columns) {
    for (int32_t i = 0; i < columns; ++i) {
        d[i] = static_cast<uint8_t>((d[i] & m[i]) | s[i]);
    }
}

void blit_blend_row(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t columns, int32_t b) {
    for (int32_t i = 0; i < columns; ++i) {
        d[i] = static_cast<uint8_t>(((s[i] * (256 - b)) >> 8) + ((d[i] * b) >> 8));
    }
}

// Where the source is 0 the destination stays; the mask is not consulted.
void blit_masked_blend_row(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t columns, int32_t b) {
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t blended = ((d[i] * b) >> 8) + (((256 - b) * s[i]) >> 8);
        d[i] = s[i] != 0 ? static_cast<uint8_t>(blended) : d[i];
    }
}

// Where a scaled blit samples: for each drawn column (or row) in turn the truncated sum
// first x step + step + step ..., accumulated in single precision. Sums of many steps
// can round up to the picture's size; such a sample takes the last column (row).
std::vector<int32_t> scaled_positions(int32_t first, int32_t count, float step, int32_t size) {
    std::vector<int32_t> positions(static_cast<size_t>(count));
    float position = static_cast<float>(first) * step;
    for (int32_t i = 0; i < count; ++i) {
        positions[static_cast<size_t>(i)] = std::min(static_cast<int32_t>(position), size - 1);
        position += step;
    }
    return positions;
}

}  // namespace

Image& image_construct(Image& image) {
    image = Image{};
    return image;
}

Image& image_construct_sized(Image& image, int32_t width, int32_t height) {
    image = Image{};
    image.width = width;
    image.height = height;
    image.scaled_width = width;
    image.scaled_height = height;
    if (width > 0 && height > 0) {
        image.pixels = new uint8_t[pixel_count(image)]();
    }
    return image;
}

Image& image_destroy(Image& image) {
    delete[] image.pixels;
    image.pixels = nullptr;
    if (image.masked) {
        delete[] image.mask;
        image.mask = nullptr;
    }
    return image;
}

BlitMode image_blit_mode(const Image& source) {
    if (source.blend == 0) {
        return source.masked ? BlitMode::BLIT_MASKED : BlitMode::BLIT_COPY;
    }
    return source.masked ? BlitMode::BLIT_MASKED_BLEND : BlitMode::BLIT_BLEND;
}

int image_blit(const Image& source, int32_t x, int32_t y, Image& destination) {
    ClipRect rect;
    if (source.pixels == nullptr || !clip(source.width, source.height, x, y, destination, rect)) {
        return 0;
    }
    const int32_t b = source.blend;
    switch (image_blit_mode(source)) {
    case BlitMode::BLIT_COPY:
        blit_rows(source, rect, destination, blit_copy_row);
        break;
    case BlitMode::BLIT_MASKED:
        blit_rows(source, rect, destination, blit_masked_row);
        break;
    case BlitMode::BLIT_BLEND:
        blit_rows(source, rect, destination, [b](uint8_t* d, const uint8_t* s, const uint8_t*, int32_t columns) {
            blit_blend_row(d, s, columns, b);
        });
        break;
    case BlitMode::BLIT_MASKED_BLEND:
        blit_rows(source, rect, destination, [b](uint8_t* d, const uint8_t* s, const uint8_t*, int32_t columns) {
            blit_masked_blend_row(d, s, columns, b);
        });
        break;
    }
    return 0;
}

int image_blit_scaled(const Image& source, int32_t x, int32_t y, Image& destination) {
    ClipRect rect;
    if (source.pixels == nullptr || source.scaled_width <= 0 || source.scaled_height <= 0 ||
        !clip(source.scaled_width, source.scaled_height, x, y, destination, rect)) {
        return 0;
    }
    const float step_u = static_cast<float>(source.width) / static_cast<float>(source.scaled_width);
    const float step_v = static_cast<float>(source.height) / static_cast<float>(source.scaled_height);
    const std::vector<int32_t> columns = scaled_positions(rect.source_x, rect.columns, step_u, source.width);
    const std::vector<int32_t> rows = scaled_positions(rect.source_y, rect.rows, step_v, source.height);
    uint8_t* d = destination.pixels + static_cast<size_t>(rect.dest_y) * destination.width + rect.dest_x;
    for (const int32_t v : rows) {
        const size_t row_start = static_cast<size_t>(v) * static_cast<size_t>(source.width);
        if (source.masked) {
            for (size_t c = 0; c < columns.size(); ++c) {
                const size_t index = row_start + static_cast<size_t>(columns[c]);
                d[c] = static_cast<uint8_t>((d[c] & source.mask[index]) | source.pixels[index]);
            }
        } else {
            for (size_t c = 0; c < columns.size(); ++c) {
                d[c] = source.pixels[row_start + static_cast<size_t>(columns[c])];
            }
        }
        d += destination.width;
    }
    return 0;
}

void image_build_mask(Image& image) {
    if (image.masked) {
        delete[] image.mask;
    }
    const size_t count = image.pixels == nullptr ? 0 : pixel_count(image);
    image.mask = new uint8_t[count];
    for (size_t i = 0; i < count; ++i) {
        image.mask[i] = image.pixels[i] == 0 ? 0xFF : 0x00;
    }
    image.masked = true;
}

void image_drop_mask(Image& image) {
    if (image.masked) {
        delete[] image.mask;
    }
    image.mask = nullptr;
    image.masked = false;
}

void image_fill(Image& image, uint8_t colour) {
    if (image.pixels != nullptr) {
        std::memset(image.pixels, colour, pixel_count(image));
    }
}
