// A lock-free single-producer, single-consumer ring of interleaved int16 samples: the
// machine's thread writes, the audio device's callback thread reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class SampleRing {
public:
    explicit SampleRing(size_t capacity_samples);

    // Producer: copies up to `count` samples in; returns how many fit (the rest are
    // dropped by the caller).
    size_t write(const int16_t* samples, size_t count);
    // Consumer: copies up to `count` samples out; returns how many there were.
    size_t read(int16_t* samples, size_t count);
    // Either side: samples waiting to be read.
    size_t size() const;
    size_t capacity() const { return buffer_.size() - 1; }

private:
    std::vector<int16_t> buffer_;     // one slot stays empty to tell full from empty
    std::atomic<size_t> head_{0};     // next slot to write; written by the producer
    std::atomic<size_t> tail_{0};     // next slot to read; written by the consumer
};

} // namespace host
