#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal.h"

namespace {

using host::HostKey;

TEST(HostTerminalKeys, InputBytesBecomeBiosKeystrokes) {
    struct Case {
        const char* bytes;
        std::vector<HostKey> keys;
    };
    const Case cases[] = {
        {"\x1b", {host::KEY_ESC}},
        {"\x1b\x1b", {host::KEY_ESC, host::KEY_ESC}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {host::KEY_UP, host::KEY_DOWN, host::KEY_RIGHT, host::KEY_LEFT}},
        {"\x1bOA\x1bOB", {host::KEY_UP, host::KEY_DOWN}},
        {"\x1b[5~\x1b[6~", {host::KEY_PGUP, host::KEY_PGDN}},
        {"\x1b[1;5C", {host::KEY_RIGHT}},
        {"\x1b[H\x1b[4~", {host::KEY_HOME, host::KEY_END}},
        {"\x1b[99~x", {HostKey{0x2D, 'x'}}},
        {"\r\n", {host::KEY_ENTER, host::KEY_ENTER}},
        {"a B", {HostKey{0x1E, 'a'}, host::KEY_SPACE, HostKey{0x30, 'B'}}},
        {"\x7f\t", {host::KEY_BACKSPACE, host::KEY_TAB}},
        {"\x01\x80", {}},
        {"\x1b[", {}},
    };
    for (const Case& c : cases) {
        std::vector<HostKey> keys;
        host::host_terminal_keys(c.bytes, keys);
        EXPECT_EQ(keys, c.keys) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(HostTerminal, AttributesBecomeAnsiColours) {
    struct Case {
        uint8_t attribute;
        const char* sgr;
    };
    const Case cases[] = {
        {0x07, "\x1b[0;37;40m"}, {0x1E, "\x1b[0;93;44m"}, {0x4F, "\x1b[0;97;41m"},
        {0x62, "\x1b[0;32;43m"}, {0xF1, "\x1b[0;34;47m"}, {0x0C, "\x1b[0;91;40m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::host_ansi_attribute(c.attribute), c.sgr) << int{c.attribute};
    }
}

TEST(HostTerminal, OnlyCellsWithContentCountAsWritten) {
    EXPECT_FALSE(host::host_text_cell_written(0x00, 0x00));
    EXPECT_FALSE(host::host_text_cell_written(0x20, 0x07));
    EXPECT_FALSE(host::host_text_cell_written(0xFF, 0x0F));
    EXPECT_TRUE(host::host_text_cell_written('A', 0x07));
    EXPECT_TRUE(host::host_text_cell_written(0x20, 0x10));
    EXPECT_TRUE(host::host_text_cell_written(0xDB, 0x00));
}

} // namespace
