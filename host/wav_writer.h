// A RIFF/WAVE file of 16-bit PCM, written as frames arrive; the sizes in the header are
// filled in when the file is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file and writes a header with zero sizes; false when it cannot.
    bool open(const std::string& path, uint32_t rate_hz, uint16_t channels);
    // Interleaved frames, little-endian on disk.
    bool write(const int16_t* samples, uint64_t frames);
    // Fixes the RIFF and data sizes up and closes the file. Safe to call twice.
    bool finish();

    bool is_open() const { return file_ != nullptr; }
    uint64_t frames_written() const { return frames_written_; }

private:
    std::FILE* file_ = nullptr;
    uint32_t rate_hz_ = 0;
    uint16_t channels_ = 0;
    uint64_t frames_written_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> bytes_;      // the little-endian copy of one write
    std::unique_ptr<char[]> stream_buffer_;   // the file's stdio buffer; outlives it
};

} // namespace host
