// Builds tiny song images in code, byte for byte in the stored format: the header, packed
// patterns (cells up to the row's last non-empty channel, then ROW_END), sample records
// each followed by its stored data, and instrument records.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "player/song_format.h"

// One pattern cell as the five bytes the packed format stores for each channel, in this field
// order. A cell whose five bytes are all zero counts as empty and is left off the end of its row.
struct TestCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t parameter = 0;

    bool empty() const { return note == 0 && instrument == 0 && volume == 0 && effect == 0 && parameter == 0; }
};

// Row r of a pattern: one cell per channel, missing channels empty.
using TestRow = std::vector<TestCell>;

// Only rows below row_count are written by packed_rows, so entries in rows at or above it are
// ignored. A row with fewer cells than channels simply ends early.
struct TestPattern {
    uint16_t row_count = 64;
    std::map<uint16_t, TestRow> rows;   // rows not listed are empty
};

struct TestSample {
    SampleRecord record{};
    std::vector<int8_t> stored_data;    // as stored: delta coded when SMP2_RESIDENT
};

// Resident and delta coded among them, so stored bytes are turned into samples by a running sum
// when loaded.
inline constexpr uint8_t TEST_SAMPLE_FLAGS2 =
    SMP2_RESIDENT | SMP2_DEFAULT_PANNING | SMP2_LINEAR | SMP2_DELTA;

// The stored data is all ones, which the delta flag turns into 1, 2, 3 and so on up to length.
// Callers that change the flags or the length usually replace stored_data too, because build
// writes it exactly as it stands.
inline TestSample make_test_sample(uint8_t default_volume = 48, uint32_t length = 16) {
    TestSample sample;
    std::memcpy(sample.record.tag, SAMPLE_TAG, sizeof(SAMPLE_TAG));
    sample.record.length = length;
    sample.record.sample_flags2 = TEST_SAMPLE_FLAGS2;
    sample.record.default_volume = default_volume;
    sample.record.reserved_volume = 64;
    sample.record.default_panning = 0x80;
    sample.stored_data.assign(length, 1);
    return sample;
}

// An instrument whose keymap plays one sample number for every note.
inline InstrumentRecord make_test_instrument(uint8_t sample_number) {
    InstrumentRecord instrument;
    std::memcpy(instrument.tag, INSTRUMENT_TAG, sizeof(INSTRUMENT_TAG));
    std::memset(instrument.keymap, sample_number, sizeof(instrument.keymap));
    return instrument;
}

// Keeps a song's parts in plain maps that tests can edit freely. build lays them out and fills the
// header's offset tables, but the header's count fields are left to the caller.
class SongBuilder {
public:
    SongHeader header;
    std::map<uint16_t, TestPattern> patterns;          // by pattern number
    std::map<uint16_t, TestSample> samples;            // by 1-based sample number
    std::map<uint16_t, InstrumentRecord> instruments;  // by 1-based instrument number

    // Default header values copied unchanged into every image. The four channels also bound how
    // many cells packed_rows writes per row.
    SongBuilder() {
        std::memcpy(header.magic, SONG_MAGIC, sizeof(SONG_MAGIC));
        header.format_version = SONG_FORMAT_VERSION;
        header.max_period = 7680;
        header.channels = 4;
        header.song_length = 1;
        header.initial_speed = 3;
        header.initial_tempo = 125;
    }

    // Creates the pattern if it is absent. Each call sets row_count again but keeps rows already
    // added.
    TestPattern& pattern(uint16_t number, uint16_t row_count = 64) {
        TestPattern& p = patterns[number];
        p.row_count = row_count;
        return p;
    }

    // Clears the whole table first, so no entry from an earlier call survives. The list must fit
    // the header's order table, since its size is not checked here.
    void set_orders(std::vector<uint8_t> orders) {
        std::memset(header.order_list, 0, sizeof(header.order_list));
        std::memcpy(header.order_list, orders.data(), orders.size());
        header.song_length = static_cast<uint16_t>(orders.size());
    }

    // Each row is cut after its last non-empty cell. With four channels, a row whose only cell is
    // channel 1 gives 10 bytes and ROW_END, an empty row gives ROW_END alone, and a row that uses
    // channel 3 gives all 20 bytes with no ROW_END.
    std::vector<uint8_t> packed_rows(const TestPattern& pattern) const {
        std::vector<uint8_t> bytes;
        for (uint16_t r = 0; r < pattern.row_count; ++r) {
            const auto found = pattern.rows.find(r);
            const TestRow row = found == pattern.rows.end() ? TestRow{} : found->second;
            size_t used = 0;
            // Cells beyond header.channels are never written, even when set.
            for (size_t c = 0; c < row.size() && c < header.channels; ++c) {
                if (!row[c].empty()) {
                    used = c + 1;
                }
            }
            for (size_t c = 0; c < used; ++c) {
                const TestCell& cell = row[c];
                bytes.insert(bytes.end(), {cell.note, cell.instrument, cell.volume, cell.effect,
                                           cell.parameter});
            }
            if (used < header.channels) {
                bytes.push_back(ROW_END);
            }
        }
        return bytes;
    }

    // Patterns, samples and instruments are appended after room for the header, each map in
    // ascending number. The header is copied in last because the offsets are known only once every
    // block has been placed.
    std::vector<uint8_t> build() const {
        SongHeader out = header;
        std::vector<uint8_t> image(sizeof(SongHeader));
        for (const auto& [number, pattern] : patterns) {
            const std::vector<uint8_t> rows = packed_rows(pattern);
            PatternBlock head;
            std::memcpy(head.magic, PATTERN_MAGIC, sizeof(PATTERN_MAGIC));
            head.block_size = static_cast<uint32_t>(sizeof(PatternBlock) + rows.size());
            head.pattern_number = number;
            head.row_count = pattern.row_count;
            // Pattern numbers index the offset table directly, but sample and instrument numbers
            // are 1-based, so those map keys must be 1 or more.
            out.pattern_offsets[number] = static_cast<uint32_t>(image.size());
            append(image, &head, sizeof(head));
            image.insert(image.end(), rows.begin(), rows.end());
        }
        for (const auto& [number, sample] : samples) {
            SampleRecord record = sample.record;
            out.sample_offsets[number - 1] = static_cast<uint32_t>(image.size());
            // The data_handle is always replaced by the offset of the stored data right after the
            // record, whatever the test put there.
            record.data_handle = static_cast<uint32_t>(image.size() + sizeof(SampleRecord));
            append(image, &record, sizeof(record));
            // Stored data is written whatever the flags say, so a sample without SMP2_RESIDENT
            // still takes space in the image.
            append(image, sample.stored_data.data(), sample.stored_data.size());
        }
        for (const auto& [number, instrument] : instruments) {
            out.instrument_offsets[number - 1] = static_cast<uint32_t>(image.size());
            append(image, &instrument, sizeof(instrument));
        }
        std::memcpy(image.data(), &out, sizeof(out));
        return image;
    }

private:
    // Copies raw bytes, so records enter the image in the host's layout and byte order.
    static void append(std::vector<uint8_t>& image, const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        image.insert(image.end(), bytes, bytes + size);
    }
};
