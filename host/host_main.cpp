#include "host/host_main.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "host/audio_output.h"
#include "host/cards.h"
#include "host/frame_recorder.h"
#include "host/settings.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "host/terminal_input.h"
#include "host/window.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int HOST_EXIT_OUTPUT_FAILED = 1;
constexpr int HOST_EXIT_FAST_BOUND = 1;

// A fast run ends by itself after this much virtual time: the whole show takes about two
// minutes, so a run still going is waiting for something that never comes (a key, an
// interrupt), and would fill the disk with its WAV file.
constexpr uint64_t HOST_FAST_RUN_MINUTES = 30;
constexpr uint64_t HOST_FAST_RUN_BOUND_CLOCKS = HOST_FAST_RUN_MINUTES * 60 * pc::PIT_CLOCK_HZ;

bool display_available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

const char* program_name(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) {
        return "zfdemo";
    }
    const char* slash = std::strrchr(argv[0], '/');
    return slash != nullptr ? slash + 1 : argv[0];
}

// A stop signal wins over the program's own code: the run did not end as it meant to.
int session_exit_code(int program_code, bool outputs_ok) {
    const int stop_signal = host_stop_signal();
    if (stop_signal != 0) {
        return HOST_EXIT_SIGNAL_BASE + stop_signal;
    }
    return outputs_ok || program_code != 0 ? program_code : HOST_EXIT_OUTPUT_FAILED;
}

// The host's pump: each retrace (about 70 Hz of virtual time, in every mode) acts on a
// stop signal, reads the terminal's keys and goes to every front end that shows
// something.
class HostVideo : public pc::VideoSink {
public:
    pc::Machine* machine = nullptr;
    TerminalInput* input = nullptr;
    Window* window = nullptr;
    TerminalView* terminal = nullptr;
    FrameRecorder* recorder = nullptr;
    HostAudio* wav = nullptr;   // the audio sink when it writes a WAV file
    const char* program = nullptr;
    uint64_t bound_clocks = 0;   // 0: no bound

    void on_retrace(const pc::VideoFrame& frame) override {
        const int stop_signal = host_stop_signal();
        if (stop_signal != 0 && machine != nullptr) {
            // The way DOS 4Ch leaves: sinks flushed, then the session's tear-down.
            machine->exit_program(HOST_EXIT_SIGNAL_BASE + stop_signal);
        }
        if (bound_clocks != 0 && frame.time_clocks >= bound_clocks && machine != nullptr) {
            std::fprintf(stderr, "%s: ZF_CLOCK=fast: stopped after %llu virtual minutes\n", program,
                         static_cast<unsigned long long>(HOST_FAST_RUN_MINUTES));
            machine->exit_program(HOST_EXIT_FAST_BOUND);
        }
        if (input != nullptr) {
            input->poll();
        }
        if (recorder != nullptr) {
            recorder->record(frame);
        }
        // A file that cannot be written (a full disk) ends the run at once: the
        // tear-down says why in one line and leaves each file whole as far as it got.
        const bool output_failed =
            (recorder != nullptr && recorder->failed()) || (wav != nullptr && wav->wav_failed());
        if (output_failed && machine != nullptr) {
            machine->exit_program(HOST_EXIT_OUTPUT_FAILED);
        }
        if (terminal != nullptr) {
            terminal->show(frame);
        }
        if (window != nullptr) {
            window->show(frame);
        }
    }
};

class HostSession {
public:
    HostSession(HostSettings settings, const char* program) : settings_(std::move(settings)), program_(program) {}
    ~HostSession() { tear_down(); }
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // `needs_keys`: the program waits for keys before it starts (its setup screen).
    bool open(bool needs_keys, std::string& error);
    int run(int argc, char** argv, HostProgramMain program_main);

private:
    bool open_audio(std::string& error);
    bool open_video(std::string& error);
    void build_machine();
    void press(HostKey key);
    [[noreturn]] void display_lost(const std::string& what);
    bool tear_down();

    HostSettings settings_;
    const char* program_ = nullptr;
    HostAudio audio_;
    bool audio_open_ = false;
    Window window_;
    bool window_open_ = false;
    std::string no_window_reason_;   // why the default window did not open
    FrameRecorder recorder_;
    bool recording_ = false;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<TerminalView> terminal_;
    TerminalInput input_{[this](HostKey key) { press(key); }};
    HostVideo video_;
    bool torn_down_ = false;
};

bool HostSession::open_audio(std::string& error) {
    switch (settings_.audio) {
    case AudioOutput::None:
        return true;
    case AudioOutput::WavFile:
        audio_open_ = audio_.open_wav(settings_.wav_path, error);
        return audio_open_;
    case AudioOutput::Device:
        // Without a device the default falls back to silence (one line on stderr, once
        // the device is known to be missing), so the show need not wait for the device
        // to open; only an explicit ask fails before the start.
        if (!settings_.audio_explicit) {
            audio_.open_device_in_background([this](const std::string& reason) {
                std::fprintf(stderr, "%s: %s; the show plays silently\n", program_, reason.c_str());
            });
            audio_open_ = true;
            return true;
        }
        audio_open_ = audio_.open_device(error);
        return audio_open_;
    }
    return true;
}

bool HostSession::open_video(std::string& error) {
    if (settings_.video == VideoOutput::None) {
        return true;
    }
    std::string reason;
    window_open_ = window_.open([this](HostKey key) { press(key); }, settings_.clock == ClockMode::Fast, reason,
                                [this](const std::string& what) { display_lost(what); });
    if (window_open_ && !window_.warning().empty()) {
        std::fprintf(stderr, "%s: %s\n", program_, window_.warning().c_str());
    }
    if (!window_open_ && !settings_.video_explicit) {
        no_window_reason_ = reason;
        return true;
    }
    if (!window_open_) {
        error = "ZF_VIDEO: no window: " + reason;
    }
    return window_open_;
}

bool HostSession::open(bool needs_keys, std::string& error) {
    host_signals_install();
    if (!open_video(error)) {
        return false;
    }
    // The setup screen is drawn in the terminal on stdout or in the window: keys from a
    // terminal on stdin alone would be typed at a screen no one sees.
    const bool keys_terminal = isatty(STDIN_FILENO) != 0;
    const bool terminal = keys_terminal && isatty(STDOUT_FILENO) != 0;
    if (needs_keys && !terminal && !window_open_ && settings_.keys.empty()) {
        const std::string no_window = no_window_reason_.empty() ? "no window" : "no window (" + no_window_reason_ + ")";
        error = keys_terminal ? "the setup screen waits for keys, but stdout is no terminal to show it on, and there is " +
                                    no_window + " and no ZF_KEYS"
                              : "the setup screen waits for keys, but there is no terminal (stdin and stdout), " +
                                    no_window + " and no ZF_KEYS";
        return false;
    }
    if (!settings_.frames_dir.empty()) {
        recording_ = recorder_.open(settings_.frames_dir, error);
        if (!recording_) {
            return false;
        }
    }
    // After the window: SDL initialises one subsystem at a time, and the audio device
    // may be opened on a thread of its own.
    if (!open_audio(error)) {
        return false;
    }
    build_machine();
    // Said once the run is sure to start: a default window that could not open.
    if (!no_window_reason_.empty()) {
        std::fprintf(stderr, "%s: %s; the show runs without a window\n", program_, no_window_reason_.c_str());
    }
    return true;
}

void HostSession::build_machine() {
    pc::MachineConfig config{};
    config.clock_mode = settings_.clock == ClockMode::Fast ? pc::ClockMode::fast : pc::ClockMode::realtime;
    for (const std::string& entry : settings_.dos_environment) {
        const size_t equals = entry.find('=');
        config.environment.push_back(pc::EnvironmentVariable{entry.substr(0, equals), entry.substr(equals + 1)});
    }
    config.speaker_rate_hz = HOST_AUDIO_RATE_HZ;
    machine_ = std::make_unique<pc::Machine>(config);
    host_install_card(*machine_, settings_.card, settings_.placement);

    // With a window the terminal's copy of text mode is a convenience: a cut one is
    // not worth a line.
    terminal_ = std::make_unique<TerminalView>(machine_->low_memory() + pc::TEXT_MEMORY_ADDRESS,
                                               window_open_ ? nullptr : program_);
    video_.machine = machine_.get();
    video_.input = input_.open() ? &input_ : nullptr;
    video_.window = window_open_ ? &window_ : nullptr;
    video_.terminal = terminal_->can_draw() ? terminal_.get() : nullptr;
    video_.recorder = recording_ ? &recorder_ : nullptr;
    video_.wav = audio_open_ && settings_.audio == AudioOutput::WavFile ? &audio_ : nullptr;
    video_.program = program_;
    // A person at a terminal or window may take longer than the bound to press a key (a
    // fast machine idles through 30 virtual minutes of a key wait in a blink), and can end
    // the run themselves: only an unattended run is bounded.
    const bool attended = video_.input != nullptr || video_.window != nullptr;
    video_.bound_clocks = settings_.clock == ClockMode::Fast && !attended ? HOST_FAST_RUN_BOUND_CLOCKS : 0;
    machine_->attach_video(&video_);
    if (audio_open_) {
        machine_->attach_audio(&audio_);
    }
    for (const ScriptedKey& scripted : settings_.keys) {
        machine_->schedule_key(scripted.time_clocks, scripted.key.scan, scripted.key.ascii);
    }
    // The console as the machine's default has it, and on the window's text screen.
    machine_->set_console([this](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        if (window_open_) {
            window_.console_write(text, machine_->vga().current_frame());
        }
    });
    machine_->set_exit_handler([this](int code) {
        const bool outputs_ok = tear_down();
        std::exit(session_exit_code(code, outputs_ok));
    });
}

// Runs inside the Xlib call that found the display gone or a request refused, possibly
// in the middle of the renderer's frame: the tear-down finishes the files and the
// terminal (the window is left alone), and the process ends without the exit-time
// clean-ups of the libraries that were drawing.
void HostSession::display_lost(const std::string& what) {
    std::fprintf(stderr, "%s: %s; stopping\n", program_, what.c_str());
    const bool outputs_ok = tear_down();
    std::fflush(stdout);
    std::_Exit(session_exit_code(HOST_EXIT_DISPLAY_LOST, outputs_ok));
}

void HostSession::press(HostKey key) {
    if (machine_ != nullptr) {
        machine_->press_key(key.scan, key.ascii);
    }
}

int HostSession::run(int argc, char** argv, HostProgramMain program_main) {
    const int result = machine_->run_program(program_main, argc, argv);
    const bool outputs_ok = tear_down();
    return session_exit_code(result, outputs_ok);
}

// The one way out of a run (return, DOS 4Ch, a stop signal): what the program owes is
// flushed, the WAV header and frames.tsv are completed, the terminal is given back, the
// window shows the closing words a moment (when a realtime run printed them unseen) and
// closes. Returns false (after saying why in one line on stderr) when an output file
// could not be completed. The signal handlers stay until the end, so that a second
// Ctrl+C still ends a tear-down that hangs.
bool HostSession::tear_down() {
    if (torn_down_) {
        return true;
    }
    torn_down_ = true;
    std::string failures;
    if (machine_ != nullptr) {
        machine_->flush_sinks();
        if (audio_open_ && !audio_.finish(machine_->now())) {
            failures = audio_.wav_error();
        }
    }
    if (recording_ && !recorder_.finish()) {
        failures += (failures.empty() ? "" : "; ") + recorder_.error();
    }
    if (!failures.empty()) {
        std::fprintf(stderr, "%s: %s\n", program_, failures.c_str());
    }
    if (terminal_ != nullptr) {
        terminal_->restore();
    }
    input_.restore();
    if (machine_ != nullptr && settings_.clock == ClockMode::Realtime && host_stop_signal() == 0) {
        window_.show_closing(machine_->vga().current_frame());
    }
    window_.close();
    std::fflush(stdout);
    host_signals_remove();
    return failures.empty();
}

} // namespace

} // namespace host

int host_main(int argc, char** argv, HostProgramMain program_main) {
    using namespace host;
    const SettingsResult parsed =
        host_parse_settings([](const char* name) { return std::getenv(name); }, display_available());
    if (!parsed.ok) {
        std::fprintf(stderr, "%s: %s\n", program_name(argc, argv), parsed.error.c_str());
        return HOST_EXIT_SETTINGS;
    }
    HostSession session(parsed.settings, program_name(argc, argv));
    std::string error;
    // The program's argument asks for its setup screen.
    if (!session.open(argc > 1, error)) {
        std::fprintf(stderr, "%s: %s\n", program_name(argc, argv), error.c_str());
        return HOST_EXIT_SETTINGS;
    }
    return session.run(argc, argv, program_main);
}
