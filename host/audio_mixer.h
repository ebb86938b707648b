// Mixes the machine's sound sources into one 16-bit stereo stream at a fixed rate.
// Each source is converted by its own SDL audio stream (a library resampler) and laid
// on the output timeline by the virtual time its blocks carry, never by a host clock,
// so a fast run gives the same samples every time.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/machine.h"

struct _SDL_AudioStream;

namespace host {

inline constexpr uint32_t HOST_AUDIO_RATE_HZ = 44100;
inline constexpr uint32_t HOST_AUDIO_CHANNELS = 2;

class AudioMixer {
public:
    explicit AudioMixer(uint32_t output_rate_hz = HOST_AUDIO_RATE_HZ);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Takes a block and appends to `out` the stereo frames that are now final.
    void add_block(const pc::AudioBlock& block, std::vector<int16_t>& out);
    // Drains every resampler and appends everything up to virtual time `end_clocks`.
    void finish(uint64_t end_clocks, std::vector<int16_t>& out);

    // The output frame that plays at a virtual time.
    uint64_t output_frame(uint64_t clocks) const;

private:
    struct Source {
        uint32_t id = 0;
        _SDL_AudioStream* stream = nullptr;
        uint32_t rate_hz = 0;
        uint32_t channels = 0;
        uint64_t anchor_frame = 0;          // output frame where the current run began
        uint64_t input_frames = 0;          // input frames put since then
        uint64_t cursor_frame = 0;          // next output frame this source writes
        uint64_t last_end_clocks = 0;       // virtual time just past its last block
    };

    Source& source_for(const pc::AudioBlock& block);
    void restart_source(Source& source, const pc::AudioBlock& block);
    void drain(Source& source);
    void mix_in(Source& source, const int16_t* stereo, uint64_t frames);
    void commit(uint64_t frame, std::vector<int16_t>& out);
    uint64_t commit_target() const;

    uint32_t output_rate_hz_ = HOST_AUDIO_RATE_HZ;
    std::vector<Source> sources_;
    std::vector<int32_t> mix_;              // stereo sums from frame mix_base_ on, at mix_head_
    size_t mix_head_ = 0;                   // index in mix_ of frame mix_base_frame_'s left sum
    uint64_t mix_base_frame_ = 0;           // first frame not yet handed out
    uint64_t latest_clocks_ = 0;            // virtual time just past the newest block
    std::vector<int16_t> scratch_;
};

} // namespace host
