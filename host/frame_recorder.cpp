#include "host/frame_recorder.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace host {

namespace {

// Frames come 70 times a virtual second; the fastest zlib level keeps a recording run
// close to the speed of an unrecorded one.
constexpr int PNG_COMPRESSION_LEVEL = Z_BEST_SPEED;
constexpr mode_t FRAMES_DIRECTORY_MODE = 0755;

std::string frame_file_name(uint32_t number) {
    char name[32] = {};
    std::snprintf(name, sizeof name, "frame_%06" PRIu32 ".png", number);
    return name;
}

bool make_directory(const std::string& directory, std::string& error) {
    struct stat info {};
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

} // namespace

uint32_t host_picture_crc(const RgbPicture& picture) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, picture.rgb.data(), static_cast<uInt>(picture.rgb.size()));
    return static_cast<uint32_t>(crc);
}

FrameRecorder::~FrameRecorder() {
    finish();
}

bool FrameRecorder::open(const std::string& directory, std::string& error) {
    if (!make_directory(directory, error)) {
        return false;
    }
    directory_ = directory;
    const std::string index_path = directory_ + "/frames.tsv";
    index_ = std::fopen(index_path.c_str(), "w");
    if (index_ == nullptr) {
        error = "ZF_FRAMES: cannot write \"" + index_path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

void FrameRecorder::record(const pc::VideoFrame& frame) {
    if (index_ == nullptr) {
        return;
    }
    host_render_frame(frame, current_);
    if (have_previous_ && current_ == previous_) {
        return;
    }
    ++frames_recorded_;
    const std::string name = frame_file_name(frames_recorded_);
    if (!write_png(directory_ + "/" + name)) {
        failed_ = true;
    }
    const uint64_t ms = frame.time_clocks * 1000 / pc::PIT_CLOCK_HZ;
    std::fprintf(index_, "%" PRIu32 "\t%" PRIu64 "\t%02Xh\t%08" PRIx32 "\n", frames_recorded_, ms,
                 static_cast<unsigned>(frame.mode), host_picture_crc(current_));
    std::swap(previous_, current_);
    have_previous_ = true;
}

bool FrameRecorder::write_png(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return false;
    }
    // libpng reports a failed write by long-jumping here; nothing below owns a resource
    // that the jump would skip.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, PNG_COMPRESSION_LEVEL);
    png_set_IHDR(png, info, static_cast<png_uint_32>(current_.width), static_cast<png_uint_32>(current_.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < current_.height; ++y) {
        png_write_row(png, &current_.rgb[static_cast<size_t>(y) * current_.width * 3]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

bool FrameRecorder::finish() {
    if (index_ == nullptr) {
        return !failed_;
    }
    const bool closed = std::fclose(index_) == 0;
    index_ = nullptr;
    failed_ = failed_ || !closed;
    return !failed_;
}

} // namespace host
