// A RIFF/WAVE file of 16-bit PCM, written as frames arrive; the sizes in the header are
// filled in when the file is finished. A write that fails (a full disk) ends the writing:
// the finished file then holds the whole frames that reached the disk, and its header
// counts exactly those.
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

    // Creates the file and writes a header with zero sizes; false (and error()) when it
    // cannot.
    bool open(const std::string& path, uint32_t rate_hz, uint16_t channels);
    // Interleaved frames, little-endian on disk. False once a write has failed.
    bool write(const int16_t* samples, uint64_t frames);
    // Fixes the RIFF and data sizes up to the data on disk and closes the file; false
    // when any write failed. Safe to call twice.
    bool finish();

    bool is_open() const { return file_ != nullptr; }
    bool failed() const { return failed_; }
    uint64_t frames_written() const { return frames_written_; }
    // The first failure in one line: `cannot write "PATH": REASON`.
    const std::string& error() const { return error_; }

private:
    void fail(const std::string& reason);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    uint32_t rate_hz_ = 0;
    uint16_t channels_ = 0;
    uint64_t frames_written_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> bytes_;      // the little-endian copy of one write
    std::unique_ptr<char[]> stream_buffer_;   // the file's stdio buffer; outlives it
};

} // namespace host
