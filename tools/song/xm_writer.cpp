/*
 * Serialises the song model as an XM module. The header with its 256-entry order table comes
 * first, then every pattern, then each instrument's header followed by all its sample headers and
 * then all its sample data. ByteWriter stores every field little-endian. Cells are packed one by
 * one through xm_counterpart, which turns image effect codes into XM effects, and sample frames
 * are stored as byte deltas.
 */
#include "tools/song/xm_writer.h"

#include <algorithm>
#include <string>

namespace songgen {
namespace {

constexpr char XM_ID_TEXT[] = "Extended Module: ";
constexpr uint8_t XM_ID_END = 0x1A;
constexpr char XM_TRACKER_NAME[] = "zf_songgen";
constexpr uint16_t XM_VERSION = 0x0104;
// A 4-byte size field, eight 2-byte fields and 256 order bytes: 4 + 16 + 256 = 276.
constexpr uint32_t XM_HEADER_SIZE = 276;        // from the size field to the end of orders
constexpr uint16_t XM_FLAG_LINEAR = 0x0001;
constexpr uint32_t XM_PATTERN_HEADER_SIZE = 9;
// Matches write_instrument_header byte for byte: 29 for the size, name, type and sample count, 4
// for the sample header size, 96 for the keymap, 96 for envelope points, 10 for envelope settings,
// 4 for vibrato, 2 for fade-out and 22 of padding.
constexpr uint32_t XM_INSTRUMENT_HEADER_SIZE = 263;
// Three 4-byte length and loop fields, six single bytes and a 22-byte name: 12 + 6 + 22.
constexpr uint32_t XM_SAMPLE_HEADER_SIZE = 40;
constexpr int XM_NOTES = 96;
constexpr int XM_ENVELOPE_POINTS = 12;
constexpr uint8_t XM_ENV_ON = 0x01;
constexpr uint8_t XM_ENV_SUSTAIN = 0x02;
constexpr uint8_t XM_SAMPLE_LOOP_FORWARD = 0x01;

constexpr uint8_t XM_LAST_PLAIN_EFFECT = 0x23;      // 'Z'
// Image codes 0x24..0x33 carry XM's sixteen E sub-effects in order, so NoteCut 0x30 is EC and
// NoteDelay 0x31 is ED.
constexpr uint8_t EXTENDED_FIRST_CODE = 0x24;       // image code of XM E0
constexpr uint8_t EXTENDED_LAST_CODE = 0x33;        // image code of XM EF
constexpr uint8_t XM_EXTENDED = 0x0E;
constexpr uint8_t XM_PORTA_DOWN = 0x02;
constexpr uint8_t XM_TONE_PORTA = 0x03;
constexpr uint8_t XM_SAMPLE_OFFSET = 0x09;
constexpr uint8_t XM_VOLUME_SLIDE = 0x0A;
constexpr uint8_t XM_SPEED_OR_TEMPO = 0x0F;

// A packed cell starts with a byte whose top bit is set; its low bits say which of
// note, instrument, volume, effect and parameter follow.
constexpr uint8_t XM_PACK = 0x80;
constexpr uint8_t XM_PACK_NOTE = 0x01;
constexpr uint8_t XM_PACK_INSTRUMENT = 0x02;
constexpr uint8_t XM_PACK_VOLUME = 0x04;
constexpr uint8_t XM_PACK_EFFECT = 0x08;
constexpr uint8_t XM_PACK_PARAMETER = 0x10;

class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    // Pads with zero bytes up to width and cuts longer strings at width.
    void text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void append(const std::vector<uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
    }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

constexpr uint8_t XM_NOTE_KEY_OFF = 97;

uint8_t xm_note(uint8_t note) {
    if (note == 0) return 0;
    if (note == NOTE_KEY_OFF_CELL) return XM_NOTE_KEY_OFF;
    // Key off is tested first because 0xFF - 12 would otherwise pass as an ordinary note.
    return static_cast<uint8_t>(note - NOTE_XM_OFFSET);
}

void write_header(ByteWriter& out, const Song& song) {
    out.text(XM_ID_TEXT, 17);
    out.text(song.title, 20);
    out.u8(XM_ID_END);
    out.text(XM_TRACKER_NAME, 20);
    out.u16(XM_VERSION);
    out.u32(XM_HEADER_SIZE);
    out.u16(static_cast<uint16_t>(song.orders.size()));
    out.u16(song.restart_order);
    out.u16(CHANNELS);
    out.u16(static_cast<uint16_t>(song.patterns.size()));
    out.u16(static_cast<uint16_t>(song.instruments.size()));
    out.u16(XM_FLAG_LINEAR);
    out.u16(song.initial_speed);
    out.u16(song.initial_tempo);
    // XM always holds 256 order bytes; entries past the song's orders are 0.
    for (int i = 0; i < 256; ++i) {
        out.u8(i < static_cast<int>(song.orders.size()) ? song.orders[i] : 0);
    }
}

void write_cell(ByteWriter& out, const Cell& cell) {
    // Image effects without a counterpart fall back to XmEffect{}. The mask follows the translated
    // effect and parameter, so zero values are omitted: an empty cell packs to the single byte
    // 0x80, and note 61 with instrument 8 alone packs to 0x83, 49, 8.
    const XmEffect xm = xm_counterpart(cell.effect, cell.parameter).value_or(XmEffect{});
    const uint8_t effect = xm.effect;
    const uint8_t parameter = xm.parameter;
    uint8_t mask = XM_PACK;
    if (cell.note) mask |= XM_PACK_NOTE;
    if (cell.instrument) mask |= XM_PACK_INSTRUMENT;
    if (cell.volume) mask |= XM_PACK_VOLUME;
    if (effect) mask |= XM_PACK_EFFECT;
    if (parameter) mask |= XM_PACK_PARAMETER;
    out.u8(mask);
    if (cell.note) out.u8(xm_note(cell.note));
    if (cell.instrument) out.u8(cell.instrument);
    if (cell.volume) out.u8(cell.volume);
    if (effect) out.u8(effect);
    if (parameter) out.u8(parameter);
}

void write_pattern(ByteWriter& out, const Pattern& pattern) {
    // Packed into a separate writer first, because the pattern header needs the packed size before
    // the data.
    ByteWriter data;
    for (const auto& row : pattern.rows) {
        for (const Cell& cell : row) write_cell(data, cell);
    }
    out.u32(XM_PATTERN_HEADER_SIZE);
    out.u8(0);   // packing type
    out.u16(static_cast<uint16_t>(pattern.rows.size()));
    out.u16(static_cast<uint16_t>(data.size()));
    out.append(data.bytes());
}

void write_envelope_points(ByteWriter& out, const Envelope& envelope) {
    for (int i = 0; i < XM_ENVELOPE_POINTS; ++i) {
        const bool used = i < static_cast<int>(envelope.points.size());
        out.u16(used ? static_cast<uint16_t>(envelope.points[i].tick) : 0);
        out.u16(used ? static_cast<uint16_t>(envelope.points[i].value) : 0);
    }
}

uint8_t envelope_type(const Envelope& envelope) {
    if (envelope.points.empty()) return 0;
    return envelope.sustain_point >= 0 ? XM_ENV_ON | XM_ENV_SUSTAIN : XM_ENV_ON;
}

void write_instrument_header(ByteWriter& out, const Instrument& instrument) {
    const Envelope& env = instrument.volume_envelope;
    const Envelope& pan = instrument.panning_envelope;
    out.u32(XM_INSTRUMENT_HEADER_SIZE);
    out.text(instrument.name, 22);
    out.u8(0);   // type
    out.u16(static_cast<uint16_t>(instrument.samples.size()));
    out.u32(XM_SAMPLE_HEADER_SIZE);
    for (int n = 0; n < XM_NOTES; ++n) {
        // XM note n + 1 is image note n + 13, whose keymap entry is n + 12; loop index 0 reads
        // keymap[12].
        const int index = instrument.keymap[n + NOTE_XM_OFFSET];
        // KEYMAP_NOTHING (-1) is written as 0, the first sample, so in the XM module such notes
        // play that sample rather than nothing.
        out.u8(static_cast<uint8_t>(std::max(index, 0)));
    }
    write_envelope_points(out, env);
    write_envelope_points(out, pan);
    out.u8(static_cast<uint8_t>(env.points.size()));
    out.u8(static_cast<uint8_t>(pan.points.size()));
    // No sustain (-1) is written as 0; only envelope_type's sustain flag tells the two cases
    // apart.
    out.u8(static_cast<uint8_t>(std::max(env.sustain_point, 0)));
    out.u8(0);   // volume loop start
    out.u8(0);   // volume loop end
    out.u8(static_cast<uint8_t>(std::max(pan.sustain_point, 0)));
    out.zeros(2);   // panning loop start, loop end
    out.u8(envelope_type(env));
    out.u8(envelope_type(pan));
    out.zeros(4);   // auto-vibrato type, sweep, depth, rate
    out.u16(instrument.fadeout_step);
    out.zeros(22);
}

void write_sample_header(ByteWriter& out, const Sample& sample) {
    const auto length = static_cast<uint32_t>(sample.frames.size());
    out.u32(length);
    out.u32(sample.looped ? sample.loop_start_frames : 0);
    // The model's loop always runs to the end, so the XM loop length is what remains: 4096 frames
    // looped from 2048 give 2048.
    out.u32(sample.looped ? length - sample.loop_start_frames : 0);
    out.u8(sample.volume);
    out.u8(0);   // finetune
    out.u8(sample.looped ? XM_SAMPLE_LOOP_FORWARD : 0);
    out.u8(sample.panning);
    // Written as a two's complement byte, so -12 becomes 0xF4.
    out.u8(static_cast<uint8_t>(sample.relative_note));
    out.u8(0);   // reserved
    out.text(sample.name, 22);
}

void write_sample_data(ByteWriter& out, const Sample& sample) {
    uint8_t previous = 0;
    for (const int8_t frame : sample.frames) {
        const auto value = static_cast<uint8_t>(frame);
        // Each frame is stored as its difference from the previous one, mod 256, starting from 0:
        // frames 10 and 7 become 10 and 253.
        out.u8(static_cast<uint8_t>(value - previous));
        previous = value;
    }
}

}  // namespace

std::optional<XmEffect> xm_counterpart(Effect effect, uint8_t parameter) {
    const auto code = static_cast<uint8_t>(effect);
    // XM effects 0x00..0x23 share the image code and keep the whole parameter.
    if (code <= XM_LAST_PLAIN_EFFECT) return XmEffect{code, parameter};
    if (code >= EXTENDED_FIRST_CODE && code <= EXTENDED_LAST_CODE) {
        const auto sub = static_cast<uint8_t>(code - EXTENDED_FIRST_CODE);
        // Only the parameter's low nibble survives, under the sub-effect in the high nibble:
        // NoteCut with parameter 3 becomes 0x0E, 0xC3.
        return XmEffect{XM_EXTENDED, static_cast<uint8_t>(sub << 4 | (parameter & 0x0F))};
    }
    switch (effect) {
    case Effect::SetSpeed:
    case Effect::SetTempo: return XmEffect{XM_SPEED_OR_TEMPO, parameter};
    // The image's per-tick effects become their XM effect with parameter 0.
    case Effect::VolumeSlideTick: return XmEffect{XM_VOLUME_SLIDE, 0};
    case Effect::PortaDownTick: return XmEffect{XM_PORTA_DOWN, 0};
    case Effect::TonePortaTick: return XmEffect{XM_TONE_PORTA, 0};
    case Effect::SampleOffset: return XmEffect{XM_SAMPLE_OFFSET, parameter};
    // TempoSlide, FineVibrato and any other code outside these cases have no counterpart.
    default: return std::nullopt;
    }
}

std::vector<uint8_t> write_xm(const Song& song) {
    ByteWriter out;
    write_header(out, song);
    // All patterns come before any instrument, and within each instrument the sample headers
    // precede the sample data.
    for (const Pattern& pattern : song.patterns) write_pattern(out, pattern);
    for (const Instrument& instrument : song.instruments) {
        write_instrument_header(out, instrument);
        for (const Sample& sample : instrument.samples) write_sample_header(out, sample);
        for (const Sample& sample : instrument.samples) write_sample_data(out, sample);
    }
    return std::move(out.bytes());
}

}  // namespace songgen
