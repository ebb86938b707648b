// Checks a screenshot of the window against what it must show, at the window's size:
//   zf_window_check text SHOT.png CELLS.png   the text screen of a recorded cell map,
//                                             drawn with the console font
//   zf_window_check picture SHOT.png FRAME.png...  one of the recorded mode 13h frames
//   zf_window_check screen SHOT.png LINE...    a cleared 80x25 screen (light grey on
//                                             black) with console lines from the top;
//                                             the row after them, where the cursor
//                                             blinks, is not compared
//   zf_window_check row CELLS.png ROW          prints a row of a cell map (UTF-8)
// Each source pixel (a glyph dot, a mode 13h pixel) covers a stretch of the 4:3 view
// area; every screen pixel whose centre lies at least half a pixel inside that stretch,
// both ways, must have the source pixel's colour exactly. Prints one line; exit 0 when
// every such pixel matches.
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/frame_render.h"
#include "host/text_screen.h"
#include "host/window.h"

namespace {

bool read_png(const char* path, host::RgbPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path) == 0) {
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

const uint8_t* pixel(const host::RgbPicture& picture, int x, int y) {
    return &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
}

struct Comparison {
    long checked = 0;
    long wrong = 0;
    long sources_checked = 0;
    long edges_checked = 0;
    long edges_hard = 0;
};

// Two colours far enough apart that a quarter of one mixed into the other shows.
bool distinct(const uint8_t* a, const uint8_t* b) {
    constexpr int DISTINCT_STEP = 32;
    for (int c = 0; c < 3; ++c) {
        if (std::abs(a[c] - b[c]) >= DISTINCT_STEP) {
            return true;
        }
    }
    return false;
}

// Where a boundary between two rows of source pixels falls inside a screen row (not on
// a pixel edge), a clean filter mixes the two colours in that row; nearest filtering
// would give one of them, making some rows a pixel taller than others. Checks screen
// pixels whose centres lie within a quarter pixel of such a boundary, in the middle of
// the source pixel's columns.
void check_edges(const host::RgbPicture& source, const host::RgbPicture& shot, const host::ViewArea& area,
                 Comparison& result) {
    constexpr double NEAR_EDGE = 0.25;
    const double scale_x = static_cast<double>(area.width) / source.width;
    const double scale_y = static_cast<double>(area.height) / source.height;
    for (int sy = 0; sy + 1 < source.height; ++sy) {
        const double boundary = area.y + (sy + 1) * scale_y;
        const int y = static_cast<int>(std::floor(boundary));
        if (std::fabs(y + 0.5 - boundary) > NEAR_EDGE) {
            continue;
        }
        for (int sx = 0; sx < source.width; ++sx) {
            const uint8_t* above = pixel(source, sx, sy);
            const uint8_t* below = pixel(source, sx, sy + 1);
            const int x = static_cast<int>(area.x + (sx + 0.5) * scale_x);
            if (!distinct(above, below)) {
                continue;
            }
            ++result.edges_checked;
            const uint8_t* shown = pixel(shot, x, y);
            if (std::memcmp(shown, above, 3) == 0 || std::memcmp(shown, below, 3) == 0) {
                ++result.edges_hard;
            }
        }
    }
}

// Screen pixels [first, last] whose centres lie half a pixel or more inside the stretch
// [begin, end) of the view.
void inner_pixels(double begin, double end, int& first, int& last) {
    first = static_cast<int>(std::ceil(begin));
    last = static_cast<int>(std::floor(end)) - 1;
}

Comparison compare(const host::RgbPicture& source, const host::RgbPicture& shot, int skip_first_row = -1,
                   int skip_rows = 0) {
    const host::ViewArea area = host::host_view_area(shot.width, shot.height);
    const double scale_x = static_cast<double>(area.width) / source.width;
    const double scale_y = static_cast<double>(area.height) / source.height;
    Comparison result;
    for (int sy = 0; sy < source.height; ++sy) {
        if (sy >= skip_first_row && sy < skip_first_row + skip_rows) {
            continue;
        }
        int y_first = 0;
        int y_last = 0;
        inner_pixels(area.y + sy * scale_y, area.y + (sy + 1) * scale_y, y_first, y_last);
        for (int sx = 0; sx < source.width; ++sx) {
            int x_first = 0;
            int x_last = 0;
            inner_pixels(area.x + sx * scale_x, area.x + (sx + 1) * scale_x, x_first, x_last);
            if (x_first > x_last || y_first > y_last) {
                continue;
            }
            ++result.sources_checked;
            const uint8_t* expected = pixel(source, sx, sy);
            for (int y = y_first; y <= y_last; ++y) {
                for (int x = x_first; x <= x_last; ++x) {
                    ++result.checked;
                    if (std::memcmp(pixel(shot, x, y), expected, 3) != 0) {
                        ++result.wrong;
                    }
                }
            }
        }
    }
    check_edges(source, shot, area, result);
    return result;
}

// The recorder's cell map: per 8 x 8 block the background colour, the code's bits as
// bars in the foreground colour on rows 2 to 5. Back to codes and attributes.
bool cells_from_map(const host::RgbPicture& map, std::vector<uint8_t>& text, int& rows) {
    constexpr int BLOCK = host::TEXT_CELL_PIXELS;
    constexpr int BAR_ROW = 2;
    if (map.width != pc::TEXT_COLUMNS * BLOCK || map.height % BLOCK != 0) {
        return false;
    }
    rows = map.height / BLOCK;
    text.assign(static_cast<size_t>(rows) * pc::TEXT_COLUMNS * 2, 0);
    auto colour_index = [](const uint8_t* rgb, int& index) {
        for (int c = 0; c < 16; ++c) {
            if (std::memcmp(host::host_text_colour(static_cast<uint8_t>(c)).data(), rgb, 3) == 0) {
                index = c;
                return true;
            }
        }
        return false;
    };
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < pc::TEXT_COLUMNS; ++column) {
            const int x0 = column * BLOCK;
            const int y0 = row * BLOCK;
            int background = 0;
            if (!colour_index(pixel(map, x0, y0), background) || background > 7) {
                return false;
            }
            int foreground = background;
            uint8_t code = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const uint8_t* dot = pixel(map, x0 + bit, y0 + BAR_ROW);
                if (std::memcmp(dot, pixel(map, x0, y0), 3) != 0) {
                    code = static_cast<uint8_t>(code | (0x80 >> bit));
                    if (!colour_index(dot, foreground)) {
                        return false;
                    }
                }
            }
            uint8_t* cell = &text[(static_cast<size_t>(row) * pc::TEXT_COLUMNS + column) * 2];
            cell[0] = code;
            cell[1] = static_cast<uint8_t>(background << 4 | foreground);
        }
    }
    return true;
}

// Draws text cells (no cursor) as the window does, with the console font.
bool draw_cells(const std::vector<uint8_t>& text, int rows, host::RgbPicture& picture) {
    host::TextScreenFonts fonts;
    std::string warning;
    if (!host::host_text_fonts_load(fonts, warning)) {
        std::fprintf(stderr, "%s\n", warning.c_str());
        return false;
    }
    pc::VideoFrame frame{};
    frame.text = text.data();
    frame.text_rows = rows;
    frame.cursor_visible = false;
    host::host_render_text_screen(frame, fonts, 0, picture);
    return true;
}

int report(const char* what, const Comparison& result) {
    std::printf("%s: %ld source pixels checked, %ld screen pixels, %ld wrong; %ld edges inside a row, %ld not mixed\n",
                what, result.sources_checked, result.checked, result.wrong, result.edges_checked, result.edges_hard);
    return result.wrong == 0 && result.checked > 0 && result.edges_hard == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s text SHOT CELLS | picture SHOT FRAME... | row CELLS ROW\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "row") == 0) {
        host::RgbPicture map;
        std::vector<uint8_t> text;
        int rows = 0;
        const int row = std::atoi(argv[3]);
        if (!read_png(argv[2], map) || !cells_from_map(map, text, rows) || row < 0 || row >= rows) {
            std::fprintf(stderr, "%s: no row %s in a cell map\n", argv[2], argv[3]);
            return 2;
        }
        std::string line;
        for (int column = 0; column < pc::TEXT_COLUMNS; ++column) {
            const uint8_t code = text[(static_cast<size_t>(row) * pc::TEXT_COLUMNS + column) * 2];
            host::host_append_utf8(host::host_cp437_to_unicode(code), line);
        }
        std::printf("%s\n", line.c_str());
        return 0;
    }
    host::RgbPicture shot;
    if (!read_png(argv[2], shot)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "text") {
        host::RgbPicture map;
        std::vector<uint8_t> text;
        int rows = 0;
        if (!read_png(argv[3], map) || !cells_from_map(map, text, rows)) {
            std::fprintf(stderr, "%s is not a cell map\n", argv[3]);
            return 2;
        }
        host::RgbPicture expected;
        if (!draw_cells(text, rows, expected)) {
            return 2;
        }
        return report(argv[3], compare(expected, shot));
    }
    if (mode == "screen") {
        std::vector<uint8_t> text(static_cast<size_t>(pc::TEXT_ROWS_DEFAULT) * pc::TEXT_COLUMNS * 2, 0);
        for (size_t i = 0; i < text.size(); i += 2) {
            text[i] = ' ';
            text[i + 1] = 0x07;
        }
        const int lines = argc - 3;
        for (int line = 0; line < lines && line < pc::TEXT_ROWS_DEFAULT; ++line) {
            for (size_t column = 0; argv[3 + line][column] != '\0' && column < pc::TEXT_COLUMNS; ++column) {
                text[(static_cast<size_t>(line) * pc::TEXT_COLUMNS + column) * 2] = static_cast<uint8_t>(argv[3 + line][column]);
            }
        }
        host::RgbPicture expected;
        if (!draw_cells(text, pc::TEXT_ROWS_DEFAULT, expected)) {
            return 2;
        }
        const int cell_height = expected.height / pc::TEXT_ROWS_DEFAULT;
        return report("screen", compare(expected, shot, lines * cell_height, cell_height));
    }
    if (mode == "picture") {
        Comparison best{};
        const char* best_name = argv[3];
        for (int i = 3; i < argc; ++i) {
            host::RgbPicture source;
            if (!read_png(argv[i], source)) {
                continue;
            }
            const Comparison result = compare(source, shot);
            if (i == 3 || result.wrong + result.edges_hard < best.wrong + best.edges_hard) {
                best = result;
                best_name = argv[i];
            }
        }
        return report(best_name, best);
    }
    std::fprintf(stderr, "unknown check %s\n", argv[1]);
    return 2;
}
