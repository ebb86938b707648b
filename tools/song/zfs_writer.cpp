/*
 * Builds the song image in one pass: song_header fills the fixed header, then write_song_image
 * appends pattern blocks, each instrument's samples (a record followed by its delta-coded data)
 * and finally the instrument records. As each block is appended, its absolute offset is stored in
 * the header. Offsets count from the start of the image, so the header's size is added to the body
 * length. The header is copied in front last, because its offsets and sample count are only known
 * once the body is built.
 */
#include "tools/song/zfs_writer.h"

#include <algorithm>
#include <cstring>

#include "player/song_format.h"

namespace songgen {
namespace {

// Period limits of linear notes 13..108 (the XM range) with room for slides: 7680 is
// the period of note 13, the lowest note the XM twin can write.
constexpr uint16_t MIN_PERIOD = 0;
constexpr uint16_t MAX_PERIOD = 7680;
constexpr uint16_t HEADER_WORD_28 = 2;
constexpr uint8_t HEADER_BYTE_3C = 128;
constexpr uint8_t CHANNEL_BYTE_B = 64;
constexpr uint8_t SAMPLE_RESERVED_VOLUME = 64;

template <typename Record>
void append_record(std::vector<uint8_t>& image, const Record& record) {
    // The image holds each record exactly as its struct lies in memory: sizeof(Record) bytes, in
    // host byte order.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    image.insert(image.end(), bytes, bytes + sizeof(Record));
}

template <size_t N>
void copy_text(char (&field)[N], const std::string& text) {
    // At most N bytes are copied and no terminator is added. A name of N or more characters fills
    // the field, and a shorter one relies on the record having been value-initialised, as every
    // caller does.
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

void append_packed_row(std::vector<uint8_t>& out, const std::array<Cell, CHANNELS>& row) {
    // Trailing empty cells are dropped. If only the first two channels hold anything, two
    // PatternCell records are written followed by ROW_END. A row whose last channel is used is
    // written as all CHANNELS cells with no ROW_END, and an all-empty row becomes ROW_END alone.
    int used = CHANNELS;
    while (used > 0 && row[used - 1].empty()) --used;
    for (int ch = 0; ch < used; ++ch) {
        const Cell& c = row[ch];
        const PatternCell cell{c.note, c.instrument, c.volume, static_cast<uint8_t>(c.effect),
                               c.parameter};
        append_record(out, cell);
    }
    if (used < CHANNELS) out.push_back(ROW_END);
}

std::vector<uint8_t> pattern_block(const Pattern& pattern, uint16_t number) {
    std::vector<uint8_t> rows;
    for (const auto& row : pattern.rows) append_packed_row(rows, row);
    PatternBlock head{};
    std::memcpy(head.magic, PATTERN_MAGIC, 4);
    // block_size covers the head plus the packed rows, whose length varies with the trimming
    // above.
    head.block_size = static_cast<uint32_t>(sizeof(PatternBlock) + rows.size());
    head.pattern_number = number;
    head.row_count = static_cast<uint16_t>(pattern.rows.size());
    std::vector<uint8_t> block;
    append_record(block, head);
    block.insert(block.end(), rows.begin(), rows.end());
    return block;
}

// song_prepare decodes every resident sample as delta coded: each stored byte is the
// difference to the previous frame, the first one to 0, in 8-bit wrap-around.
std::vector<uint8_t> delta_code(const std::vector<int8_t>& frames) {
    std::vector<uint8_t> out(frames.size());
    uint8_t previous = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto value = static_cast<uint8_t>(frames[i]);
        // Frames 10, 5, -3 give bytes 10, 251 (5 - 10 wraps) and 248 (-3 is 253 as a byte, minus
        // 5).
        out[i] = static_cast<uint8_t>(value - previous);
        previous = value;
    }
    return out;
}

SampleRecord sample_record(const Sample& sample, uint32_t data_offset) {
    SampleRecord record{};
    std::memcpy(record.tag, SAMPLE_TAG, 4);
    copy_text(record.name, sample.name);
    record.length = static_cast<uint32_t>(sample.frames.size());
    // An unlooped sample keeps zero flags and loop points. A looped one loops from
    // loop_start_frames to the end of its data.
    if (sample.looped) {
        record.sample_flags = SMP_LOOP;
        record.loop_start = sample.loop_start_frames;
        record.loop_end = record.length;
    }
    record.sample_flags2 = SMP2_RESIDENT | SMP2_DEFAULT_PANNING | SMP2_LINEAR | SMP2_DELTA;
    record.default_volume = sample.volume;
    record.reserved_volume = SAMPLE_RESERVED_VOLUME;
    record.default_panning = sample.panning;
    record.relative_note = sample.relative_note;
    // data_handle is the absolute offset of the sample bytes. The caller passes the record's own
    // offset plus sizeof(SampleRecord).
    record.data_handle = data_offset;
    return record;
}

EnvelopeBlock envelope_block(const Envelope& envelope) {
    EnvelopeBlock block{};
    // An envelope without points stays an all-zero block, with ENV_ON clear.
    if (envelope.points.empty()) return block;
    block.envelope_flags = ENV_ON;
    block.point_count = static_cast<uint8_t>(envelope.points.size());
    // A negative sustain_point means the envelope has no sustain.
    if (envelope.sustain_point >= 0) {
        block.envelope_flags |= ENV_SUSTAIN;
        block.sustain_point = static_cast<uint8_t>(envelope.sustain_point);
    }
    for (size_t i = 0; i < envelope.points.size(); ++i) {
        block.points[i] = {envelope.points[i].tick, envelope.points[i].value};
    }
    return block;
}

InstrumentRecord instrument_record(const Instrument& instrument, int first_sample_number) {
    InstrumentRecord record{};
    std::memcpy(record.tag, INSTRUMENT_TAG, 4);
    copy_text(record.name, instrument.name);
    record.instrument_flags = key_off_releases(instrument) ? INS_RELEASE_ON_KEY_OFF : 0;
    record.fadeout_step = instrument.fadeout_step;
    for (size_t n = 0; n < instrument.keymap.size(); ++n) {
        const int index = instrument.keymap[n];
        // Keymap entries are sample indices within this instrument. A negative entry means no
        // sample and becomes 0. Others become 1-based numbers across the whole song: with
        // first_sample_number 4, index 1 maps to sample 5.
        record.keymap[n] = index < 0 ? 0 : static_cast<uint8_t>(first_sample_number + index);
    }
    record.volume_envelope = envelope_block(instrument.volume_envelope);
    record.panning_envelope = envelope_block(instrument.panning_envelope);
    return record;
}

SongHeader song_header(const Song& song) {
    SongHeader header{};
    std::memcpy(header.magic, SONG_MAGIC, 4);
    header.format_version = SONG_FORMAT_VERSION;
    copy_text(header.title, song.title);
    header.song_flags = SONG_INSTRUMENT_MODE | SONG_SAMPLE_VOLUME;
    header.header_word_28 = HEADER_WORD_28;
    header.min_period = MIN_PERIOD;
    header.max_period = MAX_PERIOD;
    header.channels = CHANNELS;
    header.pattern_count = static_cast<uint16_t>(song.patterns.size());
    header.instrument_count = static_cast<uint16_t>(song.instruments.size());
    header.song_length = static_cast<uint16_t>(song.orders.size());
    header.restart_order = song.restart_order;
    header.initial_speed = song.initial_speed;
    header.initial_tempo = song.initial_tempo;
    header.header_byte_3c = HEADER_BYTE_3C;
    // Only the first SONG_ORDER_SLOTS orders enter the list, while song_length is set from the
    // full order count.
    for (size_t i = 0; i < song.orders.size() && i < SONG_ORDER_SLOTS; ++i) {
        header.order_list[i] = song.orders[i];
    }
    std::fill(std::begin(header.channel_bytes_b), std::end(header.channel_bytes_b),
              CHANNEL_BYTE_B);
    return header;
}

}  // namespace

std::vector<uint8_t> write_song_image(const Song& song) {
    SongHeader header = song_header(song);
    std::vector<uint8_t> body;
    // Gives the absolute offset at which the next appended byte will sit, since the header
    // precedes the body.
    const auto offset_now = [&body] {
        return static_cast<uint32_t>(sizeof(SongHeader) + body.size());
    };
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        header.pattern_offsets[p] = offset_now();
        const auto block = pattern_block(song.patterns[p], static_cast<uint16_t>(p));
        body.insert(body.end(), block.begin(), block.end());
    }
    std::vector<int> first_sample_number;
    int sample_count = 0;
    for (const Instrument& instrument : song.instruments) {
        // Records the 1-based song-wide number of this instrument's first sample. Instruments with
        // 3 and 2 samples get 1 and 4. An instrument without samples still gets an entry, which is
        // the next free number.
        first_sample_number.push_back(sample_count + 1);
        for (const Sample& sample : instrument.samples) {
            header.sample_offsets[sample_count++] = offset_now();
            // offset_now is read before the record is appended, so adding sizeof(SampleRecord)
            // points at the delta data written just after it.
            append_record(body, sample_record(sample, offset_now() + sizeof(SampleRecord)));
            const auto data = delta_code(sample.frames);
            body.insert(body.end(), data.begin(), data.end());
        }
    }
    header.sample_count = static_cast<uint16_t>(sample_count);
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        header.instrument_offsets[i] = offset_now();
        append_record(body, instrument_record(song.instruments[i], first_sample_number[i]));
    }
    // The header is placed in front of the finished body only now, once every offset and the
    // sample count are set.
    std::vector<uint8_t> image(sizeof(SongHeader) + body.size());
    std::memcpy(image.data(), &header, sizeof(SongHeader));
    std::memcpy(image.data() + sizeof(SongHeader), body.data(), body.size());
    return image;
}

}  // namespace songgen
