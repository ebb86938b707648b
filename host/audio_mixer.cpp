#include "host/audio_mixer.h"

#include <SDL.h>

#include <algorithm>
#include <limits>

namespace host {

namespace {

// A source whose blocks arrive this far from where its own sample count puts them has
// paused or jumped (a card stopped and restarted its output): it starts a new run at
// the time its block carries. Within the tolerance the sample count rules, so block
// timing jitter never tears a continuous stream.
constexpr uint64_t SOURCE_GAP_TOLERANCE_MS = 50;

// A source silent for this long no longer holds the output back; the output also never
// lags the newest block by more than this, so a stopped source cannot stall it.
constexpr uint64_t SOURCE_STALE_MS = 250;

// Output stays this far behind the newest block, so that a source whose first block
// starts a little in the past (a card renders a whole block before it pushes it) still
// lands whole on the timeline.
constexpr uint64_t COMMIT_DELAY_MS = 60;

constexpr size_t DRAIN_CHUNK_FRAMES = 4096;
constexpr int BYTES_PER_OUTPUT_FRAME = 2 * sizeof(int16_t);

int16_t clamp_sample(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

uint64_t distance(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

} // namespace

AudioMixer::AudioMixer(uint32_t output_rate_hz)
    : output_rate_hz_(output_rate_hz), scratch_(DRAIN_CHUNK_FRAMES * 2, 0) {}

AudioMixer::~AudioMixer() {
    for (Source& source : sources_) {
        if (source.stream != nullptr) {
            SDL_FreeAudioStream(source.stream);
        }
    }
}

uint64_t AudioMixer::output_frame(uint64_t clocks) const {
    return clocks * output_rate_hz_ / pc::PIT_CLOCK_HZ;
}

AudioMixer::Source& AudioMixer::source_for(const pc::AudioBlock& block) {
    for (Source& source : sources_) {
        if (source.id == block.source_id) {
            return source;
        }
    }
    sources_.push_back(Source{});
    sources_.back().id = block.source_id;
    return sources_.back();
}

void AudioMixer::restart_source(Source& source, const pc::AudioBlock& block) {
    if (source.stream != nullptr) {
        SDL_AudioStreamFlush(source.stream);
        drain(source);
        SDL_FreeAudioStream(source.stream);
    }
    source.stream = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(block.channels), static_cast<int>(block.rate_hz),
                                       AUDIO_S16SYS, HOST_AUDIO_CHANNELS, static_cast<int>(output_rate_hz_));
    source.rate_hz = block.rate_hz;
    source.channels = block.channels;
    source.anchor_frame = output_frame(block.time_clocks);
    source.input_frames = 0;
    source.cursor_frame = source.anchor_frame;
}

void AudioMixer::drain(Source& source) {
    while (true) {
        const int bytes = SDL_AudioStreamGet(source.stream, scratch_.data(),
                                             static_cast<int>(DRAIN_CHUNK_FRAMES) * BYTES_PER_OUTPUT_FRAME);
        if (bytes <= 0) {
            return;
        }
        mix_in(source, scratch_.data(), static_cast<uint64_t>(bytes / BYTES_PER_OUTPUT_FRAME));
    }
}

void AudioMixer::mix_in(Source& source, const int16_t* stereo, uint64_t frames) {
    const uint64_t start = source.cursor_frame;
    source.cursor_frame += frames;
    const uint64_t skip = start < mix_base_frame_ ? std::min(frames, mix_base_frame_ - start) : 0;
    const uint64_t count = frames - skip;
    if (count == 0) {
        return;
    }
    const size_t offset = mix_head_ + static_cast<size_t>((start + skip - mix_base_frame_) * 2);
    const size_t needed = offset + static_cast<size_t>(count * 2);
    if (mix_.size() < needed) {
        mix_.resize(needed, 0);
    }
    const int16_t* in = stereo + skip * 2;
    int32_t* sums = mix_.data() + offset;
    for (uint64_t i = 0; i < count * 2; ++i) {
        sums[i] += in[i];
    }
}

uint64_t AudioMixer::commit_target() const {
    const uint64_t stale_clocks = SOURCE_STALE_MS * pc::PIT_CLOCK_HZ / 1000;
    const uint64_t newest_frame = output_frame(latest_clocks_);
    const uint64_t stale_frames = SOURCE_STALE_MS * output_rate_hz_ / 1000;
    const uint64_t floor_frame = newest_frame > stale_frames ? newest_frame - stale_frames : 0;
    uint64_t slowest = std::numeric_limits<uint64_t>::max();
    for (const Source& source : sources_) {
        if (source.stream != nullptr && source.last_end_clocks + stale_clocks >= latest_clocks_) {
            slowest = std::min(slowest, source.cursor_frame);
        }
    }
    const uint64_t delay_frames = COMMIT_DELAY_MS * output_rate_hz_ / 1000;
    const uint64_t delayed_frame = newest_frame > delay_frames ? newest_frame - delay_frames : 0;
    return std::max(std::min(slowest, delayed_frame), floor_frame);
}

void AudioMixer::commit(uint64_t frame, std::vector<int16_t>& out) {
    if (frame <= mix_base_frame_) {
        return;
    }
    const size_t samples = static_cast<size_t>((frame - mix_base_frame_) * 2);
    if (mix_.size() < mix_head_ + samples) {
        mix_.resize(mix_head_ + samples, 0);
    }
    const size_t first = out.size();
    out.resize(first + samples);
    const int32_t* sums = mix_.data() + mix_head_;
    for (size_t i = 0; i < samples; ++i) {
        out[first + i] = clamp_sample(sums[i]);
    }
    mix_head_ += samples;
    mix_base_frame_ = frame;
    // What was handed out is dropped from the front only once it is most of the buffer,
    // so the sums still pending move rarely instead of at every commit.
    if (mix_head_ >= mix_.size() - mix_head_) {
        mix_.erase(mix_.begin(), mix_.begin() + static_cast<ptrdiff_t>(mix_head_));
        mix_head_ = 0;
    }
}

void AudioMixer::add_block(const pc::AudioBlock& block, std::vector<int16_t>& out) {
    if (block.rate_hz == 0 || (block.channels != 1 && block.channels != 2) || block.samples == nullptr) {
        return;
    }
    Source& source = source_for(block);
    const uint64_t expected_frame = output_frame(block.time_clocks);
    const uint64_t predicted_frame =
        source.anchor_frame + source.input_frames * output_rate_hz_ / std::max<uint32_t>(source.rate_hz, 1);
    const uint64_t tolerance_frames = SOURCE_GAP_TOLERANCE_MS * output_rate_hz_ / 1000;
    if (source.stream == nullptr || source.rate_hz != block.rate_hz || source.channels != block.channels ||
        distance(expected_frame, predicted_frame) > tolerance_frames) {
        restart_source(source, block);
    }
    if (source.stream == nullptr) {
        return;
    }
    SDL_AudioStreamPut(source.stream, block.samples, static_cast<int>(block.frames * block.channels * sizeof(int16_t)));
    source.input_frames += block.frames;
    drain(source);
    source.last_end_clocks = block.time_clocks + uint64_t{block.frames} * pc::PIT_CLOCK_HZ / block.rate_hz;
    latest_clocks_ = std::max(latest_clocks_, source.last_end_clocks);
    commit(commit_target(), out);
}

void AudioMixer::finish(uint64_t end_clocks, std::vector<int16_t>& out) {
    for (Source& source : sources_) {
        if (source.stream != nullptr) {
            SDL_AudioStreamFlush(source.stream);
            drain(source);
        }
    }
    latest_clocks_ = std::max(latest_clocks_, end_clocks);
    commit(std::max(output_frame(latest_clocks_), mix_base_frame_ + (mix_.size() - mix_head_) / 2), out);
}

} // namespace host
