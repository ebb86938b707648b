// The song file loader on small song files and images written by the test: the blocks
// it builds, the sample conversions, the packed-sample decoder, its error codes, short
// and out-of-range sources, the DOS file helpers and the pattern packer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "player/player.h"
#include "player/song.h"
#include "player/song_load.h"
#include "player/voice.h"
#include "sound/memory.h"
#include "tests/player/recording_driver.h"
#include "tests/player/song_builder.h"
#include "data/embedded.h"

namespace {

namespace fs = std::filesystem;

// library_error is set to this before each load, so a test can tell that the loader stored no
// error at all.
constexpr uint32_t UNTOUCHED_ERROR = 0x1234;

// Bits written from the lowest bit of each byte upward, as the packed stream stores them.
class BitWriter {
public:
    // Writes the low width bits of value, least significant first, and opens a new byte whenever
    // the bit position reaches a byte boundary. For example, put(0x103, 9), put(0xF, 4) and
    // put(0x1, 4) give the bytes 0x03, 0x3F and 0x00.
    BitWriter& put(uint32_t value, uint32_t width) {
        for (uint32_t bit = 0; bit < width; ++bit, ++position_) {
            if (position_ % 8 == 0) {
                bytes.push_back(0);
            }
            bytes.back() = static_cast<uint8_t>(bytes.back() | (((value >> bit) & 1u) << (position_ % 8)));
        }
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    // Counts bits written so far across all put calls, so consecutive values share bytes.
    uint32_t position_ = 0;
};

class SongLoadTest : public ::testing::Test {
protected:
    // machine_ is declared before scope_, so it is constructed first and scope_ is given a
    // finished machine. Slots, the recording driver and the error sentinel are reset, so each test
    // starts from the same state.
    SongLoadTest() : scope_(machine_) {
        song_reset_slots();
        recording_driver_install();
        // Everything the loader prints is collected in console, so tests can check the notices.
        machine_.set_console([this](std::string_view text) { console += text; });
        // A directory per process, so concurrent test runs do not share files.
        directory_ = fs::temp_directory_path() / ("zf_song_load_" + std::to_string(getpid()));
        fs::create_directories(directory_);
        library_error = UNTOUCHED_ERROR;
    }
    // Songs still in loaded_ are freed here, so tests that free a song themselves remove it from
    // loaded_ first.
    ~SongLoadTest() override {
        for (Song* song : loaded_) {
            song_free(song);
        }
        song_reset_slots();
        device_reset_state();
        fs::remove_all(directory_);
    }

    // Every load writes the same name, so each call replaces the previous file.
    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = directory_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Loads from a file or straight from the bytes; keeps the song for release.
    Song* load(SongSourceKind kind, const std::vector<uint8_t>& bytes) {
        Song* song = nullptr;
        if (kind == SongSourceKind::file) {
            const std::string path = write_file("song.zfm", bytes);
            song = song_load(SongSourceKind::file, path.c_str(), 0);
        } else {
            // The bytes are kept in the fixture member rather than the caller's vector, and each
            // memory load replaces them.
            image_ = bytes;
            song = song_load(SongSourceKind::memory, image_.data(), static_cast<uint32_t>(image_.size()));
        }
        if (song != nullptr) {
            loaded_.push_back(song);
        }
        return song;
    }

    // The first DOS handle is free again: a load left no file open.
    void expect_no_open_file() {
        // Under DOS, handles 0 to 4 are the standard devices, so 5 is the first a file can get.
        // Any higher number means an earlier open was never closed.
        const std::string path = write_file("probe", {1});
        uint16_t handle = 0;
        ASSERT_EQ(file_open(path.c_str(), FILE_ACCESS_READ, handle), SOUND_OK);
        EXPECT_EQ(handle, 5) << "a file handle was left open";
        file_close(handle);
    }

    // Declaration order matters: scope_ takes machine_ in its constructor.
    pc::Machine machine_;
    pc::MachineScope scope_;
    std::string console;
    std::vector<uint8_t> image_;
    std::vector<Song*> loaded_;
    fs::path directory_;
};

// Most tests run the same bytes both ways and expect the same result.
const SongSourceKind BOTH_SOURCES[] = {SongSourceKind::file, SongSourceKind::memory};

const char* source_name(SongSourceKind kind) {
    return kind == SongSourceKind::file ? "file" : "memory";
}

// Slots 1, 2 and 3 for patterns and samples, with pattern 1 and sample 2 left out, so the loader
// must leave null entries for them. Sample 3 lacks SMP2_RESIDENT, so the device receives data only
// for sample 1, although build still writes sample 3's three bytes.
SongBuilder small_song() {
    SongBuilder builder;
    builder.header.pattern_count = 3;
    builder.header.sample_count = 3;
    builder.header.instrument_count = 2;
    // Channel 0 is empty and channel 1 plays note 49 with instrument 1. The packed pattern is
    // ROW_END, 10 bytes and ROW_END, then ROW_END for each of rows 2 and 3, 14 bytes in all.
    builder.pattern(0, 4).rows[1] = {{}, {49, 1, 0, 0, 0}};
    builder.pattern(2, 2);
    TestSample sample = make_test_sample(48, 4);
    sample.stored_data = {5, 1, -2, 0};   // delta coded: 5 6 4 4
    builder.samples[1] = sample;
    TestSample silent = make_test_sample(32, 3);
    silent.record.sample_flags2 = SMP2_LINEAR;   // no data to load
    builder.samples[3] = silent;
    builder.instruments[1] = make_test_instrument(1);
    builder.instruments[2] = make_test_instrument(3);
    return builder;
}

// ---------------------------------------------------------------------------------------
// Whole songs

TEST_F(SongLoadTest, ValidSongBuildsEveryBlockFromFileAndImage) {
    const std::vector<uint8_t> bytes = small_song().build();
    SongHeader stored{};
    std::memcpy(&stored, bytes.data(), sizeof stored);
    for (SongSourceKind kind : BOTH_SOURCES) {
        SCOPED_TRACE(source_name(kind));
        recording = Recording{};
        Song* song = load(kind, bytes);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(library_error, UNTOUCHED_ERROR);
        // The header must be a copy the loader owns, not a pointer into the source bytes.
        EXPECT_NE(static_cast<const void*>(song->header), static_cast<const void*>(bytes.data()));
        EXPECT_EQ(std::memcmp(song->header, bytes.data(), sizeof(SongHeader)), 0);

        ASSERT_NE(song->patterns[0], nullptr);
        EXPECT_EQ(song->patterns[1], nullptr);
        ASSERT_NE(song->patterns[2], nullptr);
        const uint8_t* stored_pattern = bytes.data() + stored.pattern_offsets[0];
        EXPECT_EQ(std::memcmp(song->patterns[0], stored_pattern, song->patterns[0]->block_size), 0);
        EXPECT_EQ(song->patterns[2]->row_count, 2);

        ASSERT_NE(song->samples[0], nullptr);
        EXPECT_EQ(song->samples[1], nullptr);
        ASSERT_NE(song->samples[2], nullptr);
        ASSERT_EQ(recording.loaded.size(), 1u) << "only the sample with data";
        EXPECT_EQ(recording.loaded[0].record, song->samples[0]);
        EXPECT_EQ(recording.loaded[0].data, (std::vector<int8_t>{5, 6, 4, 4}));
        // Loading keeps SMP2_RESIDENT but clears SMP2_DELTA, since the device already received
        // decoded data.
        EXPECT_EQ(song->samples[0]->sample_flags2 & (SMP2_RESIDENT | SMP2_DELTA), SMP2_RESIDENT);
        EXPECT_EQ(song->samples[2]->default_volume, 32);

        for (InstrumentRecord* instrument : {song->instruments[0], song->instruments[1]}) {
            ASSERT_NE(instrument, nullptr);
            // Each instrument's sample table resolves to the song's own sample array.
            EXPECT_EQ(song_sample_table(instrument->sample_table), song->samples);
        }
        EXPECT_EQ(song->instruments[1]->keymap[0], 3);
    }
    expect_no_open_file();
}

TEST_F(SongLoadTest, ALoadedSongPlaysItsInstrumentsSample) {
    SongBuilder builder = small_song();
    // Pattern 0 is played, and its row 1 strikes channel 1 with instrument 1.
    builder.set_orders({0});
    builder.header.song_flags = SONG_INSTRUMENT_MODE;
    Song* song = load(SongSourceKind::memory, builder.build());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(player_start(song), SOUND_OK);
    // Speed 3: row 1 is read on the fourth tick.
    for (int tick = 0; tick < 4; ++tick) {
        player_tick_callback(player_state.tick_length);
    }
    // Voice 1 is channel 1, and instrument 1's keymap leads to sample 1, held at index 0.
    EXPECT_EQ(voice_table.sample[1], song->samples[0]);
    EXPECT_EQ(voice_table.instrument[1], song->instruments[0]);
    player_stop();
}

// An instrument entry that names a sample record is read into a block of its own, which
// the device never received: it plays as a sample, so it must not claim to be resident
// with the file's data offset standing in for a device handle.
TEST_F(SongLoadTest, ASampleReadThroughTheInstrumentTableIsNotResident) {
    SongBuilder builder = small_song();
    builder.set_orders({0});
    builder.header.song_flags = SONG_INSTRUMENT_MODE;
    std::vector<uint8_t> bytes = builder.build();
    auto* header = reinterpret_cast<SongHeader*>(bytes.data());
    // Instrument 1 now names sample 1's record, so the loader reads that record a second time as
    // an instrument.
    header->instrument_offsets[0] = header->sample_offsets[0];
    Song* song = load(SongSourceKind::memory, bytes);
    ASSERT_NE(song, nullptr);
    const auto* copy = reinterpret_cast<const SampleRecord*>(song->instruments[0]);
    EXPECT_EQ(copy->sample_flags2 & SMP2_RESIDENT, 0);
    ASSERT_EQ(player_start(song), SOUND_OK);
    for (int tick = 0; tick < 4; ++tick) {
        player_tick_callback(player_state.tick_length);
    }
    // Row 1 strikes this instrument on channel 1 after four ticks, yet the voice must stay silent.
    EXPECT_EQ(voice_table.voice_flags[1] & VOICE_PLAYING, 0);
    player_stop();
}

TEST_F(SongLoadTest, SongFreeReleasesALoadedSong) {
    Song* song = load(SongSourceKind::memory, small_song().build());
    ASSERT_NE(song, nullptr);
    SampleRecord* with_data = song->samples[0];
    // Removed from loaded_ so the destructor does not free the song a second time.
    loaded_.clear();
    EXPECT_EQ(song_free(song), SOUND_OK);
    // The first release the device sees is the sample that had data; song_free clears header
    // afterwards.
    EXPECT_EQ(recording.freed.front(), with_data);
    EXPECT_EQ(song->header, nullptr);
}

struct RefusalCase {
    const char* name;
    // With no bytes, the case loads a path that was never written.
    std::optional<std::vector<uint8_t>> bytes;   // none: no such file
    SoundStatus code;
};

TEST_F(SongLoadTest, RefusedSourcesReportTheirCodes) {
    std::vector<uint8_t> wrong_magic = small_song().build();
    // Byte 3 lies inside the magic, and byte 4 holds the format version, as the expected codes
    // show. Versions on both sides of the supported one are refused.
    wrong_magic[3] = 'X';
    std::vector<uint8_t> version_4 = small_song().build();
    version_4[4] = 4;
    std::vector<uint8_t> version_6 = small_song().build();
    version_6[4] = 6;
    const std::vector<RefusalCase> cases = {
        {"wrong magic", wrong_magic, ERR_LOAD_MAGIC},
        {"version 4", version_4, ERR_LOAD_VERSION},
        {"version 6", version_6, ERR_LOAD_VERSION},
        {"empty file", std::vector<uint8_t>{}, ERR_LOAD_MAGIC},
        {"three bytes", std::vector<uint8_t>{'Z', 'F', 'R'}, ERR_LOAD_MAGIC},
        {"missing file", std::nullopt, ERR_FILE_NOT_FOUND},
    };
    // Each case with bytes is loaded from a file and then from memory, and the sentinel is reset
    // between the two loads.
    for (const RefusalCase& c : cases) {
        library_error = UNTOUCHED_ERROR;
        Song* song = nullptr;
        if (c.bytes) {
            song = load(SongSourceKind::file, *c.bytes);
        } else {
            song = song_load(SongSourceKind::file, (directory_ / "absent.zfm").string().c_str(), 0);
        }
        EXPECT_EQ(song, nullptr) << c.name;
        EXPECT_EQ(library_error, c.code) << c.name;
        if (c.bytes) {
            library_error = UNTOUCHED_ERROR;
            EXPECT_EQ(load(SongSourceKind::memory, *c.bytes), nullptr) << c.name << " (memory)";
            EXPECT_EQ(library_error, c.code) << c.name << " (memory)";
        }
    }
    expect_no_open_file();
}

// Every slot is claimed with a header of the test's own, so the load finds none free. It must fail
// with ERR_UNSPECIFIED and still close its file. The destructor's song_reset_slots releases these
// claims.
TEST_F(SongLoadTest, EverySlotTakenIsReportedWithoutLeaking) {
    const std::vector<uint8_t> bytes = small_song().build();
    std::vector<SongHeader> others(SONG_SLOTS);
    for (SongHeader& header : others) {
        ASSERT_NE(song_claim_slot(&header), nullptr);
    }
    EXPECT_EQ(load(SongSourceKind::file, bytes), nullptr);
    EXPECT_EQ(library_error, ERR_UNSPECIFIED);
    expect_no_open_file();
}

// The stored header of an image, changed in place.
template <typename Change>
void edit_header(std::vector<uint8_t>& bytes, Change change) {
    // Editing a local copy means no SongHeader is ever read or written in place in the byte
    // vector.
    SongHeader header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    change(header);
    std::memcpy(bytes.data(), &header, sizeof header);
}

// Same copy-edit-copy round trip for any record type. offset plus the record's size must lie
// inside bytes.
template <typename Record, typename Change>
void edit_record(std::vector<uint8_t>& bytes, uint32_t offset, Change change) {
    Record record{};
    std::memcpy(&record, bytes.data() + offset, sizeof record);
    change(record);
    std::memcpy(bytes.data() + offset, &record, sizeof record);
}

SongHeader header_of(const std::vector<uint8_t>& bytes) {
    SongHeader header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

// Edits the first sample record (the one with data) of small_song().
template <typename Change>
void edit_first_sample(std::vector<uint8_t>& bytes, Change change) {
    // sample_offsets[0] is sample 1, the only one in small_song() that is resident.
    edit_record<SampleRecord>(bytes, header_of(bytes).sample_offsets[0], change);
}

void edit_first_pattern_size(std::vector<uint8_t>& bytes, uint32_t block_size) {
    edit_record<PatternBlock>(bytes, header_of(bytes).pattern_offsets[0],
                              [block_size](PatternBlock& head) { head.block_size = block_size; });
}

// A small song whose first sample carries the given stored data (no delta coding).
std::vector<uint8_t> song_with_sample_data(uint8_t flags, uint32_t length, const std::vector<int8_t>& data) {
    // Only SMP2_RESIDENT is set, so the data is not delta coded. length and the data size may
    // differ, which the damaged packed cases use.
    SongBuilder builder = small_song();
    TestSample sample = make_test_sample(48, length);
    sample.record.sample_flags = flags;
    sample.record.sample_flags2 = SMP2_RESIDENT;
    sample.stored_data = data;
    builder.samples[1] = sample;
    return builder.build();
}

struct DamageCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Each of these once reached a heap overflow or the fatal memory path when played on
// the Sound Blaster; each is now a refused song that leaves nothing behind.
std::vector<DamageCase> damaged_songs() {
    // Every case starts from a fresh copy of the same good image, so each case carries exactly one
    // fault.
    const std::vector<uint8_t> good = small_song().build();
    const SongHeader stored = header_of(good);
    auto damaged = [&good](auto change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    std::vector<DamageCase> cases = {
        {"cut inside the second instrument",
         std::vector<uint8_t>(good.begin(), good.begin() + stored.instrument_offsets[1] + 60)},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 0x40)},
        {"pattern count above the table",
         damaged([](auto& b) { edit_header(b, [](SongHeader& h) { h.pattern_count = 400; }); })},
        {"sample count above the table",
         damaged([](auto& b) { edit_header(b, [](SongHeader& h) { h.sample_count = 129; }); })},
        {"instrument count above the table",
         damaged([](auto& b) { edit_header(b, [](SongHeader& h) { h.instrument_count = 129; }); })},
        {"pattern offset past the end", damaged([](auto& b) {
             const auto size = static_cast<uint32_t>(b.size());
             edit_header(b, [size](SongHeader& h) { h.pattern_offsets[2] = size + 1000; });
         })},
        {"instrument cut by the end", damaged([](auto& b) {
             const auto size = static_cast<uint32_t>(b.size());
             // Only 10 bytes remain at that offset, fewer than an instrument record.
             edit_header(b, [size](SongHeader& h) { h.instrument_offsets[1] = size - 10; });
         })},
        {"pattern smaller than its head", damaged([](auto& b) { edit_first_pattern_size(b, 6); })},
        {"pattern of 1 GiB", damaged([](auto& b) { edit_first_pattern_size(b, 0x40000000); })},
        {"256 patterns of 4 GiB", damaged([](auto& b) {
             const uint32_t offset = header_of(b).pattern_offsets[0];
             // All 256 pattern offsets point at one block that claims 0xFFFFFFFF bytes, so any
             // total of the sizes would wrap 32 bits many times over.
             edit_first_pattern_size(b, 0xFFFFFFFF);
             edit_header(b, [offset](SongHeader& h) {
                 h.pattern_count = SONG_PATTERN_SLOTS;
                 for (uint32_t n = 0; n < SONG_PATTERN_SLOTS; ++n) {
                     h.pattern_offsets[n] = offset;
                 }
             });
         })},
        {"sample record past the end", damaged([](auto& b) {
             const auto size = static_cast<uint32_t>(b.size());
             edit_header(b, [size](SongHeader& h) { h.sample_offsets[0] = size - 20; });
         })},
        {"sample record not tagged as one", damaged([](auto& b) {
             edit_first_sample(b, [](SampleRecord& r) { std::memcpy(r.tag, INSTRUMENT_TAG, 4); });
         })},
        {"sample length near 4 GB", damaged([](auto& b) {
             edit_first_sample(b, [](SampleRecord& r) { r.length = 0xFFFFFFF0; });
         })},
        {"sample data offset past the end", damaged([](auto& b) {
             const auto size = static_cast<uint32_t>(b.size());
             // Two bytes are left for a sample of four.
             edit_first_sample(b, [size](SampleRecord& r) { r.data_handle = size - 2; });
         })},
        {"16-bit length past the end", damaged([](auto& b) {
             edit_first_sample(b, [](SampleRecord& r) {
                 r.sample_flags = SMP_16BIT;
                 r.length = 0xFFFFFFFE;
             });
         })},
        {"packed length beyond 8 values a byte",
         song_with_sample_data(SMP_PACKED, 17, {2, 0, 0x03, 0x01})},
        {"packed stream past the end", song_with_sample_data(SMP_PACKED, 2, {-1, -1, 0x03})},
    };
    return cases;
}

TEST_F(SongLoadTest, DamagedSongsAreRefusedAndLeaveNothingBehind) {
    for (const DamageCase& c : damaged_songs()) {
        for (SongSourceKind kind : BOTH_SOURCES) {
            SCOPED_TRACE(std::string(c.name) + ", " + source_name(kind));
            recording = Recording{};
            library_error = UNTOUCHED_ERROR;
            EXPECT_EQ(load(kind, c.bytes), nullptr);
            EXPECT_EQ(library_error, ERR_LOAD_DAMAGED);
            // Every copy the device took is given back.
            for (const LoadedSample& sample : recording.loaded) {
                // A sample handed to the device before the fault was found must be among the
                // released records.
                EXPECT_NE(std::find(recording.freed.begin(), recording.freed.end(), sample.record),
                          recording.freed.end());
            }
            // Every slot is free again.
            std::vector<SongHeader> others(SONG_SLOTS);
            for (SongHeader& header : others) {
                EXPECT_NE(song_claim_slot(&header), nullptr);
            }
            song_reset_slots();
        }
    }
    expect_no_open_file();
}

struct StoredCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // The default 4 is the length of small_song()'s first sample, which most cases keep.
    uint32_t loaded_length = 4;   // after the loop fitting: data behind a loop is dropped
};

// What the file holds here is odd but names nothing outside it, and the player and the
// devices play it as it stands: the song loads as stored. A keymap entry that names an
// empty slot (a deleted sample, or one past sample_count) plays nothing; one of 0 or
// above 128 names no slot. A loop the device cannot play is the device's to handle (the
// software mixer makes an unlooped copy); the record keeps it as stored.
std::vector<StoredCase> songs_loaded_as_stored() {
    const std::vector<uint8_t> good = small_song().build();
    auto changed = [&good](auto change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    // Changes keymap entry 60 of instrument 1 to the given sample number.
    auto keymap_entry = [&changed](uint8_t number) {
        return changed([number](auto& b) {
            edit_record<InstrumentRecord>(b, header_of(b).instrument_offsets[0],
                                          [number](InstrumentRecord& r) { r.keymap[60] = number; });
        });
    };
    auto first_sample = [&changed](auto change) {
        return changed([change](auto& b) { edit_first_sample(b, change); });
    };
    return {
        {"keymap names an empty slot inside the count", keymap_entry(2)},
        {"keymap names the empty slot past the count", keymap_entry(4)},
        {"keymap names the last slot", keymap_entry(128)},
        {"keymap names no slot", keymap_entry(129)},
        {"keymap names no sample", keymap_entry(0)},
        {"ping-pong loop whose copy would wrap 32 bits", first_sample([](SampleRecord& r) {
             r.sample_flags = SMP_LOOP | SMP_PINGPONG;
             r.loop_start = 0x10;
             // loop_end is far past the 4-byte length, so fitting keeps all 4 bytes.
             r.loop_end = 0x80000010;
         })},
        {"loop end past the length", first_sample([](SampleRecord& r) {
             r.sample_flags = SMP_LOOP;
             r.loop_end = 6;
         })},
        {"loop start after its end", first_sample([](SampleRecord& r) {
             r.sample_flags = SMP_LOOP;
             r.loop_start = 3;
             // The loop ends at 2, inside the data, so the length is cut to loop_end + 1 = 3, just
             // as a loop ending at 100 in a 500-byte sample gives 101 below.
             r.loop_end = 2;
         }),
         3},
        {"sustain loop past the length", first_sample([](SampleRecord& r) {
             r.sample_flags = SMP_SUSTAIN_LOOP;
             r.sustain_start = 1;
             r.sustain_end = 0xFFFFFFF0;
         })},
    };
}

TEST_F(SongLoadTest, OddKeymapsAndLoopsLoadAsStored) {
    for (const StoredCase& c : songs_loaded_as_stored()) {
        // The expected keymap entry and loop fields are read from the image itself, so each case
        // needs no expected values of its own.
        const SongHeader stored = header_of(c.bytes);
        InstrumentRecord instrument{};
        std::memcpy(&instrument, c.bytes.data() + stored.instrument_offsets[0], sizeof instrument);
        SampleRecord sample{};
        std::memcpy(&sample, c.bytes.data() + stored.sample_offsets[0], sizeof sample);
        for (SongSourceKind kind : BOTH_SOURCES) {
            SCOPED_TRACE(std::string(c.name) + ", " + source_name(kind));
            recording = Recording{};
            library_error = UNTOUCHED_ERROR;
            Song* song = load(kind, c.bytes);
            EXPECT_EQ(library_error, UNTOUCHED_ERROR);
            if (song == nullptr) {
                ADD_FAILURE() << "refused";
                continue;
            }
            // The changed entry is kept as stored, not corrected or refused.
            EXPECT_EQ(song->instruments[0]->keymap[60], instrument.keymap[60]);
            const SampleRecord& loaded = *song->samples[0];
            EXPECT_EQ(loaded.sample_flags, sample.sample_flags);
            EXPECT_EQ(loaded.loop_start, sample.loop_start);
            EXPECT_EQ(loaded.loop_end, sample.loop_end);
            EXPECT_EQ(loaded.sustain_end, sample.sustain_end);
            EXPECT_EQ(loaded.length, c.loaded_length);
            ASSERT_EQ(recording.loaded.size(), 1u);
            EXPECT_EQ(recording.loaded[0].data.size(), c.loaded_length);
            // Note 61 through the changed entry: silent unless it names the loaded sample.
            voice_table.sample[0] = nullptr;
            voice_table.voice_flags[0] = 0;
            // Only an entry of 1 names the resident sample, so every other case must leave the
            // voice without a sample and without VOICE_START.
            const bool struck = voice_bind_note(0, song->instruments[0], 61);
            EXPECT_EQ(struck, instrument.keymap[60] == 1);
            EXPECT_EQ(voice_table.sample[0], struck ? song->samples[0] : nullptr);
            EXPECT_EQ((voice_table.voice_flags[0] & VOICE_START) != 0, struck);
            // Freed here and dropped from loaded_, so the next source starts clean and the
            // destructor frees nothing twice.
            loaded_.pop_back();
            song_free(song);
        }
    }
}

// The show's song with its first instrument's keymap pointing at the empty slot past its
// samples: it loads from a file and from memory, and prepares in place; that instrument's
// notes are silent while the others play.
TEST_F(SongLoadTest, TheShowsSongWithAnInstrumentOnAnEmptySlotPlaysItSilent) {
    std::vector<uint8_t> image(zf_song_image, zf_song_image_end);
    const SongHeader stored = header_of(image);
    const uint32_t sample_count = stored.sample_count;
    ASSERT_LT(sample_count, SONG_SAMPLE_SLOTS);
    // The offset slot just after the last sample must be empty, so a keymap number of sample_count
    // + 1 names a slot with no sample.
    const uint32_t empty_slot_offset = stored.sample_offsets[sample_count];
    ASSERT_EQ(empty_slot_offset, 0u);
    edit_record<InstrumentRecord>(image, stored.instrument_offsets[0], [sample_count](InstrumentRecord& r) {
        // Every note of instrument 1 now maps to that empty slot.
        std::memset(r.keymap, static_cast<int>(sample_count + 1), sizeof r.keymap);
    });
    enum class Way { file, memory, prepared };
    for (Way way : {Way::file, Way::memory, Way::prepared}) {
        SCOPED_TRACE(way == Way::file ? "file" : way == Way::memory ? "memory" : "prepared");
        recording_driver_install();
        // song_prepare works on the image in place, so it gets its own copy and leaves image
        // intact for the later ways.
        std::vector<uint8_t> prepared_image = image;
        Song* song = way == Way::file     ? load(SongSourceKind::file, image)
                     : way == Way::memory ? load(SongSourceKind::memory, image)
                                          : song_prepare(prepared_image.data());
        ASSERT_NE(song, nullptr);
        // One device load per real sample; the empty slot adds none.
        EXPECT_EQ(recording.loaded.size(), sample_count);
        ASSERT_EQ(player_start(song), SOUND_OK);
        uint32_t silent_strikes = 0;
        uint32_t other_starts = 0;
        // The first 16 orders, each of 64 rows at speed 3.
        for (int tick = 0; tick < 16 * 64 * 3; ++tick) {
            player_tick_callback(player_state.tick_length);
            for (const VoiceTable& table : recording.updates) {
                for (uint32_t voice = 0; voice < stored.channels; ++voice) {
                    const bool started = (table.voice_flags[voice] & VOICE_START) != 0;
                    // Voices struck with instrument 1 must carry no sample and must never start. A
                    // stop marks that a note of it was struck and silenced.
                    if (table.instrument[voice] == song->instruments[0]) {
                        EXPECT_EQ(table.sample[voice], nullptr);
                        EXPECT_FALSE(started);
                        silent_strikes += (table.voice_flags[voice] & VOICE_STOP) != 0 ? 1 : 0;
                    } else if (started && table.sample[voice] != nullptr) {
                        ++other_starts;
                    }
                }
            }
            // Updates are cleared each tick, so every table is inspected once.
            recording.updates.clear();
        }
        player_stop();
        EXPECT_GT(silent_strikes, 0u) << "the instrument's notes were struck";
        EXPECT_GT(other_starts, 100u) << "the other instruments play";
        // A prepared song is undone with song_unprepare, not freed.
        if (way == Way::prepared) {
            EXPECT_EQ(song_unprepare(song), SOUND_OK);
        }
    }
}

// A sample record that only the instrument table names needs only a sample record's
// bytes in the file, even as the file's last record; it plays as a sample, but no device
// holds it.
TEST_F(SongLoadTest, ASampleRecordAtTheEndNamedAsAnInstrumentLoadsAsASample) {
    SongBuilder builder = small_song();
    std::vector<uint8_t> bytes = builder.build();
    const auto at = static_cast<uint32_t>(bytes.size());
    // Only the record's own bytes are copied, not its data, so the file ends right at the record's
    // last byte.
    const std::vector<uint8_t> record(bytes.begin() + header_of(bytes).sample_offsets[0],
                                      bytes.begin() + header_of(bytes).sample_offsets[0] + sizeof(SampleRecord));
    bytes.insert(bytes.end(), record.begin(), record.end());
    // Instrument 2 now names that final record.
    edit_header(bytes, [at](SongHeader& h) { h.instrument_offsets[1] = at; });
    for (SongSourceKind kind : BOTH_SOURCES) {
        SCOPED_TRACE(source_name(kind));
        Song* song = load(kind, bytes);
        ASSERT_NE(song, nullptr);
        const auto* copy = reinterpret_cast<const SampleRecord*>(song->instruments[1]);
        EXPECT_EQ(std::memcmp(copy->tag, SAMPLE_TAG, 4), 0);
        // The copy keeps sample 1's length of 4.
        EXPECT_EQ(copy->length, 4u);
        EXPECT_EQ(copy->sample_flags2 & SMP2_RESIDENT, 0);
    }
}

TEST_F(SongLoadTest, TheShowsSongLoadsFromItsImage) {
    const std::vector<uint8_t> image(zf_song_image, zf_song_image_end);
    Song* song = load(SongSourceKind::memory, image);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(library_error, UNTOUCHED_ERROR);
    // A song with no samples would make the loop below check nothing.
    ASSERT_GT(song->header->sample_count, 0);
    EXPECT_EQ(recording.loaded.size(), song->header->sample_count);
    for (uint32_t n = 0; n < song->header->sample_count; ++n) {
        ASSERT_NE(song->samples[n], nullptr) << "sample " << n + 1;
        EXPECT_NE(song->samples[n]->sample_flags2 & SMP2_RESIDENT, 0) << "sample " << n + 1;
    }
}

// ---------------------------------------------------------------------------------------
// Sample data

struct SampleCase {
    const char* name;
    uint8_t flags;
    // SMP2_RESIDENT is always added, so every case hands its data to the device.
    uint8_t flags2;      // SMP2_RESIDENT is added
    uint32_t length;     // as stored (bytes for 16-bit data)
    uint32_t loop_start, loop_end, sustain_end;
    std::vector<uint8_t> stored;   // empty: length bytes counting up from 0
    uint32_t loaded_length;
    uint8_t loaded_flags;
    std::vector<int8_t> loaded;    // the first bytes handed to the device
};

// Data 0, 1, 2 and so on, wrapping at 256, so the first loaded bytes show which stored bytes were
// kept.
std::vector<uint8_t> counting(uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

TEST_F(SongLoadTest, SampleDataIsFittedAndConvertedToSigned8Bit) {
    const std::vector<SampleCase> cases = {
        {"8-bit loop ends the data", SMP_LOOP, 0, 500, 10, 100, 0, {}, 101, SMP_LOOP, {0, 1, 2}},
        {"loop of no length is dropped", SMP_LOOP, 0, 500, 100, 100, 0, {}, 500, 0, {0, 1}},
        {"sustain end beyond the loop", SMP_LOOP | SMP_SUSTAIN_LOOP, 0, 200, 0, 50, 80, {}, 81,
         SMP_LOOP | SMP_SUSTAIN_LOOP, {0}},
        {"sustain loop alone keeps the length", SMP_SUSTAIN_LOOP, 0, 200, 0, 0, 80, {}, 200,
         SMP_SUSTAIN_LOOP, {0}},
        {"16-bit keeps high bytes", SMP_16BIT, 0, 200, 0, 0, 0, {}, 100, 0, {1, 3, 5, 7}},
        {"16-bit loop halved", SMP_16BIT | SMP_LOOP, 0, 200, 20, 100, 0, {}, 51, SMP_LOOP, {1}},
        {"16-bit delta wraps at 16 bits", SMP_16BIT, SMP2_DELTA, 6, 0, 0, 0,
         {0x00, 0x01, 0x00, 0x7F, 0x00, 0x80}, 3, 0, {1, -128, 0}},
        {"unsigned", 0, SMP2_UNSIGNED, 3, 0, 0, 0, {0x80, 0x00, 0xFF}, 3, 0,
         {0, static_cast<int8_t>(0x80), 0x7F}},
        {"8-bit delta then unsigned", 0, SMP2_DELTA | SMP2_UNSIGNED, 3, 0, 0, 0, {0x80, 0x01, 0xFF},
         3, 0, {0, 1, 0}},
    };
    for (const SampleCase& c : cases) {
        SongBuilder builder;
        builder.header.sample_count = 1;
        TestSample sample = make_test_sample(64, c.length);
        sample.record.sample_flags = c.flags;
        sample.record.sample_flags2 = static_cast<uint8_t>(SMP2_RESIDENT | c.flags2);
        sample.record.loop_start = c.loop_start;
        sample.record.loop_end = c.loop_end;
        sample.record.sustain_end = c.sustain_end;
        const std::vector<uint8_t> stored = c.stored.empty() ? counting(c.length) : c.stored;
        sample.stored_data.assign(stored.begin(), stored.end());
        builder.samples[1] = sample;
        recording = Recording{};
        Song* song = load(SongSourceKind::file, builder.build());
        ASSERT_NE(song, nullptr) << c.name;
        const SampleRecord& loaded = *song->samples[0];
        EXPECT_EQ(loaded.length, c.loaded_length) << c.name;
        EXPECT_EQ(loaded.sample_flags, c.loaded_flags) << c.name;
        // Delta and unsigned flags are cleared once the data is converted, leaving only
        // SMP2_RESIDENT.
        EXPECT_EQ(loaded.sample_flags2, SMP2_RESIDENT) << c.name;
        ASSERT_EQ(recording.loaded.size(), 1u) << c.name;
        const std::vector<int8_t>& data = recording.loaded[0].data;
        ASSERT_EQ(data.size(), c.loaded_length) << c.name;
        EXPECT_EQ(std::vector<int8_t>(data.begin(), data.begin() + static_cast<long>(c.loaded.size())),
                  c.loaded)
            << c.name;
        loaded_.pop_back();
        song_free(song);
    }
}

TEST_F(SongLoadTest, ASampleTheDeviceRefusesStaysWithoutData) {
    recording.refuse_samples = true;
    Song* song = load(SongSourceKind::memory, small_song().build());
    ASSERT_NE(song, nullptr);
    // A sample the device refuses stays in the song, only without SMP2_RESIDENT.
    EXPECT_EQ(song->samples[0]->sample_flags2 & SMP2_RESIDENT, 0);
}

TEST_F(SongLoadTest, Packed8BitDataIsDecodedAfterItsNotices) {
    // 0x103 at width 9 changes the width to 4, then 0xF is -1 and 0x1 is +1. The stream is 3 bytes
    // long.
    const std::vector<uint8_t> stream = BitWriter().put(0x103, 9).put(0xF, 4).put(0x1, 4).bytes;
    // A two-byte count of stream bytes goes before the stream, as the loader reads it.
    std::vector<uint8_t> stored = {static_cast<uint8_t>(stream.size()), 0};
    stored.insert(stored.end(), stream.begin(), stream.end());
    SongBuilder builder;
    builder.header.sample_count = 1;
    TestSample sample = make_test_sample(64, 2);
    sample.record.sample_flags = SMP_PACKED;
    sample.record.sample_flags2 = SMP2_RESIDENT;
    sample.stored_data.assign(stored.begin(), stored.end());
    builder.samples[1] = sample;
    // The notice waits for a key, so Enter is queued first and must be consumed by the load.
    machine_.press_key(0x1C, 13);
    Song* song = load(SongSourceKind::file, builder.build());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(recording.loaded.size(), 1u);
    EXPECT_EQ(recording.loaded[0].data, (std::vector<int8_t>{-1, 0}));
    EXPECT_EQ(song->samples[0]->sample_flags, SMP_PACKED) << "the packed flag stays";
    EXPECT_EQ(machine_.keyboard().keys_waiting(), 0) << "the notice waits for a key";
    // Only the start of the notice, one later line and the closing blank line are checked.
    EXPECT_EQ(console.rfind("8 bit packed !\r\nLength: 2\r\nPacked Length: 3\r\necx 2 esi ", 0), 0u)
        << console;
    EXPECT_NE(console.find("\r\necx 260esi "), std::string::npos) << console;
    EXPECT_EQ(console.substr(console.size() - 4), "\r\n\r\n") << console;
}

TEST_F(SongLoadTest, Packed16BitDataIsOnlyAnnounced) {
    SongBuilder builder;
    builder.header.sample_count = 1;
    TestSample sample = make_test_sample(64, 4);
    sample.record.sample_flags = SMP_PACKED | SMP_16BIT;
    sample.record.sample_flags2 = SMP2_RESIDENT;
    sample.stored_data = {0x00, 0x10, 0x00, 0x20};
    builder.samples[1] = sample;
    machine_.press_key(0x39, ' ');
    Song* song = load(SongSourceKind::file, builder.build());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(console, "16 bit packed !\r\n");
    EXPECT_EQ(machine_.keyboard().keys_waiting(), 0);
    // Packed 16-bit data is not decoded; each stored value keeps its high byte as plain 16-bit
    // data does.
    EXPECT_EQ(recording.loaded.at(0).data, (std::vector<int8_t>{0x10, 0x20}));
}

struct UnpackCase {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<int8_t> expected;   // count = its size
};

TEST_F(SongLoadTest, UnpackFollowsWidthChangesAndStopsSafely) {
    const std::vector<UnpackCase> cases = {
        {"width 9 deltas use the low byte", BitWriter().put(0x005, 9).put(0x0FF, 9).bytes, {5, 4}},
        {"9 to 4, then -1 and +1", BitWriter().put(0x103, 9).put(0xF, 4).put(0x1, 4).bytes, {-1, 0}},
        {"4 to 2 by the 3-bit escape", BitWriter().put(0x103, 9).put(0x8, 4).put(1, 3).put(1, 2).put(3, 2).bytes,
         {1, 0}},
        {"a named width at or above the current one is one more",
         BitWriter().put(0x103, 9).put(0x8, 4).put(4, 3).put(0x3F, 6).bytes, {-1}},
        {"7 to 1, where only 0 is a delta, and 1 to 9",
         BitWriter().put(0x106, 9).put(0x3C, 7).put(0, 1).put(1, 1).put(7, 3).put(0x0FF, 9).bytes, {0, -1}},
        {"7 escape at its top goes to 9", BitWriter().put(0x106, 9).put(0x43, 7).put(0x002, 9).bytes, {2}},
        {"8 escape", BitWriter().put(0x107, 9).put(0x83, 8).put(0x0FE, 9).bytes, {-2}},
        {"8 plain", BitWriter().put(0x107, 9).put(0x84, 8).put(0x7B, 8).bytes, {-124, -1}},
        {"a stream that ends early leaves silence", BitWriter().put(0x003, 9).bytes, {3, 0, 0}},
        {"a width above 9 ends the decoding", BitWriter().put(0x003, 9).put(0x1FF, 9).put(0x005, 9).bytes,
         {3, 0}},
        {"the escape's extra bits missing", BitWriter().put(0x104, 9).put(0x10, 5).bytes, {0}},
    };
    for (const UnpackCase& c : cases) {
        // Filled with 0x55 so that any output the decoder fails to write shows up as a mismatch.
        std::vector<int8_t> out(c.expected.size(), 0x55);
        sample_unpack(c.stream.data(), static_cast<uint32_t>(c.stream.size()), out.data(),
                      static_cast<uint32_t>(out.size()));
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// File helpers

TEST_F(SongLoadTest, FileErrorCodesFollowTheDosError) {
    for (uint16_t dos_error = 0; dos_error < 20; ++dos_error) {
        // DOS errors 1 to 6 map to 0x200 plus the error, so DOS error 2 gives 0x202. Every other
        // value, 0 included, gives ERR_FILE_INVALID_FUNCTION.
        const SoundStatus expected =
            dos_error >= 1 && dos_error <= 6 ? 0x200u + dos_error : ERR_FILE_INVALID_FUNCTION;
        EXPECT_EQ(file_error_code(dos_error), expected) << "DOS error " << dos_error;
    }
    EXPECT_EQ(file_error_code(0xFFFF), ERR_FILE_INVALID_FUNCTION);
}

TEST_F(SongLoadTest, FileHelpersRoundTripMoreThanOneDosCall) {
    const std::string path = (directory_ / "big.bin").string();
    // 100000 bytes is more than a 16-bit count can move at once, so the helpers must split the
    // work into several DOS calls.
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    uint16_t handle = 0;
    ASSERT_EQ(file_create(path.c_str(), handle), SOUND_OK);
    uint32_t written = 0;
    EXPECT_EQ(file_write(handle, static_cast<uint32_t>(data.size()), data.data(), written), SOUND_OK);
    EXPECT_EQ(written, data.size());
    // The offset is passed as high and low 16-bit words, so 0x0001 and 0x0000 mean 65536.
    EXPECT_EQ(file_seek(handle, FILE_SEEK_START, 0x0001, 0x0000), SOUND_OK);
    std::vector<uint8_t> back(data.size());
    uint32_t bytes_read = 0;
    EXPECT_EQ(file_read(handle, static_cast<uint32_t>(back.size()), back.data(), bytes_read), SOUND_OK);
    // 100000 − 65536 = 34464 bytes are left to read.
    EXPECT_EQ(bytes_read, data.size() - 0x10000) << "from offset 65536 to the end";
    EXPECT_EQ(back[0], data[0x10000]);
    EXPECT_EQ(file_seek(handle, FILE_SEEK_START, 0, 0), SOUND_OK);
    EXPECT_EQ(file_read(handle, static_cast<uint32_t>(back.size()), back.data(), bytes_read), SOUND_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(file_close(handle), SOUND_OK);
    // A handle already closed is refused by both close and read.
    EXPECT_EQ(file_close(handle), ERR_FILE_INVALID_HANDLE);
    EXPECT_EQ(file_read(handle, 4, back.data(), bytes_read), ERR_FILE_INVALID_HANDLE);
    EXPECT_EQ(file_open((directory_ / "none").string().c_str(), FILE_ACCESS_READ, handle),
              ERR_FILE_NOT_FOUND);
}

// ---------------------------------------------------------------------------------------
// Envelopes and the pattern packer

TEST_F(SongLoadTest, EnvelopesWithoutPointsAreSwitchedOff) {
    InstrumentRecord instrument = make_test_instrument(1);
    instrument.volume_envelope.envelope_flags = ENV_ON | ENV_SUSTAIN;
    instrument.panning_envelope.envelope_flags = ENV_ON;
    instrument.panning_envelope.point_count = 3;
    // An envelope with no points loses only ENV_ON and keeps its other flags; one with points is
    // left unchanged.
    song_check_envelopes(instrument);
    EXPECT_EQ(instrument.volume_envelope.envelope_flags, ENV_SUSTAIN);
    EXPECT_EQ(instrument.panning_envelope.envelope_flags, ENV_ON);
}

// An unpacked pattern in a memory-layer block, as pattern_pack takes (and frees) it.
PatternBlock* unpacked_pattern(uint16_t number, const std::vector<std::vector<uint8_t>>& rows,
                               uint32_t channels) {
    // Every row takes channels × 5 bytes, and the block is zeroed, so a short or empty row reads
    // as empty cells.
    const uint32_t size = static_cast<uint32_t>(sizeof(PatternBlock) + rows.size() * channels * 5);
    auto* block = static_cast<PatternBlock*>(memory_alloc_zeroed(size));
    block->block_size = size;
    block->pattern_number = number;
    block->row_count = static_cast<uint16_t>(rows.size());
    auto* cells = reinterpret_cast<uint8_t*>(block + 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::copy(rows[r].begin(), rows[r].end(), cells + r * channels * 5);
    }
    return block;
}

TEST_F(SongLoadTest, PatternPackCutsEachRowAfterItsLastCell) {
    // Row 0: only the note of channel 1; row 1: empty; row 2: channel 3's parameter.
    std::vector<uint8_t> row0(20, 0);
    // Byte 5 is channel 1's note. Byte 19 below is channel 3's parameter, its fifth byte.
    row0[5] = 49;
    std::vector<uint8_t> row2(20, 0);
    row2[19] = 0x22;
    PatternBlock* input = unpacked_pattern(7, {row0, {}, row2}, 4);
    // pattern_pack frees input, so only the packed block is released here.
    const PackedPattern packed = pattern_pack(input, 4);
    ASSERT_NE(packed.block, nullptr);
    // Row 2 uses all four cells, the most of any row.
    EXPECT_EQ(packed.largest_cells, 4);
    EXPECT_EQ(std::memcmp(packed.block->magic, PATTERN_MAGIC, 4), 0);
    EXPECT_EQ(packed.block->pattern_number, 7);
    EXPECT_EQ(packed.block->row_count, 3);
    // Row 0 packs to 10 bytes plus ROW_END, row 1 to ROW_END alone, and row 2 to 20 bytes with no
    // marker, since the row is full.
    EXPECT_EQ(packed.block->block_size, 12u + 11 + 1 + 20);
    const auto* rows = reinterpret_cast<const uint8_t*>(packed.block + 1);
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 49, 0, 0, 0, 0, ROW_END, ROW_END};
    expected.insert(expected.end(), row2.begin(), row2.end());
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + expected.size()), expected);
    memory_free(packed.block);
}

TEST_F(SongLoadTest, PatternPackReadsOnlyRowsInsideTheBlock) {
    std::vector<uint8_t> row(10, 0);
    row[0] = 1;
    PatternBlock* input = unpacked_pattern(1, {row, row}, 2);
    // The block holds only two rows of 10 bytes, so the packer must stop there.
    input->row_count = 64;   // more rows than the block holds
    const PackedPattern packed = pattern_pack(input, 2);
    EXPECT_EQ(packed.block->row_count, 2);
    // Each row packs to one 5-byte cell and ROW_END, 6 bytes.
    EXPECT_EQ(packed.block->block_size, 12u + 6 + 6);
    EXPECT_EQ(packed.largest_cells, 1);
    memory_free(packed.block);
}

}  // namespace
