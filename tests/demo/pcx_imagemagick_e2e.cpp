// Cross-checks the PCX loader against an encoder nobody here wrote: pictures that
// ImageMagick writes as 8-bit palette PCX decode to exactly the colours ImageMagick
// itself reads back from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo/image.h"
#include "demo/pack.h"
#include "demo/palette.h"

namespace {

namespace fs = std::filesystem;

// Size of the generated picture and the number of colour indices write_ppm spreads over it.
struct Picture {
    const char* name;
    int width;
    int height;
    int colours;
};

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture of up to 256 colours with flat bands (long runs) and scattered pixels,
// colours spread over the whole index range so that indices of 0xC0 and above occur.
void write_ppm(const fs::path& path, const Picture& picture) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Every fifth row is one flat colour, giving long runs; the other rows step the index
            // by 7 per pixel. For example, row 0 is all colour 0, while row 1 starts at colour 11,
            // then 18.
            const int colour = y % 5 == 0 ? (y * 3) % picture.colours : (x * 7 + y * 11) % picture.colours;
            // 37 is odd, so colour * 37 % 256 differs for each index 0..255. Distinct indices keep
            // distinct colours, and the picture never needs more than `colours` palette entries.
            const char rgb[3] = {static_cast<char>(colour * 37 % 256), static_cast<char>(colour * 91 % 256),
                                 static_cast<char>((colour * 13 + 7) % 256)};
            out.write(rgb, 3);
        }
    }
}

// True only when the command exits with status 0.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

class PcxImageMagickTest : public ::testing::Test {
protected:
    // Skips when convert is missing. Loose-file mode lets image_load_pcx and palette_load_pcx open
    // the temporary PCX by its path.
    void SetUp() override {
        if (!run("command -v convert >/dev/null 2>&1")) {
            GTEST_SKIP() << "ImageMagick's convert is not installed (tools/deps.sh installs it)";
        }
        ASSERT_EQ(pack_init(nullptr, nullptr, 0), 1);
    }
};

TEST_F(PcxImageMagickTest, DecodesToTheColoursImageMagickReads) {
    const Picture pictures[] = {
        {"odd_width", 37, 23, 250},
        {"long_runs", 200, 10, 256},
        {"screen", 320, 200, 256},
        {"few_colours", 64, 64, 16},
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const fs::path base = fs::path(::testing::TempDir()) / (std::string("zf_pcx_im_") + picture.name);
        const std::string ppm = base.string() + ".ppm";
        const std::string pcx = base.string() + ".pcx";
        const std::string rgb = base.string() + ".rgb";
        write_ppm(ppm, picture);
        // The first convert writes an 8-bit palette PCX. The second reads it back as raw 8-bit
        // RGB, width * height * 3 bytes, which is what the loader is checked against.
        ASSERT_TRUE(run("convert '" + ppm + "' -type Palette '" + pcx + "'"));
        ASSERT_TRUE(run("convert '" + pcx + "' -depth 8 'rgb:" + rgb + "'"));
        const std::vector<uint8_t> expected = read_file(rgb);
        const std::vector<uint8_t> file = read_file(pcx);
        // Room for the 128-byte header, the 0x0C marker and the 768-byte palette. The marker sits
        // 769 bytes from the end.
        ASSERT_GE(file.size(), 128u + 769u);
        ASSERT_EQ(file[file.size() - 769], 0x0C) << "no 256-colour palette";
        const uint8_t* palette = file.data() + file.size() - 768;

        Image image;
        image_load_pcx(image, pcx.c_str());
        ASSERT_EQ(image.width, picture.width);
        ASSERT_EQ(image.height, picture.height);
        ASSERT_EQ(expected.size(), 3u * picture.width * picture.height);
        // Each decoded index, looked up in the file's own palette, must give the colour
        // ImageMagick read.
        for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; ++i) {
            const uint8_t index = image.pixels[i];
            for (size_t c = 0; c < 3; ++c) {
                ASSERT_EQ(palette[3 * index + c], expected[3 * i + c]) << "pixel " << i << " component " << c;
            }
        }
        image_destroy(image);

        Palette loaded;
        palette_construct(loaded);
        palette_load_pcx(loaded, pcx.c_str());
        for (size_t i = 0; i < 768; ++i) {
            // The loaded palette keeps the top six bits of each byte: 0xFF becomes 0x3F.
            ASSERT_EQ(loaded.rgb[i], palette[i] >> 2) << "palette byte " << i;
        }
        palette_destroy(loaded);
    }
}

}  // namespace
