// Where the card goes: the DOS environment's BLASTER or ULTRASND read as the drivers read
// them, and refused when no card of the model can be set there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cards.h"

namespace {

using host::CardPlacement;
using host::SoundCard;

struct PlaceCase {
    SoundCard card;
    const char* setting;        // as ZF_CARD names the card
    const char* entry;          // the DOS environment's entry
    bool placed;
    CardPlacement placement;    // when placed
    const char* takes;          // when refused: what the error offers instead, and the field it
                                // refuses as given (and as read, when that differs)
};

constexpr CardPlacement SB16_DEFAULT{0x220, 5, 1, 5};

// The card placed as the case says, or refused with the one line that names `variable`,
// what the model takes (`takes_prefix` and the case's own words) and the field.
void expect_placement(const PlaceCase& c, const std::vector<std::string>& environment, const std::string& variable,
                      const std::string& takes_prefix) {
    CardPlacement placement{};
    std::string error;
    const bool placed = host::host_place_card(c.card, c.setting, environment, placement, error);
    EXPECT_EQ(placed, c.placed) << c.setting << " " << c.entry << ": " << error;
    if (c.placed) {
        EXPECT_EQ(placement, c.placement) << c.setting << " " << c.entry;
        EXPECT_TRUE(error.empty()) << c.setting << " " << c.entry;
        return;
    }
    const std::string value = host::host_printable(std::string(c.entry).substr(std::string(c.entry).find('=') + 1));
    EXPECT_EQ(error, variable + ": bad value \"" + value + "\"; ZF_CARD=" + c.setting + " takes " + takes_prefix + c.takes)
        << c.setting << " " << c.entry;
}

TEST(HostPlaceCard, SoundBlasterGoesWhereBlasterSaysOrIsRefused) {
    const PlaceCase cases[] = {
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D1 H5 T6", true, SB16_DEFAULT, ""},
        // The driver's defaults for what the text leaves out: A220 I7 D1 H5.
        {SoundCard::Sb16, "sb16", "BLASTER=T6", true, {0x220, 7, 1, 5}, ""},
        {SoundCard::Sb16, "sb16", "BLASTER=a240 i10 d3 h7 p330 t6", true, {0x240, 10, 3, 7}, ""},
        {SoundCard::Sb16, "sb16", "BLASTER=A280 I2 D0 H6", true, {0x280, 2, 0, 6}, ""},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I9 D1 H5 T", true, {0x220, 9, 1, 5}, ""},
        {SoundCard::Sb16, "sb16", "BLASTER=A2E0 I5 D1 H5", false, {}, "A210 to A280 in steps of 10, not A2E0"},
        {SoundCard::Sb16, "sb16", "BLASTER=A200 I5 D1 H5", false, {}, "A210 to A280 in steps of 10, not A200"},
        {SoundCard::Sb16, "sb16", "BLASTER=A228 I5 D1 H5", false, {}, "A210 to A280 in steps of 10, not A228"},
        {SoundCard::Sb16, "sb16", "BLASTER=AXYZ", false, {}, "A210 to A280 in steps of 10, not AXYZ (read as A2343)"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I3 D1 H5", false, {}, "I2, I5, I7, I9 or I10, not I3"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D2 H5", false, {}, "D0, D1 or D3, not D2"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D1 H1", false, {}, "H5, H6 or H7, not H1"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D1 H5 T4", false, {}, "T6, not T4"},
        // The field named is the one read wrong, as the driver reads it: a value runs to the
        // next space, so after a tab the rest of the text is part of it; a letter glued to a
        // number is a digit of it; an unknown word may hold a key of its own ("Mhz": h, "z").
        {SoundCard::Sb16, "sb16", "BLASTER=A220\tI5\tD1\tH5\tT6", false, {},
         "A210 to A280 in steps of 10, not A220\\x09I5\\x09D1\\x09H5\\x09T6 (read as A2AD6; only a space ends a value)"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D1 H5\tT6", false, {},
         "H5, H6 or H7, not H5\\x09T6 (read as H186; only a space ends a value)"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D1 H5Q T6", false, {}, "H5, H6 or H7, not H5Q (read as H83)"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D1 H5 T6 Mhz", false, {}, "H5, H6 or H7, not hz (read as H74)"},
        {SoundCard::Sb16, "sb16", "BLASTER=a2e0 I5", false, {}, "A210 to A280 in steps of 10, not a2e0 (read as A4E0)"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I7 i259", false, {}, "I2, I5, I7, I9 or I10, not i259 (read as I3)"},
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D1 H5 T6x", false, {}, "T6, not T6x (read as T132)"},
        // Letters that are no key are skipped, and their values with them.
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I5 D1 X1 P330 E620 T6", true, SB16_DEFAULT, ""},
        // The low 8 bits of a number count, as in the driver: 263 is IRQ 7.
        {SoundCard::Sb16, "sb16", "BLASTER=A220 I263 D1 H5", true, {0x220, 7, 1, 5}, ""},
        // The older models: IRQ 3 but not 10, no 16-bit channel (H is not read).
        {SoundCard::SbPro, "sbpro", "BLASTER=A240 I10 D3 H1 T4", true, {0x240, 10, 3, 5}, ""},
        {SoundCard::SbPro, "sbpro", "BLASTER=A220 I5 D1 T2", true, {0x220, 5, 1, 5}, ""},
        {SoundCard::SbPro, "sbpro", "BLASTER=A220 I3 D1 T4", false, {}, "I2, I5, I7, I9 or I10, not I3"},
        {SoundCard::SbPro, "sbpro", "BLASTER=A220 I5 D1 T6", false, {}, "T2, T4 or T5, not T6"},
        {SoundCard::Sb20, "sb20", "BLASTER=A210 I3 D0 T3", true, {0x210, 3, 0, 5}, ""},
        {SoundCard::Sb20, "sb20", "BLASTER=A220 I10 D1 T3", false, {}, "I2, I3, I5, I7 or I9, not I10"},
        {SoundCard::Sb20, "sb20", "BLASTER=A220 I7 D1 T1", false, {}, "T3, not T1"},
        {SoundCard::Sb15, "sb15", "BLASTER=A220 I7 D1 T1", true, {0x220, 7, 1, 5}, ""},
        {SoundCard::Sb10, "sb10", "BLASTER=A260 I5 D3 T1", true, {0x260, 5, 3, 5}, ""},
        {SoundCard::Sb10, "sb10", "BLASTER=A220 I7 D5 T1", false, {}, "D0, D1 or D3, not D5"},
    };
    for (const PlaceCase& c : cases) {
        expect_placement(c, {c.entry}, "BLASTER", "");
    }
}

TEST(HostPlaceCard, WavetableCardGoesToTheUltrasndPort) {
    const std::string takes = "a port of 210 to 260 in steps of 10 in its first three characters, not ";
    const PlaceCase cases[] = {
        {SoundCard::Gus, "gus", "ULTRASND=240,1,1,11,7", true, {0x240, 0, 0, 0}, ""},
        {SoundCard::Gus, "gus", "ULTRASND= 2 1 0", true, {0x210, 0, 0, 0}, ""},
        {SoundCard::Interwave, "interwave", "ULTRASND=260,5,5,11,7", true, {0x260, 0, 0, 0}, ""},
        {SoundCard::Gus, "gus", "ULTRASND=280,1,1,11,7", false, {}, "280"},
        {SoundCard::Gus, "gus", "ULTRASND= 2 8 0", false, {}, "280"},
        {SoundCard::Gus, "gus", "ULTRASND=2A0", false, {}, "2A0 (read as 310)"},
        {SoundCard::Gus, "gus", "ULTRASND=2\t40", false, {}, "2\\x094 (read as F94)"},
        {SoundCard::Interwave, "interwave", "ULTRASND=22", false, {}, "22 (fewer than three characters)"},
        {SoundCard::Interwave, "interwave", "ULTRASND=225", false, {}, "225"},
    };
    for (const PlaceCase& c : cases) {
        expect_placement(c, {c.entry, "INTERWAVE=C:\\IW"}, "ULTRASND", takes);
    }
}

// The variables of another card are the program's business: a BLASTER beside an
// UltraSound names no card and is not checked, nor anything beside no card at all.
TEST(HostPlaceCard, OnlyTheInstalledCardsVariableIsChecked) {
    const std::vector<std::string> environment{"BLASTER=A2E0 I15 D7", "ULTRASND=999"};
    CardPlacement placement{};
    std::string error;
    EXPECT_TRUE(host::host_place_card(SoundCard::None, "none", environment, placement, error)) << error;
    EXPECT_TRUE(host::host_place_card(SoundCard::Gus, "gus", {"BLASTER=A2E0 I15 D7", "ULTRASND=250"}, placement, error))
        << error;
    EXPECT_EQ(placement.port, 0x250);
    EXPECT_TRUE(host::host_place_card(SoundCard::Sb16, "sb16", {"BLASTER=A220 I5 D1 H5", "ULTRASND=999"}, placement, error))
        << error;
}

} // namespace
