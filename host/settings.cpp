/*
 * Turns the host's ZF_ environment variables into HostSettings, reading them in a fixed order:
 * clock, video, audio, card, keys, frames. The first bad value stops the parse with a one-line
 * error that names the variable and the values it takes, and ok stays false. The chosen card
 * yields the DOS environment's BLASTER, ULTRASND and INTERWAVE lines, and that environment then
 * goes to host_place_card to fill the placement. Key script times become PIT clocks through
 * integer arithmetic only.
 */
#include "host/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "host/cards.h"

namespace host {

namespace {

constexpr uint64_t PIT_CLOCK_HZ = 1193180;

// Decimal places a key time may carry; a microsecond is finer than any PIT period the
// program can ask for, and the bound keeps the fraction's arithmetic in 64 bits.
constexpr size_t KEY_TIME_MAX_DECIMALS = 6;
// At these limits the products stay well inside 64 bits: 999999999 * 1193180 is about 1.2e15, and
// 999999 * 1193180 is about 1.2e12.
constexpr size_t KEY_TIME_MAX_DIGITS = 9;   // whole seconds: about 31 years

template <typename T>
struct Choice {
    std::string_view text;
    T value;
};

// Matches exactly, case included; on no match, value is left as it was and false comes back.
template <typename T, size_t N>
bool pick(const char* text, const std::array<Choice<T>, N>& choices, T& value) {
    for (const Choice<T>& choice : choices) {
        if (choice.text == text) {
            value = choice.value;
            return true;
        }
    }
    return false;
}

// The value goes through host_printable, so a newline or an escape in it cannot break the one-line
// error.
std::string bad_value(const char* name, const char* value, const char* takes) {
    return std::string(name) + ": bad value \"" + host_printable(value) + "\"; takes " + takes;
}

// Needs at least one character before the suffix, so ".wav" alone is refused. The suffix matches
// in any case, so "OUT.WAV" is taken.
bool ends_with_wav(std::string_view text) {
    constexpr std::string_view suffix = ".wav";
    if (text.size() <= suffix.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// Empty or only spaces: the drivers' readers find nothing in it but the end.
bool blank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// Returns true for an empty view; parse_seconds checks for emptiness itself.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Seconds as "S" or "S.F" in decimal, converted to PIT clocks rounding down: exact
// integer arithmetic, so a script means the same instant on every host.
bool parse_seconds(std::string_view text, uint64_t& clocks) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (whole.empty() || whole.size() > KEY_TIME_MAX_DIGITS || !all_digits(whole)) {
        return false;
    }
    // A dot needs 1 to 6 digits after it, so "1." and "1.1234567" are refused; ".5" already failed
    // the check above.
    if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > KEY_TIME_MAX_DECIMALS || !all_digits(fraction))) {
        return false;
    }
    uint64_t seconds = 0;
    for (char c : whole) {
        seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
    }
    uint64_t fraction_value = 0;
    uint64_t fraction_scale = 1;
    for (char c : fraction) {
        fraction_value = fraction_value * 10 + static_cast<uint64_t>(c - '0');
        fraction_scale *= 10;
    }
    // For "1.5" this gives 1 * 1193180 + 5 * 1193180 / 10 = 1789770. The fraction is multiplied
    // before it is divided, so only the final result rounds down; "0.0001" gives 119.
    clocks = seconds * PIT_CLOCK_HZ + fraction_value * PIT_CLOCK_HZ / fraction_scale;
    return true;
}

bool parse_key_entry(std::string_view entry, ScriptedKey& scripted) {
    // Splits at the first colon, and everything after it, further colons included, is the key
    // name. A space before the colon makes the time fail.
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    return parse_seconds(entry.substr(0, colon), scripted.time_clocks) &&
           host_key_from_name(std::string(entry.substr(colon + 1)), scripted.key);
}

constexpr std::array<Choice<ClockMode>, 2> CLOCK_CHOICES{{
    {"realtime", ClockMode::Realtime},
    {"fast", ClockMode::Fast},
}};

constexpr std::array<Choice<SoundCard>, 8> CARD_CHOICES{{
    {"sb16", SoundCard::Sb16},
    {"sbpro", SoundCard::SbPro},
    {"sb20", SoundCard::Sb20},
    {"sb15", SoundCard::Sb15},
    {"sb10", SoundCard::Sb10},
    {"gus", SoundCard::Gus},
    {"interwave", SoundCard::Interwave},
    {"none", SoundCard::None},
}};

bool parse_video(const char* text, bool display_available, HostSettings& settings, std::string& error) {
    if (text == nullptr) {
        // When unset, a window is chosen only if a display exists, and video_explicit stays false.
        settings.video = display_available ? VideoOutput::Window : VideoOutput::None;
        return true;
    }
    const std::string_view value = text;
    if (value == "window" || value == "none") {
        settings.video = value == "window" ? VideoOutput::Window : VideoOutput::None;
        settings.video_explicit = true;
        return true;
    }
    error = bad_value("ZF_VIDEO", text, "window, none");
    return false;
}

bool parse_audio(const char* text, HostSettings& settings, std::string& error) {
    if (text == nullptr) {
        // When unset, audio goes to the device but audio_explicit stays false, so callers can tell
        // a default from a request.
        settings.audio = AudioOutput::Device;
        return true;
    }
    const std::string_view value = text;
    if (value == "device" || value == "none") {
        settings.audio = value == "device" ? AudioOutput::Device : AudioOutput::None;
        settings.audio_explicit = true;
        return true;
    }
    if (ends_with_wav(value)) {
        settings.audio = AudioOutput::WavFile;
        // The path is kept exactly as given.
        settings.wav_path = text;
        settings.audio_explicit = true;
        return true;
    }
    error = bad_value("ZF_AUDIO", text, "device, none, FILE.wav");
    return false;
}

} // namespace

// Bytes below 0x20 and the byte 0x7F become \x plus two upper-case hex digits, so an escape shows
// as \x1B. Bytes from 0x80 up pass through unchanged.
std::string host_printable(std::string_view value) {
    constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    constexpr unsigned char FIRST_PRINTABLE = 0x20;
    constexpr unsigned char DELETE = 0x7F;
    std::string shown;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < FIRST_PRINTABLE || byte == DELETE) {
            shown += "\\x";
            shown += HEX_DIGITS[byte >> 4];
            shown += HEX_DIGITS[byte & 0x0F];
        } else {
            shown += c;
        }
    }
    return shown;
}

bool host_parse_key_script(const std::string& text, std::vector<ScriptedKey>& keys, std::string* bad_entry) {
    // The list is cleared first and again on failure, so the caller never keeps a partial list. An
    // empty text is a valid empty script.
    keys.clear();
    if (text.empty()) {
        return true;
    }
    std::string_view rest = text;
    while (true) {
        // An entry runs to the next comma or to the end. A trailing comma leaves an empty entry,
        // which has no colon and fails.
        const size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        ScriptedKey scripted{};
        if (!parse_key_entry(entry, scripted)) {
            keys.clear();
            if (bad_entry != nullptr) {
                *bad_entry = entry;
            }
            return false;
        }
        keys.push_back(scripted);
        if (comma == std::string_view::npos) {
            return true;
        }
        // "1:esc, 2:a" reads as a list is written.
        rest = rest.substr(comma + 1);
        // The min stops an all-space remainder from giving npos: the spaces are removed whole,
        // leaving an empty entry that fails.
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    }
}

SettingsResult host_parse_settings(const EnvLookup& lookup, bool display_available) {
    SettingsResult result{};
    HostSettings& settings = result.settings;
    const char* clock = lookup("ZF_CLOCK");
    // An unset ZF_CLOCK keeps the Realtime default.
    if (clock != nullptr && !pick(clock, CLOCK_CHOICES, settings.clock)) {
        result.error = bad_value("ZF_CLOCK", clock, "realtime, fast");
        return result;
    }
    if (!parse_video(lookup("ZF_VIDEO"), display_available, settings, result.error) ||
        !parse_audio(lookup("ZF_AUDIO"), settings, result.error)) {
        return result;
    }
    const char* card = lookup("ZF_CARD");
    if (card != nullptr && !pick(card, CARD_CHOICES, settings.card)) {
        result.error = bad_value("ZF_CARD", card, "sb16, sbpro, sb20, sb15, sb10, gus, interwave, none");
        return result;
    }
    // Built before the placement because host_place_card receives it and fills the placement from
    // it.
    settings.dos_environment = host_dos_environment(settings.card, lookup);
    // With ZF_CARD unset, the name passed is "sb16", the first choice, which matches the Sb16
    // default in HostSettings.
    if (!host_place_card(settings.card, card != nullptr ? card : CARD_CHOICES[0].text, settings.dos_environment,
                         settings.placement, result.error)) {
        return result;
    }
    const char* keys = lookup("ZF_KEYS");
    std::string bad_entry;
    // The error quotes both the failed entry and the whole value, each made printable.
    if (keys != nullptr && !host_parse_key_script(keys, settings.keys, &bad_entry)) {
        result.error = "ZF_KEYS: bad entry \"" + host_printable(bad_entry) + "\" in \"" + host_printable(keys) +
                       "\"; takes T:KEY,T:KEY,... with T in seconds and KEY esc, enter, space, up, down, pgup, pgdn "
                       "(in any case) or one character";
        return result;
    }
    const char* frames = lookup("ZF_FRAMES");
    // Set but empty gives an empty frames_dir, which means no recording.
    if (frames != nullptr) {
        settings.frames_dir = frames;
    }
    result.ok = true;
    return result;
}

// Each of the three names takes the host's value unless that is unset or blank, else the card's
// implied value; a name with neither is left out. For example, Gus with BLASTER set on the host
// yields BLASTER from the host, then ULTRASND=240,1,1,11,7.
std::vector<std::string> host_dos_environment(SoundCard card, const EnvLookup& lookup) {
    struct Implied {
        const char* blaster = nullptr;
        const char* ultrasnd = nullptr;
        const char* interwave = nullptr;
    };
    Implied implied{};
    switch (card) {
    case SoundCard::Sb16: implied.blaster = "A220 I5 D1 H5 T6"; break;
    case SoundCard::SbPro: implied.blaster = "A220 I5 D1 T4"; break;
    case SoundCard::Sb20: implied.blaster = "A220 I7 D1 T3"; break;
    case SoundCard::Sb15: implied.blaster = "A220 I7 D1 T1"; break;
    case SoundCard::Sb10: implied.blaster = "A220 I7 D1 T1"; break;
    case SoundCard::Gus: implied.ultrasnd = "240,1,1,11,7"; break;
    case SoundCard::Interwave:
        implied.ultrasnd = "240,1,1,11,7";
        implied.interwave = "C:\\IW";
        break;
    case SoundCard::None: break;
    }
    std::vector<std::string> environment;
    const std::array<std::pair<const char*, const char*>, 3> names{{
        {"BLASTER", implied.blaster},
        {"ULTRASND", implied.ultrasnd},
        {"INTERWAVE", implied.interwave},
    }};
    for (const auto& [name, card_value] : names) {
        const char* host_value = lookup(name);
        const char* value = host_value != nullptr && !blank(host_value) ? host_value : card_value;
        if (value != nullptr) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

} // namespace host
