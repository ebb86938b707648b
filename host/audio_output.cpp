#include "host/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/fd_io.h"

namespace host {

namespace {

// The device pulls 1024 frames (23 ms) per callback. The ring holds a second; playback
// starts, and restarts after running dry, only once 100 ms are waiting, so the blocks a
// card renders per interrupt (20 ms) arrive well before they are needed.
constexpr uint16_t DEVICE_BUFFER_FRAMES = 1024;
constexpr size_t RING_FRAMES = HOST_AUDIO_RATE_HZ;
constexpr size_t PRIME_FRAMES = HOST_AUDIO_RATE_HZ / 10;
// The longest wait at the end for the device to play out what the ring holds.
constexpr int DRAIN_WAIT_LIMIT_MS = 1500;
constexpr int DRAIN_POLL_MS = 10;

} // namespace

HostAudio::~HostAudio() {
    close_device();
}

bool HostAudio::open_device(std::string& error) {
    ring_ = std::make_unique<SampleRing>(RING_FRAMES * HOST_AUDIO_CHANNELS);
    if (!open_sdl_device()) {
        ring_.reset();
        error = device_error_;
        return false;
    }
    return true;
}

void HostAudio::open_device_in_background(DeviceFailed failed) {
    device_failed_ = std::move(failed);
    ring_ = std::make_unique<SampleRing>(RING_FRAMES * HOST_AUDIO_CHANNELS);
    opener_ = std::thread([this] {
        open_sdl_device();
        opened_.store(true, std::memory_order_release);
    });
}

bool HostAudio::wait_device() {
    if (opener_.joinable()) {
        opener_.join();
        if (device_ == 0) {
            ring_.reset();
            if (device_failed_) {
                device_failed_(device_error_);
            }
        }
    }
    return device_ != 0;
}

void HostAudio::poll_opening() {
    if (opener_.joinable() && opened_.load(std::memory_order_acquire)) {
        wait_device();
    }
}

// Sets device_, or device_error_ when there is no device.
// On the opener's thread the silenced stderr is the whole process's for that while;
// the machine's thread writes to stderr only on errors, which the tear-down reports
// after the opener has ended.
bool HostAudio::open_sdl_device() {
    // ALSA reports every card and configuration it fails to find straight to stderr; the
    // reason a device could not be opened stays in SDL_GetError.
    const StderrSilenced quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        device_error_ = std::string("ZF_AUDIO: no audio device: ") + SDL_GetError();
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(HOST_AUDIO_RATE_HZ);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = HOST_AUDIO_CHANNELS;
    wanted.samples = DEVICE_BUFFER_FRAMES;
    wanted.callback = device_callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        device_error_ = std::string("ZF_AUDIO: no audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device_ = device;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

bool HostAudio::open_wav(const std::string& path, std::string& error) {
    if (!wav_.open(path, HOST_AUDIO_RATE_HZ, HOST_AUDIO_CHANNELS)) {
        error = wav_error();
        return false;
    }
    return true;
}

// Audio thread: reads the ring only; never touches the machine.
void HostAudio::device_callback(void* self, uint8_t* stream, int length_bytes) {
    static_cast<HostAudio*>(self)->fill_device(reinterpret_cast<int16_t*>(stream),
                                               static_cast<size_t>(length_bytes) / sizeof(int16_t));
}

// Audio thread: plays what the ring holds once it is primed; silence otherwise.
void HostAudio::fill_device(int16_t* samples, size_t count) {
    if (!started_) {
        // A device that took long to open finds more than the priming amount waiting:
        // the oldest goes, so that the sound keeps the same short lead on the picture.
        started_ = true;
        const size_t keep = PRIME_FRAMES * HOST_AUDIO_CHANNELS;
        while (ring_->size() > keep && ring_->read(samples, std::min(count, ring_->size() - keep)) > 0) {
        }
    }
    if (!playing_ && !draining_.load(std::memory_order_relaxed) && ring_->size() < PRIME_FRAMES * HOST_AUDIO_CHANNELS) {
        std::fill_n(samples, count, 0);
        return;
    }
    playing_ = true;
    const size_t got = ring_->read(samples, count);
    if (got < count) {
        std::fill_n(samples + got, count - got, 0);
        playing_ = false;
    }
}

void HostAudio::deliver(const std::vector<int16_t>& stereo) {
    if (stereo.empty()) {
        return;
    }
    if (wav_.is_open()) {
        wav_.write(stereo.data(), stereo.size() / HOST_AUDIO_CHANNELS);
    }
    if (ring_ != nullptr) {
        const size_t taken = ring_->write(stereo.data(), stereo.size());
        frames_dropped_ += (stereo.size() - taken) / HOST_AUDIO_CHANNELS;
    }
}

void HostAudio::on_audio(const pc::AudioBlock& block) {
    poll_opening();
    if (finished_ || (!wav_.is_open() && ring_ == nullptr)) {
        return;
    }
    pending_.clear();
    mixer_.add_block(block, pending_);
    deliver(pending_);
}

bool HostAudio::finish(uint64_t end_clocks) {
    if (finished_) {
        return true;
    }
    finished_ = true;
    wait_device();
    if (wav_.is_open() || ring_ != nullptr) {
        pending_.clear();
        mixer_.finish(end_clocks, pending_);
        deliver(pending_);
    }
    if (ring_ != nullptr) {
        draining_.store(true, std::memory_order_relaxed);
        for (int waited_ms = 0; ring_->size() > 0 && waited_ms < DRAIN_WAIT_LIMIT_MS; waited_ms += DRAIN_POLL_MS) {
            std::this_thread::sleep_for(std::chrono::milliseconds(DRAIN_POLL_MS));
        }
    }
    close_device();
    return wav_.finish();
}

void HostAudio::close_device() {
    if (opener_.joinable()) {
        opener_.join();
    }
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }
}

} // namespace host
