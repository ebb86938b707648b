// zf_packer: joins files into a data pack image.
//
//   zf_packer OUTPUT [FILE=NAME ...]
//
// Each FILE becomes one record named NAME (at most 255 characters, e.g. "data\pal.pcx"),
// in the order given; the image ends with the record "EOF" of size 0. Each record is
// a 256-byte NUL-padded name, the data size as u32 little-endian, then the data.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t PACK_NAME_SIZE = 256;
constexpr size_t PACK_MAX_RECORDS = 512;  // what the reader's table holds, "EOF" aside

void append_record(std::vector<uint8_t>& pack, const std::string& name, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> header(PACK_NAME_SIZE + 4, 0);
    std::copy(name.begin(), name.end(), header.begin());
    const auto size = static_cast<uint32_t>(data.size());
    for (size_t i = 0; i < 4; ++i) {
        header[PACK_NAME_SIZE + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    pack.insert(pack.end(), header.begin(), header.end());
    pack.insert(pack.end(), data.begin(), data.end());
}

bool read_file(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// FILE=NAME, split at the last '=' so that a path may hold one.
bool parse_entry(const std::string& argument, std::string& path, std::string& name) {
    const size_t equals = argument.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size()) {
        return false;
    }
    path = argument.substr(0, equals);
    name = argument.substr(equals + 1);
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zf_packer: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return fail("usage: zf_packer OUTPUT [FILE=NAME ...]");
    }
    if (static_cast<size_t>(argc - 2) > PACK_MAX_RECORDS) {
        return fail("more than " + std::to_string(PACK_MAX_RECORDS) + " records");
    }
    std::vector<uint8_t> pack;
    for (int i = 2; i < argc; ++i) {
        std::string path;
        std::string name;
        std::vector<uint8_t> data;
        if (!parse_entry(argv[i], path, name)) {
            return fail(std::string("expected FILE=NAME, got \"") + argv[i] + "\"");
        }
        if (name.size() >= PACK_NAME_SIZE) {
            return fail("record name longer than 255 characters: " + name);
        }
        if (!read_file(path, data)) {
            return fail("cannot read " + path);
        }
        // The reader's table in memory ends at the first record of size 0 or named
        // with a leading part of "EOF": such a record would hide all that follow.
        if (data.empty()) {
            return fail(path + " is empty");
        }
        if (std::string("EOF").starts_with(name)) {
            return fail("record name \"" + name + "\" would end the pack");
        }
        if (data.size() > UINT32_MAX) {
            return fail(path + " is larger than 4 GiB");
        }
        append_record(pack, name, data);
    }
    append_record(pack, "EOF", {});
    const std::string output = argv[1];
    const std::string temporary = output + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
    out.close();
    if (!out || std::rename(temporary.c_str(), output.c_str()) != 0) {
        return fail("cannot write " + output);
    }
    return 0;
}
