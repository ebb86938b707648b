// The Sound Blaster family driver.
#include "sound/drivers/sb.h"

#include "sound/dos.h"
#include "sound/drivers/mixer.h"
#include "sound/system.h"
#include "sound/timer.h"

// Entry per model before set_time_constant runs; models 1 to 4 then have their rate cut to what
// the time constant plays, e.g. model 3 mono asks 44100 and plays 43478.
const uint16_t sb_model_rates[SB_MODEL_COUNT + 1] = {0, 22050, 22050, 44100, 44100, 44100};
const uint16_t sb_model_formats[SB_MODEL_COUNT + 1] = {
    0,
    FMT_SOFTWARE_MIX | FMT_MONO | FMT_8BIT,
    FMT_SOFTWARE_MIX | FMT_MONO | FMT_8BIT,
    FMT_SOFTWARE_MIX | FMT_MONO | FMT_8BIT,
    FMT_SOFTWARE_MIX | FMT_STEREO | FMT_8BIT,
    FMT_SOFTWARE_MIX | FMT_SIGNED | FMT_STEREO | FMT_16BIT,
};

// Model 5 transfers on sb_dma16_channel and models 1 to 4 on sb_dma8_channel; sb_apply_model
// copies the matching one into device_record.dma.
uint8_t sb_dma8_channel = 0;
uint8_t sb_dma16_channel = 0;
uint8_t sb_requested_model = 0;
uint8_t sb_detected_model = 0;
uint8_t sb_dsp_found = 0;
// Set by sb_start and called by sb_interrupt once per half buffer; null until output starts.
TickCallback sb_callback = nullptr;
uint8_t sb_time_constant = 0;
// Zero only for model 1, whose single-cycle transfers stop after each block, so sb_interrupt must
// re-arm them.
uint8_t sb_auto_init = 0;
// Bytes in one half of the DMA buffer: the mixer's half size, doubled for 16-bit output.
uint32_t sb_half_bytes = 0;
uint16_t sb_block_length = 0;
// Set by hook_vector so that sb_stop restores sb_old_vector only when it was really saved.
uint16_t sb_vector_hooked = 0;
InterruptVector sb_old_vector{};
// Private stack that sb_interrupt switches to while the player's tick runs.
alignas(16) uint8_t sb_stack[SB_STACK_BYTES] = {};

namespace {

const char* const SB_MODEL_NAMES[SB_MODEL_COUNT] = {
    "Sound Blaster v1.0 or clone\0$",
    "Sound Blaster v1.5\0$",
    "Sound Blaster v2.0\0$",
    "Sound Blaster Pro\0$",
    "Sound Blaster 16\0$",
};

// What the program's selector:offset of sb_interrupt would be, to compare and restore.
constexpr uint32_t SB_VECTOR_TAG = 0x7100'5342;
constexpr uint8_t IRQ_MASTER_VECTOR_BASE = 0x08;
constexpr uint8_t IRQ_SLAVE_VECTOR_BASE = 0x70;
constexpr uint8_t IRQ_SLAVE_FIRST = 8;
constexpr char BLANK = ' ';
// Clearing this bit turns a lowercase letter into its capital, so "a220" reads as an A key; digits
// and other characters change too but never become A, I, D, H or T.
constexpr char KEY_CASE_BIT = 0x20;

uint16_t card_port(uint16_t offset) {
    return static_cast<uint16_t>(device_record.port + offset);
}

// Vectors 8 and up belong to the first controller and 0x70 and up to the second: IRQ 7 gives 0x0F
// and IRQ 10 gives 0x72.
uint8_t irq_vector(uint8_t irq) {
    return irq < IRQ_SLAVE_FIRST ? static_cast<uint8_t>(irq + IRQ_MASTER_VECTOR_BASE)
                                 : static_cast<uint8_t>(irq - IRQ_SLAVE_FIRST + IRQ_SLAVE_VECTOR_BASE);
}

// For example, 'F' in base 16 gives 15 and '9' gives 9.
uint32_t digit_value(char c, uint32_t base) {
    const auto code = static_cast<uint32_t>(static_cast<uint8_t>(c));
    // Characters that are no digit of the base give what this arithmetic gives them.
    if (base == 16 && code >= static_cast<uint32_t>('A')) {
        return code - 'A' + 10;
    }
    return code - '0';
}

bool ends_value(char c) {
    return c == BLANK || c == '\0';
}

// Reads one number at `at`; leaves `at` on the blank or NUL that ends it. The text's
// NUL is never stepped over: a key at the very end of the text has an empty value.
bool parse_number(const char*& at, uint32_t base, uint32_t& value) {
    if (ends_value(*at)) {
        return false;
    }
    value = 0;
    for (;;) {
        // The value builds up digit by digit: "220" in base 16 gives 2, then 2*16+2=34, then
        // 34*16+0=544, which is 0x220.
        value += digit_value(*at, base);
        ++at;
        if (ends_value(*at)) {
            return true;
        }
        value *= base;
    }
}

bool sb_parse_decimal(const char*& at, uint32_t& value) {
    return parse_number(at, 10, value);
}

bool sb_parse_hex(const char*& at, uint32_t& value) {
    return parse_number(at, 16, value);
}

void apply_key(char key, uint32_t value, SbBlasterField field, SbBlasterSettings& settings) {
    switch (key) {
    // A is read in hexadecimal and I, D and H in decimal; a later occurrence of a key overwrites
    // an earlier one along with its field.
    case 'A': settings.port = static_cast<uint16_t>(value); settings.port_field = field; break;
    case 'I': settings.irq = static_cast<uint8_t>(value); settings.irq_field = field; break;
    case 'D': settings.dma8 = static_cast<uint8_t>(value); settings.dma8_field = field; break;
    case 'H': settings.dma16 = static_cast<uint8_t>(value); settings.dma16_field = field; break;
    default: break;
    }
}

void sb_apply_model() {
    // m must be 1 to 5, since the name table is indexed by m - 1 and the rate and format tables
    // skip entry 0.
    const uint16_t m = device_record.model;
    device_record.dma = m == SB_MODEL_16 ? sb_dma16_channel : sb_dma8_channel;
    device_record.format = sb_model_formats[m];
    device_record.rate = sb_model_rates[m];
    device_record.name = SB_MODEL_NAMES[m - 1];
    device_record.max_voices = VOICE_COUNT_MAX;
}

// Also at interrupt time: port reads only, at most SB_IO_POLLS of them.
bool sb_dsp_wait_write() {
    for (uint32_t i = 0; i < SB_IO_POLLS; ++i) {
        // A clear busy bit means the DSP accepts the next byte; after SB_IO_POLLS busy reads the
        // write is given up.
        if ((cpu_inb(card_port(SB_DSP_WRITE)) & SB_STATUS_BIT) == 0) {
            return true;
        }
    }
    return false;
}

// The Pro's mixer register 0x0E, read back and written with only the stereo bit changed.
void sb_pro_set_stereo_bit(bool on) {
    cpu_outb(card_port(SB_MIXER_INDEX), SB_MIXER_OUTPUT_CONTROL);
    uint8_t value = cpu_inb(card_port(SB_MIXER_DATA));
    value = on ? static_cast<uint8_t>(value | SB_MIXER_STEREO_BIT) : static_cast<uint8_t>(value & ~SB_MIXER_STEREO_BIT);
    // The index is written again before the data write rather than assuming it still holds after
    // the read.
    cpu_outb(card_port(SB_MIXER_INDEX), SB_MIXER_OUTPUT_CONTROL);
    cpu_outb(card_port(SB_MIXER_DATA), value);
}

void sb_pro_stereo_off() { sb_pro_set_stereo_bit(false); }
void sb_pro_stereo_on() { sb_pro_set_stereo_bit(true); }

// The block length goes low byte first.
// Also at interrupt time: DSP writes only.
bool write_block_length() {
    sb_dsp_write(static_cast<uint8_t>(sb_block_length & 0xFF));
    // Only the result of the high byte's write is passed back.
    return sb_dsp_write(static_cast<uint8_t>(sb_block_length >> 8));
}

bool sb_start_single_cycle() {
    // The time constant is sent once here at start; sb_interrupt re-arms later blocks with only
    // the command and the length.
    sb_dsp_write(DSP_SET_TIME_CONSTANT);
    sb_dsp_write(sb_time_constant);
    sb_dsp_write(DSP_SINGLE_CYCLE_8BIT);
    return write_block_length();
}

bool sb_start_auto_init_with(uint8_t start_command) {
    sb_dsp_write(DSP_SET_TIME_CONSTANT);
    sb_dsp_write(sb_time_constant);
    sb_dsp_write(DSP_SET_BLOCK_SIZE);
    write_block_length();
    return sb_dsp_write(start_command);
}

bool sb_start_auto_init() { return sb_start_auto_init_with(DSP_AUTO_INIT_8BIT); }
bool sb_start_high_speed() { return sb_start_auto_init_with(DSP_HIGH_SPEED_AUTO_INIT); }
// The Pro's stereo is switched in its mixer; the DSP sees a plain high-speed transfer.
bool sb_start_high_speed_stereo() { return sb_start_high_speed(); }

bool sb_start_sb16() {
    // The rate goes high byte first, the reverse of the block length's order.
    sb_dsp_write(DSP_SET_OUTPUT_RATE);
    sb_dsp_write(static_cast<uint8_t>(device_record.rate >> 8));
    sb_dsp_write(static_cast<uint8_t>(device_record.rate & 0xFF));
    sb_dsp_write((device_record.format & FMT_8BIT) ? DSP_PROGRAM_8BIT_AUTO : DSP_PROGRAM_16BIT_AUTO);
    sb_dsp_write((device_record.format & FMT_MONO) ? DSP_MODE_SIGNED_MONO : DSP_MODE_SIGNED_STEREO);
    return write_block_length();
}

// Models 1 to 4: the rate becomes what the time constant really plays.
void set_time_constant() {
    const uint32_t limit = device_record.model <= 2 ? SB_TIME_CONSTANT_LIMIT_SLOW : SB_TIME_CONSTANT_LIMIT_FAST;
    const bool stereo = (device_record.format & FMT_STEREO) != 0;
    // A stereo stream interleaves two channels, so the DSP has to run at twice the per-channel
    // rate.
    const uint32_t r = stereo ? 2u * device_record.rate : device_record.rate;
    const uint32_t per_sample_us = r == 0 ? 1000000 : 1000000 / r;
    const uint32_t tc = per_sample_us >= 256 ? 0 : 256 - per_sample_us;
    // Worked case, model 1 at 22050: 1000000/22050 is 45 microseconds, giving 211, which is
    // clamped to 210; then 1000000/46 makes the rate 21739.
    sb_time_constant = static_cast<uint8_t>(tc > limit ? limit : tc);
    const uint32_t played = 1000000 / (256u - sb_time_constant);
    // For model 4 stereo at 44100: r is 88200, so 11 microseconds, giving 245, clamped to 233;
    // 1000000/23 is 43478, halved to 21739 per channel.
    device_record.rate = static_cast<uint16_t>(stereo ? played / 2 : played);
}

void set_buffer_sizes() {
    // Each half holds about a fiftieth of a second, rounded up to a multiple of 4: model 5 at
    // 44100 gives 882, then 884, then 1768 stereo values and 3536 bytes.
    uint32_t n = device_record.rate / 50;
    n = (n + 3) & ~3u;
    mixer_half_size = (device_record.format & FMT_STEREO) ? 2 * n : n;
    sb_half_bytes = (device_record.format & FMT_16BIT) ? 2 * mixer_half_size : mixer_half_size;
    // The mixer writes straight into the DMA buffer, so both halves are the ones the card is
    // reading.
    mixer_output_buffer = dma_buffer_pointer;
    mixer_alloc_buffers();
}

void hook_vector() {
    sb_vector_hooked = 1;
    const uint8_t vector = irq_vector(device_record.irq);
    // The old vector is saved before the new one is set, and the IRQ is unmasked only once
    // sb_interrupt is in place.
    sb_old_vector = dos_get_vector(vector);
    dos_set_vector(vector, InterruptVector{sb_interrupt, SB_VECTOR_TAG});
    system_unmask_irq(device_record.irq);
}

void start_transfer() {
    const uint16_t model = device_record.model;
    // Model 3 mono at 43478 takes the high-speed branch because its rate is above
    // SB_HIGH_SPEED_ABOVE_HZ; model 2 always uses plain auto-init.
    sb_auto_init = model == 1 ? 0 : 1;
    if (model == 1) {
        sb_start_single_cycle();
    } else if (model == SB_MODEL_16) {
        sb_start_sb16();
    } else if (model == 2) {
        sb_start_auto_init();
    } else if (device_record.format & FMT_STEREO) {
        sb_start_high_speed_stereo();
    } else if (device_record.rate > SB_HIGH_SPEED_ABOVE_HZ) {
        sb_start_high_speed();
    } else {
        sb_start_auto_init();
    }
}

uint16_t sb_detect(uint16_t requested_model) {
    sb_dsp_found = 0;
    sb_requested_model = static_cast<uint8_t>(requested_model);
    // These defaults stand when BLASTER is absent or leaves a key out, and model 1 stands when the
    // DSP does not answer.
    device_record.model = 1;
    device_record.port = SB_DEFAULT_PORT;
    device_record.irq = SB_DEFAULT_IRQ;
    sb_dma8_channel = SB_DEFAULT_DMA8;
    sb_dma16_channel = SB_DEFAULT_DMA16;
    if (sb_parse_blaster() && sb_dsp_reset() && sb_dsp_version()) {
        sb_dsp_found = 1;
    }
    sb_detected_model = static_cast<uint8_t>(device_record.model);
    // A requested model of 0 keeps the detected model.
    if (sb_requested_model != 0 && sb_requested_model <= SB_MODEL_COUNT) {
        device_record.model = sb_requested_model;
    }
    sb_apply_model();
    // Fails when the request is above the detected model (for example, asking 4 when version 0x201
    // gave 3), when no DSP answered, or when the request is out of range; device_record is filled
    // in all the same.
    if (device_record.model > sb_detected_model || sb_dsp_found != 1 || sb_requested_model > SB_MODEL_COUNT) {
        return 0;
    }
    return device_record.model;
}

SoundStatus sb_init() {
    if (!sb_dsp_reset()) {
        return ERR_DEVICE_INIT;
    }
    sb_vector_hooked = 0;
    return SOUND_OK;
}

SoundStatus sb_start(TickCallback callback) {
    sb_callback = callback;
    if (!sb_dsp_reset() || !sb_dsp_write(DSP_SPEAKER_ON)) {
        return ERR_DEVICE_INIT;
    }
    if (device_record.model != SB_MODEL_16) {
        // Model 5 skips this step because sb_start_sb16 sends the rate itself; the time constant
        // must come before set_buffer_sizes, which uses the adjusted rate.
        set_time_constant();
    }
    set_buffer_sizes();
    if (device_record.model == SB_MODEL_PRO) {
        // The stereo bit is cleared first so that a mono start never inherits a stereo setting
        // from before.
        sb_pro_stereo_off();
        if (device_record.format & FMT_STEREO) {
            sb_pro_stereo_on();
        }
    }
    // DMA covers both halves and auto-repeats, while the DSP block is one half (mixer_half_size -
    // 1, as the DSP counts), so the card interrupts at the end of each half.
    system_program_dma(DMA_MODE_SINGLE_AUTO_READ, device_record.dma, 2 * sb_half_bytes, dma_buffer_physical);
    hook_vector();
    sb_block_length = static_cast<uint16_t>(mixer_half_size - 1);
    start_transfer();
    return SOUND_OK;
}

SoundStatus sb_stop(TickCallback /*callback*/) {
    // The card is reset before the mixer's buffers are freed and the old vector is put back.
    sb_dsp_reset();
    mixer_free_buffers();
    if (sb_vector_hooked) {
        dos_set_vector(irq_vector(device_record.irq), sb_old_vector);
    }
    sb_vector_hooked = 0;
    return SOUND_OK;
}

}  // namespace

void sb_read_blaster(const char* text, SbBlasterSettings& settings) {
    const char* at = text;
    while (*at != '\0') {
        const char key = static_cast<char>(*at & ~KEY_CASE_BIT);
        ++at;
        if (key == 'T') {
            // Read from a copy: the walk goes on at the character after the T.
            const char* type_at = at;
            uint32_t type = 0;
            if (sb_parse_decimal(type_at, type)) {
                settings.type_given = true;
                settings.type = type;
                settings.type_field = SbBlasterField{at - 1, type_at};
            }
            continue;
        }
        if (key != 'A' && key != 'I' && key != 'D' && key != 'H') {
            continue;
        }
        const char* key_at = at - 1;
        uint32_t value = 0;
        // When no value follows the key, `at` stays on the blank or NUL, and the walk goes on from
        // there.
        if (key == 'A' ? sb_parse_hex(at, value) : sb_parse_decimal(at, value)) {
            apply_key(key, value, SbBlasterField{key_at, at}, settings);
        }
    }
}

bool sb_parse_blaster() {
    const char* text = system_find_env("\x07" "BLASTER");
    if (text == nullptr) {
        return false;
    }
    // Starting from the record's current values keeps any setting BLASTER does not name; success
    // only means the variable exists.
    SbBlasterSettings settings{device_record.port, device_record.irq, sb_dma8_channel, sb_dma16_channel};
    sb_read_blaster(text, settings);
    device_record.port = settings.port;
    device_record.irq = settings.irq;
    sb_dma8_channel = settings.dma8;
    sb_dma16_channel = settings.dma16;
    return true;
}

bool sb_dsp_reset() {
    // DSP reset sequence: write 1, wait a few port reads, write 0, wait for data, then expect
    // SB_RESET_READY as the byte.
    cpu_outb(card_port(SB_DSP_RESET), 1);
    for (uint32_t i = 0; i < SB_RESET_DELAY_READS; ++i) {
        cpu_inb(card_port(SB_DSP_RESET));
    }
    cpu_outb(card_port(SB_DSP_RESET), 0);
    bool ready = false;
    for (uint32_t i = 0; i < SB_RESET_POLLS && !ready; ++i) {
        ready = (cpu_inb(card_port(SB_DSP_READ_STATUS)) & SB_STATUS_BIT) != 0;
    }
    if (!ready) {
        return false;
    }
    for (uint32_t i = 0; i < SB_RESET_POLLS; ++i) {
        if (cpu_inb(card_port(SB_DSP_READ_DATA)) == SB_RESET_READY) {
            return true;
        }
    }
    return false;
}

bool sb_dsp_write(uint8_t value) {
    if (!sb_dsp_wait_write()) {
        return false;
    }
    cpu_outb(card_port(SB_DSP_WRITE), value);
    return true;
}

int sb_dsp_read() {
    for (uint32_t i = 0; i < SB_IO_POLLS; ++i) {
        if (cpu_inb(card_port(SB_DSP_READ_STATUS)) & SB_STATUS_BIT) {
            return cpu_inb(card_port(SB_DSP_READ_DATA));
        }
    }
    return -1;
}

bool sb_dsp_version() {
    if (!sb_dsp_write(DSP_VERSION)) {
        return false;
    }
    const int major = sb_dsp_read();
    if (major < 0) {
        return false;
    }
    const int minor = sb_dsp_read();
    if (minor < 0) {
        return false;
    }
    const uint32_t v = static_cast<uint32_t>(major) * 256 + static_cast<uint32_t>(minor);
    // Worked cases: 0x105 gives model 1, 0x200 gives 2, 0x201 gives 3, 0x302 gives 4 and 0x404
    // gives 5.
    device_record.model = v < 0x200 ? 1 : v == 0x200 ? 2 : v < 0x300 ? 3 : v < 0x400 ? 4 : 5;
    return true;
}

// The card's IRQ, interrupts disabled on entry: acknowledges the card, re-arms a
// single-cycle transfer, runs one player tick on the private stack and ends the
// interrupt at both controllers. Allocates nothing.
void sb_interrupt() {
    // Both acknowledge ports are read whatever the model, so 8-bit and 16-bit transfers are each
    // acknowledged.
    cpu_inb(card_port(SB_DSP_READ_STATUS));
    cpu_inb(card_port(SB_DSP_ACK_16BIT));
    if (sb_auto_init == 0) {
        sb_dsp_write(DSP_SINGLE_CYCLE_8BIT);
        write_block_length();
    }
    cpu_stack_enter(sb_stack);
    // Interrupts are enabled again for the duration of the tick, which runs on sb_stack, and are
    // disabled before the stack is switched back.
    cpu_sti();
    if (sb_callback != nullptr) {
        sb_callback(SB_HALF_BUFFER_CLOCKS);
    }
    cpu_cli();
    cpu_stack_leave(sb_stack);
    // Both controllers get an end of interrupt whatever the IRQ number.
    cpu_outb(PIC1_COMMAND, PIC_EOI);
    cpu_outb(PIC2_COMMAND, PIC_EOI);
}

void sb_reset_state() {
    sb_dma8_channel = 0;
    sb_dma16_channel = 0;
    sb_requested_model = 0;
    sb_detected_model = 0;
    sb_dsp_found = 0;
    sb_callback = nullptr;
    sb_time_constant = 0;
    sb_auto_init = 0;
    sb_half_bytes = 0;
    sb_block_length = 0;
    sb_vector_hooked = 0;
    sb_old_vector = InterruptVector{};
}

// Sample loading, amplification and voice updates go to the software mixer; only detection, start
// and stop are specific to the card.
const DriverRecord sb_driver = {
    .detect = sb_detect,
    .init = sb_init,
    .load_sample = mixer_load_sample,
    .free_sample = mixer_free_sample,
    .set_amplification = mixer_set_amplification,
    .start_output = sb_start,
    .stop_output = sb_stop,
    .update_voices = mixer_update_voices,
    .model_count = SB_MODEL_COUNT,
    .port_list = sound_card_ports,
    .model_names = SB_MODEL_NAMES,
};
