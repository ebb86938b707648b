/*
 * Builds PSF font images in memory and checks host_psf_parse against them for versions 1 and 2. It
 * covers glyph size and count, bitmap rows, and the Unicode table that maps characters to glyphs.
 * The helpers psf1, psf1_table and psf2 write every header field, bitmap byte and table byte, so
 * each result can be checked by value. Damaged images are cut or altered copies of good ones; each
 * must fail with an exact message and leave the font empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/psf_font.h"

namespace {

// A version 1 font: 256 glyphs of `height` rows, glyph g's rows all g; `table` is the
// Unicode table's 16-bit values (empty: no table).
std::vector<uint8_t> psf1(int height, const std::vector<uint16_t>& table, uint8_t mode = 0x02) {
    std::vector<uint8_t> data{0x36, 0x04, mode, static_cast<uint8_t>(height)};
    // The low mode bit doubles the glyph count. The version 1 test passes mode 0x03 to get 512
    // glyphs.
    const int glyphs = (mode & 0x01) != 0 ? 512 : 256;
    for (int g = 0; g < glyphs; ++g) {
        data.insert(data.end(), static_cast<size_t>(height), static_cast<uint8_t>(g));
    }
    for (uint16_t value : table) {
        data.push_back(static_cast<uint8_t>(value));
        // Each table value takes two bytes, low byte first, so cutting a table can leave an odd
        // byte.
        data.push_back(static_cast<uint8_t>(value >> 8));
    }
    return data;
}

// A version 1 table that names character 0x100 + g for glyph g, and for glyph 1 also
// 'A' and a sequence of 'B' and a combining mark (which names no single character).
std::vector<uint16_t> psf1_table(int glyphs) {
    std::vector<uint16_t> table;
    for (int g = 0; g < glyphs; ++g) {
        table.push_back(static_cast<uint16_t>(0x100 + g));
        if (g == 1) {
            // 0xFFFE starts a sequence, so 'B' and 0x0301 after it are a combination rather than
            // single characters, and find must return -1 for both.
            table.insert(table.end(), {'A', 0xFFFE, 'B', 0x0301});
        }
        // 0xFFFF ends each glyph's list. For 256 glyphs the table holds 256*2 + 4 = 516 values,
        // which is 1032 bytes.
        table.push_back(0xFFFF);
    }
    return table;
}

void put_le32(std::vector<uint8_t>& data, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A version 2 font of `glyphs` glyphs, 12 wide (two bytes a row) and 3 tall, with the
// given table bytes.
std::vector<uint8_t> psf2(uint32_t glyphs, const std::vector<uint8_t>& table, uint32_t glyph_bytes = 6,
                          uint32_t header_bytes = 32) {
    std::vector<uint8_t> data{0x72, 0xB5, 0x4A, 0x86};
    put_le32(data, 0);
    put_le32(data, header_bytes);
    // The flags word is 1 only when table bytes are given, so psf2(3, {}) makes a font without a
    // table.
    put_le32(data, table.empty() ? 0 : 1);
    put_le32(data, glyphs);
    put_le32(data, glyph_bytes);
    put_le32(data, 3);
    put_le32(data, 12);
    // This always writes glyphs * 6 bitmap bytes, whatever glyph_bytes says. Byte i holds i, so
    // byte b of row r of glyph n is n*6 + r*2 + b.
    for (uint32_t g = 0; g < glyphs * 6; ++g) {
        data.push_back(static_cast<uint8_t>(g));
    }
    data.insert(data.end(), table.begin(), table.end());
    return data;
}

// Glyph 0: 'a' and U+2592 (three bytes of UTF-8); glyph 1: U+1F600 (four bytes), then a
// sequence; glyph 2: U+00E9 (two bytes) and again 'a', which glyph 0 already names.
const std::vector<uint8_t> PSF2_TABLE{'a', 0xE2, 0x96, 0x92, 0xFF, 0xF0, 0x9F, 0x98, 0x80, 0xFE, 'e', 0xCC, 0x81, 0xFF,
                                      0xC3, 0xA9, 'a', 0xFF};

TEST(HostPsfFont, Version1GlyphsAndUnicodeTable) {
    host::PsfFont font;
    std::string error;
    ASSERT_TRUE(host::host_psf_parse(psf1(16, psf1_table(256)), font, error)) << error;
    EXPECT_EQ(font.width, 8);
    EXPECT_EQ(font.height, 16);
    EXPECT_EQ(font.glyph_count, 256);
    EXPECT_EQ(font.find(0x100), 0);
    EXPECT_EQ(font.find(0x1FF), 255);
    EXPECT_EQ(font.find('A'), 1);
    EXPECT_EQ(font.find('B'), -1) << "a character inside a sequence names no glyph";
    EXPECT_EQ(font.find(0x0301), -1);
    // Every row of glyph g holds g, so row 15 of glyph 200 reads 200.
    EXPECT_EQ(*font.row_bits(200, 15), 200);

    ASSERT_TRUE(host::host_psf_parse(psf1(8, psf1_table(512), 0x03), font, error)) << error;
    EXPECT_EQ(font.glyph_count, 512);
    EXPECT_EQ(font.find(0x100 + 511), 511);
}

TEST(HostPsfFont, Version2GlyphsAndUtf8Table) {
    host::PsfFont font;
    std::string error;
    ASSERT_TRUE(host::host_psf_parse(psf2(3, PSF2_TABLE), font, error)) << error;
    EXPECT_EQ(font.width, 12);
    EXPECT_EQ(font.height, 3);
    EXPECT_EQ(font.bytes_per_row, 2);
    const struct {
        char32_t character;
        int glyph;
    } cases[] = {{'a', 0}, {0x2592, 0}, {0x1F600, 1}, {0x00E9, 2}, {'e', -1}, {0x0301, -1}, {'b', -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(font.find(c.character), c.glyph) << "U+" << std::hex << static_cast<uint32_t>(c.character);
    }
    // Glyph 2 starts at byte 2*6 = 12, row 1 adds 2, and [1] adds 1, giving 15.
    EXPECT_EQ(font.row_bits(2, 1)[1], 2 * 6 + 3);

    ASSERT_TRUE(host::host_psf_parse(psf2(3, {}), font, error)) << error;
    EXPECT_EQ(font.find('a'), -1) << "a font without a table names no character";
}

TEST(HostPsfFont, DamagedFilesAreRefusedWithAReason) {
    const std::vector<uint8_t> good1 = psf1(16, psf1_table(256));
    const std::vector<uint8_t> good2 = psf2(3, PSF2_TABLE);
    std::vector<uint8_t> bad_utf8 = good2;
    // The index is the table's second byte, the 0xE2 that starts U+2592. 0x80 can only continue a
    // character, never start one.
    bad_utf8[good2.size() - PSF2_TABLE.size() + 1] = 0x80;   // a continuation byte first
    // 0xE2 opens a three-byte character, but the table ends after one more byte.
    std::vector<uint8_t> cut_utf8 = psf2(1, {0xE2, 0x96});
    // Each cut length follows from the helpers. 4 + 255*16 stops one version 1 glyph short. 32 +
    // 17 is one byte short of three 6-byte glyphs. Dropping the last version 2 byte loses glyph
    // 2's 0xFF terminator. A header size of 16 is below the 32 bytes written, and 4096 lies past
    // the data.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a PSF font"},
        {"other magic", {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0}, "not a PSF font"},
        {"version 1 header cut", {0x36, 0x04, 0x02}, "header cut short"},
        {"version 1 height 0", psf1(0, {}, 0), "glyph height 0"},
        {"version 1 glyphs cut", std::vector<uint8_t>(good1.begin(), good1.begin() + 4 + 255 * 16), "glyph bitmaps cut short"},
        {"version 1 table cut", std::vector<uint8_t>(good1.begin(), good1.end() - 3), "Unicode table cut short"},
        {"version 1 table odd byte", std::vector<uint8_t>(good1.begin(), good1.end() - 1), "Unicode table cut short"},
        {"version 2 header cut", std::vector<uint8_t>(good2.begin(), good2.begin() + 31), "header cut short"},
        {"version 2 header size past the end", psf2(3, PSF2_TABLE, 6, 4096), "header size 4096 out of range"},
        {"version 2 header size too small", psf2(3, PSF2_TABLE, 6, 16), "header size 16 out of range"},
        {"version 2 glyph size mismatch", psf2(3, PSF2_TABLE, 5), "glyph size 5 bytes does not match 12x3"},
        {"version 2 no glyphs", psf2(0, {}), "glyph size or count out of range"},
        {"version 2 glyphs cut", std::vector<uint8_t>(good2.begin(), good2.begin() + 32 + 17), "glyph bitmaps cut short"},
        {"version 2 table cut", std::vector<uint8_t>(good2.begin(), good2.end() - 1), "Unicode table cut short"},
        {"version 2 bad UTF-8", bad_utf8, "bad UTF-8 in the Unicode table"},
        {"version 2 UTF-8 cut", cut_utf8, "bad UTF-8 in the Unicode table"},
    };
    for (const auto& c : cases) {
        host::PsfFont font;
        // Set beforehand, so the check below shows that a refused parse resets the font instead of
        // leaving old fields.
        font.height = 99;
        std::string error;
        EXPECT_FALSE(host::host_psf_parse(c.data, font, error)) << c.name;
        EXPECT_EQ(error, c.reason) << c.name;
        EXPECT_EQ(font.height, 0) << c.name << ": a refused font is left empty";
        EXPECT_TRUE(font.bitmaps.empty()) << c.name;
    }
}

TEST(HostPsfFont, LoadReportsAMissingFile) {
    host::PsfFont font;
    std::string error;
    EXPECT_FALSE(host::host_psf_load("/nonexistent/font.psf.gz", font, error));
    EXPECT_EQ(error, "cannot open \"/nonexistent/font.psf.gz\"");
}

} // namespace
