// The host's settings: environment variables read once, before the machine starts.
// The program's own command line belongs to the program, so nothing here reads argv.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys.h"

namespace host {

enum class ClockMode { Realtime, Fast };
enum class VideoOutput { Window, None };
enum class AudioOutput { Device, None, WavFile };

// The sound card installed in the virtual PC.
enum class SoundCard { Sb16, SbPro, Sb20, Sb15, Sb10, Gus, Interwave, None };

// Where the card sits: its base port, and for a Sound Blaster its IRQ line and its 8-
// and 16-bit DMA channels.
struct CardPlacement {
    uint16_t port = 0;
    uint8_t irq = 0;
    uint8_t dma8 = 0;
    uint8_t dma16 = 0;

    friend bool operator==(const CardPlacement&, const CardPlacement&) = default;
};

// A key pressed by the key script at a virtual time, in PIT input clocks.
struct ScriptedKey {
    uint64_t time_clocks = 0;
    HostKey key{};

    friend bool operator==(const ScriptedKey&, const ScriptedKey&) = default;
};

struct HostSettings {
    ClockMode clock = ClockMode::Realtime;
    VideoOutput video = VideoOutput::None;
    AudioOutput audio = AudioOutput::None;
    bool audio_explicit = false;     // ZF_AUDIO=device was asked for, not defaulted
    bool video_explicit = false;     // ZF_VIDEO=window was asked for, not defaulted
    std::string wav_path;            // AudioOutput::WavFile
    SoundCard card = SoundCard::Sb16;
    CardPlacement placement{};       // where the DOS environment says the card is
    std::vector<std::string> dos_environment;   // "NAME=value", in order
    std::vector<ScriptedKey> keys;   // in the order given; the machine sorts by time
    std::string frames_dir;          // empty: no frame recording
};

// Looks a variable up; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;

struct SettingsResult {
    bool ok = false;
    HostSettings settings{};
    std::string error;               // one line, naming the variable and its values
};

// `display_available` picks the default for ZF_VIDEO.
SettingsResult host_parse_settings(const EnvLookup& lookup, bool display_available);

// "T:KEY,T:KEY,...": T in virtual seconds (decimals allowed), KEY a name (any case) or
// one character; spaces may follow a comma. False, with the entry that could not be read
// in `bad_entry` when given, on anything else.
bool host_parse_key_script(const std::string& text, std::vector<ScriptedKey>& keys, std::string* bad_entry = nullptr);

// The card's settings in the program's DOS environment: BLASTER, ULTRASND and
// INTERWAVE taken from the host when it has them, else as the card implies. An empty
// value counts as not set, as SET NAME= removes the variable in DOS, and so does a value
// of spaces only, in which the drivers read nothing.
std::vector<std::string> host_dos_environment(SoundCard card, const EnvLookup& lookup);

// The value as it may be shown on one line: control characters (a newline, an escape
// that the terminal would act on) appear as \xHH.
std::string host_printable(std::string_view value);

} // namespace host
