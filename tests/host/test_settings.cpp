/*
 * Checks host_parse_settings, which reads the ZF_ variables and the DOS sound variables through an
 * injected lookup function. Also checks the key-script parser and the builder of the DOS program's
 * environment. FakeEnvironment stands in for the process environment, so each case sees exactly
 * the variables it names, and parse adds the display flag that picks the defaults. A result
 * carries ok, a one-line error and the settings, among them scripted keys in PIT ticks, the card's
 * DOS variables and the card placement.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/settings.h"

namespace {

using host::ClockMode;
using host::ScriptedKey;
using host::SoundCard;

struct FakeEnvironment {
    std::map<std::string, std::string> values;

    // The lambda captures this and returns pointers into values. The lookup is therefore usable
    // only while the FakeEnvironment lives and its map is unchanged. A missing name gives nullptr.
    host::EnvLookup lookup() const {
        return [this](const char* name) -> const char* {
            const auto found = values.find(name);
            return found == values.end() ? nullptr : found->second.c_str();
        };
    }
};

host::SettingsResult parse(std::map<std::string, std::string> values, bool display = false) {
    // The environment lives until host_parse_settings returns, which covers every use of the
    // lookup here.
    FakeEnvironment environment{std::move(values)};
    return host::host_parse_settings(environment.lookup(), display);
}

struct BadSetting {
    const char* name;
    const char* value;
};

TEST(HostSettings, EachBadValueGetsOneLineNamingTheVariableAndItsValues) {
    const BadSetting cases[] = {
        {"ZF_CLOCK", "slow"},   {"ZF_CLOCK", ""},        {"ZF_CLOCK", "FAST"},      {"ZF_VIDEO", "sdl"},
        {"ZF_VIDEO", ""},       {"ZF_AUDIO", "out.mp3"}, {"ZF_AUDIO", ".wav"},      {"ZF_AUDIO", ""},
        {"ZF_CARD", "sb32"},    {"ZF_CARD", ""},         {"ZF_KEYS", "esc"},        {"ZF_KEYS", "1:escape"},
        {"ZF_KEYS", "x:esc"},   {"ZF_KEYS", "1:esc,"},   {"ZF_KEYS", "-1:esc"},     {"ZF_KEYS", "1.:esc"},
        {"ZF_KEYS", ".5:esc"},  {"ZF_KEYS", "1:"},       {"ZF_KEYS", "1e3:esc"},    {"ZF_KEYS", "0.1234567:a"},
        {"ZF_KEYS", "1:\x01"},  {"ZF_KEYS", "1:ab"},      {"ZF_CLOCK", "fast\nslow"}, {"ZF_CARD", "sb16\r\x1b[2J"},
        {"ZF_KEYS", "1:esc\n2:a"}, {"BLASTER", "A220 I5 D1 H5 T4"}, {"BLASTER", "A220 I5\x1b[2J"},
    };
    for (const BadSetting& bad : cases) {
        const auto result = parse({{bad.name, bad.value}});
        const std::string label = std::string(bad.name) + "=" + bad.value;
        EXPECT_FALSE(result.ok) << label;
        // rfind at position 0 is a prefix test: the error has to begin with the variable's name.
        EXPECT_EQ(result.error.rfind(bad.name, 0), 0u) << label << ": " << result.error;
        EXPECT_NE(result.error.find("takes"), std::string::npos) << label << ": " << result.error;
        // Several values hold newlines, carriage returns or escape sequences. The error must not
        // carry those bytes through.
        for (const char c : result.error) {
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << label << ": a control character in the error";
        }
    }
}

TEST(HostSettings, DefaultsFollowTheDisplay) {
    const auto with_display = parse({}, true);
    ASSERT_TRUE(with_display.ok);
    EXPECT_EQ(with_display.settings.clock, ClockMode::Realtime);
    EXPECT_EQ(with_display.settings.video, host::VideoOutput::Window);
    // The _explicit flags record that a variable was set, apart from its value. The second case
    // below sets the default values and still gets true.
    EXPECT_FALSE(with_display.settings.video_explicit);
    EXPECT_EQ(with_display.settings.audio, host::AudioOutput::Device);
    EXPECT_FALSE(with_display.settings.audio_explicit);
    EXPECT_EQ(with_display.settings.card, SoundCard::Sb16);
    EXPECT_TRUE(with_display.settings.keys.empty());
    EXPECT_TRUE(with_display.settings.frames_dir.empty());

    EXPECT_EQ(parse({}, false).settings.video, host::VideoOutput::None);
}

TEST(HostSettings, GoodValues) {
    const auto result = parse({{"ZF_CLOCK", "fast"},
                               {"ZF_VIDEO", "none"},
                               {"ZF_AUDIO", "out/Show.WAV"},
                               {"ZF_CARD", "interwave"},
                               {"ZF_KEYS", "2:space"},
                               {"ZF_FRAMES", "frames"}},
                              true);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.settings.clock, ClockMode::Fast);
    EXPECT_EQ(result.settings.video, host::VideoOutput::None);
    // A path ending in .WAV, in any case, chooses WAV output, and the path is kept as written.
    // "out.mp3" and a bare ".wav" are refused above.
    EXPECT_EQ(result.settings.audio, host::AudioOutput::WavFile);
    EXPECT_EQ(result.settings.wav_path, "out/Show.WAV");
    EXPECT_EQ(result.settings.card, SoundCard::Interwave);
    ASSERT_EQ(result.settings.keys.size(), 1u);
    EXPECT_EQ(result.settings.frames_dir, "frames");

    const auto device = parse({{"ZF_AUDIO", "device"}, {"ZF_VIDEO", "window"}});
    ASSERT_TRUE(device.ok);
    EXPECT_TRUE(device.settings.audio_explicit);
    EXPECT_TRUE(device.settings.video_explicit);
    EXPECT_EQ(device.settings.video, host::VideoOutput::Window);
}

TEST(HostKeyScript, TimesAreExactPitClocksRoundedDown) {
    std::vector<ScriptedKey> keys;
    // Seconds become ticks at 1193180 a second, rounded down: 2.5 gives 2982950, 7 gives 8352260,
    // and 0.000001 gives 1.19318, so 1. Entries keep their written order rather than being sorted,
    // and "1::" takes ':' as the key, with scan code 0x27.
    ASSERT_TRUE(host::host_parse_key_script("1:esc,2.5:a,0.000001:A,3:pgdn,7:up,1::", keys));
    const std::vector<ScriptedKey> expected{
        {1193180, {0x01, 27}},         {2982950, {0x1E, 'a'}}, {1, {0x1E, 'A'}},
        {3579540, {0x51, 0}},          {8352260, {0x48, 0}},   {1193180, {0x27, ':'}},
    };
    EXPECT_EQ(keys, expected);

    // The leftover entry shows that a successful parse replaces the vector's contents rather than
    // appending to them.
    std::vector<ScriptedKey> none{{1, {}}};
    EXPECT_TRUE(host::host_parse_key_script("", none));
    EXPECT_TRUE(none.empty());
}

// Names in any case, one character as it is, spaces after a comma; a script that cannot
// be read names the entry that could not.
TEST(HostKeyScript, NamesInAnyCaseAndSpacesAfterAComma) {
    struct Case {
        const char* script;
        std::vector<ScriptedKey> keys;   // empty: refused
        const char* bad_entry;
    };
    const ScriptedKey esc5{5 * 1193180, {0x01, 27}};
    const ScriptedKey a6{6 * 1193180, {0x1E, 'a'}};
    const Case cases[] = {
        {"5:ESC, 6:a", {esc5, a6}, ""},
        {"5:Esc,   6:a", {esc5, a6}, ""},
        {"5:esc,6:A", {esc5, {6 * 1193180, {0x1E, 'A'}}}, ""},
        {"1:PgDn, 2:Enter", {{1193180, {0x51, 0}}, {2 * 1193180, {0x1C, 13}}}, ""},
        // A space key stays one: "1: " is Space, before the comma as after it.
        {"1: , 2: ", {{1193180, {0x39, ' '}}, {2 * 1193180, {0x39, ' '}}}, ""},
        {"5:ESCAPE, 6:a", {}, "5:ESCAPE"},
        {"5:esc ,6:a", {}, "5:esc "},
        {"5:esc, ", {}, ""},
        {" 5:esc", {}, " 5:esc"},
        {"5:esc, 6:ab", {}, "6:ab"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptedKey> keys;
        // Preset to "unset", so a script whose bad entry is empty, such as "5:esc, ", shows that
        // the parser really wrote "".
        std::string bad_entry = "unset";
        // Comparing keys with an empty expectation also pins that a refused script leaves keys
        // empty.
        EXPECT_EQ(host::host_parse_key_script(c.script, keys, &bad_entry), !c.keys.empty()) << c.script;
        EXPECT_EQ(keys, c.keys) << c.script;
        if (c.keys.empty()) {
            EXPECT_EQ(bad_entry, c.bad_entry) << c.script;
            // The same script given through ZF_KEYS must quote the failing entry at the start of
            // the error.
            const auto result = parse({{"ZF_KEYS", c.script}});
            EXPECT_EQ(result.error.rfind("ZF_KEYS: bad entry \"" + std::string(c.bad_entry) + "\" in \"", 0), 0u)
                << c.script << ": " << result.error;
        }
    }
}

TEST(HostDosEnvironment, CardImpliesItsVariablesUnlessTheHostHasThem) {
    struct Case {
        SoundCard card;
        std::vector<std::string> expected;
    };
    // Sb15 and Sb10 get the same BLASTER text, and None gets no variable at all.
    const Case cases[] = {
        {SoundCard::Sb16, {"BLASTER=A220 I5 D1 H5 T6"}},
        {SoundCard::SbPro, {"BLASTER=A220 I5 D1 T4"}},
        {SoundCard::Sb20, {"BLASTER=A220 I7 D1 T3"}},
        {SoundCard::Sb15, {"BLASTER=A220 I7 D1 T1"}},
        {SoundCard::Sb10, {"BLASTER=A220 I7 D1 T1"}},
        {SoundCard::Gus, {"ULTRASND=240,1,1,11,7"}},
        {SoundCard::Interwave, {"ULTRASND=240,1,1,11,7", "INTERWAVE=C:\\IW"}},
        {SoundCard::None, {}},
    };
    const FakeEnvironment empty{};
    for (const Case& c : cases) {
        EXPECT_EQ(host::host_dos_environment(c.card, empty.lookup()), c.expected) << static_cast<int>(c.card);
    }
    // The host's BLASTER and INTERWAVE are passed on alongside the Gus card's own ULTRASND, in the
    // order BLASTER, ULTRASND, INTERWAVE. PATH is not passed on.
    const FakeEnvironment host_set{{{"BLASTER", "A240 I7 D3"}, {"PATH", "/bin"}, {"INTERWAVE", "X"}}};
    EXPECT_EQ(host::host_dos_environment(SoundCard::Gus, host_set.lookup()),
              (std::vector<std::string>{"BLASTER=A240 I7 D3", "ULTRASND=240,1,1,11,7", "INTERWAVE=X"}));
    // An empty value is no value (SET NAME= removes a variable in DOS): the card's own stands.
    const FakeEnvironment host_empty{{{"BLASTER", ""}, {"ULTRASND", ""}, {"INTERWAVE", ""}}};
    EXPECT_EQ(host::host_dos_environment(SoundCard::Interwave, host_empty.lookup()),
              (std::vector<std::string>{"ULTRASND=240,1,1,11,7", "INTERWAVE=C:\\IW"}));
    EXPECT_EQ(host::host_dos_environment(SoundCard::Sb16, host_empty.lookup()),
              (std::vector<std::string>{"BLASTER=A220 I5 D1 H5 T6"}));
    // Nor is a value of spaces, in which the drivers read nothing.
    const FakeEnvironment host_spaces{{{"BLASTER", "   "}, {"ULTRASND", " "}, {"INTERWAVE", "  "}}};
    EXPECT_EQ(host::host_dos_environment(SoundCard::Interwave, host_spaces.lookup()),
              (std::vector<std::string>{"ULTRASND=240,1,1,11,7", "INTERWAVE=C:\\IW"}));
    EXPECT_EQ(host::host_dos_environment(SoundCard::Sb16, host_spaces.lookup()),
              (std::vector<std::string>{"BLASTER=A220 I5 D1 H5 T6"}));
    const FakeEnvironment host_tab{{{"ULTRASND", "\t"}}};
    // A tab is not treated like spaces: the host's value is passed on unchanged.
    EXPECT_EQ(host::host_dos_environment(SoundCard::Gus, host_tab.lookup()), (std::vector<std::string>{"ULTRASND=\t"}));
}

// The program's environment and the card's place come from the same text.
TEST(HostSettings, CardSitsWhereItsVariableSays) {
    struct Case {
        std::map<std::string, std::string> values;
        std::vector<std::string> environment;
        host::CardPlacement placement;
    };
    // The placement follows the variable text that ends up in the environment, so the host's
    // BLASTER moves it: "A240 I3 D3 T3" gives 0x240, 3 and 3. In the GUS cases only the first
    // field comes from ULTRASND, and the other three stay 0.
    const Case cases[] = {
        {{}, {"BLASTER=A220 I5 D1 H5 T6"}, {0x220, 5, 1, 5}},
        {{{"BLASTER", ""}}, {"BLASTER=A220 I5 D1 H5 T6"}, {0x220, 5, 1, 5}},
        {{{"BLASTER", "A220 I7 D1 H5 T6"}}, {"BLASTER=A220 I7 D1 H5 T6"}, {0x220, 7, 1, 5}},
        {{{"ZF_CARD", "sb20"}}, {"BLASTER=A220 I7 D1 T3"}, {0x220, 7, 1, 5}},
        {{{"ZF_CARD", "sb20"}, {"BLASTER", "A240 I3 D3 T3"}}, {"BLASTER=A240 I3 D3 T3"}, {0x240, 3, 3, 5}},
        {{{"ZF_CARD", "gus"}}, {"ULTRASND=240,1,1,11,7"}, {0x240, 0, 0, 0}},
        {{{"ZF_CARD", "gus"}, {"ULTRASND", "220,5,5,11,7"}}, {"ULTRASND=220,5,5,11,7"}, {0x220, 0, 0, 0}},
        {{{"ZF_CARD", "gus"}, {"ULTRASND", "   "}}, {"ULTRASND=240,1,1,11,7"}, {0x240, 0, 0, 0}},
        {{{"ZF_CARD", "interwave"}, {"ULTRASND", " "}}, {"ULTRASND=240,1,1,11,7", "INTERWAVE=C:\\IW"}, {0x240, 0, 0, 0}},
        {{{"BLASTER", "  "}}, {"BLASTER=A220 I5 D1 H5 T6"}, {0x220, 5, 1, 5}},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.values);
        ASSERT_TRUE(result.ok) << result.error;
        // c.environment[0] labels a failure, and every case expects at least one variable.
        EXPECT_EQ(result.settings.dos_environment, c.environment) << c.environment[0];
        EXPECT_EQ(result.settings.placement, c.placement) << c.environment[0];
    }
    // A host ULTRASND that cannot be read refuses the settings, and the error starts with the
    // variable's name.
    const auto refused = parse({{"ZF_CARD", "interwave"}, {"ULTRASND", "2A0,1,1,11,7"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.rfind("ULTRASND: ", 0), 0u) << refused.error;
}

} // namespace
