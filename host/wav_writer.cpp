#include "host/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace host {

namespace {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAV_BITS_PER_SAMPLE = 16;
constexpr uint32_t WAV_HEADER_BYTES = 44;
constexpr uint32_t WAV_FMT_CHUNK_BYTES = 16;
// The RIFF size field counts the bytes after itself: the header's remaining 36 plus data.
constexpr uint32_t WAV_RIFF_OVERHEAD_BYTES = WAV_HEADER_BYTES - 8;
// Both sizes are 32-bit: data past this would make the header lie, so it is refused.
constexpr uint64_t WAV_MAX_DATA_BYTES = std::numeric_limits<uint32_t>::max() - WAV_RIFF_OVERHEAD_BYTES;
constexpr size_t WAV_STREAM_BUFFER_BYTES = 1 << 18;

void put_u16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* out, uint32_t value) {
    put_u16(out, static_cast<uint16_t>(value));
    put_u16(out + 2, static_cast<uint16_t>(value >> 16));
}

std::array<uint8_t, WAV_HEADER_BYTES> make_header(uint32_t rate_hz, uint16_t channels, uint32_t data_bytes) {
    std::array<uint8_t, WAV_HEADER_BYTES> header{};
    const uint16_t block_align = static_cast<uint16_t>(channels * WAV_BITS_PER_SAMPLE / 8);
    std::copy_n("RIFF", 4, header.begin());
    put_u32(&header[4], WAV_RIFF_OVERHEAD_BYTES + data_bytes);
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    put_u32(&header[16], WAV_FMT_CHUNK_BYTES);
    put_u16(&header[20], WAVE_FORMAT_PCM);
    put_u16(&header[22], channels);
    put_u32(&header[24], rate_hz);
    put_u32(&header[28], rate_hz * block_align);
    put_u16(&header[32], block_align);
    put_u16(&header[34], WAV_BITS_PER_SAMPLE);
    std::copy_n("data", 4, header.begin() + 36);
    put_u32(&header[40], data_bytes);
    return header;
}

} // namespace

WavWriter::~WavWriter() {
    finish();
}

void WavWriter::fail(const std::string& reason) {
    if (!failed_) {
        error_ = "cannot write \"" + path_ + "\": " + reason;
    }
    failed_ = true;
}

bool WavWriter::open(const std::string& path, uint32_t rate_hz, uint16_t channels) {
    finish();
    path_ = path;
    error_.clear();
    failed_ = false;
    rate_hz_ = rate_hz;
    channels_ = channels;
    frames_written_ = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        fail(std::strerror(errno));
        return false;
    }
    // A fast run writes about 10 MB a virtual minute: large writes, not one per few KB.
    if (stream_buffer_ == nullptr) {
        stream_buffer_ = std::make_unique<char[]>(WAV_STREAM_BUFFER_BYTES);
    }
    std::setvbuf(file_, stream_buffer_.get(), _IOFBF, WAV_STREAM_BUFFER_BYTES);
    const auto header = make_header(rate_hz_, channels_, 0);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        fail(std::strerror(errno));
    }
    return !failed_;
}

bool WavWriter::write(const int16_t* samples, uint64_t frames) {
    if (file_ == nullptr || failed_) {
        return false;
    }
    const uint64_t frame_bytes = uint64_t{channels_} * 2;
    if ((frames_written_ + frames) * frame_bytes > WAV_MAX_DATA_BYTES) {
        fail("the sound passes the 4 GB a WAV header can count");
        return false;
    }
    const uint64_t count = frames * channels_;
    bytes_.resize(count * 2);
    for (uint64_t i = 0; i < count; ++i) {
        put_u16(&bytes_[i * 2], static_cast<uint16_t>(samples[i]));
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
        fail(std::strerror(errno));
        return false;
    }
    frames_written_ += frames;
    return true;
}

// The header is written last, through a descriptor of its own once the stream is
// closed: after a failed write the stream may still hold data that its close pushes
// out in part, so only the file's final length says how much sound it holds. A cut
// frame at the end is dropped, so that the data chunk is whole frames.
bool WavWriter::finish() {
    if (file_ == nullptr) {
        return !failed_;
    }
    const int fd = fcntl(fileno(file_), F_DUPFD_CLOEXEC, 0);
    if (std::fclose(file_) != 0) {
        fail(std::strerror(errno));
    }
    file_ = nullptr;
    if (fd < 0) {
        fail(std::strerror(errno));
        return false;
    }
    const uint64_t frame_bytes = uint64_t{channels_} * 2;
    struct stat info {};
    uint64_t data_bytes = 0;
    if (fstat(fd, &info) != 0) {
        fail(std::strerror(errno));
    } else if (static_cast<uint64_t>(info.st_size) > WAV_HEADER_BYTES) {
        data_bytes = std::min(static_cast<uint64_t>(info.st_size) - WAV_HEADER_BYTES, WAV_MAX_DATA_BYTES);
        data_bytes -= data_bytes % frame_bytes;
    }
    if (static_cast<uint64_t>(info.st_size) > WAV_HEADER_BYTES + data_bytes &&
        ftruncate(fd, static_cast<off_t>(WAV_HEADER_BYTES + data_bytes)) != 0) {
        fail(std::strerror(errno));
    }
    const auto header = make_header(rate_hz_, channels_, static_cast<uint32_t>(data_bytes));
    if (pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
        fail(std::strerror(errno));
    }
    if (close(fd) != 0) {
        fail(std::strerror(errno));
    }
    if (!failed_ && data_bytes != frames_written_ * frame_bytes) {
        fail("the file holds less sound than was written to it");
    }
    return !failed_;
}

} // namespace host
