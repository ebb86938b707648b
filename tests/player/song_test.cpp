// The stored byte layout and song preparation.
#include <gtest/gtest.h>

#include <cstring>

#include "player/song.h"
#include "player/voice.h"
#include "tests/player/player_fixture.h"

namespace {

// One field's measured offset and size, paired with the values the stored layout demands. One loop
// can then check every field and name any that fails.
struct LayoutCase {
    const char* field;
    size_t offset;
    size_t expected_offset;
    size_t size;
    size_t expected_size;
};

// Stringizes record and field into the label and takes the offset and size from offsetof and
// sizeof. Only the expected offset and size are written by hand.
#define LAYOUT(record, field, offset, size) \
    LayoutCase{#record "." #field, offsetof(record, field), offset, sizeof(record::field), size}

TEST(SongFormat, RecordsLieAtTheirStoredOffsets) {
    const LayoutCase cases[] = {
        LAYOUT(SongHeader, magic, 0x000, 4),
        LAYOUT(SongHeader, format_version, 0x004, 2),
        LAYOUT(SongHeader, title, 0x006, 32),
        LAYOUT(SongHeader, song_flags, 0x026, 2),
        LAYOUT(SongHeader, header_word_28, 0x028, 2),
        LAYOUT(SongHeader, min_period, 0x02A, 2),
        LAYOUT(SongHeader, max_period, 0x02C, 2),
        LAYOUT(SongHeader, channels, 0x02E, 2),
        LAYOUT(SongHeader, pattern_count, 0x030, 2),
        LAYOUT(SongHeader, sample_count, 0x032, 2),
        LAYOUT(SongHeader, instrument_count, 0x034, 2),
        LAYOUT(SongHeader, song_length, 0x036, 2),
        LAYOUT(SongHeader, restart_order, 0x038, 2),
        LAYOUT(SongHeader, initial_speed, 0x03A, 1),
        LAYOUT(SongHeader, initial_tempo, 0x03B, 1),
        LAYOUT(SongHeader, header_byte_3c, 0x03C, 1),
        LAYOUT(SongHeader, header_byte_3d, 0x03D, 1),
        LAYOUT(SongHeader, order_list, 0x03E, 256),
        LAYOUT(SongHeader, channel_bytes_a, 0x13E, 64),
        LAYOUT(SongHeader, channel_bytes_b, 0x17E, 64),
        LAYOUT(SongHeader, pattern_offsets, 0x1BE, 1024),
        LAYOUT(SongHeader, sample_offsets, 0x5BE, 512),
        LAYOUT(SongHeader, instrument_offsets, 0x7BE, 512),
        LAYOUT(PatternBlock, magic, 0x00, 4),
        LAYOUT(PatternBlock, block_size, 0x04, 4),
        LAYOUT(PatternBlock, pattern_number, 0x08, 2),
        LAYOUT(PatternBlock, row_count, 0x0A, 2),
        LAYOUT(SampleRecord, tag, 0x00, 4),
        LAYOUT(SampleRecord, name, 0x04, 32),
        LAYOUT(SampleRecord, length, 0x24, 4),
        LAYOUT(SampleRecord, loop_start, 0x28, 4),
        LAYOUT(SampleRecord, loop_end, 0x2C, 4),
        LAYOUT(SampleRecord, sustain_start, 0x30, 4),
        LAYOUT(SampleRecord, sustain_end, 0x34, 4),
        LAYOUT(SampleRecord, sample_flags, 0x38, 1),
        LAYOUT(SampleRecord, sample_flags2, 0x39, 1),
        LAYOUT(SampleRecord, default_volume, 0x3A, 1),
        LAYOUT(SampleRecord, reserved_volume, 0x3B, 1),
        LAYOUT(SampleRecord, default_panning, 0x3C, 1),
        LAYOUT(SampleRecord, relative_note, 0x3D, 1),
        LAYOUT(SampleRecord, finetune, 0x3E, 4),
        LAYOUT(SampleRecord, data_handle, 0x42, 4),
        LAYOUT(SampleRecord, sustain_handle, 0x46, 4),
        LAYOUT(SampleRecord, reserved, 0x4A, 4),
        LAYOUT(InstrumentRecord, tag, 0x000, 4),
        LAYOUT(InstrumentRecord, name, 0x004, 32),
        LAYOUT(InstrumentRecord, instrument_flags, 0x024, 1),
        LAYOUT(InstrumentRecord, fadeout_step, 0x02C, 2),
        LAYOUT(InstrumentRecord, keymap, 0x02E, 120),
        LAYOUT(InstrumentRecord, sample_table, 0x12A, 4),
        LAYOUT(InstrumentRecord, volume_envelope, 0x12E, 81),
        LAYOUT(InstrumentRecord, panning_envelope, 0x17F, 81),
        LAYOUT(EnvelopeBlock, envelope_flags, 0, 1),
        LAYOUT(EnvelopeBlock, point_count, 1, 1),
        LAYOUT(EnvelopeBlock, sustain_point, 2, 1),
        LAYOUT(EnvelopeBlock, env_loop_start, 4, 1),
        LAYOUT(EnvelopeBlock, env_loop_end, 5, 1),
        LAYOUT(EnvelopeBlock, points, 6, 48),
    };
    // Both checks carry the field label, so a failure names the record and field that moved.
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(c.offset, c.expected_offset) << c.field;
        EXPECT_EQ(c.size, c.expected_size) << c.field;
    }
    // The whole-record sizes close each layout with no trailing bytes. SongHeader ends with
    // instrument_offsets at 0x7BE + 512 = 0x9BE, and InstrumentRecord ends with the panning
    // envelope at 0x17F + 81 = 0x1D0.
    EXPECT_EQ(sizeof(SongHeader), 0x9BEu);
    EXPECT_EQ(sizeof(SampleRecord), 0x4Eu);
    EXPECT_EQ(sizeof(InstrumentRecord), 0x1D0u);
    EXPECT_EQ(sizeof(EnvelopeBlock), 81u);
}

// Little-endian values read through the records from raw bytes, as an image stores them;
// the panning envelope's points sit at odd offsets.
TEST(SongFormat, FieldsReadLittleEndianFromUnalignedBytes) {
    std::vector<uint8_t> bytes(sizeof(InstrumentRecord), 0);
    // The panning envelope starts at 0x17F, and its points array starts 6 bytes in. Point 1 is 4
    // bytes further (a 2-byte tick and a 2-byte value per point), so it lands at 0x189, an odd
    // address.
    const size_t point = 0x17F + 6 + 4;   // panning envelope, point 1
    // The bytes 34 12 must read as tick 0x1234. The bytes FE FF read as 0xFFFE, which is -2 as a
    // signed value.
    bytes[point] = 0x34;
    bytes[point + 1] = 0x12;
    bytes[point + 2] = 0xFE;
    bytes[point + 3] = 0xFF;
    // fadeout_step at 0x2C is stored as 00 20 and must read as 0x2000.
    bytes[0x2C] = 0x00;
    bytes[0x2D] = 0x20;
    InstrumentRecord instrument;
    // The whole byte image is copied over the record, so every field takes exactly the bytes the
    // layout places under it.
    std::memcpy(&instrument, bytes.data(), bytes.size());
    const int tick = instrument.panning_envelope.points[1].tick;
    const int value = instrument.panning_envelope.points[1].value;
    const int fadeout_step = instrument.fadeout_step;
    EXPECT_EQ(tick, 0x1234);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(fadeout_step, 0x2000);
}

// Pattern 0, row 0 of the show's song has all four cells and so no ROW_END.
TEST(SongFormat, PackedRowsEndEarlyOnlyWhenChannelsAreLeftOut) {
    // Builds one pattern whose rows 0 to 2 are filled below.
    SongBuilder builder;
    TestPattern& pattern = builder.pattern(0, 3);
    // Row 0 gives all four cells, so its packed form runs 20 bytes with no terminator.
    pattern.rows[0] = {{0x2C, 2, 0x50, 0x0F, 3}, {0x33, 2, 0x50, 0x04, 0xB1},
                       {0x50, 4, 0, 0, 0x3F}, {0, 0, 0, 0x0F, 0x7D}};
    pattern.rows[1] = {{1, 1, 0, 0, 0}};
    pattern.rows[2] = {{1, 1, 0, 0, 0}, {}, {2, 1, 0, 0, 0}};
    const std::vector<uint8_t> rows = builder.packed_rows(pattern);
    // Each cell packs to 5 bytes. Row 0 has four cells (20 bytes). Row 1 has one cell plus ROW_END
    // (6 bytes). Row 2 has three cells, the empty one included, plus ROW_END (16 bytes).
    EXPECT_EQ(rows.size(), 20u + 6u + 16u);
    // Index 19 is row 0's last byte (0x7D), so row 0 runs straight into row 1.
    EXPECT_NE(rows[19], ROW_END);
    // Index 25 is 20 + 5, the byte after row 1's single cell. Index 41 is 26 + 15, the byte after
    // row 2's three cells.
    EXPECT_EQ(rows[25], ROW_END);
    EXPECT_EQ(rows[41], ROW_END);
}

// Prepares images through the fixture's image_. The fixture's recording shows what reached the
// device: samples loaded, samples freed, and whether loads are refused.
class SongPrepare : public PlayerFixture {};

// The builder numbers samples and instruments from 1, and the song's tables index from 0. So
// builder.samples[3] becomes song->samples[2], and builder.instruments[5] becomes
// song->instruments[4].
TEST_F(SongPrepare, ResolvesTablesBesideTheImageAndKeepsZeroEntries) {
    SongBuilder builder;
    builder.pattern(2);
    builder.samples[3] = make_test_sample();
    builder.instruments[5] = make_test_instrument(3);
    builder.header.sample_count = 3;
    Song* song = prepare(builder);
    ASSERT_NE(song, nullptr);
    // The song's header must be the image's own first bytes, not a separate copy.
    const SongHeader& header = *reinterpret_cast<const SongHeader*>(image_.data());
    EXPECT_EQ(song->header, &header);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(song->patterns[2]),
              image_.data() + header.pattern_offsets[2]);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(song->samples[2]),
              image_.data() + header.sample_offsets[2]);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(song->instruments[4]),
              image_.data() + header.instrument_offsets[4]);
    // Checks every slot, not just the filled ones. A zero offset must stay nullptr, and any other
    // offset must resolve into the image.
    for (uint32_t n = 0; n < SONG_PATTERN_SLOTS; ++n) {
        EXPECT_EQ(song->patterns[n] == nullptr, header.pattern_offsets[n] == 0) << "pattern " << n;
    }
    for (uint32_t n = 0; n < SONG_SAMPLE_SLOTS; ++n) {
        EXPECT_EQ(song->samples[n] == nullptr, header.sample_offsets[n] == 0) << "sample " << n;
        EXPECT_EQ(song->instruments[n] == nullptr, header.instrument_offsets[n] == 0)
            << "instrument " << n;
    }
    // The instrument looks its keymap numbers up in its own song's sample table.
    EXPECT_EQ(song_sample_table(song->instruments[4]->sample_table), song->samples);
}

// Decoding is a running sum over signed bytes. {1,1,1,-4} gives 1, 2, 3, -1. {127,1,-128} wraps:
// 127 + 1 gives -128, and -128 + -128 gives 0.
TEST_F(SongPrepare, DecodesDeltaDataWhateverTheFlagSaysAndHandsItToTheDevice) {
    SongBuilder builder;
    TestSample coded = make_test_sample(48, 4);
    coded.stored_data = {1, 1, 1, -4};
    TestSample uncoded = coded;
    // Clearing SMP2_DELTA on an otherwise identical sample must still produce the same decoded
    // bytes.
    uncoded.record.sample_flags2 &= static_cast<uint8_t>(~SMP2_DELTA);
    TestSample wrapping = make_test_sample(48, 3);
    wrapping.stored_data = {127, 1, -128};
    builder.samples[1] = coded;
    builder.samples[2] = uncoded;
    builder.samples[3] = wrapping;
    builder.header.sample_count = 3;
    Song* song = prepare(builder);
    // One load per sample, in slot order, so loaded[n] is builder sample n + 1.
    ASSERT_EQ(recording.loaded.size(), 3u);
    EXPECT_EQ(recording.loaded[0].data, (std::vector<int8_t>{1, 2, 3, -1}));
    EXPECT_EQ(recording.loaded[1].data, (std::vector<int8_t>{1, 2, 3, -1}));
    EXPECT_EQ(recording.loaded[2].data, (std::vector<int8_t>{127, -128, 0}));
    // After preparation each sample reads as already decoded and as present on the device.
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(song->samples[n]->sample_flags2 & SMP2_DELTA, 0) << "sample " << n + 1;
        EXPECT_NE(song->samples[n]->sample_flags2 & SMP2_RESIDENT, 0) << "sample " << n + 1;
    }
}

// sample_count 2 covers builder samples 1 and 2. Sample 1 has length 0 and is still loaded. Sample
// 2 lacks SMP2_RESIDENT and is skipped. Sample 3 lies past the count.
TEST_F(SongPrepare, LoadsOnlyResidentSamplesAmongTheFirstSampleCount) {
    SongBuilder builder;
    builder.samples[1] = make_test_sample(48, 0);   // length 0: still handed over
    TestSample absent = make_test_sample();
    absent.record.sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
    builder.samples[2] = absent;
    builder.samples[3] = make_test_sample();        // beyond sample_count
    builder.header.sample_count = 2;
    Song* song = prepare(builder);
    ASSERT_EQ(recording.loaded.size(), 1u);
    EXPECT_EQ(recording.loaded[0].record, song->samples[0]);
    // Sample 3 (slot 2) was never handed over. Its delta flag is kept, and its data_handle is
    // still the image offset of its data.
    EXPECT_EQ(song->samples[2]->sample_flags2 & SMP2_DELTA, SMP2_DELTA);
    // The stored data follows the record directly. Its handle is the record address plus
    // sizeof(SampleRecord), counted from the image start.
    EXPECT_EQ(song->samples[2]->data_handle, static_cast<uint32_t>(
        reinterpret_cast<uint8_t*>(song->samples[2]) + sizeof(SampleRecord) - image_.data()));
}

// With sample_count 0 no sample is loaded. The instrument's sample_table is still set to this
// song's table.
TEST_F(SongPrepare, SampleCountZeroLoadsNothingButLinksInstruments) {
    SongBuilder builder;
    builder.samples[1] = make_test_sample();
    builder.instruments[1] = make_test_instrument(1);
    builder.header.sample_count = 0;
    Song* song = prepare(builder);
    EXPECT_TRUE(recording.loaded.empty());
    EXPECT_EQ(song_sample_table(song->instruments[0]->sample_table), song->samples);
}

// An instrument entry may name a sample record ("SMPL"): that record has no sample_table,
// and writing one at the instrument's offset 0x12A would land in the sample's stored data
// (here its bytes 220..223) or past the image.
TEST_F(SongPrepare, ASampleNamedByTheInstrumentTableKeepsItsData) {
    SongBuilder builder;
    builder.samples[1] = make_test_sample(48, 256);
    builder.header.sample_count = 1;
    // The image is built and its header edited before song_prepare, instead of going through
    // prepare().
    image_ = builder.build();
    auto* header = reinterpret_cast<SongHeader*>(image_.data());
    header->instrument_offsets[0] = header->sample_offsets[0];
    ASSERT_NE(song_prepare(image_.data()), nullptr);
    ASSERT_EQ(recording.loaded.size(), 1u);
    // The decoded data of a 256-byte test sample is i + 1 as int8_t, so byte 127 is -128 and byte
    // 255 is 0. Any write into bytes 220 to 223 would show up here.
    std::vector<int8_t> expected(256);
    for (int i = 0; i < 256; ++i) {
        expected[static_cast<size_t>(i)] = static_cast<int8_t>(i + 1);
    }
    EXPECT_EQ(recording.loaded[0].data, expected);
}

// A sample record that no slot below sample_count names was never handed to the device,
// whether the instrument table alone names it or the sample table also lists it past
// sample_count: its stored SMP2_RESIDENT and data offset are no device copy, so no note
// starts on it (the file loader treats its copy of such a record the same way).
TEST_F(SongPrepare, ASampleOnlyTheInstrumentTableNamesIsNotResident) {
    // Both layouts run in one test, so each pass clears the recording, the song slots and voice
    // 0's flags left by the one before.
    for (const bool listed_past_count : {false, true}) {
        SCOPED_TRACE(listed_past_count ? "also listed past sample_count" : "not in the sample table");
        recording = Recording{};
        song_reset_slots();
        voice_table.voice_flags[0] = 0;
        SongBuilder builder;
        builder.samples[1] = make_test_sample(48, 16);
        builder.samples[2] = make_test_sample(48, 16);
        builder.header.sample_count = 1;
        image_ = builder.build();
        auto* header = reinterpret_cast<SongHeader*>(image_.data());
        header->instrument_offsets[0] = header->sample_offsets[0];   // also in the sample table
        header->instrument_offsets[1] = header->sample_offsets[1];   // past sample_count: not loaded
        if (!listed_past_count) {
            // Dropping the sample table entry leaves the instrument table as the only reference to
            // that record.
            header->sample_offsets[1] = 0;
        }
        Song* song = song_prepare(image_.data());
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(recording.loaded.size(), 1u);
        // Both instrument entries point at sample records, so they are read back as SampleRecord.
        const auto* shared = reinterpret_cast<const SampleRecord*>(song->instruments[0]);
        const auto* alone = reinterpret_cast<const SampleRecord*>(song->instruments[1]);
        EXPECT_NE(shared->sample_flags2 & SMP2_RESIDENT, 0) << "the device's copy";
        EXPECT_EQ(alone->sample_flags2 & SMP2_RESIDENT, 0);
        // Binding a note on the record that was never loaded must return false and leave
        // VOICE_START clear on voice 0.
        EXPECT_FALSE(voice_bind_note(0, song->instruments[1], 49));
        EXPECT_EQ(voice_table.voice_flags[0] & VOICE_START, 0);
    }
}

// A keymap entry past sample_count names a slot the device never got, even where the
// sample table lists a record there: the note plays nothing.
TEST_F(SongPrepare, AKeymapEntryPastTheSampleCountPlaysNothing) {
    // Instrument 1 maps its notes to sample 2, but sample_count 1 hands only sample 1 to the
    // device.
    SongBuilder builder;
    builder.samples[1] = make_test_sample(48, 16);
    builder.samples[2] = make_test_sample(48, 16);
    builder.instruments[1] = make_test_instrument(2);
    builder.header.sample_count = 1;
    Song* song = prepare(builder);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(recording.loaded.size(), 1u);
    EXPECT_EQ(song->samples[1]->sample_flags2 & SMP2_RESIDENT, 0);
    // Note 49 resolves through the keymap to sample 2. The voice still records that sample
    // (checked next), but the bind reports false and nothing starts.
    EXPECT_FALSE(voice_bind_note(0, song->instruments[0], 49));
    EXPECT_EQ(voice_table.sample[0], song->samples[1]);
    EXPECT_EQ(voice_table.voice_flags[0] & VOICE_START, 0);
}

// A stored sample_count above 128 must not walk past the 128-entry table.
TEST_F(SongPrepare, SampleCountAboveTheTableStopsAtItsEnd) {
    // builder.samples[128] fills the table's last slot. The count 0xFFFF must stop at 128 entries,
    // which leaves exactly that one load.
    SongBuilder builder;
    builder.samples[128] = make_test_sample();
    builder.header.sample_count = 0xFFFF;
    prepare(builder);
    EXPECT_EQ(recording.loaded.size(), 1u);
}

// A refused sample stays without SMP2_RESIDENT; preparation goes on.
TEST_F(SongPrepare, SampleTheDeviceRefusesStaysNotResident) {
    SongBuilder builder;
    builder.samples[1] = make_test_sample();
    builder.header.sample_count = 1;
    // Makes the device reject every load. The sample then keeps SMP2_RESIDENT clear.
    recording.refuse_samples = true;
    Song* song = prepare(builder);
    EXPECT_EQ(song->samples[0]->sample_flags2 & SMP2_RESIDENT, 0);
}

TEST_F(SongPrepare, UnprepareFreesSamplesAndLeavesTheImageTablesAsStored) {
    SongBuilder builder;
    builder.pattern(0);
    builder.samples[1] = make_test_sample();
    builder.samples[7] = make_test_sample();
    builder.instruments[2] = make_test_instrument(1);
    builder.header.sample_count = 1;   // sample 7 is freed all the same
    // Copies the image as built, before preparation, for comparing the offset tables afterwards.
    const std::vector<uint8_t> stored = builder.build();
    Song* song = prepare(builder);
    SampleRecord* first = song->samples[0];
    SampleRecord* seventh = song->samples[6];
    // Seeds library_error so the check after a successful unprepare shows it was not overwritten.
    library_error = 0x1234;
    ASSERT_EQ(song_unprepare(song), SOUND_OK);
    EXPECT_EQ(library_error, 0x1234u);
    // Frees follow slot order: slot 0 first, then slot 6, even though slot 6 lies past
    // sample_count.
    EXPECT_EQ(recording.freed, (std::vector<SampleRecord*>{first, seventh}));
    // The whole pattern_offsets table (SONG_TABLE_ENTRIES 32-bit entries) must match the stored
    // bytes.
    EXPECT_EQ(std::memcmp(image_.data() + offsetof(SongHeader, pattern_offsets),
                          stored.data() + offsetof(SongHeader, pattern_offsets),
                          SONG_TABLE_ENTRIES * sizeof(uint32_t)),
              0);
    // After unprepare, table number 1 no longer resolves to a sample table.
    EXPECT_EQ(song_sample_table(1), nullptr);
    // The slot is free again: the image prepares anew (its sample stays decoded and, as
    // the driver freed it, is not loaded again).
    recording.loaded.clear();
    EXPECT_NE(song_prepare(image_.data()), nullptr);
    EXPECT_TRUE(recording.loaded.empty());
}

TEST_F(SongPrepare, UnprepareAndFreeRefuseABadMagic) {
    SongBuilder builder;
    builder.samples[1] = make_test_sample();
    builder.header.sample_count = 1;
    Song* song = prepare(builder);
    song->header->magic[0] = 'X';
    EXPECT_EQ(song_unprepare(song), ERR_SONG_MAGIC);
    EXPECT_EQ(library_error, ERR_SONG_MAGIC);
    // Cleared here so the next check proves song_free sets the error itself.
    library_error = 0;
    EXPECT_EQ(song_free(song), ERR_SONG_MAGIC);
    EXPECT_EQ(library_error, ERR_SONG_MAGIC);
    EXPECT_TRUE(recording.freed.empty());
    // A null song gets the same magic error as a bad one.
    EXPECT_EQ(song_unprepare(nullptr), ERR_SONG_MAGIC);
}

// Preparing twice would decode the data again and read the device's handle as an offset.
TEST_F(SongPrepare, PreparingAPreparedImageChangesNothing) {
    SongBuilder builder;
    builder.samples[1] = make_test_sample(48, 3);
    builder.header.sample_count = 1;
    Song* song = prepare(builder);
    // A second prepare returns the same Song and hands nothing more to the device.
    EXPECT_EQ(song_prepare(image_.data()), song);
    EXPECT_EQ(recording.loaded.size(), 1u);
    // samples[0] + 1 steps one whole SampleRecord forward, onto the stored data. The data must
    // still be the once-decoded 1, 2, 3.
    const int8_t* data = reinterpret_cast<const int8_t*>(song->samples[0] + 1);
    EXPECT_EQ(std::vector<int8_t>(data, data + 3), (std::vector<int8_t>{1, 2, 3}));
}

// Builds a song from separate malloc blocks, with the magic set so song_free accepts it. After the
// free, the device sees only the sample, and the slot's header is cleared.
TEST_F(SongPrepare, SongFreeReleasesEveryBlockOfALoadedSong) {
    auto* header = static_cast<SongHeader*>(std::malloc(sizeof(SongHeader)));
    *header = SongHeader{};
    std::memcpy(header->magic, SONG_MAGIC, sizeof(SONG_MAGIC));
    Song* song = song_claim_slot(header);
    ASSERT_NE(song, nullptr);
    song->patterns[3] = static_cast<PatternBlock*>(std::malloc(sizeof(PatternBlock)));
    song->instruments[0] = static_cast<InstrumentRecord*>(std::malloc(sizeof(InstrumentRecord)));
    auto* sample = static_cast<SampleRecord*>(std::malloc(sizeof(SampleRecord)));
    song->samples[9] = sample;
    EXPECT_EQ(song_free(song), SOUND_OK);
    EXPECT_EQ(recording.freed, (std::vector<SampleRecord*>{sample}));
    EXPECT_EQ(song->header, nullptr);
}

}  // namespace
