// The machine's audio sink: mixes its sources (AudioMixer) and sends the result to the
// SDL audio device, to a WAV file, or nowhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_mixer.h"
#include "host/sample_ring.h"
#include "host/wav_writer.h"
#include "pc/machine.h"

namespace host {

class HostAudio : public pc::AudioSink {
public:
    HostAudio() = default;
    ~HostAudio() override;
    HostAudio(const HostAudio&) = delete;
    HostAudio& operator=(const HostAudio&) = delete;

    // Opens the default audio device; false with a one-line reason when there is none.
    // The machine never waits for the device: what does not fit in the ring (a fast run
    // outruns any device) is dropped and counted.
    bool open_device(std::string& error);
    // The same on a thread of its own, so that a slow device (a sound server to reach,
    // back ends probed in turn) does not hold up the first frame: what the machine plays
    // meanwhile waits in the ring. Without a device the sound is dropped, and `failed`
    // is told why on the machine's thread (from on_audio or finish). Call after any
    // other SDL subsystem is initialised: SDL's own start-up is not thread-safe.
    using DeviceFailed = std::function<void(const std::string& reason)>;
    void open_device_in_background(DeviceFailed failed = {});
    // Waits for a background opening to end; true when the device is open.
    bool wait_device();
    const std::string& device_error() const { return device_error_; }
    bool open_wav(const std::string& path, std::string& error);

    void on_audio(const pc::AudioBlock& block) override;
    // Mixes up to virtual time `end_clocks`, lets the device play out what it holds,
    // and finishes the WAV file. False when the WAV file could not be completed.
    bool finish(uint64_t end_clocks);
    // A write to the WAV file failed (a full disk): nothing more is written to it, and
    // finish() leaves it holding what reached the disk.
    bool wav_failed() const { return wav_.failed(); }
    // The WAV file's first failure in one line, naming the variable.
    std::string wav_error() const { return "ZF_AUDIO: " + wav_.error(); }

    uint64_t frames_dropped() const { return frames_dropped_; }

private:
    static void device_callback(void* self, uint8_t* stream, int length_bytes);
    void fill_device(int16_t* samples, size_t count);
    void deliver(const std::vector<int16_t>& stereo);
    void close_device();
    bool open_sdl_device();
    // Machine's thread: takes in a background opening that has ended.
    void poll_opening();

    AudioMixer mixer_;
    std::vector<int16_t> pending_;
    WavWriter wav_;
    std::unique_ptr<SampleRing> ring_;
    uint32_t device_ = 0;
    bool playing_ = false;          // touched only by the device callback
    bool started_ = false;          // touched only by the device callback
    std::thread opener_;
    std::atomic<bool> opened_{false};   // the opener has finished (device_ and device_error_ are set)
    std::string device_error_;
    DeviceFailed device_failed_;
    std::atomic<bool> draining_{false};   // the end: play what is left without priming
    uint64_t frames_dropped_ = 0;
    bool finished_ = false;
};

} // namespace host
