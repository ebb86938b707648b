// One sample's record as a song image stores it, and as the output drivers read and
// write it when they upload a sample and free it again: the device layer owns the record,
// the song format lays it over the image's bytes (packed, every field at its stored
// offset).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "sample records are laid over little-endian image bytes");

// --- sample_flags (SMP_) and sample_flags2 (SMP2_) ------------------------------------------

inline constexpr uint8_t SMP_PACKED = 0x02;             // stored packed (file loader only)
inline constexpr uint8_t SMP_16BIT = 0x04;              // stored 16-bit (file loader only)
inline constexpr uint8_t SMP_LOOP = 0x08;               // the normal loop is present
inline constexpr uint8_t SMP_PINGPONG = 0x10;           // the normal loop plays both ways
inline constexpr uint8_t SMP_SUSTAIN_LOOP = 0x20;       // sustain loop, played until key off
inline constexpr uint8_t SMP_SUSTAIN_PINGPONG = 0x40;   // the sustain loop plays both ways

// Stored: the sample has data to load. Prepared: the device holds a copy.
inline constexpr uint8_t SMP2_RESIDENT = 0x01;
inline constexpr uint8_t SMP2_DEFAULT_PANNING = 0x02;   // a new note takes default_panning
// Unnamed bit: default panning reports success without producing a value.
inline constexpr uint8_t SMP2_PANNING_BIT_04 = 0x04;
inline constexpr uint8_t SMP2_LINEAR = 0x08;            // linear periods
inline constexpr uint8_t SMP2_UNSIGNED = 0x10;          // stored unsigned (file loader only)
inline constexpr uint8_t SMP2_DELTA = 0x20;             // stored delta coded
inline constexpr uint8_t SMP2_KEEP_ON_KEY_OFF = 0x40;   // key off does not stop the sample

#pragma pack(push, 1)

// In an image the sample's data follows the record directly.
struct SampleRecord {
    char tag[4]{};
    char name[32]{};
    uint32_t length = 0;          // frames
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;        // frame just after the loop
    uint32_t sustain_start = 0;
    uint32_t sustain_end = 0;     // frame just after the sustain loop
    uint8_t sample_flags = 0;     // SMP_
    uint8_t sample_flags2 = 0;    // SMP2_
    uint8_t default_volume = 0;   // 0..64
    uint8_t reserved_volume = 0;
    uint8_t default_panning = 0;  // 0..255, 0x80 centre
    int8_t relative_note = 0;     // semitones added to the note
    int32_t finetune = 0;         // subtracted from the linear period
    uint32_t data_handle = 0;     // image: data offset; on the device: its handle
    uint32_t sustain_handle = 0;  // the software mixer's sustain-loop copy
    uint32_t reserved = 0;
};

#pragma pack(pop)

static_assert(sizeof(SampleRecord) == 0x4E);
static_assert(offsetof(SampleRecord, length) == 0x24);
static_assert(offsetof(SampleRecord, sample_flags) == 0x38);
static_assert(offsetof(SampleRecord, default_volume) == 0x3A);
static_assert(offsetof(SampleRecord, relative_note) == 0x3D);
static_assert(offsetof(SampleRecord, finetune) == 0x3E);
static_assert(offsetof(SampleRecord, data_handle) == 0x42);
static_assert(offsetof(SampleRecord, sustain_handle) == 0x46);
static_assert(offsetof(SampleRecord, reserved) == 0x4A);

