/*
 * Checks the terminal side of the host. It turns input bytes into BIOS keystrokes, both in a
 * single pass and through TerminalKeyDecoder, which carries an unfinished escape sequence across
 * reads. It also covers stop-signal handling, the mapping from text attributes to ANSI colour
 * sequences, and whether a text cell counts as written.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "host/signals.h"
#include "host/terminal.h"
#include "host/terminal_input.h"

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
    // An unknown sequence such as "ESC [99~" is dropped whole, and the 'x' after it still decodes.
    // A trailing "ESC [" gives nothing, while a lone trailing ESC gives the Esc key.
    for (const Case& c : cases) {
        std::vector<HostKey> keys;
        host::host_terminal_keys(c.bytes, keys);
        EXPECT_EQ(keys, c.keys) << testing::PrintToString(std::string(c.bytes));
    }
}

// Reads cut where a slow link or a 14 ms poll may cut them: a sequence split over reads is
// still one key, and an ESC becomes the Esc key only once the input has been quiet.
TEST(HostTerminalKeys, SequencesCutBetweenReadsWaitForTheRest) {
    struct Feed {
        const char* bytes;
        int64_t at_ms;
    };
    struct Case {
        const char* name;
        std::vector<Feed> feeds;
        std::vector<HostKey> keys;
    };
    // Empty feeds only move the clock. An ESC is held until QUIET ms have passed, so at QUIET - 1
    // nothing comes out. Once that wait passes, an abandoned "ESC [" is dropped without producing
    // any key.
    constexpr int64_t QUIET = host::TERMINAL_ESC_QUIET_MS;
    const Case cases[] = {
        {"lone ESC, not yet quiet", {{"\x1b", 0}, {"", QUIET - 1}}, {}},
        {"lone ESC, quiet", {{"\x1b", 0}, {"", QUIET}}, {host::KEY_ESC}},
        {"ESC | [A", {{"\x1b", 0}, {"[A", 10}, {"", 10 + QUIET}}, {host::KEY_UP}},
        {"ESC [ | 6~", {{"\x1b[", 0}, {"6~", 20}}, {host::KEY_PGDN}},
        {"ESC [5 | ~", {{"\x1b[5", 0}, {"~", 5}}, {host::KEY_PGUP}},
        {"a ESC, quiet", {{"a\x1b", 0}, {"", QUIET}}, {HostKey{0x1E, 'a'}, host::KEY_ESC}},
        {"ESC then q much later", {{"\x1b", 0}, {"", QUIET}, {"q", 2 * QUIET}}, {host::KEY_ESC, HostKey{0x10, 'q'}}},
        {"ESC [ cut and abandoned", {{"\x1b[", 0}, {"", QUIET}, {"b", 2 * QUIET}}, {HostKey{0x30, 'b'}}},
        {"ESC ESC in one read", {{"\x1b\x1b", 0}, {"", QUIET}}, {host::KEY_ESC, host::KEY_ESC}},
    };
    for (const Case& c : cases) {
        // A fresh decoder for each case, because it keeps unfinished bytes between feeds. Keys
        // collect across all feeds.
        host::TerminalKeyDecoder decoder;
        std::vector<HostKey> keys;
        for (const Feed& feed : c.feeds) {
            decoder.feed(feed.bytes, feed.at_ms, keys);
        }
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

// The first SIGINT or SIGTERM only asks for a stop, which the host acts on at its pump;
// a second one ends the process at once, as the signal does by default.
TEST(HostSignals, StopSignalIsNotedThenASecondOneEnds) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        // Clearing at the start and at the end keeps a stop noted in one round from showing in the
        // next.
        host::host_stop_clear();
        host::host_signals_install();
        ASSERT_EQ(raise(signal_number), 0);
        EXPECT_EQ(host::host_stop_signal(), signal_number);
        // EXPECT_EXIT runs the second raise in a child process, so the test itself survives the
        // default action.
        EXPECT_EXIT(raise(signal_number), testing::KilledBySignal(signal_number), "") << signal_number;
        host::host_signals_remove();
        host::host_stop_clear();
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
        // The low nibble sets the foreground, bright when bit 3 is set (the 90s codes), and bits
        // 4-6 set the background. Bit 7 is dropped, so 0xF1 gives background 47. Colour numbers
        // swap bits 0 and 2, so 1 becomes 34 and 0x62's background 6 becomes 43.
        EXPECT_EQ(host::host_ansi_attribute(c.attribute), c.sgr) << int{c.attribute};
    }
}

TEST(HostTerminal, OnlyCellsWithContentCountAsWritten) {
    // By these cases, NUL, space and 0xFF on a black background are blank. 'A' or 0xDB counts as
    // written even with attribute 0x00, and so does a space on background 1.
    EXPECT_FALSE(host::host_text_cell_written(0x00, 0x00));
    EXPECT_FALSE(host::host_text_cell_written(0x20, 0x07));
    EXPECT_FALSE(host::host_text_cell_written(0xFF, 0x0F));
    EXPECT_TRUE(host::host_text_cell_written('A', 0x07));
    EXPECT_TRUE(host::host_text_cell_written(0x20, 0x10));
    EXPECT_TRUE(host::host_text_cell_written(0xDB, 0x00));
}

} // namespace
