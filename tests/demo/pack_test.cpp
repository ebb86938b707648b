/*
 * Tests the pack reader in its three modes: an in-memory image passed to pack_init, a pack file on
 * disk, and loose files when neither is given. Each test builds an image with make_pack and either
 * hands it to pack_init directly or writes it to a temporary file first. It then checks the global
 * table (g_pack_count, g_pack_records, g_pack_mode, g_pack_offset) and reads through pack_open,
 * pack_size, pack_seek, pack_read and pack_close. pack_open returns the index of the matching
 * record in table order, which the tests also use to index g_pack_records. PACK_NOT_FOUND and
 * PACK_LOOSE_HANDLE are its special results.
 */
#include "demo/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "tests/demo/pack_builder.h"

namespace {

using zf_test::make_pack;
using zf_test::PackEntry;

// Copies the characters without a terminating NUL, so "aa" gives exactly two bytes.
std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Gives first, first + 1, and so on, wrapping past 255 through the uint8_t cast:
// counting_bytes(100, 200) runs 200..255 and then 0..43. A read from the wrong offset therefore
// shows up as a mismatch.
std::vector<uint8_t> counting_bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates, so a path reused by another test or case holds only these bytes.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sizes the buffer from pack_size, rewinds, and reads the record whole. A size of 0 skips the
// read, so the data pointer of an empty vector is never handed on. A name that is not found also
// gives an empty vector, because pack_size(PACK_NOT_FOUND) is expected to be 0.
std::vector<uint8_t> read_record(const char* name) {
    const int handle = pack_open(name);
    std::vector<uint8_t> data(pack_size(handle));
    pack_seek(handle, 0);
    if (!data.empty()) {
        pack_read(handle, data.data(), static_cast<uint32_t>(data.size()));
    }
    pack_close(handle);
    return data;
}

// The prefix keeps these files apart from other tests' files in the shared temporary folder.
std::filesystem::path temp_path(const std::string& name) {
    return std::filesystem::path(::testing::TempDir()) / ("zf_pack_test_" + name);
}

class PackTest : public ::testing::Test {
protected:
    // Shutdown comes first so a pack file left open is closed. Reinitialising with no path and no
    // image then puts every test back into loose-file mode with an empty table.
    void TearDown() override {
        pack_shutdown();
        pack_init(nullptr, nullptr, 0);
    }
};

// The embedded image must hold one record per .pcx file in ZF_DATA_DIR, named "data\\" plus the
// file name, with the file's exact bytes. No record named "EOF" may stay in the table.
TEST_F(PackTest, EmbeddedPackHoldsEveryPictureOfTheDataFolderAndNoEndRecord) {
    ASSERT_EQ(pack_init(nullptr, zf_pack_image, static_cast<uint32_t>(zf_pack_image_end - zf_pack_image)), 1);
    EXPECT_EQ(g_pack_mode, PackMode::PACK_MEMORY);
    std::set<std::string> pictures;
    // A set makes the check independent of directory order.
    for (const auto& entry : std::filesystem::directory_iterator(ZF_DATA_DIR)) {
        if (entry.path().extension() == ".pcx") {
            pictures.insert(entry.path().filename().string());
        }
    }
    ASSERT_EQ(g_pack_count, pictures.size());
    for (const std::string& picture : pictures) {
        const std::string name = "data\\" + picture;
        EXPECT_EQ(read_record(name.c_str()), read_file(std::filesystem::path(ZF_DATA_DIR) / picture)) << name;
    }
    for (uint32_t i = 0; i < g_pack_count; ++i) {
        // Record names are compared as NUL-terminated strings here.
        EXPECT_STRNE(g_pack_records[i]->name, "EOF");
    }
    EXPECT_EQ(pack_open("EOF"), PACK_NOT_FOUND);
}

// A match means wanted is a prefix of candidate, compared byte for byte. The empty name matches
// anything. A longer name, a trailing space, a forward slash or a change of case does not match.
TEST_F(PackTest, NameMatchIsAPrefixTest) {
    struct Case {
        const char* wanted;
        const char* candidate;
        int matches;
    };
    const Case cases[] = {
        {"data\\pal.pcx", "data\\pal.pcx", 1},
        {"data\\pal", "data\\pal.pcx", 1},
        {"", "data\\pal.pcx", 1},
        {"data\\pal.pcxx", "data\\pal.pcx", 0},
        {"data\\pal.pcx ", "data\\pal.pcx", 0},
        {"data\\pal.pcx", "data\\pal", 0},
        {"data/pal.pcx", "data\\pal.pcx", 0},
        {"DATA\\PAL.PCX", "data\\pal.pcx", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack_name_matches(c.wanted, c.candidate), c.matches) << c.wanted << " against " << c.candidate;
    }
}

// The first record in table order whose name starts with the wanted name wins. "data\\pal" hits
// "data\\palette.raw" at index 0. "data\\pal.pcx" is not a prefix of "data\\palette.raw" ('.'
// against 'e'), so it reaches index 1.
TEST_F(PackTest, OpenFindsTheFirstRecordThatStartsWithTheName) {
    const auto pack = make_pack({{"data\\palette.raw", bytes_of("first")},
                                 {"data\\pal.pcx", bytes_of("second")},
                                 {"data\\tork.pcx", bytes_of("third")}});
    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    ASSERT_EQ(g_pack_count, 3u);
    EXPECT_EQ(pack_open("data\\pal.pcx"), 1);
    EXPECT_EQ(pack_open("data\\pal"), 0);
    EXPECT_EQ(pack_open("data\\tork"), 2);
    EXPECT_EQ(pack_open("data\\pal.pcx2"), PACK_NOT_FOUND);
    EXPECT_EQ(pack_open("data\\pal.pcx\\"), PACK_NOT_FOUND);
}

// A stored name that fills all 256 bytes has no NUL: a longer wanted name must not be
// compared past it.
TEST_F(PackTest, NameWithoutNulIsNotComparedPastItsField) {
    // Exactly PACK_NAME_SIZE characters, so append_pack_record fills the whole field and leaves no
    // NUL.
    const std::string full(PACK_NAME_SIZE, 'n');
    const auto pack = make_pack({{full, bytes_of("data")}});
    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    ASSERT_EQ(g_pack_count, 1u);
    EXPECT_EQ(pack_open(full.c_str()), 0);
    // One more character must not match: the comparison has to stop at the field's end rather than
    // run into the size bytes.
    EXPECT_EQ(pack_open((full + "n").c_str()), PACK_NOT_FOUND);
}

// Passing both a path and an image is refused with 0. The mode and table set up before stay as
// they were: loose files with 0 records in the first half, memory with 1 record in the second.
TEST_F(PackTest, InitWithBothPathAndImageReturnsZeroAndChangesNothing) {
    const auto pack = make_pack({{"data\\a", bytes_of("a")}});
    ASSERT_EQ(pack_init(nullptr, nullptr, 0), 1);
    EXPECT_EQ(pack_init("unused.pak", pack.data(), static_cast<uint32_t>(pack.size())), 0);
    EXPECT_EQ(g_pack_mode, PackMode::PACK_LOOSE_FILES);
    EXPECT_EQ(g_pack_count, 0u);

    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    EXPECT_EQ(pack_init("unused.pak", pack.data(), static_cast<uint32_t>(pack.size())), 0);
    EXPECT_EQ(g_pack_mode, PackMode::PACK_MEMORY);
    EXPECT_EQ(g_pack_count, 1u);
}

// The record is the second one, so its data_offset is not 0 and a seek that ignored it would read
// the wrong bytes. Memory-mode pack_read reports 1, while file mode reports the byte count.
TEST_F(PackTest, SeekToSizeLess768ReadsTheLastBytes) {
    const auto data = counting_bytes(2000, 3);
    const auto pack = make_pack({{"data\\x.pcx", counting_bytes(100, 200)}, {"data\\pal.pcx", data}});
    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    const int handle = pack_open("data\\pal.pcx");
    ASSERT_EQ(handle, 1);
    ASSERT_EQ(pack_size(handle), 2000u);
    // 2000 - 768 = 1232: the start of the last 768 bytes, where a PCX palette sits.
    EXPECT_EQ(pack_seek(handle, 2000 - 768), 1);
    std::vector<uint8_t> tail(768);
    EXPECT_EQ(pack_read(handle, tail.data(), 768), 1);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.end() - 768));
    // After the read, the record's own position is at its end, and the shared offset is its
    // data_offset plus that position.
    EXPECT_EQ(g_pack_records[handle]->position, 2000u);
    EXPECT_EQ(g_pack_offset, g_pack_records[handle]->data_offset + 2000);
}

// There is one read offset: opening a second record moves it, whatever handle reads.
TEST_F(PackTest, OpeningASecondRecordMovesTheSharedReadOffset) {
    const auto pack = make_pack({{"data\\a", bytes_of("aaaa")}, {"data\\b", bytes_of("bbbb")}});
    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    // The read through first moves a's position to 1. Opening b moves the shared offset to b's
    // data, so the next read through first returns 'b' while a's own position still advances to 2.
    const int first = pack_open("data\\a");
    uint8_t byte = 0;
    pack_read(first, &byte, 1);
    EXPECT_EQ(byte, 'a');
    pack_open("data\\b");
    pack_read(first, &byte, 1);
    EXPECT_EQ(byte, 'b');
    EXPECT_EQ(g_pack_records[first]->position, 2u);
}

// In memory mode a size-0 record ends the table while the image is scanned, so only "data\\a" is
// kept. In file mode the same bytes give all four records, the size-0 one and the EOF record
// included, and "data\\b" after the empty record stays readable.
TEST_F(PackTest, SizeZeroRecordEndsTheTableInMemoryButNotInAFile) {
    auto pack = make_pack({{"data\\a", bytes_of("aa")}, {"data\\empty", {}}, {"data\\b", bytes_of("bb")}});
    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    EXPECT_EQ(g_pack_count, 1u);
    EXPECT_EQ(pack_open("data\\b"), PACK_NOT_FOUND);

    const auto path = temp_path("size_zero.pak");
    write_file(path, pack);
    ASSERT_EQ(pack_init(path.c_str(), nullptr, 0), 1);
    EXPECT_EQ(g_pack_mode, PackMode::PACK_FILE);
    // 4 = "data\\a", "data\\empty", "data\\b" and the EOF record.
    ASSERT_EQ(g_pack_count, 4u);
    EXPECT_EQ(pack_open("data\\empty"), 1);
    EXPECT_EQ(pack_open("EOF"), 3);
    EXPECT_EQ(pack_size(3), 0u);
    EXPECT_EQ(read_record("data\\b"), bytes_of("bb"));
}

// File mode must give the same bytes as memory mode, but pack_read reports the 768 bytes read.
// Shutdown closes the file and clears g_pack_file.
TEST_F(PackTest, FileModeReadsAsMemoryModeDoes) {
    const auto data = counting_bytes(1000, 7);
    const auto pack = make_pack({{"data\\a", bytes_of("xyz")}, {"data\\pal.pcx", data}});
    const auto path = temp_path("file_mode.pak");
    write_file(path, pack);
    ASSERT_EQ(pack_init(path.c_str(), nullptr, 0), 1);
    // "data\\a" does not start with "data\\pal", so the prefix lookup lands on index 1.
    const int handle = pack_open("data\\pal");
    ASSERT_EQ(handle, 1);
    // Two headers plus the 3 data bytes of the first record: the second record's data starts after
    // its own header.
    EXPECT_EQ(g_pack_records[handle]->data_offset, 2 * PACK_RECORD_HEADER_SIZE + 3);
    pack_seek(handle, 1000 - 768);
    std::vector<uint8_t> tail(768);
    EXPECT_EQ(pack_read(handle, tail.data(), 768), 768);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.end() - 768));
    EXPECT_EQ(pack_shutdown(), 1);
    EXPECT_EQ(g_pack_file, nullptr);
}

// A pack file that is missing still reports success, but with an empty table in which every lookup
// fails.
TEST_F(PackTest, MissingPackFileGivesAnEmptyTable) {
    ASSERT_EQ(pack_init(temp_path("does_not_exist.pak").c_str(), nullptr, 0), 1);
    EXPECT_EQ(g_pack_count, 0u);
    EXPECT_EQ(pack_open("data\\a"), PACK_NOT_FOUND);
}

// In loose-file mode the name is a file path and every open returns PACK_LOOSE_HANDLE. Size, seek
// and read work on that file, and closing clears g_pack_file.
TEST_F(PackTest, LooseFilesAreOpenedByName) {
    const auto data = counting_bytes(900, 1);
    const auto path = temp_path("loose.pcx");
    write_file(path, data);
    ASSERT_EQ(pack_init(nullptr, nullptr, 0), 1);
    EXPECT_EQ(g_pack_mode, PackMode::PACK_LOOSE_FILES);
    const int handle = pack_open(path.c_str());
    ASSERT_EQ(handle, PACK_LOOSE_HANDLE);
    EXPECT_EQ(pack_size(handle), 900u);
    EXPECT_EQ(pack_seek(handle, 900 - 768), 1);
    std::vector<uint8_t> tail(768);
    EXPECT_EQ(pack_read(handle, tail.data(), 768), 768);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.end() - 768));
    EXPECT_EQ(pack_close(handle), 1);
    EXPECT_EQ(g_pack_file, nullptr);
}

// The name uses a backslash before the file name, as the "data\\..." record names do, and loose
// mode must still find the file.
TEST_F(PackTest, LooseFileNamesTakeDosSeparators) {
    const auto folder = temp_path("loose_dir");
    std::filesystem::create_directories(folder);
    write_file(folder / "pal.pcx", bytes_of("palette"));
    ASSERT_EQ(pack_init(nullptr, nullptr, 0), 1);
    const std::string name = folder.string() + "\\pal.pcx";
    EXPECT_EQ(read_record(name.c_str()), bytes_of("palette"));
}

// Even a file that cannot be opened gets PACK_LOOSE_HANDLE. Its size is 0, the seek still reports
// 1, and the read returns 0 and leaves the 0x55 sentinel untouched.
TEST_F(PackTest, LooseFileThatCannotBeOpenedReadsNothing) {
    ASSERT_EQ(pack_init(nullptr, nullptr, 0), 1);
    const int handle = pack_open(temp_path("missing.pcx").c_str());
    EXPECT_EQ(handle, PACK_LOOSE_HANDLE);
    uint8_t byte = 0x55;
    EXPECT_EQ(pack_size(handle), 0u);
    EXPECT_EQ(pack_seek(handle, 10), 1);
    EXPECT_EQ(pack_read(handle, &byte, 1), 0);
    EXPECT_EQ(byte, 0x55);
    EXPECT_EQ(pack_close(handle), 1);
}

// From 600 records the table keeps the first PACK_MAX_RECORDS in both modes: "data\\r511" is the
// last one found and "data\\r512" is not.
TEST_F(PackTest, TableStopsAt512Records) {
    std::vector<PackEntry> entries;
    for (int i = 0; i < 600; ++i) {
        entries.push_back({"data\\r" + std::to_string(i), bytes_of(std::to_string(i))});
    }
    const auto pack = make_pack(entries);
    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    EXPECT_EQ(g_pack_count, PACK_MAX_RECORDS);
    EXPECT_EQ(read_record("data\\r511"), bytes_of("511"));
    EXPECT_EQ(pack_open("data\\r512"), PACK_NOT_FOUND);

    const auto path = temp_path("many.pak");
    write_file(path, pack);
    ASSERT_EQ(pack_init(path.c_str(), nullptr, 0), 1);
    EXPECT_EQ(g_pack_count, PACK_MAX_RECORDS);
    EXPECT_EQ(read_record("data\\r511"), bytes_of("511"));
}

// A record whose header or data runs past the end ends the table in both modes, so no
// reader copies or allocates more than the pack holds; one whose data ends exactly at
// the end is kept and read whole. Reads past the image's end give zeros.
TEST_F(PackTest, RecordsRunningPastTheEndEndTheTable) {
    struct Case {
        const char* name;
        uint32_t stored_size;   // the second record's size field
        uint32_t cut;           // bytes taken off the end of the pack
        bool kept;              // the second record is in the table
    };
    // Codes for stored_size that the size computation below turns into real sizes. Any stored_size
    // above 1 is written as it is.
    constexpr uint32_t TO_THE_END = 0;        // the real size + the bytes after it
    constexpr uint32_t ONE_PAST_THE_END = 1;  // one more
    const Case cases[] = {
        {"size near 4 GB", 0xFFFFFFF0, 0, false},
        {"size one past the end", ONE_PAST_THE_END, 0, false},
        {"header cut short", 2, 300, false},
        {"data ending exactly at the end", TO_THE_END, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two 2-byte records and the EOF record. A cut of 300 bytes ends the image inside b's
        // header, as the "header cut short" case needs.
        auto pack = make_pack({{"data\\a", bytes_of("aa")}, {"data\\b", bytes_of("bb")}});
        pack.erase(pack.end() - c.cut, pack.end());
        // b's size field follows a's header, a's 2 data bytes and b's name field.
        const size_t size_at = PACK_RECORD_HEADER_SIZE + 2 + PACK_NAME_SIZE;
        const size_t data_at = size_at + PACK_SIZE_BYTES;
        // For the codes, the size is the number of bytes from b's data to the end of the image,
        // i.e. b's 2 bytes plus the whole EOF record. b then ends exactly at the end (TO_THE_END)
        // or one byte past it (ONE_PAST_THE_END).
        const uint32_t size = c.stored_size > ONE_PAST_THE_END
                                  ? c.stored_size
                                  : static_cast<uint32_t>(pack.size() - data_at + c.stored_size);
        // A cut image no longer holds b's whole size field, so it is only rewritten when nothing
        // was cut.
        if (c.cut == 0) {
            for (size_t i = 0; i < PACK_SIZE_BYTES; ++i) {
                pack[size_at + i] = static_cast<uint8_t>(size >> (8 * i));
            }
        }
        // The bytes a kept b must read as. std::min keeps the start inside the vector when the cut
        // leaves fewer than data_at bytes.
        const std::vector<uint8_t> whole(pack.begin() + static_cast<long>(std::min(data_at, pack.size())), pack.end());
        const auto expect_table = [&c, &whole](const char* mode) {
            SCOPED_TRACE(mode);
            EXPECT_EQ(g_pack_count, c.kept ? 2u : 1u);
            if (c.kept) {
                EXPECT_EQ(read_record("data\\b"), whole);
            } else {
                EXPECT_EQ(pack_open("data\\b"), PACK_NOT_FOUND);
            }
        };
        ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
        expect_table("memory");
        // The seek puts record a's position pack.size() - 300 bytes past a's data start. Because
        // that start is beyond 0, the 600-byte read runs off the image's end, and its last byte
        // must come back as 0.
        const int handle = pack_open("data\\a");
        std::vector<uint8_t> past(600, 0x55);
        pack_seek(handle, static_cast<uint32_t>(pack.size()) - 300);
        EXPECT_EQ(pack_read(handle, past.data(), static_cast<uint32_t>(past.size())), 1);
        EXPECT_EQ(past[599], 0) << "past the image";

        const auto path = temp_path("past_end.pak");
        write_file(path, pack);
        ASSERT_EQ(pack_init(path.c_str(), nullptr, 0), 1);
        expect_table("file");
        // Closes the file before the next case rewrites the same path.
        pack_shutdown();
    }
}

// PACK_NOT_FOUND (-1) passed as a handle sizes to 0 and reads nothing, leaving the 0x55 sentinel
// untouched.
TEST_F(PackTest, HandleMinusOneReadsAndSizesNothing) {
    const auto pack = make_pack({{"data\\a", bytes_of("a")}});
    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    uint8_t byte = 0x55;
    EXPECT_EQ(pack_size(PACK_NOT_FOUND), 0u);
    EXPECT_EQ(pack_read(PACK_NOT_FOUND, &byte, 1), 0);
    EXPECT_EQ(byte, 0x55);
}

// With a mode outside the enum, lookup by name still returns 0. Read and size give 0, while seek,
// close and shutdown still report 1.
TEST_F(PackTest, UnknownModeReadsNothing) {
    const auto pack = make_pack({{"data\\a", bytes_of("a")}});
    ASSERT_EQ(pack_init(nullptr, pack.data(), static_cast<uint32_t>(pack.size())), 1);
    g_pack_mode = static_cast<PackMode>(7);
    uint8_t byte = 0;
    EXPECT_EQ(pack_open("data\\a"), 0);
    EXPECT_EQ(pack_read(0, &byte, 1), 0);
    EXPECT_EQ(pack_size(0), 0u);
    EXPECT_EQ(pack_seek(0, 0), 1);
    EXPECT_EQ(pack_close(0), 1);
    EXPECT_EQ(pack_shutdown(), 1);
}

}  // namespace
