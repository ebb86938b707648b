/*
 * Packs entries onto shelves first, because that fixes the sheet height needed to size the RGB
 * buffer. Each entry's label is drawn at double size, with its picture below. Every index is
 * converted through that picture's own palette, and the buffer is written as an 8-bit RGB PNG with
 * libpng.
 */
#include "tools/art/contact_sheet.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

#include "tools/art/font.h"

namespace art {
namespace {

constexpr int SHEET_WIDTH = 1320;
constexpr int MARGIN = 12;
constexpr int LABEL_SCALE = 2;
// The label strip is the font cell at double scale plus 6 pixels of spacing.
constexpr int LABEL_HEIGHT = FONT_CELL_HEIGHT * LABEL_SCALE + 6;
constexpr Rgb SHEET_BACKGROUND = {40, 44, 52};
constexpr Rgb LABEL_COLOUR = {230, 230, 230};

struct Rgb24Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  // Writes outside the image are dropped silently. Pixels are stored row-major, 3 bytes each.
  void put(int x, int y, Rgb rgb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    bytes[at] = rgb[0];
    bytes[at + 1] = rgb[1];
    bytes[at + 2] = rgb[2];
  }
};

struct Placement {
  int x = 0;
  int y = 0;
};

// Shelf packing in table order: left to right, a new shelf when the row is full.
std::vector<Placement> place(const std::vector<SheetEntry>& entries, int& height) {
  std::vector<Placement> places;
  int x = MARGIN, y = MARGIN, shelf = 0;
  for (const SheetEntry& entry : entries) {
    const int w = std::max(entry.picture->width, font_text(entry.label).width * LABEL_SCALE);
    const int h = entry.picture->height + LABEL_HEIGHT;
    if (x + w + MARGIN > SHEET_WIDTH && x > MARGIN) {
      x = MARGIN;
      y += shelf + MARGIN;
      shelf = 0;
    }
    places.push_back({x, y});
    x += w + MARGIN;
    shelf = std::max(shelf, h);
  }
  // Adds the last shelf and the bottom margin; with no entries the height is 24.
  height = y + shelf + MARGIN;
  return places;
}

void draw_label(Rgb24Image& image, const std::string& text, int x, int y) {
  const Mask mask = font_text(text);
  for (int row = 0; row < mask.height * LABEL_SCALE; ++row) {
    for (int col = 0; col < mask.width * LABEL_SCALE; ++col) {
      // Each mask cell becomes a LABEL_SCALE by LABEL_SCALE block, because col and row are divided
      // back down.
      if (mask.get(col / LABEL_SCALE, row / LABEL_SCALE)) image.put(x + col, y + row, LABEL_COLOUR);
    }
  }
}

bool write_png(const Rgb24Image& image, const std::string& path, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot open " + path + " for writing";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng long-jumps here on any later encoding error, so this branch also releases everything
  // after a failed write.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "cannot encode " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // Rows go out top to bottom, width * 3 bytes each.
    png_write_row(png, image.bytes.data() + static_cast<size_t>(y) * image.width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // fclose can fail while flushing buffered data, so its result decides success.
  if (std::fclose(file) != 0) {
    error = "cannot finish writing " + path;
    return false;
  }
  return true;
}

}  // namespace

bool contact_sheet_write(const std::vector<SheetEntry>& entries, const std::string& path,
                         std::string& error) {
  int height = 0;
  const std::vector<Placement> places = place(entries, height);
  Rgb24Image image{SHEET_WIDTH, height, {}};
  image.bytes.resize(static_cast<size_t>(SHEET_WIDTH) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < SHEET_WIDTH; ++x) image.put(x, y, SHEET_BACKGROUND);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // Every entry's picture pointer is dereferenced and must be non-null.
    const Picture& picture = *entries[i].picture;
    draw_label(image, entries[i].label, places[i].x, places[i].y);
    const int top = places[i].y + LABEL_HEIGHT;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        image.put(places[i].x + x, top + y, picture.colour(picture.at(x, y)));
      }
    }
  }
  return write_png(image, path, error);
}

}  // namespace art
