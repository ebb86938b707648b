// Records every shown frame that differs from the one before as a numbered PNG, with a
// line per frame in frames.tsv: frame number, virtual ms, mode, CRC-32 of the picture.
#pragma once

#include <cstdint>
#include <string>

#include "host/frame_render.h"

namespace host {

class FrameRecorder {
public:
    FrameRecorder() = default;
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    // Creates the directory when it is missing, removes the frame PNGs of an earlier
    // recording from it (files named as ours, nothing else) and starts frames.tsv; false
    // with a one-line reason when it cannot.
    bool open(const std::string& directory, std::string& error);
    // A frame that cannot be written (a full disk) stops the recording: what is on disk
    // stays whole, a line in frames.tsv for each PNG.
    void record(const pc::VideoFrame& frame);
    // Closes frames.tsv; true when every frame was written.
    bool finish();

    bool failed() const { return failed_; }
    // The first failure in one line, naming the variable.
    const std::string& error() const { return error_; }
    uint32_t frames_recorded() const { return frames_recorded_; }

private:
    bool write_png(const std::string& path, std::string& reason) const;
    bool append_index_line(const std::string& line, std::string& reason);
    void fail(const std::string& path, const std::string& reason);

    std::string directory_;
    int index_fd_ = -1;
    uint64_t index_bytes_ = 0;       // frames.tsv's length: whole lines only
    RgbPicture current_;
    RgbPicture previous_;
    bool have_previous_ = false;
    uint32_t frames_recorded_ = 0;
    bool failed_ = false;
    std::string error_;
};

// CRC-32 (zlib's) of a picture's RGB bytes.
uint32_t host_picture_crc(const RgbPicture& picture);

} // namespace host
