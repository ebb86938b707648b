/*
 * Copies interleaved samples through a fixed buffer shared by one writer and one reader. write
 * fills from head_ and read drains from tail_, and each of them wraps at the end of the buffer.
 * Each side stores only its own index, and every count is taken modulo the slot count.
 */
#include "host/sample_ring.h"

#include <algorithm>

namespace host {

SampleRing::SampleRing(size_t capacity_samples) : buffer_(capacity_samples + 1, 0) {}

size_t SampleRing::write(const int16_t* samples, size_t count) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t tail = tail_.load(std::memory_order_acquire);
    const size_t slots = buffer_.size();
    // With 5 slots, head 3 and tail 1, this gives (1 + 5 - 3 - 1) % 5 = 2 free slots.
    const size_t free_samples = (tail + slots - head - 1) % slots;
    const size_t n = std::min(count, free_samples);
    const size_t first = std::min(n, slots - head);
    std::copy_n(samples, first, buffer_.begin() + static_cast<ptrdiff_t>(head));
    std::copy_n(samples + first, n - first, buffer_.begin());
    // The release store comes after the copies, so a reader that acquires the new head also sees
    // the samples.
    head_.store((head + n) % slots, std::memory_order_release);
    return n;
}

size_t SampleRing::read(int16_t* samples, size_t count) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    const size_t slots = buffer_.size();
    const size_t used = (head + slots - tail) % slots;
    const size_t n = std::min(count, used);
    const size_t first = std::min(n, slots - tail);
    std::copy_n(buffer_.begin() + static_cast<ptrdiff_t>(tail), first, samples);
    std::copy_n(buffer_.begin(), n - first, samples + first);
    tail_.store((tail + n) % slots, std::memory_order_release);
    return n;
}

size_t SampleRing::size() const {
    const size_t slots = buffer_.size();
    return (head_.load(std::memory_order_acquire) + slots - tail_.load(std::memory_order_acquire)) % slots;
}

} // namespace host
