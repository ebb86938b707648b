/*
 * Checks the two ways the host turns a key into a BIOS keystroke, a HostKey pair of scan code and
 * character: from a name or a single character given as text, and from an SDL keycode plus the
 * Shift state. Keys with no character, such as arrows and paging, carry 0 in the character half.
 * Shifted characters share their base key's scan code, so "1" and "!" both give 0x02.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/keys.h"
#include "host/window.h"

namespace {

using host::HostKey;

TEST(HostKeys, NamesAndCharactersGiveBiosScanCodeAndAscii) {
    struct Case {
        const char* name;
        HostKey key;
    };
    const Case cases[] = {
        {"esc", {0x01, 27}}, {"enter", {0x1C, 13}}, {"space", {0x39, 32}}, {"up", {0x48, 0}},
        {"down", {0x50, 0}}, {"pgup", {0x49, 0}},   {"pgdn", {0x51, 0}},   {"a", {0x1E, 'a'}},
        {"A", {0x1E, 'A'}},  {"q", {0x10, 'q'}},    {"p", {0x19, 'p'}},    {"m", {0x32, 'm'}},
        {"z", {0x2C, 'z'}},  {"1", {0x02, '1'}},    {"0", {0x0B, '0'}},    {"!", {0x02, '!'}},
        {")", {0x0B, ')'}},  {"=", {0x0D, '='}},    {"+", {0x0D, '+'}},    {"[", {0x1A, '['}},
        {";", {0x27, ';'}},  {"'", {0x28, '\''}},   {"`", {0x29, '`'}},    {"~", {0x29, '~'}},
        {"\\", {0x2B, '\\'}}, {"|", {0x2B, '|'}},    {",", {0x33, ','}},    {"/", {0x35, '/'}},
        {"?", {0x35, '?'}},  {" ", {0x39, ' '}},
        // Names in any case; one character keeps its case.
        {"ESC", {0x01, 27}}, {"Esc", {0x01, 27}},   {"Enter", {0x1C, 13}}, {"SPACE", {0x39, 32}},
        {"Up", {0x48, 0}},   {"DOWN", {0x50, 0}},   {"PgUp", {0x49, 0}},   {"pgDN", {0x51, 0}},
        {"Q", {0x10, 'Q'}},  {"M", {0x32, 'M'}},
    };
    for (const Case& c : cases) {
        HostKey key{};
        // ASSERT stops the test at the first name that is refused, so EXPECT_EQ never compares a
        // key still holding its zero default.
        ASSERT_TRUE(host::host_key_from_name(c.name, key)) << c.name;
        EXPECT_EQ(key, c.key) << c.name;
    }
    // These are refused: the empty text, longer spellings, two letters, control characters, and
    // names with an inner or leading space. A lone space, by contrast, is accepted above as the
    // Space key.
    for (const char* bad : {"", "escape", "ESCAPE", "ab", "AB", "\t", "\x7f", "es c", " esc"}) {
        HostKey key{};
        EXPECT_FALSE(host::host_key_from_name(bad, key)) << bad;
    }
}

TEST(HostKeys, WindowKeysWithShift) {
    struct Case {
        SDL_Keycode keycode;
        bool shift;
        HostKey key;
    };
    const Case cases[] = {
        {SDLK_ESCAPE, false, {0x01, 27}}, {SDLK_RETURN, false, {0x1C, 13}}, {SDLK_PAGEDOWN, false, {0x51, 0}},
        {SDLK_LEFT, false, {0x4B, 0}},    {SDLK_a, false, {0x1E, 'a'}},     {SDLK_a, true, {0x1E, 'A'}},
        {SDLK_2, true, {0x03, '@'}},      {SDLK_SLASH, true, {0x35, '?'}},  {SDLK_SPACE, true, {0x39, ' '}},
    };
    for (const Case& c : cases) {
        HostKey key{};
        // Shift picks the character but not the scan code: SDLK_2 with Shift gives '@' under 0x03,
        // and SDLK_SPACE stays ' ' when shifted.
        ASSERT_TRUE(host::host_key_from_sdl(c.keycode, c.shift, key)) << c.keycode;
        EXPECT_EQ(key, c.key) << c.keycode << " shift " << c.shift;
    }
    HostKey key{};
    EXPECT_FALSE(host::host_key_from_sdl(SDLK_F1, false, key));
}

} // namespace
