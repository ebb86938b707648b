// The host's settings: environment variables read once, before the machine starts.
// The program's own command line belongs to the program, so nothing here reads argv.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/keys.h"

namespace host {

enum class ClockMode { Realtime, Fast };
enum class VideoOutput { Window, None };
enum class AudioOutput { Device, None, WavFile };

// The sound card installed in the virtual PC.
enum class SoundCard { Sb16, SbPro, Sb20, Sb15, Sb10, Gus, Interwave, None };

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

// "T:KEY,T:KEY,...": T in virtual seconds (decimals allowed), KEY a name or one character.
bool host_parse_key_script(const std::string& text, std::vector<ScriptedKey>& keys);

// The card's settings in the program's DOS environment: BLASTER, ULTRASND and
// INTERWAVE taken from the host when it has them, else as the card implies.
std::vector<std::string> host_dos_environment(SoundCard card, const EnvLookup& lookup);

} // namespace host
