/*
 * Builds a tracker song entirely in code. make_instruments turns synth samples into the instrument
 * list, and compose_song composes one two-bar pattern for each entry of SCORE and plays them in
 * that order. compose_order reads an entry's two chords and writes the drum groove, which
 * special_drums may then replace for listed orders. It then fills the bass, harmony and lead
 * channels from the entry's styles and melody string, and special_lead adds risers and a pad fade
 * last. Part strings are whitespace tokens, one per two rows, and "|" only marks the bar visually.
 * check_cue_rules scans a finished song and returns one message per offending cell.
 */
#include "tools/song/compose.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "tools/song/synth.h"

namespace songgen {
namespace {

constexpr int ROWS_PER_TOKEN = 2;          // one token of a part string is a sixteenth
// A bar of 32 rows is 16 tokens; a pattern is read as two bars, each taking its chord from row /
// ROWS_PER_BAR.
constexpr int ROWS_PER_BAR = 32;
constexpr int TOKENS_PER_BAR = ROWS_PER_BAR / ROWS_PER_TOKEN;
// Channel indices within a row. check_cue_rules checks notes only on channels 0 to 2, so the lead
// channel is the one that may carry key-off cells.
constexpr uint8_t CH_DRUMS = 0;
constexpr uint8_t CH_BASS = 1;
constexpr uint8_t CH_HARMONY = 2;
constexpr uint8_t CH_LEAD = 3;

// Chord instruments hold a minor and a major chord sample. Notes up to 58 play the
// minor one, which sounds two octaves above the written note; notes from 59 the major
// one as written. So one instrument number carries both qualities.
constexpr uint8_t CHORD_MAJOR_FIRST_NOTE = 59;
// Set as the minor sample's relative note; chord_note subtracts the same 24 from a minor chord's
// note so that it lands in the minor part of the keymap while still sounding at the written root.
constexpr int8_t CHORD_MINOR_RELATIVE_NOTE = 24;

// Volume column value for a volume: 28 gives 0x2C and 64 gives 0x50. put's default of 0 is what
// callers pass when they want no volume entry.
uint8_t volume_cell(int volume) { return static_cast<uint8_t>(0x10 + volume); }

// Toms fall by 8 x 4 period units a tick: a semitone over the two slide ticks of a row.
constexpr uint8_t TOM_DROP = 0x08;
// The pad fades by 1 a tick where it makes room for the riser.
constexpr uint8_t PAD_FADE = 0x01;

// --- Instruments ------------------------------------------------------------------------

Instrument single(const char* name, Sample sample, Envelope envelope, uint16_t fadeout) {
    // One sample serves the whole range, so every usable note maps to sample index 0.
    Instrument ins;
    ins.name = name;
    ins.samples.push_back(std::move(sample));
    // keymap is indexed by note minus one, so note 1 sits at index 0.
    for (int n = NOTE_FIRST_USABLE; n <= NOTE_LAST_USABLE; ++n) ins.keymap[n - 1] = 0;
    ins.volume_envelope = std::move(envelope);
    ins.fadeout_step = fadeout;
    return ins;
}

// Holds two samples: index 0 is the minor chord, shifted up two octaves by its relative note, and
// index 1 is the major chord, left as made.
Instrument chord_instrument(const char* name, Sample minor, Sample major, Envelope envelope,
                            uint16_t fadeout) {
    Instrument ins;
    ins.name = name;
    minor.relative_note = CHORD_MINOR_RELATIVE_NOTE;
    ins.samples.push_back(std::move(minor));
    ins.samples.push_back(std::move(major));
    for (int n = NOTE_FIRST_USABLE; n <= NOTE_LAST_USABLE; ++n) {
        // Notes below 59 pick the minor sample and notes from 59 pick the major one, so the
        // instrument number alone does not fix the quality; the note chosen by chord_note does.
        ins.keymap[n - 1] = n < CHORD_MAJOR_FIRST_NOTE ? 0 : 1;
    }
    ins.volume_envelope = std::move(envelope);
    ins.fadeout_step = fadeout;
    return ins;
}

// Callers that omit sustain pass -1. The pad and lead pass 2, which is the index of their third
// and last point.
Envelope envelope(std::vector<EnvelopePoint> points, int sustain = -1) {
    return Envelope{std::move(points), sustain};
}

std::vector<Instrument> make_instruments() {
    // Sized to INSTRUMENT_RISER and filled at each number minus one, so instrument numbers are
    // 1-based. Any INSTRUMENT_ constant above INSTRUMENT_RISER would make list.at throw.
    std::vector<Instrument> list(INSTRUMENT_RISER);
    list.at(INSTRUMENT_PAD - 1) = chord_instrument(
        "pad", make_pad(ChordQuality::Minor), make_pad(ChordQuality::Major),
        envelope({{0, 12}, {16, 52}, {40, 64}}, 2), 0x0200);
    list.at(INSTRUMENT_KICK - 1) =
        single("kick", make_kick(), envelope({{0, 64}, {12, 60}, {24, 40}}), 0x1000);
    list.at(INSTRUMENT_SNARE - 1) =
        single("snare", make_snare(), envelope({{0, 64}, {10, 56}, {20, 44}}), 0x1000);
    list.at(INSTRUMENT_STAB - 1) = chord_instrument(
        "stab", make_stab(ChordQuality::Minor), make_stab(ChordQuality::Major),
        envelope({{0, 64}, {6, 50}, {20, 28}, {44, 8}, {60, 0}}), 0x0800);
    list.at(INSTRUMENT_HAT - 1) =
        single("hat", make_closed_hat(), envelope({{0, 64}, {8, 48}}), 0x1000);
    list.at(INSTRUMENT_OPEN_HAT - 1) =
        single("open hat", make_open_hat(), envelope({{0, 64}, {14, 48}, {24, 24}}), 0x1000);
    list.at(INSTRUMENT_PLUCK - 1) = chord_instrument(
        "pluck", make_pluck(ChordQuality::Minor), make_pluck(ChordQuality::Major),
        envelope({{0, 64}, {30, 48}, {90, 16}}), 0x0800);
    list.at(INSTRUMENT_BASS - 1) =
        single("bass", make_bass(), envelope({{0, 64}, {6, 56}, {30, 40}, {90, 28}}), 0x0800);
    list.at(INSTRUMENT_LEAD - 1) =
        single("lead", make_lead(), envelope({{0, 40}, {4, 64}, {24, 52}}, 2), 0x0300);
    list.at(INSTRUMENT_BELL - 1) =
        single("bell", make_bell(), envelope({{0, 64}, {60, 48}, {200, 16}}), 0x0400);
    list.at(INSTRUMENT_CRASH - 1) =
        single("crash", make_crash(), envelope({{0, 64}, {40, 44}, {80, 30}}), 0x0400);
    list.at(INSTRUMENT_TOM - 1) =
        single("tom", make_tom(), envelope({{0, 64}, {16, 48}}), 0x1000);
    list.at(INSTRUMENT_RISER - 1) =
        single("riser", make_riser(), envelope({{0, 48}, {60, 64}}), 0x0400);
    return list;
}

// --- Pitches ----------------------------------------------------------------------------

// "A4", "C#5": MIDI number, C4 = 60.
int parse_pitch(const std::string& name) {
    // Indexed by the letter minus 'A'; the values are semitones above C.
    static const int pitch_class[] = {9, 11, 0, 2, 4, 5, 7};   // A B C D E F G
    // Only upper-case A to G is accepted, and there is no flat spelling.
    if (name.empty() || name[0] < 'A' || name[0] > 'G') {
        throw std::invalid_argument("bad pitch " + name);
    }
    int pc = pitch_class[name[0] - 'A'];
    size_t i = 1;
    if (i < name.size() && name[i] == '#') {
        ++pc;
        ++i;
    }
    // The rest must start with the octave number: stoi throws std::invalid_argument if it does
    // not, and it ignores trailing characters. A negative octave is allowed, which parse_chord
    // relies on.
    const int octave = std::stoi(name.substr(i));
    // "C#5" gives pc 1 and octave 5, so (5 + 1) * 12 + 1 = 73. "B#4" gives 72, the same as C5.
    return (octave + 1) * 12 + pc;
}

// Adds the library's MIDI-to-note offset and casts without any range check.
uint8_t tone_note(int midi) { return static_cast<uint8_t>(midi + TONE_MIDI_TO_NOTE); }

struct Chord {
    // Semitones above C, from 0 to 11, or 12 for "B#".
    int pitch_class = 0;
    ChordQuality quality = ChordQuality::Minor;
};

Chord parse_chord(const std::string& name) {
    Chord chord;
    // Octave -1 makes parse_pitch return the bare pitch class, because (-1 + 1) * 12 is 0; "A"
    // yields 9.
    chord.pitch_class = parse_pitch(name.substr(0, 1) + "-1");
    size_t i = 1;
    if (i < name.size() && name[i] == '#') {
        ++chord.pitch_class;
        ++i;
    }
    // Only an 'm' right after the root and optional '#' makes the chord minor, so "Am" is minor
    // and "E" is major.
    chord.quality = (i < name.size() && name[i] == 'm') ? ChordQuality::Minor : ChordQuality::Major;
    return chord;
}

// The chord's note on a chord instrument, its root placed between E3 and D#4.
uint8_t chord_note(const Chord& chord) {
    // 48 + pitch class spans C3 to B3; roots below 52 move up an octave, so C goes from 48 to 60
    // while F stays at 53, keeping every root within 52..63.
    int root = 48 + chord.pitch_class;
    if (root < 52) root += 12;
    const int note = tone_note(root);
    // A minor chord drops 24 so the keymap picks the minor sample, whose relative note of 24
    // brings it back to the root's pitch.
    return static_cast<uint8_t>(chord.quality == ChordQuality::Minor
                                    ? note - CHORD_MINOR_RELATIVE_NOTE
                                    : note);
}

// The bass root between E1 and D#2.
int bass_root(const Chord& chord) { return 28 + (chord.pitch_class + 8) % 12; }

std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string t;
    // Tokens are split on whitespace, and only a standalone "|" is dropped; callers then check the
    // count.
    while (in >> t) {
        if (t != "|") out.push_back(t);
    }
    return out;
}

// --- Parts ------------------------------------------------------------------------------

void put(Pattern& p, int row, uint8_t ch, uint8_t note, uint8_t instrument, uint8_t volume = 0) {
    // rows.at throws for a row outside the pattern. Only note, instrument and volume are
    // overwritten, so any effect already in the cell stays.
    Cell& c = p.rows.at(row)[ch];
    c.note = note;
    c.instrument = instrument;
    c.volume = volume;
}

// The three tom pitches are DRUM_NOTE -7, -3 and +2, each sliding down by TOM_DROP.
void tom(Pattern& p, int row, uint8_t note) {
    put(p, row, CH_DRUMS, note, INSTRUMENT_TOM);
    p.rows.at(row)[CH_DRUMS].effect = Effect::PortaDown;
    p.rows.at(row)[CH_DRUMS].parameter = TOM_DROP;
}

// Drum tokens, one per sixteenth: K kick, S snare, s soft snare, h hat, x soft hat,
// o open hat, C crash, t m T toms low to high, B the bass boom on the bar's chord root,
// . nothing. A string of one bar is played in both bars.
void drums(Pattern& p, const std::string& text, const std::vector<Chord>& chords) {
    auto list = tokens(text);
    // Exactly one bar of 16 tokens is doubled; any other count except 32 throws below.
    if (list.size() == TOKENS_PER_BAR) {
        const auto bar = list;
        list.insert(list.end(), bar.begin(), bar.end());
    }
    if (list.size() != 2 * TOKENS_PER_BAR) throw std::invalid_argument("drum length: " + text);
    for (size_t i = 0; i < list.size(); ++i) {
        const int row = static_cast<int>(i) * ROWS_PER_TOKEN;
        // Only the first character of a token counts, so "Kx" plays a kick.
        const char t = list[i][0];
        switch (t) {
            case 'K': put(p, row, CH_DRUMS, DRUM_NOTE, INSTRUMENT_KICK); break;
            case 'S': put(p, row, CH_DRUMS, DRUM_NOTE, INSTRUMENT_SNARE); break;
            case 's': put(p, row, CH_DRUMS, DRUM_NOTE, INSTRUMENT_SNARE, volume_cell(28)); break;
            case 'h': put(p, row, CH_DRUMS, DRUM_NOTE, INSTRUMENT_HAT); break;
            case 'x': put(p, row, CH_DRUMS, DRUM_NOTE, INSTRUMENT_HAT, volume_cell(22)); break;
            case 'o': put(p, row, CH_DRUMS, DRUM_NOTE, INSTRUMENT_OPEN_HAT); break;
            case 'C': put(p, row, CH_DRUMS, DRUM_NOTE, INSTRUMENT_CRASH); break;
            case 't': tom(p, row, DRUM_NOTE - 7); break;
            case 'm': tom(p, row, DRUM_NOTE - 3); break;
            case 'T': tom(p, row, DRUM_NOTE + 2); break;
            case 'B':
                // row / 32 picks the bar's chord; with "Am F", a B in the first bar plays the A
                // root, 28 + (9 + 8) % 12 = 33. chords.at throws if the plan names fewer than two
                // chords.
                put(p, row, CH_DRUMS, tone_note(bass_root(chords.at(row / ROWS_PER_BAR))),
                    INSTRUMENT_BASS, volume_cell(64));
                break;
            // Clears the whole cell, effect included. Because every token either writes or clears
            // its row, a later call replaces all even rows of an earlier groove.
            case '.': p.rows.at(row)[CH_DRUMS] = Cell{}; break;
            default: throw std::invalid_argument("bad drum token " + list[i]);
        }
    }
}

// A crescendo of snares on every `step` rows from `first_row` to the pattern's end.
void snare_roll(Pattern& p, int first_row, int step, int volume_from, int volume_to) {
    // Rounds up: if 16 rows remain after first_row 48, step 2 gives (16 + 1) / 2 = 8 snares.
    const int count = (PATTERN_ROWS - first_row + step - 1) / step;
    for (int i = 0; i < count; ++i) {
        // Linear steps with integer division: from 16 to 56 over 8 hits gives 16, 21, 27, … 56.
        // The max keeps a single hit from dividing by zero.
        const int volume = volume_from + (volume_to - volume_from) * i / std::max(count - 1, 1);
        put(p, first_row + i * step, CH_DRUMS, DRUM_NOTE, INSTRUMENT_SNARE, volume_cell(volume));
    }
}

// Melody tokens, one per sixteenth: a pitch ("E5"), "." to hold, "^" key off.
void melody(Pattern& p, const std::string& text, uint8_t instrument, int transpose = 0) {
    const auto list = tokens(text);
    // Unlike drums, a melody must always spell out both bars.
    if (list.size() != 2 * TOKENS_PER_BAR) throw std::invalid_argument("melody length: " + text);
    for (size_t i = 0; i < list.size(); ++i) {
        const int row = static_cast<int>(i) * ROWS_PER_TOKEN;
        // A hold leaves the cell untouched, so whatever special_lead or earlier writes put there
        // stays.
        if (list[i] == ".") continue;
        if (list[i] == "^") {
            // The key-off goes on the lead channel, which check_cue_rules exempts from its key-off
            // check.
            put(p, row, CH_LEAD, NOTE_KEY_OFF_CELL, 0);
            continue;
        }
        // transpose is in semitones and is applied before conversion; orders 22 to 25 pass 12 to
        // lift the theme an octave.
        put(p, row, CH_LEAD, tone_note(parse_pitch(list[i]) + transpose), instrument);
    }
}

enum class BassStyle { Whole, Half, Quarter, Eighth, Driving };

// Each style writes only at certain rows of each bar. Half adds the fifth (root + 7) at row 16;
// Eighth and Driving hit every 4 rows with quieter off-beats, and Driving also lifts the off-beats
// an octave.
void bass(Pattern& p, const std::vector<Chord>& chords, BassStyle style) {
    for (int row = 0; row < PATTERN_ROWS; ++row) {
        const int root = bass_root(chords.at(row / ROWS_PER_BAR));
        const int beat_row = row % ROWS_PER_BAR;
        switch (style) {
            case BassStyle::Whole:
                if (beat_row == 0) put(p, row, CH_BASS, tone_note(root), INSTRUMENT_BASS);
                break;
            case BassStyle::Half:
                if (beat_row == 0) put(p, row, CH_BASS, tone_note(root), INSTRUMENT_BASS);
                if (beat_row == 16) put(p, row, CH_BASS, tone_note(root + 7), INSTRUMENT_BASS);
                break;
            case BassStyle::Quarter: {
                // Rows 0, 8, 16 and 24 play root, octave, fifth and octave; for A (33) that is 33,
                // 45, 40 and 45.
                static const int steps[] = {0, 12, 7, 12};
                if (beat_row % 8 == 0) {
                    put(p, row, CH_BASS, tone_note(root + steps[beat_row / 8]), INSTRUMENT_BASS);
                }
                break;
            }
            case BassStyle::Eighth:
                if (beat_row % 4 == 0) {
                    put(p, row, CH_BASS, tone_note(root), INSTRUMENT_BASS,
                        beat_row % 8 ? volume_cell(40) : 0);
                }
                break;
            case BassStyle::Driving:
                if (beat_row % 4 == 0) {
                    const bool offbeat = beat_row % 8 != 0;
                    put(p, row, CH_BASS, tone_note(root + (offbeat ? 12 : 0)), INSTRUMENT_BASS,
                        offbeat ? volume_cell(44) : 0);
                }
                break;
        }
    }
}

enum class HarmonyStyle { PluckBeats, PluckOffbeats, PadBars, PadHalves, StabHalves, StabDotted };

void harmony(Pattern& p, const std::vector<Chord>& chords, HarmonyStyle style) {
    // Rows within a bar; each list is played in both bars with that bar's chord.
    static const std::vector<int> pluck_beats{0, 8, 16, 20, 24};
    static const std::vector<int> pluck_offbeats{4, 12, 20, 28};
    static const std::vector<int> bars{0};
    static const std::vector<int> halves{0, 16};
    static const std::vector<int> dotted{0, 12, 24};
    // The defaults serve PadBars, which is why its case only breaks.
    const std::vector<int>* rows = &bars;
    uint8_t instrument = INSTRUMENT_PAD;
    switch (style) {
        case HarmonyStyle::PluckBeats: rows = &pluck_beats; instrument = INSTRUMENT_PLUCK; break;
        case HarmonyStyle::PluckOffbeats:
            rows = &pluck_offbeats;
            instrument = INSTRUMENT_PLUCK;
            break;
        case HarmonyStyle::PadBars: break;
        case HarmonyStyle::PadHalves: rows = &halves; break;
        case HarmonyStyle::StabHalves: rows = &halves; instrument = INSTRUMENT_STAB; break;
        case HarmonyStyle::StabDotted: rows = &dotted; instrument = INSTRUMENT_STAB; break;
    }
    for (int bar = 0; bar < 2; ++bar) {
        for (const int r : *rows) {
            // Every style goes through chord_note, so the note, not the instrument, selects the
            // minor or major sample.
            put(p, bar * ROWS_PER_BAR + r, CH_HARMONY, chord_note(chords.at(bar)), instrument);
        }
    }
}

// --- The score --------------------------------------------------------------------------

constexpr const char* GROOVE_HATS = "h . x . h . x . h . x . h . x o";
// Each groove is one bar that drums() doubles to fill the pattern.
constexpr const char* GROOVE_INTRO = "K . h . . . h . K . h . . . h o";
constexpr const char* GROOVE_FLOOR = "K . h . K . h . K . h . K . h .";
constexpr const char* GROOVE_BACKBEAT = "K . h . S . h . K . h K S . h .";
constexpr const char* GROOVE_FULL = "K . h x S . h . K . h K S . h o";
constexpr const char* GROOVE_BREAK = "K . . . x . h . s . . . x . h .";
constexpr const char* GROOVE_HALF = "K . h . h . h . S . h . h . h x";
constexpr const char* GROOVE_LIGHT = "K . x . h . x . s . x . h . x x";

// The main theme over Am F | C G, its answer over Dm E, and a variation over Am F.
constexpr const char* THEME_1 =
    "E5 . . . . . D5 . C5 . . . A4 . . . | C5 . . . . . . . A4 . . . ^ . . .";
// Melody strings are two bars of 16 tokens; the "|" is only for reading.
constexpr const char* THEME_2 =
    "G4 . . . C5 . . . E5 . . . G5 . . . | F5 . . . E5 . . . D5 . . . B4 . . .";
constexpr const char* THEME_3 =
    "E5 . . . . . D5 . C5 . . . E5 . A5 . | . . . . G5 . F5 . E5 . . . C5 . . .";
// The closing "^" on the last token cuts the note at row 62.
constexpr const char* THEME_ANSWER =
    "D5 . . . F5 . . . A5 . . . F5 . D5 . | E5 . . . . . . . G#5 . . . B5 . . ^";
// The drama over the beat-flash pictures.
constexpr const char* DRAMA_1 =
    "A5 . . . . . . . . . . . . . . . | F5 . . . . . . . A5 . . . C6 . . .";
constexpr const char* DRAMA_2 =
    "G5 . . . . . . . E5 . . . . . . . | D5 . . . . . . . B4 . . . D5 . . .";
constexpr const char* DRAMA_3 =
    "F5 . . . . . . . E5 . . . D5 . . . | E5 . . . . . . . . . . . ^ . . .";
// Bell lines.
constexpr const char* BELL_INTRO =
    "A5 . . . E5 . . . C5 . . . E5 . . . | A5 . . . F5 . . . C5 . . . F5 . . .";
constexpr const char* BELL_INTRO_ANSWER =
    "D5 . . . F5 . . . A5 . . . F5 . . . | . . . . . . . . . . . . . . . .";
constexpr const char* BELL_CALM_1 =
    "A5 . . . . . . . C6 . . . . . . . | B5 . . . . . . . D6 . . . . . . .";
constexpr const char* BELL_CALM_2 =
    "B5 . . . . . . . G5 . . . . . . . | A5 . . . . . . . E5 . . . . . . .";
constexpr const char* BELL_CALM_3 =
    "C6 . . . A5 . . . F5 . . . A5 . . . | B5 . . . G5 . . . D5 . . . G5 . . .";
// The second bar is all holds, so the note from the first bar rings on.
constexpr const char* BELL_DOMINANT =
    "G#5 . . . . . . . E5 . . . . . . . | . . . . . . . . . . . . . . . .";
constexpr const char* BELL_SUSPENSE =
    "F5 . . . A5 . . . D6 . . . A5 . . . | G#5 . . . B5 . . . E6 . . . B5 . . .";

// One order's recipe: chords names one chord per bar. A null drums string leaves the drum channel
// to special_drums. melody_instrument and melody_transpose are used only when melody is set.
struct OrderPlan {
    const char* chords;
    const char* drums;
    BassStyle bass;
    HarmonyStyle harmony;
    const char* melody;       // nullptr: none
    uint8_t melody_instrument;
    int melody_transpose;
};

// One pattern per order position. Scenes: 1 scroller 0..3, 2 displacement 4..6,
// 3 jitter zoom 6..9, 4 beat flash 9..14, 5 rotozoomer 14..17, 6 point cloud 18 to the
// return to 15, 7 finale on the loop 15..25.
const OrderPlan SCORE[] = {
    {"Am F", GROOVE_HATS, BassStyle::Whole, HarmonyStyle::PluckBeats, nullptr, 0, 0},
    {"C G", GROOVE_INTRO, BassStyle::Whole, HarmonyStyle::PluckBeats, nullptr, 0, 0},
    {"Am F", GROOVE_FLOOR, BassStyle::Half, HarmonyStyle::PluckBeats, BELL_INTRO,
     INSTRUMENT_BELL, 0},
    {"Dm E", nullptr, BassStyle::Half, HarmonyStyle::PluckBeats, BELL_INTRO_ANSWER,
     INSTRUMENT_BELL, 0},
    {"Am F", nullptr, BassStyle::Quarter, HarmonyStyle::PadBars, THEME_1, INSTRUMENT_LEAD, 0},
    {"C G", GROOVE_FULL, BassStyle::Quarter, HarmonyStyle::PadBars, THEME_2, INSTRUMENT_LEAD, 0},
    {"Dm E", GROOVE_FULL, BassStyle::Quarter, HarmonyStyle::PadBars, THEME_ANSWER,
     INSTRUMENT_LEAD, 0},
    {"F G", GROOVE_BREAK, BassStyle::Whole, HarmonyStyle::PluckOffbeats, BELL_CALM_1,
     INSTRUMENT_BELL, 0},
    {"Em Am", GROOVE_BREAK, BassStyle::Half, HarmonyStyle::PluckOffbeats, BELL_CALM_2,
     INSTRUMENT_BELL, 0},
    {"Dm E", GROOVE_HALF, BassStyle::Eighth, HarmonyStyle::StabHalves, BELL_SUSPENSE,
     INSTRUMENT_BELL, 0},
    {"Am F", nullptr, BassStyle::Eighth, HarmonyStyle::StabHalves, nullptr, 0, 0},
    {"Am F", nullptr, BassStyle::Driving, HarmonyStyle::StabHalves, DRAMA_1, INSTRUMENT_LEAD, 0},
    {"C G", nullptr, BassStyle::Driving, HarmonyStyle::StabHalves, DRAMA_2, INSTRUMENT_LEAD, 0},
    {"Dm E", nullptr, BassStyle::Driving, HarmonyStyle::StabHalves, DRAMA_3, INSTRUMENT_LEAD, 0},
    {"E E", GROOVE_HALF, BassStyle::Half, HarmonyStyle::PadBars, BELL_DOMINANT, INSTRUMENT_BELL,
     0},
    {"Am F", GROOVE_FULL, BassStyle::Driving, HarmonyStyle::PadBars, THEME_1, INSTRUMENT_LEAD, 0},
    {"C G", GROOVE_FULL, BassStyle::Driving, HarmonyStyle::PadHalves, THEME_2, INSTRUMENT_LEAD,
     0},
    {"Dm E", GROOVE_FULL, BassStyle::Driving, HarmonyStyle::PadBars, THEME_ANSWER,
     INSTRUMENT_LEAD, 0},
    {"F G", GROOVE_LIGHT, BassStyle::Half, HarmonyStyle::PadBars, BELL_CALM_1, INSTRUMENT_BELL,
     0},
    {"Em Am", GROOVE_LIGHT, BassStyle::Half, HarmonyStyle::PadBars, BELL_CALM_2,
     INSTRUMENT_BELL, 0},
    {"F G", GROOVE_BACKBEAT, BassStyle::Quarter, HarmonyStyle::PadBars, BELL_CALM_3,
     INSTRUMENT_BELL, 0},
    {"E E", GROOVE_HATS, BassStyle::Whole, HarmonyStyle::PadBars, BELL_DOMINANT,
     INSTRUMENT_BELL, 0},
    {"Am F", nullptr, BassStyle::Driving, HarmonyStyle::StabDotted, THEME_1, INSTRUMENT_LEAD, 12},
    {"C G", GROOVE_FULL, BassStyle::Driving, HarmonyStyle::StabDotted, THEME_2, INSTRUMENT_LEAD,
     12},
    {"Am F", GROOVE_FULL, BassStyle::Driving, HarmonyStyle::StabDotted, THEME_3,
     INSTRUMENT_LEAD, 12},
    {"Dm E", GROOVE_FULL, BassStyle::Driving, HarmonyStyle::StabDotted, THEME_ANSWER,
     INSTRUMENT_LEAD, 12},
};

// Derived from SCORE, so adding an entry adds a pattern and an order position.
constexpr int ORDER_COUNT = sizeof(SCORE) / sizeof(SCORE[0]);

// Drums written per order where the grooves above are not enough: fills, the crash
// on the theme's entries and the four booms the beat-flash pictures move on.
void special_drums(int order, Pattern& p, const std::vector<Chord>& chords) {
    // Qualified because the local name drums is already in scope inside its own initializer.
    const auto drums = [&p, &chords](const char* text) { songgen::drums(p, text, chords); };
    switch (order) {
        case 3:
            // Replaces the plan's drums, here none, on every even row. The roll written after it
            // then overwrites the cleared cells from row 48 on.
            drums("K . h . S . h . K . h K S . h . | K . h . S . h . . . . . . . . .");
            snare_roll(p, 48, 2, 16, 56);
            break;
        case 4:
        case 22:
            // Starts the bar on a crash where the theme enters.
            drums("C . h x S . h . K . h K S . h o | K . h x S . h . K . h K S . h o");
            break;
        case 6:
        case 17:
        case 25:
            // The second bar ends in a tom fill T m t t on rows 56 to 62.
            drums("K . h x S . h . K . h K S . h o | K . h x S . h . K . K . T m t t");
            break;
        case 10:
            drums("K . h . K . h . K . h . K . h . | K . . . . . . . . . . . . . . .");
            // The second roll, written later, covers every even row from 48 on, so it replaces all
            // of the first roll's hits from row 48 on.
            snare_roll(p, 36, 4, 16, 34);
            snare_roll(p, 48, 2, 36, 60);
            break;
        case 11:
            // B puts the bass root on the drum channel at full volume; orders 11 to 13 place four
            // of them.
            drums("B . h . h . h . S . h . h . h . | K . h . h . h . S . h . h . h x");
            break;
        case 12:
            drums("B . h . B . h . S . h . h . h . | K . h . h . h . S . h . S . S s");
            break;
        case 13:
            drums("B . h . h . h . S . h . h . h . | K . h . S . h . S . S . T m t t");
            break;
        case 14:
            drums("C . h . h . h . S . h . h . h x | K . h . h . h . S . h . h . h x");
            break;
        case 21:
            drums("h . x . h . x . h . x . h . x o | h . x . h . x . . . . . . . . .");
            snare_roll(p, 48, 2, 12, 52);
            break;
        default: break;
    }
}

// Risers on the lead channel into the big entries; the pad fading under the last one.
void special_lead(int order, Pattern& p) {
    // Only order 21 fades. Starting at row 33 leaves the pad's second-bar note at row 32 sounding
    // before the fade sets in.
    if (order == 21) {
        for (int row = 33; row < PATTERN_ROWS; ++row) {
            p.rows.at(row)[CH_HARMONY].effect = Effect::VolumeSlide;
            p.rows.at(row)[CH_HARMONY].parameter = PAD_FADE;
        }
    }
    switch (order) {
        case 3:
        case 10:
        // In orders 3 and 21 the melody's second bar is all holds, and order 10 has no melody, so
        // the riser at row 32 overwrites no note.
        case 21: put(p, 32, CH_LEAD, DRUM_NOTE, INSTRUMENT_RISER); break;
        default: break;
    }
}

Pattern compose_order(int order) {
    // The index is not checked; compose_song passes only 0 to ORDER_COUNT - 1.
    const OrderPlan& plan = SCORE[order];
    Pattern p;
    std::vector<Chord> chords;
    for (const auto& name : tokens(plan.chords)) chords.push_back(parse_chord(name));
    // The order matters: special_drums must come after the groove to replace it, and special_lead
    // must come last so its riser and fade land on top of the parts.
    if (plan.drums) drums(p, plan.drums, chords);
    special_drums(order, p, chords);
    bass(p, chords, plan.bass);
    harmony(p, chords, plan.harmony);
    if (plan.melody) melody(p, plan.melody, plan.melody_instrument, plan.melody_transpose);
    special_lead(order, p);
    return p;
}

}  // namespace

Song compose_song() {
    Song song;
    song.title = "zefrune: night shift";
    // The speed and tempo apply from the start; no pattern here writes a speed or tempo effect.
    song.initial_speed = 3;
    song.initial_tempo = 125;
    song.restart_order = SONG_RESTART_ORDER;
    song.instruments = make_instruments();
    for (int order = 0; order < ORDER_COUNT; ++order) {
        song.patterns.push_back(compose_order(order));
        // Order i plays pattern i, so pattern numbers in check_cue_rules messages are also order
        // positions.
        song.orders.push_back(static_cast<uint8_t>(order));
    }
    return song;
}

// Returns one message per offending cell and is empty when the song passes; a message reads like
// "pattern 3 row 48 channel 0: speed 0".
std::vector<std::string> check_cue_rules(const Song& song) {
    std::vector<std::string> problems;
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        const auto& rows = song.patterns[p].rows;
        for (size_t r = 0; r < rows.size(); ++r) {
            for (int ch = 0; ch < CHANNELS; ++ch) {
                const Cell& c = rows[r][ch];
                const std::string where = "pattern " + std::to_string(p) + " row " +
                                          std::to_string(r) + " channel " + std::to_string(ch) +
                                          ": ";
                // A speed-or-tempo effect with parameter 0 is reported on every channel.
                if (c.effect == Effect::SpeedOrTempo && c.parameter == 0) {
                    problems.push_back(where + "speed 0");
                }
                // The note checks below cover only channels 0 to 2, so lead key-offs and riser
                // notes pass.
                if (ch > 2) continue;
                // Notes 1 to 120 are playable and need an instrument; 0 is an empty note and is
                // not reported.
                if (c.note >= 1 && c.note <= 120 && c.instrument == 0) {
                    problems.push_back(where + "note without instrument");
                }
                if (c.note > 120) problems.push_back(where + "key-off cell");
            }
        }
    }
    return problems;
}

}  // namespace songgen
