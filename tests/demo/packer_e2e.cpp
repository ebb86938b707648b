// The packer as the build runs it: FILE=NAME arguments in, a pack image out, and a
// clear refusal (no image written) for input that would make a broken pack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/demo/pack_builder.h"

#ifdef ZF_PACKER

namespace {

namespace fs = std::filesystem;

// The prefix keeps these files apart from other tests in the shared temporary folder.
fs::path temp_path(const std::string& name) { return fs::path(::testing::TempDir()) / ("zf_packer_" + name); }

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each argument is wrapped in single quotes, so the shell passes spaces and backslashes in names
// through unchanged. Standard error is discarded, and the result is std::system's status, 0 when
// the packer succeeds.
int run_packer(const fs::path& output, const std::vector<std::string>& entries) {
    std::string command = std::string("'") + ZF_PACKER + "' '" + output.string() + "'";
    for (const std::string& entry : entries) {
        command += " '" + entry + "'";
    }
    return std::system((command + " 2>/dev/null").c_str());
}

// Records must come out in argument order, not name order, and byte for byte as make_pack builds
// them, ending with the EOF record. With no entries the image is the EOF record alone.
TEST(PackerTest, WritesRecordsInOrderAndTheEndRecord) {
    const std::vector<uint8_t> first = {1, 2, 3};
    const std::vector<uint8_t> second(1000, 0xC5);
    write_file(temp_path("first.pcx"), first);
    write_file(temp_path("second.pcx"), second);
    const fs::path output = temp_path("good.pak");
    ASSERT_EQ(run_packer(output, {temp_path("second.pcx").string() + "=data\\second.pcx",
                                  temp_path("first.pcx").string() + "=data\\first.pcx"}),
              0);
    EXPECT_EQ(read_file(output), zf_test::make_pack({{"data\\second.pcx", second}, {"data\\first.pcx", first}}));

    ASSERT_EQ(run_packer(output, {}), 0);
    EXPECT_EQ(read_file(output), zf_test::make_pack({}));
}

// Each case must make the packer exit non-zero and leave no output file. This covers a size-0
// record, a name filling all 256 bytes, the names "EOF" and "EO", a missing input, and an argument
// with no name or an empty name after '='.
TEST(PackerTest, RefusesInputThatWouldBreakThePack) {
    write_file(temp_path("empty.pcx"), {});
    write_file(temp_path("data.pcx"), {7});
    const std::string data = temp_path("data.pcx").string();
    struct Case {
        const char* name;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {"empty file ends the table early", {temp_path("empty.pcx").string() + "=data\\empty.pcx"}},
        {"name of 256 characters", {data + "=" + std::string(256, 'n')}},
        {"name EOF", {data + "=EOF"}},
        {"name that starts EOF", {data + "=EO"}},
        {"missing file", {temp_path("missing.pcx").string() + "=data\\missing.pcx"}},
        {"no name", {data}},
        {"empty name", {data + "="}},
    };
    for (const Case& c : cases) {
        const fs::path output = temp_path("refused.pak");
        // Removed first, so the existence check only sees what this run wrote.
        fs::remove(output);
        EXPECT_NE(run_packer(output, c.entries), 0) << c.name;
        EXPECT_FALSE(fs::exists(output)) << c.name;
    }
}

}  // namespace

#endif
