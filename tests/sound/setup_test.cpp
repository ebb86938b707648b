// The setup screen driven by scripted keys on a machine: what it draws into text memory,
// how its key loop moves, which fields each step writes and which device it initialises.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/vga.h"
#include "sound/setup.h"
#include "sound/system.h"
#include "sound_fixture.h"

namespace {

// One key press as the machine's keyboard delivers it: a scan code plus its ASCII character, with
// 0 as the character for keys that have none.
struct Key {
    uint8_t scan;
    uint8_t ascii;
};

// The arrow and page keys carry character 0, so the key loop can only tell them apart by scan
// code. Enter and Esc carry 13 and 27.
constexpr Key UP{pc::SCAN_UP, 0};
constexpr Key DOWN{pc::SCAN_DOWN, 0};
constexpr Key PAGE_UP{pc::SCAN_PAGE_UP, 0};
constexpr Key PAGE_DOWN{pc::SCAN_PAGE_DOWN, 0};
constexpr Key ENTER{pc::SCAN_ENTER, 13};
constexpr Key ESC{pc::SCAN_ESC, 27};
// Keys the lists give no meaning to, used to show that such keys leave the highlight where it was.
constexpr Key LETTER_X{0x2D, 'x'};
constexpr Key F1{0x3B, 0};

// Keys come 50 ms apart, so that several retraces show the screen between two keys.
constexpr uint64_t KEY_GAP_CLOCKS = pc::PIT_CLOCK_HZ / 20;
// Keys pressed after a script, so that a screen that asks for more than the script
// expected ends (in the device list) instead of waiting for ever.
constexpr int GUARD_ESCAPES = 8;

using Screen = std::array<uint8_t, SETUP_SCREEN_BYTES>;

// Keeps the text screen of every retrace with its time.
class ScreenRecorder : public pc::VideoSink {
public:
    // Copies SETUP_SCREEN_BYTES of the frame's text into a snapshot of its own, so a test can
    // still inspect a screen after the setup code has drawn over it. Frames are appended in
    // retrace order.
    void on_retrace(const pc::VideoFrame& frame) override {
        Shown shown{frame.time_clocks, frame.mode, frame.cursor_visible, {}};
        std::copy(frame.text, frame.text + SETUP_SCREEN_BYTES, shown.text.begin());
        frames.push_back(shown);
    }
    // One retrace. time_clocks is on the same clock as the key times that script() schedules,
    // which lets before_key compare the two.
    struct Shown {
        uint64_t time_clocks;
        uint8_t mode;
        bool cursor_visible;
        Screen text;
    };
    // Never cleared during a test. Multi-case loops reset key_times but keep the frames of earlier
    // cases.
    std::vector<Shown> frames;
};

// Runs the setup code on a fresh machine, with a recorder that keeps every screen shown while the
// test runs.
class SetupTest : public SoundMachineTest {
protected:
    // The setup state is reset and the system initialised with the machine's PSP before the
    // recorder is attached, so the recorded frames start from a known library state. Subclasses
    // pass a config, for example to set environment variables.
    explicit SetupTest(pc::MachineConfig config = {}) : SoundMachineTest(std::move(config)) {
        setup_reset_state();
        system_init(machine().build_psp());
        machine().attach_video(&recorder);
    }
    // The recorder is a member of this class, but the machine lives in the base class and outlives
    // it. Detaching here keeps the machine from calling a destroyed sink.
    ~SetupTest() override {
        machine().attach_video(nullptr);
        setup_reset_state();
    }

    // Schedules the keys, then (unless the script ends the key loop itself) the guard
    // escapes.
    void script(const std::vector<Key>& keys, bool guard = true) {
        // before_key indexes this vector, so only the current script's keys may be in it.
        key_times.clear();
        // Times are absolute. With now = T, the keys land at T+gap, T+2·gap and so on, where the
        // gap is 50 ms of PIT clocks.
        uint64_t at = machine().now();
        for (const Key& key : keys) {
            at += KEY_GAP_CLOCKS;
            machine().schedule_key(at, key.scan, key.ascii);
            key_times.push_back(at);
        }
        // The guard escapes continue the same spacing after the last key and are left out of
        // key_times. With guard = false, the script must end the loop itself.
        for (int i = 0; guard && i < GUARD_ESCAPES; ++i) {
            at += KEY_GAP_CLOCKS;
            machine().schedule_key(at, ESC.scan, ESC.ascii);
        }
    }

    // The screen shown last before key k of the script was pressed.
    const ScreenRecorder::Shown& before_key(size_t k) {
        // Keeps the last frame whose time is strictly earlier than key k. Because frames are in
        // retrace order, that is the latest screen before the press. at() throws if k is beyond
        // the script.
        const ScreenRecorder::Shown* found = nullptr;
        for (const auto& shown : recorder.frames) {
            if (shown.time_clocks < key_times.at(k)) {
                found = &shown;
            }
        }
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. The
        // fallback to frame 0 still throws through at() when nothing was recorded.
        EXPECT_NE(found, nullptr) << "no retrace before key " << k;
        return found != nullptr ? *found : recorder.frames.at(0);
    }

    // The live text memory, not a snapshot. Tests that call the drawing functions directly read it
    // at once, without waiting for a retrace.
    uint8_t* text_memory() { return machine().low_memory() + SETUP_TEXT_MEMORY; }

    ScreenRecorder recorder;
    std::vector<uint64_t> key_times;
};

// Each cell is two bytes, the character and then its attribute, which is why callers add 1 to
// reach the colour. Row 1, column 3 gives SETUP_ROW_BYTES + 6.
uint32_t cell(uint32_t row, uint32_t column) {
    return row * SETUP_ROW_BYTES + column * 2;
}

// The characters of a row from a column, up to (not including) the first cell whose
// character is not printable text.
std::string text_at(const uint8_t* screen, uint32_t row, uint32_t column) {
    // The scan also stops at the row's last column, so a row is never read past SETUP_COLUMNS.
    std::string text;
    for (uint32_t c = column; c < SETUP_COLUMNS; ++c) {
        const uint8_t ch = screen[cell(row, c)];
        if (ch < 0x20 || ch >= 0x7F) {
            break;
        }
        text += static_cast<char>(ch);
    }
    // Entries are padded with spaces to their slot width. Trimming lets a padded entry compare
    // equal to its bare name.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The entry row of a list window that is highlighted: the one whose first inner cell
// holds the right-pointing triangle; -1 when none does.
int highlighted_entry(const uint8_t* screen, const SetupListLayout& layout, int entries) {
    // Only the cell just inside the left frame edge is checked on each entry row. A second
    // triangle fails the test, and the later index is returned.
    int found = -1;
    for (int k = 0; k < entries; ++k) {
        const uint32_t first = cell(SETUP_BOX_FIRST_ENTRY_ROW + k, layout.column + 1u);
        if (screen[first] == CP437_TRIANGLE_RIGHT) {
            EXPECT_EQ(found, -1) << "two entries highlighted";
            found = k;
        }
    }
    return found;
}

// Entry text starts after the frame column and the layout's indent, which skips the triangle cell
// of a highlighted entry.
std::vector<std::string> entries_of(const uint8_t* screen, const SetupListLayout& layout,
                                    int entries) {
    std::vector<std::string> texts;
    for (int k = 0; k < entries; ++k) {
        texts.push_back(text_at(screen, SETUP_BOX_FIRST_ENTRY_ROW + k,
                                layout.column + 1u + layout.indent));
    }
    return texts;
}

// In list order, so an index here is the value setup_selected takes: Gravis UltraSound is 2, Sound
// Blaster 16 is 7, Internal Speaker is 8 and No sound is 9.
const std::vector<std::string> DEVICE_NAMES = {
    "Autodetect best device",
    "AMD Interwave",
    "Gravis UltraSound",
    "Sound Blaster v1.0 or clone",
    "Sound Blaster v1.5",
    "Sound Blaster v2.0",
    "Sound Blaster Pro",
    "Sound Blaster 16",
    "Internal Speaker",
    "No sound",
};

// ---------------------------------------------------------------------------------------
// The whole screen

TEST_F(SetupTest, WithoutCardVariablesEnterOnNoSoundInitialisesTheSilentDriver) {
    // With no card variables the list opens with entry 9 (No sound) highlighted, so a single Enter
    // chooses it.
    script({ENTER});
    EXPECT_EQ(setup_run(), SOUND_OK);
    EXPECT_EQ(library_error, SOUND_OK);
    EXPECT_EQ(device_record.driver, &nosound_driver);
    EXPECT_EQ(setup_selected, 9);
    EXPECT_EQ(machine().vga().mode(), pc::VIDEO_MODE_TEXT_80X25);
    EXPECT_EQ(machine().keyboard().keys_waiting(), 0);

    // Key 0 is the Enter, so this is the screen the user saw when making the choice.
    const auto& shown = before_key(0);
    EXPECT_EQ(shown.mode, pc::VIDEO_MODE_TEXT_80X25);
    EXPECT_FALSE(shown.cursor_visible) << "the cursor is parked below the screen";
    const uint8_t* screen = shown.text.data();
    EXPECT_EQ(text_at(screen, 0, SETUP_TITLE_COLUMN), "Zefrune Sound System v1.1 setup");
    EXPECT_EQ(screen[cell(0, 0)], 0);
    // The title row and the bottom row are sampled at three columns rather than checked cell by
    // cell.
    for (uint32_t c : {0u, 24u, 79u}) {
        EXPECT_EQ(screen[cell(0, c) + 1], SETUP_ATTR_BAR) << "title bar column " << c;
        EXPECT_EQ(screen[cell(24, c) + 1], SETUP_ATTR_BAR) << "bottom bar column " << c;
    }
    EXPECT_EQ(screen[cell(24, 79)], 0);
    EXPECT_EQ(screen[cell(1, 0)], CP437_MEDIUM_SHADE);
    EXPECT_EQ(screen[cell(23, 79) + 1], SETUP_ATTR_BACKGROUND);
    EXPECT_EQ(text_at(screen, 4, SETUP_DEVICE_LAYOUT.title_column), "Select sound output");
    EXPECT_EQ(entries_of(screen, SETUP_DEVICE_LAYOUT, 10), DEVICE_NAMES);
    EXPECT_EQ(highlighted_entry(screen, SETUP_DEVICE_LAYOUT, 10), 9);
    // Ten entries fill rows 6 to 15, so the frame's bottom edge is row 16. The device window's
    // left edge is column 24, and the row below the frame shows the background shade.
    EXPECT_EQ(screen[cell(16, 24)], CP437_DOUBLE_BOTTOM_LEFT) << "ten entries: rows 6 to 15";
    EXPECT_EQ(screen[cell(17, 24)], CP437_MEDIUM_SHADE);
}

// A graphics mode is set through the BIOS first, so the checks show that setup_run sets text mode
// 80x25 again on the way out, with its memory blanked. The Down from entry 9 does not move the
// highlight. The Esc then returns ERR_NO_DEVICE and also leaves it in library_error.
TEST_F(SetupTest, EscInTheDeviceListLeavesNoDevice) {
    CpuRegisters regs{};
    regs.eax = pc::VIDEO_MODE_320X200X256;
    cpu_int(pc::BIOS_VIDEO_INT, regs);
    script({DOWN, ESC});
    EXPECT_EQ(setup_run(), ERR_NO_DEVICE);
    EXPECT_EQ(library_error, ERR_NO_DEVICE);
    EXPECT_EQ(device_record.driver, nullptr);
    EXPECT_EQ(machine().vga().mode(), pc::VIDEO_MODE_TEXT_80X25);
    EXPECT_EQ(text_memory()[0], ' ') << "text mode 3 set again, its memory cleared";
    EXPECT_EQ(machine().keyboard().keys_waiting(), 0);
}

// Page Up jumps to entry 0. On this card-less machine autodetection ends at No sound, which is why
// that driver and name are expected. before_key(1) is the screen just before the Enter.
TEST_F(SetupTest, AutodetectEntryInitialisesTheDetectedModel) {
    script({PAGE_UP, ENTER});
    EXPECT_EQ(setup_run(), SOUND_OK);
    EXPECT_EQ(device_record.driver, &nosound_driver);
    EXPECT_STREQ(device_record.name, "No sound");
    EXPECT_EQ(highlighted_entry(before_key(1).text.data(), SETUP_DEVICE_LAYOUT, 10), 0);
}

class SetupUltraSoundTest : public SetupTest {
protected:
    // The variable is passed exactly as the test's own comment describes it.
    SetupUltraSoundTest() : SetupTest(pc::MachineConfig{.environment = {{"ULTRASND", "240,1,1,5,5"}}}) {}
};

TEST_F(SetupUltraSoundTest, OnlyThePortIsOfferedAndACardThatDoesNotAnswerIsReported) {
    // "ULTRASND" names port 240, but no card answers there.
    script({PAGE_UP, DOWN, DOWN, ENTER, ENTER});
    EXPECT_EQ(setup_run(), ERR_DEVICE_INIT);
    EXPECT_EQ(library_error, ERR_DEVICE_INIT);
    EXPECT_EQ(device_record.driver, nullptr);
    EXPECT_EQ(setup_selected, 2);
    EXPECT_EQ(device_record.port, 0x240);
    // Key 4 is the Enter in the port list.
    const uint8_t* port_screen = before_key(4).text.data();
    EXPECT_EQ(text_at(port_screen, 4, SETUP_PORT_LAYOUT.title_column), "Select port");
    EXPECT_EQ(highlighted_entry(port_screen, SETUP_PORT_LAYOUT, 6), 3) << "240";
    EXPECT_EQ(machine().vga().mode(), pc::VIDEO_MODE_TEXT_80X25);
}

TEST_F(SetupTest, EscInALaterListReturnsToTheDevicesAndAutodetectKeepsTheChoice) {
    // Speaker, rate 22050, Esc in the output-mode list, then "Autodetect best device":
    // the model chosen last is initialised with the rate the steps left.
    script({UP, ENTER, DOWN, ENTER, ESC, PAGE_UP, ENTER});
    EXPECT_EQ(setup_run(), SOUND_OK);
    EXPECT_EQ(device_record.driver, &speaker_driver);
    EXPECT_EQ(device_record.rate, 22050);
    EXPECT_EQ(setup_selected, 8);
    // Key 5 is the Page Up, so this is the device list redrawn after the Esc.
    const uint8_t* back = before_key(5).text.data();
    EXPECT_EQ(text_at(back, 4, SETUP_DEVICE_LAYOUT.title_column), "Select sound output");
    EXPECT_EQ(highlighted_entry(back, SETUP_DEVICE_LAYOUT, 10), 8);
    EXPECT_EQ(entries_of(back, SETUP_DEVICE_LAYOUT, 10), DEVICE_NAMES);
}

TEST_F(SetupTest, EscInTheIrqListKeepsThePortChosenBefore) {
    // Sound Blaster 16 without "BLASTER": detection leaves its defaults, port 220 first.
    script({UP, UP, ENTER, DOWN, ENTER, ESC, ESC});
    EXPECT_EQ(setup_run(), ERR_NO_DEVICE);
    EXPECT_EQ(setup_selected, 7);
    EXPECT_EQ(device_record.port, 0x230);
    // Key 3 is the Down in the port list, key 5 the Esc in the IRQ list and key 6 the Esc in the
    // device list.
    EXPECT_EQ(highlighted_entry(before_key(3).text.data(), SETUP_PORT_LAYOUT, 6), 1);
    const uint8_t* irq_screen = before_key(5).text.data();
    EXPECT_EQ(text_at(irq_screen, 4, SETUP_IRQ_LAYOUT.title_column), "Select IRQ");
    const uint8_t* back = before_key(6).text.data();
    EXPECT_EQ(entries_of(back, SETUP_DEVICE_LAYOUT, 10), DEVICE_NAMES);
    EXPECT_EQ(highlighted_entry(back, SETUP_DEVICE_LAYOUT, 10), 7);
}

// A model the user chose and then backed out of with Esc, then Esc in the device list:
// nothing of that model stays current.
TEST_F(SetupTest, EscAfterBackingOutOfAModelLeavesNoDevice) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        uint16_t selected;
    };
    const Case cases[] = {
        {"speaker, Esc in the rate list", {UP, ENTER, ESC, ESC}, 8},
        {"speaker, Esc in the output-mode list", {UP, ENTER, ENTER, ESC, ESC}, 8},
        {"Sound Blaster 16, Esc in the IRQ list", {UP, UP, ENTER, ENTER, ESC, ESC}, 7},
    };
    // The driver and error are reset before each case, so a value left by the previous case cannot
    // make the next one pass. Without guard escapes, each case's last Esc must be what ends
    // setup_run, and no key may be left unread.
    for (const Case& c : cases) {
        device_record.driver = nullptr;
        library_error = SOUND_OK;
        script(c.keys, false);
        EXPECT_EQ(setup_run(), ERR_NO_DEVICE) << c.name;
        EXPECT_EQ(library_error, ERR_NO_DEVICE) << c.name;
        EXPECT_EQ(device_record.driver, nullptr) << c.name << ": the backed-out model stays current";
        EXPECT_EQ(setup_selected, c.selected) << c.name;
        EXPECT_EQ(machine().keyboard().keys_waiting(), 0) << c.name << ": the script ran out early";
    }
}

TEST_F(SetupTest, SoundBlasterStepsThenACardThatDoesNotAnswer) {
    // Every list taken as highlighted, then "Mono oversampling"; no card answers at init.
    script({UP, UP, ENTER, ENTER, ENTER, ENTER, ENTER, DOWN, ENTER});
    EXPECT_EQ(setup_run(), ERR_DEVICE_INIT);
    EXPECT_EQ(library_error, ERR_DEVICE_INIT);
    EXPECT_EQ(device_record.driver, nullptr);
    EXPECT_EQ(device_record.format, 0x136);
    EXPECT_EQ(highlighted_entry(before_key(6).text.data(), SETUP_RATE_LAYOUT, 7), 6)
        << "44100";
    EXPECT_EQ(highlighted_entry(before_key(7).text.data(), SETUP_MODE_LAYOUT, 4), 1)
        << "Stereo";
    EXPECT_EQ(machine().vga().mode(), pc::VIDEO_MODE_TEXT_80X25);
}

// ---------------------------------------------------------------------------------------
// The key loop

struct KeyLoopCase {
    // first is the entry the loop starts on. chosen is std::nullopt when the loop ends by Esc.
    // highlighted is the entry lit when the loop returns.
    const char* name;
    uint16_t first;
    std::vector<Key> keys;
    std::optional<uint16_t> chosen;
    uint16_t highlighted;   // at the end
};

TEST_F(SetupTest, KeyLoopMovesWithoutWrapping) {
    // The rate list has seven entries, 0 to 6. For "down down up" from 2 the path is 3, 4, 3. Esc
    // returns no choice but leaves the highlight where it was (5). A start of 9 is out of range
    // and falls back to 0.
    const std::vector<KeyLoopCase> cases = {
        {"enter at once", 3, {ENTER}, 3, 3},
        {"up on the first stays", 0, {UP, ENTER}, 0, 0},
        {"down on the last stays", 6, {DOWN, DOWN, ENTER}, 6, 6},
        {"down down up", 2, {DOWN, DOWN, UP, ENTER}, 3, 3},
        {"page up", 5, {PAGE_UP, ENTER}, 0, 0},
        {"page down", 1, {PAGE_DOWN, ENTER}, 6, 6},
        {"other keys change nothing", 4, {LETTER_X, F1, ENTER}, 4, 4},
        {"esc", 4, {DOWN, ESC}, std::nullopt, 5},
        {"a first entry past the last starts on 0", 9, {ENTER}, 0, 0},
    };
    // A local buffer for the list texts. setup_items is set back to nullptr at the end, so no
    // pointer into this stack frame outlives the test.
    std::array<char, SETUP_ITEMS_BYTES> items{};
    setup_items = items.data();
    for (const KeyLoopCase& c : cases) {
        // Each case rebuilds and redraws the list, so the highlight of the previous case does not
        // carry over. setup_list_decimal fills the items and setup_item_count, which the box and
        // the entries are drawn from.
        setup_list_decimal(setup_rate_list);
        setup_draw_box(SETUP_RATE_LAYOUT, setup_item_count);
        setup_draw_items();
        script(c.keys, false);
        EXPECT_EQ(setup_menu_keys(c.first), c.chosen) << c.name;
        const uint8_t* screen = text_memory();
        EXPECT_EQ(highlighted_entry(screen, SETUP_RATE_LAYOUT, 7), c.highlighted) << c.name;
        // Every entry row is checked, so the test catches a highlight that was added without the
        // old one being removed.
        for (uint16_t k = 0; k < 7; ++k) {
            const uint32_t row = SETUP_BOX_FIRST_ENTRY_ROW + k;
            const bool lit = c.highlighted == k;
            EXPECT_EQ(screen[cell(row, SETUP_RATE_LAYOUT.column + 5u) + 1],
                      lit ? SETUP_ATTR_HIGHLIGHT : SETUP_ATTR_WINDOW)
                << c.name << ", entry " << k;
        }
        EXPECT_EQ(machine().keyboard().keys_waiting(), 0) << c.name;
    }
    setup_items = nullptr;
}

// ---------------------------------------------------------------------------------------
// Windows and lists

TEST_F(SetupTest, EveryListWindowHasItsFrameTitleAndEntries) {
    // All six layouts are drawn with the same IRQ list (nine values, 2 to 15), so any difference
    // in the frame comes only from the layout's column, width, indent and title.
    const SetupListLayout layouts[] = {SETUP_DEVICE_LAYOUT, SETUP_PORT_LAYOUT,
                                       SETUP_IRQ_LAYOUT,    SETUP_DMA_LAYOUT,
                                       SETUP_RATE_LAYOUT,   SETUP_MODE_LAYOUT};
    std::array<char, SETUP_ITEMS_BYTES> items{};
    setup_items = items.data();
    for (const SetupListLayout& layout : layouts) {
        // The background is redrawn first, wiping the previous layout's box.
        setup_draw_background();
        setup_list_decimal(setup_irq_list);
        setup_draw_box(layout, setup_item_count);
        setup_draw_items();
        // Entry 2 is on row 8, because entries start on row 6, and it holds the IRQ list's third
        // value, 4.
        setup_highlight(2);
        const uint8_t* screen = text_memory();
        const uint32_t left = layout.column;
        // The inner cells run from column + 1 to column + width, and the right edge is one past
        // them.
        const uint32_t right = layout.column + layout.width + 1u;
        // Nine entries fill rows 6 to 14, so the bottom edge is row 15.
        const uint32_t bottom = SETUP_BOX_FIRST_ENTRY_ROW + 9;
        struct Corner {
            uint32_t row, column;
            uint8_t character;
        };
        // Top edge on row 3, title on row 4, a separator on row 5 joined to both sides, and
        // entries from row 6. Each shade cell sits just outside the frame.
        const Corner frame[] = {
            {3, left, CP437_DOUBLE_TOP_LEFT},        {3, left + 1, CP437_DOUBLE_HORIZONTAL},
            {3, right, CP437_DOUBLE_TOP_RIGHT},      {4, left, CP437_DOUBLE_VERTICAL},
            {4, left + 1, ' '},                      {4, right, CP437_DOUBLE_VERTICAL},
            {5, left, CP437_DOUBLE_VERTICAL_RIGHT},  {5, right - 1, CP437_DOUBLE_HORIZONTAL},
            {5, right, CP437_DOUBLE_VERTICAL_LEFT},  {6, left, CP437_DOUBLE_VERTICAL},
            {14, right, CP437_DOUBLE_VERTICAL},      {bottom, left, CP437_DOUBLE_BOTTOM_LEFT},
            {bottom, right - 1, CP437_DOUBLE_HORIZONTAL},
            {bottom, right, CP437_DOUBLE_BOTTOM_RIGHT},
            {3, left - 1, CP437_MEDIUM_SHADE},       {3, right + 1, CP437_MEDIUM_SHADE},
            {bottom + 1, left, CP437_MEDIUM_SHADE},
        };
        for (const Corner& c : frame) {
            EXPECT_EQ(screen[cell(c.row, c.column)], c.character)
                << layout.title << ", row " << c.row << " column " << c.column;
            // Shade cells belong to the background, so their attribute is not the window colour.
            if (c.character != CP437_MEDIUM_SHADE) {
                EXPECT_EQ(screen[cell(c.row, c.column) + 1], SETUP_ATTR_WINDOW)
                    << layout.title << ", row " << c.row << " column " << c.column;
            }
        }
        EXPECT_EQ(text_at(screen, 4, layout.title_column), layout.title);
        EXPECT_EQ(text_at(screen, 6, left + 1 + layout.indent), "2") << layout.title;
        EXPECT_EQ(text_at(screen, 14, left + 1 + layout.indent), "15") << layout.title;

        // The highlighted row: triangles at both inner ends, all in the highlight colour.
        EXPECT_EQ(screen[cell(8, left + 1)], CP437_TRIANGLE_RIGHT) << layout.title;
        EXPECT_EQ(screen[cell(8, right - 1)], CP437_TRIANGLE_LEFT) << layout.title;
        EXPECT_EQ(text_at(screen, 8, left + 1 + layout.indent), "4") << layout.title;
        for (uint32_t c = left + 1; c < right; ++c) {
            EXPECT_EQ(screen[cell(8, c) + 1], SETUP_ATTR_HIGHLIGHT) << layout.title << " " << c;
        }
        // Taking the highlight away blanks both triangles and gives the row the window colour
        // again, while the entry text stays.
        setup_unhighlight(2);
        EXPECT_EQ(screen[cell(8, left + 1)], ' ') << layout.title;
        EXPECT_EQ(screen[cell(8, right - 1)], ' ') << layout.title;
        EXPECT_EQ(screen[cell(8, right - 1) + 1], SETUP_ATTR_WINDOW) << layout.title;
        EXPECT_EQ(text_at(screen, 8, left + 1 + layout.indent), "4") << layout.title;
    }
    setup_items = nullptr;
}

TEST_F(SetupTest, ListTextsAndLookups) {
    std::array<char, SETUP_ITEMS_BYTES> items{};
    setup_items = items.data();
    // Ten names, each NUL-terminated in its own SETUP_ITEM_BYTES slot. The count is returned.
    EXPECT_EQ(setup_list_devices(), 10);
    for (uint16_t i = 0; i < 10; ++i) {
        EXPECT_EQ(std::string(items.data() + i * SETUP_ITEM_BYTES), DEVICE_NAMES[i]) << i;
    }

    struct NumberCase {
        uint16_t value;
        const char* decimal;
        const char* hex;
    };
    // Hex uses upper-case digits with no prefix and no leading zeros: 0x220 becomes "220", 44100
    // becomes "AC44". 0 prints as "0" in both forms.
    const NumberCase numbers[] = {
        {0, "0", "0"}, {7, "7", "7"}, {0x220, "544", "220"}, {44100, "44100", "AC44"},
        {0xFFFE, "65534", "FFFE"},
    };
    for (const NumberCase& c : numbers) {
        char text[SETUP_ITEM_BYTES]{};
        setup_format_decimal(c.value, text);
        EXPECT_STREQ(text, c.decimal) << c.value;
        setup_format_hex(c.value, text);
        EXPECT_STREQ(text, c.hex) << c.value;
    }

    // Each call rewrites the same items buffer, which is why slot 3 is "240" first and then a mode
    // name.
    EXPECT_EQ(setup_list_hex(sound_card_ports), 6);
    EXPECT_STREQ(items.data() + 3 * SETUP_ITEM_BYTES, "240");
    EXPECT_EQ(setup_list_output_modes(true), 4);
    EXPECT_STREQ(items.data() + 3 * SETUP_ITEM_BYTES, "Stereo oversampling");
    EXPECT_EQ(setup_list_output_modes(false), 2);
    EXPECT_STREQ(items.data() + 1 * SETUP_ITEM_BYTES, "Mono oversampling");

    // Returns the value's index. A value that is not in the list also gives 0, the same as the
    // first entry.
    EXPECT_EQ(setup_find_item(setup_rate_list, 16000), 2);
    EXPECT_EQ(setup_find_item(setup_irq_list, 9), 0) << "a value not in the list";
    EXPECT_EQ(setup_find_item(setup_dma_list, 7), 5);
    setup_items = nullptr;
}

TEST_F(SetupTest, ValueTablesHoldTheirValues) {
    // Each table ends at SETUP_LIST_END, and the lambda stops there without adding the terminator.
    const std::vector<uint16_t> irqs = {2, 3, 4, 5, 7, 10, 11, 12, 15};
    const std::vector<uint16_t> dmas = {0, 1, 3, 5, 6, 7};
    const std::vector<uint16_t> rates = {8000, 11025, 16000, 22050, 32000, 38000, 44100};
    const auto table = [](const uint16_t* values) {
        std::vector<uint16_t> list;
        for (; *values != SETUP_LIST_END; ++values) {
            list.push_back(*values);
        }
        return list;
    };
    EXPECT_EQ(table(setup_irq_list), irqs);
    EXPECT_EQ(table(setup_dma_list), dmas);
    EXPECT_EQ(table(setup_rate_list), rates);
}

// ---------------------------------------------------------------------------------------
// Steps 2 to 6 on a hand-filled device record

class SetupSettingsTest : public SetupTest {
protected:
    // The items member stays alive as long as the fixture, and setup_items is cleared before that
    // member is destroyed.
    SetupSettingsTest() { setup_items = items.data(); }
    ~SetupSettingsTest() override { setup_items = nullptr; }

    // What a Sound Blaster 16 detection leaves.
    void sound_blaster_16() {
        // Filled by hand instead of running detection, so the steps start from known values.
        device_record.driver = &sb_driver;
        device_record.port = 0x220;
        device_record.irq = 5;
        device_record.dma = 5;
        device_record.rate = 44100;
        device_record.format = FMT_SOFTWARE_MIX | FMT_SIGNED | FMT_STEREO | FMT_16BIT;
    }
    // What the PC speaker's detection leaves.
    void speaker() {
        // Reset first, so port, IRQ and DMA keep their "none" values, and no port, IRQ or DMA list
        // is shown.
        device_reset_settings();
        device_record.driver = &speaker_driver;
        device_record.rate = 16000;
        device_record.format = FMT_SOFTWARE_MIX | FMT_SIGNED;
    }

    std::array<char, SETUP_ITEMS_BYTES> items{};
};

TEST_F(SetupSettingsTest, SoundBlaster16RunsEveryStep) {
    sound_blaster_16();
    // The port list opens on 220; Down to 230. The IRQ list opens on 5 (entry 3); Down to 7. The
    // DMA list opens on 5 (entry 3) and Enter keeps it. The rate list opens on 44100; Page Up to
    // 8000. The mode list opens on Stereo; Down to Mono oversampling.
    script({DOWN, ENTER, DOWN, ENTER, ENTER, PAGE_UP, ENTER, DOWN, ENTER});
    EXPECT_TRUE(setup_choose_settings());
    EXPECT_EQ(device_record.port, 0x230);
    EXPECT_EQ(device_record.irq, 7);
    EXPECT_EQ(device_record.dma, 5);
    EXPECT_EQ(device_record.rate, 8000);
    EXPECT_EQ(device_record.format, 0x136) << "stereo cleared, mono and interpolation set";

    const uint8_t* port_screen = before_key(0).text.data();
    EXPECT_EQ(text_at(port_screen, 4, SETUP_PORT_LAYOUT.title_column), "Select port");
    EXPECT_EQ(highlighted_entry(port_screen, SETUP_PORT_LAYOUT, 6), 1);
    EXPECT_EQ(entries_of(port_screen, SETUP_PORT_LAYOUT, 6),
              (std::vector<std::string>{"210", "220", "230", "240", "250", "260"}));
    EXPECT_EQ(highlighted_entry(before_key(2).text.data(), SETUP_IRQ_LAYOUT, 9), 3);
    EXPECT_EQ(highlighted_entry(before_key(4).text.data(), SETUP_DMA_LAYOUT, 6), 3);
    const uint8_t* rate_screen = before_key(5).text.data();
    EXPECT_EQ(text_at(rate_screen, 4, SETUP_RATE_LAYOUT.title_column), "Select mixing rate");
    EXPECT_EQ(highlighted_entry(rate_screen, SETUP_RATE_LAYOUT, 7), 6) << "44100";
    const uint8_t* mode_screen = before_key(7).text.data();
    EXPECT_EQ(entries_of(mode_screen, SETUP_MODE_LAYOUT, 4),
              (std::vector<std::string>{"Mono", "Stereo", "Mono oversampling",
                                        "Stereo oversampling"}));
    EXPECT_EQ(highlighted_entry(mode_screen, SETUP_MODE_LAYOUT, 4), 1) << "Stereo";
}

// One output-mode choice: the format before, the keys, and the format after.
struct ModeCase {
    const char* name;
    uint16_t format;
    std::vector<Key> keys;
    uint16_t expected;
};

TEST_F(SetupSettingsTest, OutputModeSetsTheFormatBits) {
    const uint16_t mix = FMT_SOFTWARE_MIX | FMT_SIGNED;
    // A stereo-capable format opens a four-entry list on Stereo, so Up gives Mono and Page Down
    // gives Stereo oversampling. A mono format opens the two-entry list on Mono.
    const std::vector<ModeCase> cases = {
        {"stereo device, mono", mix | FMT_STEREO, {UP, ENTER}, mix | FMT_MONO},
        {"stereo device, stereo", mix | FMT_STEREO, {ENTER}, mix | FMT_STEREO},
        {"stereo device, stereo oversampling", mix | FMT_STEREO, {PAGE_DOWN, ENTER},
         mix | FMT_STEREO | FMT_INTERPOLATE},
        {"mono device, mono", mix, {ENTER}, mix | FMT_MONO},
        {"mono device, mono oversampling", mix, {DOWN, ENTER}, 0x134},
        {"interpolation is never cleared", mix | FMT_MONO | FMT_INTERPOLATE, {ENTER},
         mix | FMT_MONO | FMT_INTERPOLATE},
    };
    for (const ModeCase& c : cases) {
        // Each script holds only output-mode keys, so after this reset that list is the only step
        // these records reach.
        device_reset_settings();
        device_record.format = c.format;
        script(c.keys, false);
        EXPECT_TRUE(setup_choose_settings()) << c.name;
        EXPECT_EQ(device_record.format, c.expected) << c.name;
    }
}

TEST_F(SetupSettingsTest, SpeakerOffersRateAndMonoModesOnly) {
    speaker();
    // The rate list opens on 16000 and Enter keeps it. In the two-entry mode list, Down picks Mono
    // oversampling. Key 1 is that Down.
    script({ENTER, DOWN, ENTER});
    EXPECT_TRUE(setup_choose_settings());
    EXPECT_EQ(device_record.rate, 16000);
    EXPECT_EQ(device_record.format, 0x134);
    EXPECT_EQ(device_record.port, DEV_PORT_NONE);
    const uint8_t* rate_screen = before_key(0).text.data();
    EXPECT_EQ(highlighted_entry(rate_screen, SETUP_RATE_LAYOUT, 7), 2) << "16000";
    const uint8_t* mode_screen = before_key(1).text.data();
    EXPECT_EQ(entries_of(mode_screen, SETUP_MODE_LAYOUT, 2),
              (std::vector<std::string>{"Mono", "Mono oversampling"}));
    // Two entries fill rows 6 and 7, so the frame's bottom edge is the next row.
    EXPECT_EQ(mode_screen[cell(SETUP_BOX_FIRST_ENTRY_ROW + 2, SETUP_MODE_LAYOUT.column)],
              CP437_DOUBLE_BOTTOM_LEFT);
}

TEST_F(SetupSettingsTest, UltraSoundOffersThePortOnly) {
    // A single Enter is enough, because a hardware-mixed UltraSound record is offered only the
    // port list, opened on 240.
    device_reset_settings();
    device_record.driver = &gus_driver;
    device_record.port = 0x240;
    device_record.format = FMT_HARDWARE_MIX;
    script({ENTER}, false);
    EXPECT_TRUE(setup_choose_settings());
    EXPECT_EQ(device_record.port, 0x240);
    EXPECT_EQ(highlighted_entry(before_key(0).text.data(), SETUP_PORT_LAYOUT, 6), 3);
}

TEST_F(SetupSettingsTest, EscInALaterStepKeepsTheFieldsChosenBefore) {
    sound_blaster_16();
    device_record.irq = 9;   // from "BLASTER", not in the list
    // Page Down takes the last port (260) and Enter accepts it. The IRQ list opens on entry 0, and
    // Esc there ends the steps with false. The accepted port stays, and the IRQ and rate are not
    // touched.
    script({PAGE_DOWN, ENTER, ESC}, false);
    EXPECT_FALSE(setup_choose_settings());
    EXPECT_EQ(device_record.port, 0x260);
    EXPECT_EQ(device_record.irq, 9);
    EXPECT_EQ(device_record.rate, 44100);
    EXPECT_EQ(highlighted_entry(before_key(2).text.data(), SETUP_IRQ_LAYOUT, 9), 0)
        << "a value not in the list highlights entry 0";
}

TEST_F(SetupSettingsTest, NoSoundHasNoSteps) {
    // With no steps, true is returned without a single key being scripted.
    device_reset_settings();
    device_record.driver = &nosound_driver;
    EXPECT_TRUE(setup_choose_settings());
    EXPECT_EQ(device_record.format, DEV_FORMAT_NONE);
}

}  // namespace
