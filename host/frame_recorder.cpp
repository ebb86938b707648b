/*
 * Records the machine's frames as numbered PNG files in a directory, with one frames.tsv line per
 * file: its number, virtual milliseconds, video mode in hex and the CRC-32 of its RGB picture.
 * open() creates the directory, removes earlier frame files and truncates the index; record()
 * renders each frame, skips one equal to the last written, then writes its PNG and its index line.
 * The first failure removes that frame's file, keeps one error and closes the index through
 * finish(), after which record() does nothing.
 */
#include "host/frame_recorder.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/fd_io.h"

namespace host {

namespace {

// Frames come 70 times a virtual second; the fastest zlib level keeps a recording run
// close to the speed of an unrecorded one.
constexpr int PNG_COMPRESSION_LEVEL = Z_BEST_SPEED;
constexpr mode_t FRAMES_DIRECTORY_MODE = 0755;
constexpr mode_t FRAMES_INDEX_MODE = 0644;
constexpr const char FRAME_NAME_PREFIX[] = "frame_";
constexpr const char FRAME_NAME_SUFFIX[] = ".png";
// Six digits is only the padding: frame 1234567 is written with seven, so the name check accepts
// six or more.
constexpr size_t FRAME_NAME_MIN_DIGITS = 6;

std::string frame_file_name(uint32_t number) {
    char name[32] = {};
    // Frame 42 becomes frame_000042.png.
    std::snprintf(name, sizeof name, "%s%06" PRIu32 "%s", FRAME_NAME_PREFIX, number, FRAME_NAME_SUFFIX);
    return name;
}

// The names frame_file_name gives, and only those.
bool is_frame_file_name(const std::string& name) {
    // sizeof counts the closing NUL, hence the minus one: the prefix is 6 characters and the
    // suffix 4.
    const size_t prefix = sizeof FRAME_NAME_PREFIX - 1;
    const size_t suffix = sizeof FRAME_NAME_SUFFIX - 1;
    if (name.size() < prefix + FRAME_NAME_MIN_DIGITS + suffix || name.compare(0, prefix, FRAME_NAME_PREFIX) != 0 ||
        name.compare(name.size() - suffix, suffix, FRAME_NAME_SUFFIX) != 0) {
        return false;
    }
    for (size_t i = prefix; i < name.size() - suffix; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}

bool make_directory(const std::string& directory, std::string& error) {
    struct stat info {};
    // An existing path is used only when it is a directory; a missing one is created with a single
    // mkdir, so its parent must already exist.
    if (stat(directory.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        error = "ZF_FRAMES: \"" + directory + "\" is not a directory";
        return false;
    }
    if (mkdir(directory.c_str(), FRAMES_DIRECTORY_MODE) != 0) {
        error = "ZF_FRAMES: cannot create directory \"" + directory + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

// An earlier, longer recording would leave its last frames beside the new ones, with no
// line in the new frames.tsv. Only regular files named as ours go; anything else the
// user keeps in the directory stays.
bool remove_earlier_frames(const std::string& directory, std::string& error) {
    namespace fs = std::filesystem;
    // One error code serves both the walk and the removals; whichever sets it first ends the loop.
    std::error_code failure;
    std::string failed_frame;
    fs::directory_iterator entry(directory, failure);
    while (!failure && entry != fs::directory_iterator()) {
        std::error_code status_failure;
        // symlink_status, so a link named like a frame is kept even when it points at a regular
        // file; an entry whose status cannot be read is kept as well.
        if (is_frame_file_name(entry->path().filename().string()) &&
            entry->symlink_status(status_failure).type() == fs::file_type::regular &&
            !fs::remove(entry->path(), failure) && failure) {
            failed_frame = entry->path().string();
            break;
        }
        entry.increment(failure);
    }
    // A name in failed_frame means a removal failed; without one the directory itself could not be
    // opened or stepped through.
    if (failure) {
        error = failed_frame.empty() ? "ZF_FRAMES: cannot read \"" + directory + "\": " + failure.message()
                                     : "ZF_FRAMES: cannot remove the earlier frame \"" + failed_frame + "\": " +
                                           failure.message();
        return false;
    }
    return true;
}

// libpng's own handlers print each message on stderr; the recorder reports a failed
// frame itself, in one line. The error handler must not return: it jumps back to the
// writer's setjmp.
struct PngFailure {
    char message[128] = {};
    int errno_value = 0;
};

// errno is taken before anything else can change it, so a failed write reports the system's reason
// rather than libpng's text.
[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->errno_value = errno;
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

} // namespace

// Only the RGB bytes enter the checksum, not the width or height.
uint32_t host_picture_crc(const RgbPicture& picture) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, picture.rgb.data(), static_cast<uInt>(picture.rgb.size()));
    return static_cast<uint32_t>(crc);
}

// Closes the index if the run never called finish().
FrameRecorder::~FrameRecorder() {
    finish();
}

bool FrameRecorder::open(const std::string& directory, std::string& error) {
    if (!make_directory(directory, error) || !remove_earlier_frames(directory, error)) {
        return false;
    }
    directory_ = directory;
    const std::string index_path = directory_ + "/frames.tsv";
    index_fd_ = ::open(index_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FRAMES_INDEX_MODE);
    if (index_fd_ < 0) {
        error = "ZF_FRAMES: cannot write \"" + index_path + "\": " + std::strerror(errno);
        return false;
    }
    // The file was just truncated, so the count that append_index_line cuts back to starts at
    // zero.
    index_bytes_ = 0;
    return true;
}

// failed_ is set before finish(), so a failing close cannot replace this first error.
void FrameRecorder::fail(const std::string& path, const std::string& reason) {
    failed_ = true;
    error_ = "ZF_FRAMES: cannot write \"" + path + "\": " + reason;
    finish();
}

void FrameRecorder::record(const pc::VideoFrame& frame) {
    if (index_fd_ < 0 || failed_) {
        return;
    }
    host_render_frame(frame, current_);
    // A picture equal to the last one written gets neither file nor line, so numbers count
    // distinct pictures and each time is when a change first showed.
    if (have_previous_ && current_ == previous_) {
        return;
    }
    // Frames are numbered from 1.
    const std::string path = directory_ + "/" + frame_file_name(frames_recorded_ + 1);
    std::string reason;
    if (!write_png(path, reason)) {
        // A half-written PNG would have no index line; it goes before the recorder stops.
        std::remove(path.c_str());
        fail(path, reason);
        return;
    }
    char line[64] = {};
    // Clock ticks to whole virtual milliseconds, rounded down.
    const uint64_t ms = frame.time_clocks * 1000 / pc::PIT_CLOCK_HZ;
    std::snprintf(line, sizeof line, "%" PRIu32 "\t%" PRIu64 "\t%02Xh\t%08" PRIx32 "\n", frames_recorded_ + 1, ms,
                  static_cast<unsigned>(frame.mode), host_picture_crc(current_));
    // The frame's PNG is removed too, so every file left has its line.
    if (!append_index_line(line, reason)) {
        std::remove(path.c_str());
        fail(directory_ + "/frames.tsv", reason);
        return;
    }
    ++frames_recorded_;
    // The written picture becomes the one to compare against; the old buffer is reused for the
    // next render.
    std::swap(previous_, current_);
    have_previous_ = true;
}

// One write per line, so that a full disk cannot leave half a line behind: a line that
// does not go out whole is cut off again.
bool FrameRecorder::append_index_line(const std::string& line, std::string& reason) {
    if (host_write_all(index_fd_, line.data(), line.size())) {
        index_bytes_ += line.size();
        return true;
    }
    reason = std::strerror(errno);
    // Cuts the index back to the end of its last complete line.
    if (ftruncate(index_fd_, static_cast<off_t>(index_bytes_)) != 0) {
        reason += std::string(", and its last line stays cut: ") + std::strerror(errno);
    }
    return false;
}

bool FrameRecorder::write_png(const std::string& path, std::string& reason) const {
    // Cleared so that png_failed finds a nonzero errno only when something during this write set
    // one; otherwise libpng's message is the reason.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_failed, png_warned);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        reason = "out of memory";
        return false;
    }
    // libpng reports a failed write by long-jumping here; nothing below owns a resource
    // that the jump would skip.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        reason = failure.errno_value != 0 ? std::strerror(failure.errno_value) : failure.message;
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, PNG_COMPRESSION_LEVEL);
    png_set_IHDR(png, info, static_cast<png_uint_32>(current_.width), static_cast<png_uint_32>(current_.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < current_.height; ++y) {
        // Three bytes a pixel, rows packed with no padding.
        png_write_row(png, &current_.rgb[static_cast<size_t>(y) * current_.width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The close flushes the last buffered bytes, so a full disk can show up only here.
    if (std::fclose(file) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool FrameRecorder::finish() {
    if (index_fd_ >= 0) {
        // A failed close is recorded only when nothing failed before, so the first error stands.
        if (::close(index_fd_) != 0 && !failed_) {
            failed_ = true;
            error_ = "ZF_FRAMES: cannot write \"" + directory_ + "/frames.tsv\": " + std::strerror(errno);
        }
        // Marked closed, so further calls, including the destructor's, only report the outcome.
        index_fd_ = -1;
    }
    return !failed_;
}

} // namespace host
