/*
 * Checks host_cp437_to_unicode against the C library's iconv IBM437 converter for codes 0x20 to
 * 0xFF. Control codes are checked against their PC graphic characters, and host_append_utf8 is
 * checked for one- to four-byte encodings.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "host/cp437.h"

namespace {

std::string utf8(char32_t c) {
    std::string out;
    host::host_append_utf8(c, out);
    return out;
}

// The C library's own code page 437 converter is the reference for the printable codes.
TEST(HostCp437, MatchesTheSystemConverterForPrintableCodes) {
    iconv_t converter = iconv_open("UTF-8", "IBM437");
    // iconv_open returns (iconv_t)-1 when it has no such converter.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        GTEST_SKIP() << "no IBM437 converter";
    }
    for (int code = 0x20; code <= 0xFF; ++code) {
        // 0x7F is left out here and checked below as U+2302.
        if (code == 0x7F) {
            continue;
        }
        char in[1] = {static_cast<char>(code)};
        char out[8] = {};
        char* in_ptr = in;
        char* out_ptr = out;
        size_t in_left = 1;
        size_t out_left = sizeof out;
        // Converts the single byte. out_ptr is left just past the UTF-8 bytes written, which is
        // why out to out_ptr is compared.
        ASSERT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<size_t>(-1)) << code;
        EXPECT_EQ(utf8(host::host_cp437_to_unicode(static_cast<uint8_t>(code))), std::string(out, out_ptr))
            << "code " << code;
    }
    iconv_close(converter);
}

TEST(HostCp437, ControlCodesAreThePcGraphicCharacters) {
    struct Case {
        uint8_t code;
        char32_t unicode;
    };
    // Code 0 maps to a plain space.
    const Case cases[] = {{0x00, U' '}, {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0D, U'\u266A'},
                          {0x10, U'\u25BA'}, {0x18, U'\u2191'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}};
    for (const Case& c : cases) {
        EXPECT_EQ(host::host_cp437_to_unicode(c.code), c.unicode) << int{c.code};
    }
}

TEST(HostCp437, Utf8Encoding) {
    EXPECT_EQ(utf8(U'A'), "A");
    EXPECT_EQ(utf8(U'\u00E9'), "\xC3\xA9");
    EXPECT_EQ(utf8(U'\u2591'), "\xE2\x96\x91");
    EXPECT_EQ(utf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

} // namespace
