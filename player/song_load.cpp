// The song file loader. The source is read through a small reader that either calls the
// DOS file services or copies from a memory image; every block it reads into is zeroed
// first, so that what a short source does not supply reads as zeros.
#include "player/song_load.h"

#include <algorithm>
#include <cstring>

#include "pc/cpu.h"
#include "sound/debug_text.h"
#include "sound/dos.h"
#include "sound/memory.h"

namespace {

constexpr uint32_t DOS_CREATE_FILE = 0x3C00;
constexpr uint32_t DOS_OPEN_FILE = 0x3D00;     // AL access mode
constexpr uint32_t DOS_CLOSE_FILE = 0x3E00;
constexpr uint32_t DOS_READ_FILE = 0x3F00;
constexpr uint32_t DOS_WRITE_FILE = 0x4000;
constexpr uint32_t DOS_SEEK_FILE = 0x4200;     // AL origin
constexpr uint16_t DOS_ERROR_LAST_FILE_CODE = 6;
constexpr uint8_t BIOS_KEYBOARD = 0x16;
constexpr uint32_t KEYBOARD_READ = 0x0000;

uint16_t low_word(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

// Runs one DOS file service; the handle or count it returns in AX goes to result.
SoundStatus dos_file_call(CpuRegisters& regs, uint32_t& result) {
    cpu_int(DOS_SERVICES, regs);
    if (regs.carry) {
        return file_error_code(low_word(regs.eax));
    }
    result = low_word(regs.eax);
    return SOUND_OK;
}

void wait_for_key() {
    CpuRegisters regs{};
    regs.eax = KEYBOARD_READ;
    cpu_int(BIOS_KEYBOARD, regs);
}

}  // namespace

SoundStatus file_error_code(uint16_t dos_error) {
    if (dos_error >= 1 && dos_error <= DOS_ERROR_LAST_FILE_CODE) {
        return ERR_FILE_BASE + dos_error;
    }
    return ERR_FILE_INVALID_FUNCTION;
}

SoundStatus file_open(const char* name, uint8_t access_mode, uint16_t& handle) {
    CpuRegisters regs{};
    regs.eax = DOS_OPEN_FILE | access_mode;
    regs.data = name;
    uint32_t result = 0;
    const SoundStatus status = dos_file_call(regs, result);
    handle = low_word(result);
    return status;
}

SoundStatus file_create(const char* name, uint16_t& handle) {
    CpuRegisters regs{};
    regs.eax = DOS_CREATE_FILE;
    regs.ecx = 0;   // no attributes
    regs.data = name;
    uint32_t result = 0;
    const SoundStatus status = dos_file_call(regs, result);
    handle = low_word(result);
    return status;
}

SoundStatus file_close(uint16_t handle) {
    CpuRegisters regs{};
    regs.eax = DOS_CLOSE_FILE;
    regs.ebx = handle;
    uint32_t result = 0;
    return dos_file_call(regs, result);
}

SoundStatus file_seek(uint16_t handle, uint8_t origin, uint16_t offset_high, uint16_t offset_low) {
    CpuRegisters regs{};
    regs.eax = DOS_SEEK_FILE | origin;
    regs.ebx = handle;
    regs.ecx = offset_high;
    regs.edx = offset_low;
    uint32_t result = 0;
    return dos_file_call(regs, result);
}

namespace {

// DOS reads or writes at most 64 KB - 1 per call: larger counts take several calls, and
// a short call means the end of the file (or a full disk). One of data (write) and
// buffer (read) is given.
SoundStatus file_transfer(uint32_t function, uint16_t handle, uint32_t count,
                          const uint8_t* data, uint8_t* buffer, uint32_t& done) {
    done = 0;
    while (done < count) {
        const uint32_t ask = std::min(count - done, FILE_CALL_MAX_BYTES);
        CpuRegisters regs{};
        regs.eax = function;
        regs.ebx = handle;
        regs.ecx = ask;
        if (buffer != nullptr) {
            regs.buffer = buffer + done;
        } else {
            regs.data = data + done;
        }
        uint32_t moved = 0;
        const SoundStatus status = dos_file_call(regs, moved);
        if (status != SOUND_OK) {
            return status;
        }
        done += moved;
        if (moved < ask) {
            break;
        }
    }
    return SOUND_OK;
}

}  // namespace

SoundStatus file_read(uint16_t handle, uint32_t count, void* buffer, uint32_t& bytes_read) {
    return file_transfer(DOS_READ_FILE, handle, count, nullptr, static_cast<uint8_t*>(buffer),
                         bytes_read);
}

SoundStatus file_write(uint16_t handle, uint32_t count, const void* buffer,
                       uint32_t& bytes_written) {
    return file_transfer(DOS_WRITE_FILE, handle, count, static_cast<const uint8_t*>(buffer),
                         nullptr, bytes_written);
}

// ---------------------------------------------------------------------------------------
// The loader

namespace {

constexpr const char* NOTICE_16BIT_PACKED = "16 bit packed !\r\n$";
constexpr const char* NOTICE_8BIT_PACKED = "8 bit packed !\r\n$";
constexpr const char* NOTICE_LENGTH = "Length: $";
constexpr const char* NOTICE_PACKED_LENGTH = "Packed Length: $";
constexpr const char* NOTICE_LINE_END = "\r\n$";

// Where the loader reads from, and its read position (a byte offset from the file's
// start).
struct LoadReader {
    SongSourceKind kind = SongSourceKind::file;
    const uint8_t* image = nullptr;
    uint32_t image_bytes = 0;
    uint16_t handle = 0;
    bool file_open = false;
    uint32_t position = 0;
    uint32_t source_bytes = 0;   // what the file or image holds
};

// True when count bytes from offset lie wholly inside the source; sums in 64 bits, so
// an offset and a size near 4 GB cannot wrap to a small end.
bool source_holds(const LoadReader& reader, uint64_t offset, uint64_t count) {
    return offset + count <= reader.source_bytes;
}

SoundStatus reader_seek(LoadReader& reader, uint32_t position) {
    if (reader.kind == SongSourceKind::memory) {
        reader.position = position;
        return SOUND_OK;
    }
    return file_seek(reader.handle, FILE_SEEK_START, static_cast<uint16_t>(position >> 16),
                     static_cast<uint16_t>(position & 0xFFFF));
}

// Reads up to count bytes; what the source does not hold is left as it was. Only the
// header is read this way (its magic is checked before its length, so a short file that
// is no song says so); everything after it goes through reader_read_exact.
SoundStatus reader_read(LoadReader& reader, void* buffer, uint32_t count) {
    if (reader.kind == SongSourceKind::file) {
        uint32_t bytes_read = 0;
        return file_read(reader.handle, count, buffer, bytes_read);
    }
    if (reader.position < reader.image_bytes) {
        const uint32_t available = std::min(count, reader.image_bytes - reader.position);
        std::memcpy(buffer, reader.image + reader.position, available);
    }
    reader.position += count;
    return SOUND_OK;
}

// Reads count bytes that the source must hold in full; every caller checked the bounds
// first, so a short file read means the file shrank under the loader.
SoundStatus reader_read_exact(LoadReader& reader, void* buffer, uint32_t count) {
    if (reader.kind == SongSourceKind::memory) {
        return reader_read(reader, buffer, count);
    }
    uint32_t bytes_read = 0;
    const SoundStatus status = file_read(reader.handle, count, buffer, bytes_read);
    if (status != SOUND_OK) {
        return status;
    }
    return bytes_read == count ? SOUND_OK : ERR_LOAD_DAMAGED;
}

// Seeks to position and reads count bytes, after checking that the source holds them.
SoundStatus reader_read_at(LoadReader& reader, uint32_t position, void* buffer, uint32_t count) {
    if (!source_holds(reader, position, count)) {
        return ERR_LOAD_DAMAGED;
    }
    const SoundStatus status = reader_seek(reader, position);
    return status != SOUND_OK ? status : reader_read_exact(reader, buffer, count);
}

// A zeroed block; running out of memory ends the program. A zero-byte request still gets
// a block of its own.
void* load_alloc(uint32_t size_bytes) {
    void* block = memory_alloc_zeroed(std::max<uint32_t>(size_bytes, 1));
    if (block == nullptr) {
        memory_fatal_error(static_cast<uint32_t>(memory_result));
    }
    return block;
}

// The handle an instrument's sample_table holds: the song's slot.
uint32_t song_handle(const Song& song) {
    for (uint32_t handle = 1; handle <= SONG_SLOTS; ++handle) {
        if (song_sample_table(handle) == song.samples) {
            return handle;
        }
    }
    return SONG_HANDLE_NONE;
}

// The tables have fixed sizes: a count above its table names entries the file lacks.
SoundStatus check_counts(const SongHeader& header) {
    if (header.pattern_count > SONG_PATTERN_SLOTS || header.sample_count > SONG_SAMPLE_SLOTS ||
        header.instrument_count > SONG_INSTRUMENT_SLOTS) {
        return ERR_LOAD_DAMAGED;
    }
    return SOUND_OK;
}

// A block is never smaller than its own head, which the player reads before it trusts
// block_size, and never larger than what the source holds from its offset on.
SoundStatus load_patterns(LoadReader& reader, Song& song) {
    const SongHeader& header = *song.header;
    for (uint32_t n = 0; n < header.pattern_count; ++n) {
        const uint32_t offset = header.pattern_offsets[n];
        if (offset == 0) {
            continue;
        }
        PatternBlock head{};
        SoundStatus status = reader_read_at(reader, offset, &head, sizeof head);
        if (status != SOUND_OK) {
            return status;
        }
        if (head.block_size < sizeof(PatternBlock) || !source_holds(reader, offset, head.block_size)) {
            return ERR_LOAD_DAMAGED;
        }
        auto* block = static_cast<PatternBlock*>(load_alloc(head.block_size));
        song.patterns[n] = block;
        status = reader_read_at(reader, offset, block, head.block_size);
        if (status != SOUND_OK) {
            return status;
        }
    }
    return SOUND_OK;
}

// 16-bit words to their running 16-bit sum, from 0, in place.
void decode_delta_16(uint8_t* data, uint32_t frames) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        sum = static_cast<uint16_t>(sum + (data[2 * i] | (data[2 * i + 1] << 8)));
        data[2 * i] = static_cast<uint8_t>(sum);
        data[2 * i + 1] = static_cast<uint8_t>(sum >> 8);
    }
}

void decode_delta_8(uint8_t* data, uint32_t length) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + data[i]);
        data[i] = sum;
    }
}

// Each 16-bit frame becomes its high byte, in place.
void reduce_to_8bit(uint8_t* data, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        data[i] = data[2 * i + 1];
    }
}

// The file counts 16-bit loops and lengths in bytes; a loop of no length is no loop; data
// behind the last loop end is not loaded.
void fit_sample_bounds(SampleRecord& sample) {
    if ((sample.sample_flags & SMP_16BIT) != 0) {
        sample.loop_start /= 2;
        sample.loop_end /= 2;
        sample.length /= 2;
        sample.sustain_start /= 2;
        sample.sustain_end /= 2;
    }
    if (sample.loop_start == sample.loop_end) {
        sample.sample_flags &= static_cast<uint8_t>(~SMP_LOOP);
    }
    const uint32_t loop_end = (sample.sample_flags & SMP_LOOP) != 0 ? sample.loop_end : 0;
    const uint32_t sustain_end =
        (sample.sample_flags & SMP_SUSTAIN_LOOP) != 0 ? sample.sustain_end : 0;
    const uint32_t last_end = std::max(loop_end, sustain_end);
    if (last_end != 0 && (sample.sample_flags & SMP_LOOP) != 0 && last_end < sample.length) {
        sample.length = last_end + 1;
    }
}

// 16-bit data: read (packed data is only announced), undo delta coding, keep high bytes.
SoundStatus read_16bit_data(LoadReader& reader, SampleRecord& sample, uint8_t* buffer) {
    if ((sample.sample_flags & SMP_PACKED) != 0) {
        dos_print(NOTICE_16BIT_PACKED);
        wait_for_key();
    }
    const SoundStatus status = reader_read_exact(reader, buffer, 2 * sample.length);
    if (status != SOUND_OK) {
        return status;
    }
    if ((sample.sample_flags2 & SMP2_DELTA) != 0) {
        decode_delta_16(buffer, sample.length);
    }
    sample.sample_flags &= static_cast<uint8_t>(~SMP_16BIT);
    sample.sample_flags2 &= static_cast<uint8_t>(~SMP2_DELTA);
    reduce_to_8bit(buffer, sample.length);
    return SOUND_OK;
}

// The packed stream spends at least one bit on each value, so a length beyond 8 values
// per stored byte is more than the file holds.
SoundStatus read_packed_8bit_data(LoadReader& reader, SampleRecord& sample, uint8_t* buffer) {
    dos_print(NOTICE_8BIT_PACKED);
    dos_print(NOTICE_LENGTH);
    debug_print_decimal(sample.length);
    dos_print(NOTICE_LINE_END);
    uint8_t stored_length[2]{};
    SoundStatus status = reader_read_exact(reader, stored_length, sizeof stored_length);
    if (status != SOUND_OK) {
        return status;
    }
    const uint32_t packed_bytes = static_cast<uint32_t>(stored_length[0] | (stored_length[1] << 8));
    dos_print(NOTICE_PACKED_LENGTH);
    debug_print_decimal(packed_bytes);
    dos_print(NOTICE_LINE_END);
    if (!source_holds(reader, uint64_t{sample.data_handle} + sizeof stored_length, packed_bytes) ||
        sample.length > 8 * uint64_t{packed_bytes}) {
        return ERR_LOAD_DAMAGED;
    }
    auto* packed = static_cast<uint8_t*>(load_alloc(packed_bytes));
    status = reader_read_exact(reader, packed, packed_bytes);
    if (status == SOUND_OK) {
        sample_unpack(packed, packed_bytes, reinterpret_cast<int8_t*>(buffer), sample.length);
    }
    memory_free(packed);
    dos_print(NOTICE_LINE_END);
    wait_for_key();
    return status;
}

SoundStatus read_8bit_data(LoadReader& reader, SampleRecord& sample, uint8_t* buffer) {
    const SoundStatus status = (sample.sample_flags & SMP_PACKED) != 0
                                   ? read_packed_8bit_data(reader, sample, buffer)
                                   : reader_read_exact(reader, buffer, sample.length);
    if (status != SOUND_OK) {
        return status;
    }
    if ((sample.sample_flags2 & SMP2_DELTA) != 0) {
        decode_delta_8(buffer, sample.length);
        sample.sample_flags2 &= static_cast<uint8_t>(~SMP2_DELTA);
    }
    return SOUND_OK;
}

// What the source must hold from the data offset on before the buffer is allocated: the
// whole data, or for packed 8-bit data its 2-byte length (the stream is checked once the
// length is read).
bool data_fits(const LoadReader& reader, const SampleRecord& sample, bool wide) {
    const uint64_t offset = sample.data_handle;
    if (wide) {
        return source_holds(reader, offset, 2 * uint64_t{sample.length});
    }
    if ((sample.sample_flags & SMP_PACKED) != 0) {
        const uint64_t stream_bytes = reader.source_bytes > offset + 2 ? reader.source_bytes - offset - 2 : 0;
        return source_holds(reader, offset, 2) && sample.length <= 8 * stream_bytes;
    }
    return source_holds(reader, offset, sample.length);
}

// The source stands at the sample's data. SMP_PACKED itself stays set. Loops go to the
// device as stored, as a prepared image's do: the software mixer plays a loop that is
// empty or reaches past the data as none, the wavetable cards play their addresses.
SoundStatus load_sample_data(LoadReader& reader, SampleRecord& sample) {
    fit_sample_bounds(sample);
    const bool wide = (sample.sample_flags & SMP_16BIT) != 0;
    if (!data_fits(reader, sample, wide)) {
        return ERR_LOAD_DAMAGED;
    }
    // The data fits inside the source, so its size fits in 32 bits.
    auto* buffer = static_cast<uint8_t*>(load_alloc(wide ? 2 * sample.length : sample.length));
    const SoundStatus status =
        wide ? read_16bit_data(reader, sample, buffer) : read_8bit_data(reader, sample, buffer);
    if (status != SOUND_OK) {
        memory_free(buffer);
        return status;
    }
    if ((sample.sample_flags2 & SMP2_UNSIGNED) != 0) {
        for (uint32_t i = 0; i < sample.length; ++i) {
            buffer[i] ^= 0x80;
        }
        sample.sample_flags2 &= static_cast<uint8_t>(~SMP2_UNSIGNED);
    }
    device_load_sample(sample, reinterpret_cast<const int8_t*>(buffer));
    memory_free(buffer);
    return SOUND_OK;
}

bool is_sample_tag(const char* tag) {
    return std::memcmp(tag, SAMPLE_TAG, sizeof(SAMPLE_TAG)) == 0;
}

SoundStatus load_samples(LoadReader& reader, Song& song) {
    const SongHeader& header = *song.header;
    for (uint32_t n = 0; n < header.sample_count; ++n) {
        const uint32_t offset = header.sample_offsets[n];
        if (offset == 0) {
            continue;
        }
        auto* sample = static_cast<SampleRecord*>(load_alloc(sizeof(SampleRecord)));
        song.samples[n] = sample;
        SoundStatus status = reader_read_at(reader, offset, sample, sizeof(SampleRecord));
        if (status != SOUND_OK) {
            return status;
        }
        // The player tells a sample from an instrument by its tag alone: an untagged
        // record here would be read as an instrument, far past this block.
        if (!is_sample_tag(sample->tag)) {
            return ERR_LOAD_DAMAGED;
        }
        if ((sample->sample_flags2 & SMP2_RESIDENT) == 0) {
            continue;
        }
        sample->sample_flags2 &= static_cast<uint8_t>(~SMP2_RESIDENT);
        status = reader_seek(reader, sample->data_handle);
        if (status == SOUND_OK) {
            status = load_sample_data(reader, *sample);
        }
        if (status != SOUND_OK) {
            return status;
        }
    }
    return SOUND_OK;
}

// An entry tagged "SMPL" is a sample record (the player plays it as one) and the file
// need only hold that much of it; the block is a whole instrument's size all the same.
SoundStatus load_instruments(LoadReader& reader, Song& song) {
    const SongHeader& header = *song.header;
    const uint32_t handle = song_handle(song);
    for (uint32_t n = 0; n < header.instrument_count; ++n) {
        const uint32_t offset = header.instrument_offsets[n];
        if (offset == 0) {
            continue;
        }
        auto* instrument = static_cast<InstrumentRecord*>(load_alloc(sizeof(InstrumentRecord)));
        song.instruments[n] = instrument;
        SoundStatus status = reader_read_at(reader, offset, instrument->tag, sizeof instrument->tag);
        const bool sample = status == SOUND_OK && is_sample_tag(instrument->tag);
        if (status == SOUND_OK) {
            const uint32_t record_bytes = sample ? sizeof(SampleRecord) : sizeof(InstrumentRecord);
            status = reader_read_at(reader, offset, instrument, record_bytes);
        }
        if (status != SOUND_OK) {
            return status;
        }
        if (sample) {
            // A sample record named here plays as a sample, but this copy of it never went
            // to the device: its stored residency and data offset are no device copy.
            reinterpret_cast<SampleRecord*>(instrument)->sample_flags2 &=
                static_cast<uint8_t>(~SMP2_RESIDENT);
            continue;
        }
        // A keymap entry may name a slot that holds no sample (a sample deleted from
        // the song, or one past sample_count): its note plays nothing.
        instrument->sample_table = handle;
    }
    return SOUND_OK;
}

// Steps that can end the load: the source, the header, its magic and version.
SoundStatus open_source(LoadReader& reader, SongSourceKind kind, const void* source,
                        uint32_t image_bytes) {
    reader.kind = kind;
    if (kind == SongSourceKind::memory) {
        reader.image = static_cast<const uint8_t*>(source);
        reader.image_bytes = source == nullptr ? 0 : image_bytes;
        reader.source_bytes = reader.image_bytes;
        return SOUND_OK;
    }
    SoundStatus status =
        file_open(static_cast<const char*>(source), FILE_ACCESS_READ, reader.handle);
    reader.file_open = status == SOUND_OK;
    if (status == SOUND_OK) {
        status = file_length(reader.handle, reader.source_bytes);
    }
    return status;
}

// A header too short for its tables is checked after its magic and version, so a file
// that is no song at all says so.
SoundStatus read_header(LoadReader& reader, SongHeader& header) {
    SoundStatus status = reader_seek(reader, 0);
    if (status == SOUND_OK) {
        status = reader_read(reader, &header, sizeof header);
    }
    if (status != SOUND_OK) {
        return status;
    }
    if (std::memcmp(header.magic, SONG_MAGIC, sizeof SONG_MAGIC) != 0) {
        return ERR_LOAD_MAGIC;
    }
    if (header.format_version != SONG_FORMAT_VERSION) {
        return ERR_LOAD_VERSION;
    }
    if (!source_holds(reader, 0, sizeof header)) {
        return ERR_LOAD_DAMAGED;
    }
    return check_counts(header);
}

void close_source(LoadReader& reader) {
    if (reader.file_open) {
        file_close(reader.handle);
        reader.file_open = false;
    }
}

Song* fail_load(LoadReader& reader, SongHeader* header, SoundStatus code) {
    close_source(reader);
    if (header != nullptr) {
        memory_free(header);
    }
    library_error = code;
    return nullptr;
}

SoundStatus load_tables(LoadReader& reader, Song& song) {
    SoundStatus status = load_patterns(reader, song);
    if (status == SOUND_OK) {
        status = load_samples(reader, song);
    }
    if (status == SOUND_OK) {
        status = load_instruments(reader, song);
    }
    return status;
}

}  // namespace

SoundStatus file_length(uint16_t handle, uint32_t& length_bytes) {
    CpuRegisters regs{};
    regs.eax = DOS_SEEK_FILE | FILE_SEEK_END;
    regs.ebx = handle;
    uint32_t low = 0;
    const SoundStatus status = dos_file_call(regs, low);
    if (status != SOUND_OK) {
        return status;
    }
    length_bytes = (uint32_t{low_word(regs.edx)} << 16) | low;
    return file_seek(handle, FILE_SEEK_START, 0, 0);
}

Song* song_load(SongSourceKind kind, const void* source, uint32_t image_bytes) {
    LoadReader reader{};
    SoundStatus status = open_source(reader, kind, source, image_bytes);
    if (status != SOUND_OK) {
        return fail_load(reader, nullptr, status);
    }
    auto* header = static_cast<SongHeader*>(load_alloc(sizeof(SongHeader)));
    status = read_header(reader, *header);
    if (status != SOUND_OK) {
        return fail_load(reader, header, status);
    }
    Song* song = song_claim_slot(header);
    if (song == nullptr) {
        return fail_load(reader, header, ERR_UNSPECIFIED);
    }
    status = load_tables(reader, *song);
    close_source(reader);
    if (status != SOUND_OK) {
        // Every block taken so far hangs in the song, the device copies included.
        song_free(song);
        library_error = status;
        return nullptr;
    }
    return song;
}

void song_check_envelopes(InstrumentRecord& instrument) {
    for (EnvelopeBlock* envelope : {&instrument.volume_envelope, &instrument.panning_envelope}) {
        if (envelope->point_count == 0) {
            envelope->envelope_flags &= static_cast<uint8_t>(~ENV_ON);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Packed sample data

namespace {

constexpr const char* UNPACK_ECX = "ecx $";
constexpr const char* UNPACK_ESI_SPACED = " esi $";
constexpr const char* UNPACK_ESI = "esi $";
constexpr const char* UNPACK_EDI = " edi $";

// The low 32 bits of an address, as the diagnostic lines print it.
uint32_t address_word(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// A bit stream read from the lowest bit of each byte upward.
struct BitReader {
    const uint8_t* data;
    uint32_t bytes;
    uint64_t position;   // in bits

    bool has(uint32_t width) const { return position + width <= uint64_t{bytes} * 8; }
    uint32_t take(uint32_t width) {
        uint32_t value = 0;
        for (uint32_t bit = 0; bit < width; ++bit, ++position) {
            value |= ((data[position >> 3] >> (position & 7)) & 1u) << bit;
        }
        return value;
    }
};

// The width a value announces at the current width, or 0 when it is a delta. Each width
// has its own escape range; the width named never equals the current one, so numbers
// from the current width up stand for the next width up.
uint32_t announced_width(BitReader& bits, uint32_t width, uint32_t value, bool& truncated) {
    uint32_t named = 0;
    if (width <= 6) {
        if (value != 1u << (width - 1)) {
            return 0;
        }
        if (!bits.has(3)) {
            truncated = true;
            return 0;
        }
        named = bits.take(3) + 1;
    } else if (width == 7 || width == 8) {
        const uint32_t escape_first = (1u << (width - 1)) - 4;   // 0x3C, 0x7C
        if (value < escape_first || value > escape_first + 7) {
            return 0;
        }
        named = value - escape_first + 1;
    } else {
        if ((value & 0x100) == 0) {
            return 0;
        }
        named = (value & 0xFF) + 1;
    }
    return named >= width ? named + 1 : named;
}

// The value as a signed number of its width; at width 9 only its low byte counts.
int32_t signed_delta(uint32_t width, uint32_t value) {
    if (width >= 9) {
        return static_cast<int8_t>(value & 0xFF);
    }
    const uint32_t sign = 1u << (width - 1);
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

void print_unpack_line(const char* esi_label, uint32_t ecx, uint32_t esi, uint32_t edi) {
    dos_print(UNPACK_ECX);
    debug_print_decimal(ecx);
    dos_print(esi_label);
    debug_print_decimal(esi);
    dos_print(UNPACK_EDI);
    debug_print_decimal(edi);
    dos_print(NOTICE_LINE_END);
}

}  // namespace

void sample_unpack(const uint8_t* packed, uint32_t packed_bytes, int8_t* destination,
                   uint32_t count) {
    print_unpack_line(UNPACK_ESI_SPACED, count, address_word(packed), address_word(destination));
    BitReader bits{packed, packed_bytes, 0};
    uint32_t width = UNPACK_START_WIDTH;
    uint8_t sum = 0;
    uint32_t written = 0;
    bool broken = false;
    while (written < count && !broken && bits.has(width)) {
        const uint32_t value = bits.take(width);
        const uint32_t next_width = announced_width(bits, width, value, broken);
        if (broken) {
            break;
        }
        if (next_width != 0) {
            // Valid streams use widths 1 to 9 only; a wider one ends the decoding.
            broken = next_width > UNPACK_MAX_WIDTH;
            width = next_width;
            continue;
        }
        sum = static_cast<uint8_t>(sum + signed_delta(width, value));
        destination[written++] = static_cast<int8_t>(sum);
    }
    std::fill(destination + written, destination + count, int8_t{0});
    const uint32_t bit_state = static_cast<uint32_t>((bits.position & 7) << 8) +
                               (width <= 8 ? 8 - width : 0);
    print_unpack_line(UNPACK_ESI, bit_state, address_word(packed + (bits.position >> 3)),
                      address_word(destination + written));
}

// ---------------------------------------------------------------------------------------
// Pattern packer

namespace {

constexpr uint32_t CELL_BYTES = sizeof(PatternCell);

// Packs one row of channels cells into out; returns the bytes written and the cells kept.
uint32_t pack_row(const uint8_t* row, uint32_t channels, uint8_t* out, uint32_t& cells_kept) {
    const uint32_t row_bytes = channels * CELL_BYTES;
    uint32_t last = row_bytes;
    for (uint32_t i = row_bytes; i-- > 0;) {
        if (row[i] != 0) {
            last = i;
            break;
        }
    }
    if (last == row_bytes) {
        cells_kept = 0;
        out[0] = ROW_END;
        return 1;
    }
    cells_kept = last / CELL_BYTES + 1;
    std::memcpy(out, row, cells_kept * CELL_BYTES);
    if (cells_kept == channels) {
        return row_bytes;
    }
    out[cells_kept * CELL_BYTES] = ROW_END;
    return cells_kept * CELL_BYTES + 1;
}

}  // namespace

PackedPattern pattern_pack(PatternBlock* block, uint32_t channels) {
    channels = std::clamp<uint32_t>(channels, 1, SONG_MAX_CHANNELS);
    const uint32_t input_bytes = std::max<uint32_t>(block->block_size, sizeof(PatternBlock));
    const uint32_t row_bytes = channels * CELL_BYTES;
    const uint32_t rows_inside = (input_bytes - sizeof(PatternBlock)) / row_bytes;
    const uint32_t rows = std::min<uint32_t>(block->row_count, rows_inside);

    // A packed row is never longer than the unpacked one, so the input's size holds it.
    auto* out = static_cast<uint8_t*>(load_alloc(input_bytes));
    PatternBlock head{};
    std::memcpy(head.magic, PATTERN_MAGIC, sizeof PATTERN_MAGIC);
    head.pattern_number = block->pattern_number;
    head.row_count = static_cast<uint16_t>(rows);
    uint32_t written = sizeof(PatternBlock);
    uint16_t largest = 0;
    const auto* input = reinterpret_cast<const uint8_t*>(block) + sizeof(PatternBlock);
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t kept = 0;
        written += pack_row(input + r * row_bytes, channels, out + written, kept);
        largest = std::max(largest, static_cast<uint16_t>(kept));
    }
    head.block_size = written;
    std::memcpy(out, &head, sizeof head);
    memory_free(block);

    auto* packed = static_cast<PatternBlock*>(load_alloc(written));
    std::memcpy(packed, out, written);
    memory_free(out);
    return {packed, largest};
}
