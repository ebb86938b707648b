// Fuzz target: the data pack reader on a pack image from memory and on the same bytes
// as a pack file. Every record is opened by its name and read as the picture and
// palette loaders read it: whole, its last 768 bytes, and on past its end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/pack.h"

namespace {

constexpr uint32_t PALETTE_BYTES = 768;
constexpr uint32_t PAST_END_BYTES = 300;

// The pack file: an anonymous memory file, rewritten for each input.
const std::string& pack_path() {
    static const std::string path = [] {
        const int fd = memfd_create("zf_fuzz_pack", 0);
        if (fd < 0) {
            __builtin_trap();
        }
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

void read_every_record() {
    std::vector<uint8_t> buffer;
    for (uint32_t i = 0; i < g_pack_count; ++i) {
        // A copy of the name: the table's own field may lack a NUL.
        std::string name(g_pack_records[i]->name, PACK_NAME_SIZE);
        name.resize(name.find('\0') == std::string::npos ? PACK_NAME_SIZE : name.find('\0'));
        const int handle = pack_open(name.c_str());
        const uint32_t size = pack_size(handle);
        buffer.assign(static_cast<size_t>(size) + PAST_END_BYTES, 0);
        pack_seek(handle, 0);
        pack_read(handle, buffer.data(), size + PAST_END_BYTES);
        const uint32_t tail = size < PALETTE_BYTES ? size : PALETTE_BYTES;
        pack_seek(handle, size - tail);
        pack_read(handle, buffer.data(), tail);
        pack_close(handle);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    // The image is copied so that a read past its end is one past the input's own bytes.
    const std::vector<uint8_t> image(data, data + size);
    pack_init(nullptr, image.data(), static_cast<uint32_t>(image.size()));
    read_every_record();

    std::FILE* file = std::fopen(pack_path().c_str(), "wb");
    if (file == nullptr) {
        __builtin_trap();
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    pack_init(pack_path().c_str(), nullptr, 0);
    read_every_record();
    pack_shutdown();
    pack_init(nullptr, nullptr, 0);
    return 0;
}
