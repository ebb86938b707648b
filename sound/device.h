// The data the device side of the sound library and the song player share: the driver
// records and their table, the record of the selected device, the voice table, the
// output-format bits, the not-applicable values and the library's error codes; and the
// device layer that finds, selects and drives the current output driver.
#pragma once

#include <cstdint>

struct SampleRecord;
struct InstrumentRecord;

// ---------------------------------------------------------------------------------------
// Results and error codes

// Result of a library operation: SOUND_OK, or the failure's ERR_ code.
using SoundStatus = uint32_t;
inline constexpr SoundStatus SOUND_OK = 0;
// A failure that has no code of its own (an index past the last model, a card whose
// memory is full).
inline constexpr SoundStatus ERR_UNSPECIFIED = 0xFFFFFFFF;

inline constexpr SoundStatus ERR_TIMER_FULL = 0x101;             // no free timer slot
inline constexpr SoundStatus ERR_TIMER_NOT_FOUND = 0x102;        // callback not registered
inline constexpr SoundStatus ERR_TIMER_PERIOD = 0x103;           // a period of 0 clocks
inline constexpr SoundStatus ERR_FILE_BASE = 0x200;              // + DOS error 1..6
inline constexpr SoundStatus ERR_FILE_INVALID_FUNCTION = 0x201;  // DOS 1, and 7 or more
inline constexpr SoundStatus ERR_FILE_NOT_FOUND = 0x202;
inline constexpr SoundStatus ERR_FILE_PATH_NOT_FOUND = 0x203;
inline constexpr SoundStatus ERR_FILE_TOO_MANY_OPEN = 0x204;
inline constexpr SoundStatus ERR_FILE_ACCESS_DENIED = 0x205;
inline constexpr SoundStatus ERR_FILE_INVALID_HANDLE = 0x206;
inline constexpr SoundStatus ERR_NO_DEVICE = 0x301;              // no output device selected
inline constexpr SoundStatus ERR_OUTPUT_RUNNING = 0x302;         // output already started
inline constexpr SoundStatus ERR_TOO_MANY_VOICES = 0x303;        // more than 64 voices
inline constexpr SoundStatus ERR_DEVICE_INIT = 0x401;            // device does not answer
inline constexpr SoundStatus ERR_SONG_MAGIC = 0x501;
inline constexpr SoundStatus ERR_SONG_CHANNELS = 0x502;
inline constexpr SoundStatus ERR_SONG_VERSION = 0x503;
inline constexpr SoundStatus ERR_LOAD_MAGIC = 0x601;
inline constexpr SoundStatus ERR_LOAD_VERSION = 0x602;
// A size, count or offset of a song file that the file or its table does not hold, or a
// sample table entry that is no sample record.
inline constexpr SoundStatus ERR_LOAD_DAMAGED = 0x603;

// 0 or an ERR_ code, for the library's user; written by the song player and the setup
// screen, never read back by the library.
extern uint32_t library_error;

// ---------------------------------------------------------------------------------------
// Time base

inline constexpr uint32_t PIT_CLOCK_HZ = 1193180;
// The tick period of the wavetable and silent drivers: 1193180 / 8522 = 140.0 Hz.
inline constexpr uint32_t PLAYER_TIMER_PERIOD = 8522;
// What one Sound Blaster half buffer (20 ms) stands for: 1193180 / 50 = 23863.6, truncated.
inline constexpr uint32_t SB_HALF_BUFFER_CLOCKS = 23863;

// Called in interrupt context, interrupts enabled, on a private stack, with the PIT
// clocks elapsed since its previous call (for the first call: since registration).
using TimerCallback = void (*)(uint32_t elapsed_clocks);
// The routine every driver drives the song player through; the timer-driven drivers
// register it directly as a TimerCallback. Each call ends with exactly one call of the
// current driver's update_voices.
using TickCallback = TimerCallback;

// ---------------------------------------------------------------------------------------
// Output format bits (DeviceRecord::format)

inline constexpr uint16_t FMT_8BIT = 0x0001;
inline constexpr uint16_t FMT_16BIT = 0x0002;          // doubles the buffer sizes
inline constexpr uint16_t FMT_MONO = 0x0004;
inline constexpr uint16_t FMT_STEREO = 0x0008;         // also: the device can play stereo
inline constexpr uint16_t FMT_SIGNED = 0x0010;         // silence is 0, else 0x80
inline constexpr uint16_t FMT_INTERPOLATE = 0x0020;    // interpolated mixing
inline constexpr uint16_t FMT_SOFTWARE_MIX = 0x0100;   // voices mixed by the software mixer
inline constexpr uint16_t FMT_HARDWARE_MIX = 0x0200;   // voices played by the card

// Not-applicable values of the DeviceRecord fields.
inline constexpr uint16_t DEV_PORT_NONE = 0xFFFF;
inline constexpr uint8_t DEV_IRQ_NONE = 0xFF;
inline constexpr uint8_t DEV_DMA_NONE = 0xFF;
inline constexpr uint16_t DEV_RATE_NONE = 0xFFFF;
inline constexpr uint16_t DEV_FORMAT_NONE = 0xFFFF;

// Ends a DriverRecord port list.
inline constexpr uint16_t PORT_LIST_END = 0xFFFF;

// ---------------------------------------------------------------------------------------
// Driver records

// One output driver, constant. Model names are stored as text, a NUL and a '$', so that
// both C and DOS 09h can print them.
struct DriverRecord {
    // Requested model, driver-relative and 1-based, 0 = autodetect. Fills the
    // DeviceRecord fields that apply; returns the model found (1-based), 0 = not found.
    uint16_t (*detect)(uint16_t requested_model);
    SoundStatus (*init)();
    SoundStatus (*load_sample)(SampleRecord& sample, const int8_t* data);
    SoundStatus (*free_sample)(SampleRecord& sample);
    SoundStatus (*set_amplification)(uint16_t amplification);
    SoundStatus (*start_output)(TickCallback callback);
    SoundStatus (*stop_output)(TickCallback callback);
    SoundStatus (*update_voices)();
    uint16_t model_count;
    const uint16_t* port_list;        // ended by PORT_LIST_END; null: no port to choose
    const char* const* model_names;   // model_count names, model 1 first
};

extern const DriverRecord interwave_driver;
extern const DriverRecord gus_driver;
extern const DriverRecord sb_driver;
extern const DriverRecord speaker_driver;
extern const DriverRecord nosound_driver;

// The drivers in detection and menu order, ended by a null pointer. The global model
// index numbers all their models from 1 in this order.
extern const DriverRecord* const driver_table[];

// The base ports the ISA sound cards can be set to, ended by PORT_LIST_END.
extern const uint16_t sound_card_ports[];

// ---------------------------------------------------------------------------------------
// The selected device

inline constexpr uint32_t VOICE_COUNT_MAX = 64;

struct DeviceRecord {
    const DriverRecord* driver = nullptr;   // current driver; null = no device
    const char* name = nullptr;             // model found; "No device" after a reset
    uint16_t model = 0;                     // driver-relative, 1-based
    uint16_t port = 0;
    uint8_t irq = 0;
    uint8_t dma = 0;
    uint16_t rate = 0;                      // output rate in Hz
    uint16_t format = 0;                    // FMT_ bits
    uint16_t max_voices = 0;
    uint16_t min_period = 0;
    uint16_t max_period = 0;
    uint32_t voices_in_use = VOICE_COUNT_MAX;
};

extern DeviceRecord device_record;

// ---------------------------------------------------------------------------------------
// Voice table

inline constexpr uint16_t VOICE_PLAYING = 0x0002;           // the voice sounds
inline constexpr uint16_t VOICE_STOP = 0x0004;              // request: stop the voice
inline constexpr uint16_t VOICE_RELEASED = 0x0008;          // key released, fade-out runs
inline constexpr uint16_t VOICE_SUSTAIN_RELEASED = 0x0010;  // sustain loop left
inline constexpr uint16_t VOICE_START = 0x0020;             // request: start at start_offset
inline constexpr uint16_t VOICE_PERIOD_CHANGED = 0x0040;    // commit computes frequency
inline constexpr uint16_t VOICE_VOLUME_CHANGED = 0x0080;    // commit computes final_volume
inline constexpr uint16_t VOICE_PANNING_CHANGED = 0x0100;   // commit computes final_panning
inline constexpr uint16_t VOICE_KEY_OFF = 0x0200;           // card: sustain loop to normal loop

// The state of the 64 voices as parallel arrays indexed by voice number.
struct VoiceTable {
    uint16_t voice_flags[VOICE_COUNT_MAX];
    uint16_t period[VOICE_COUNT_MAX];
    uint32_t frequency[VOICE_COUNT_MAX];           // Hz
    uint8_t volume[VOICE_COUNT_MAX];               // 0-64
    uint8_t final_volume[VOICE_COUNT_MAX];         // 0-64
    uint8_t panning[VOICE_COUNT_MAX];              // 0 left .. 255 right, 0x80 centre
    uint8_t final_panning[VOICE_COUNT_MAX];        // 0-255
    const InstrumentRecord* instrument[VOICE_COUNT_MAX];
    SampleRecord* sample[VOICE_COUNT_MAX];
    uint32_t start_offset[VOICE_COUNT_MAX];        // samples
    uint16_t fadeout[VOICE_COUNT_MAX];             // 0x8000 at note start down to 0
    uint16_t vol_env_point[VOICE_COUNT_MAX];
    uint16_t vol_env_tick[VOICE_COUNT_MAX];
    uint8_t env_volume[VOICE_COUNT_MAX];           // 0-64
    uint16_t pan_env_point[VOICE_COUNT_MAX];
    uint16_t pan_env_tick[VOICE_COUNT_MAX];
    uint8_t env_panning[VOICE_COUNT_MAX];          // 0-64, 32 centre
};

extern VoiceTable voice_table;

// ---------------------------------------------------------------------------------------
// Device layer

// 1 while output runs, else 0; the callback of the last start that reached the driver.
extern uint8_t output_running;
extern TickCallback output_callback;

// The index found by autodetection, and the number of models of all drivers.
struct AutodetectResult {
    uint16_t best_index;   // global model index, AUTODETECT_NONE if nothing was found
    uint16_t total_models;
};
inline constexpr uint16_t AUTODETECT_NONE = 0xFFFF;

AutodetectResult device_autodetect();
SoundStatus device_auto_init();
// Succeeds whatever detect found; ERR_UNSPECIFIED for an index past the last model.
SoundStatus device_select(uint16_t global_index);
// The driver's init result; ERR_UNSPECIFIED (and no current driver) past the last model.
SoundStatus device_init(uint16_t global_index);
void device_reset_settings();
void device_clear_voices();
SoundStatus device_set_voice_count(uint32_t count);
SoundStatus device_start_output(TickCallback callback);
SoundStatus device_stop_output();
SoundStatus device_load_sample(SampleRecord& sample, const int8_t* data);
SoundStatus device_free_sample(SampleRecord& sample);
SoundStatus device_set_amplification(uint16_t amplification);

// Puts every global of the device layer back to its program-start value (for tests).
void device_reset_state();
