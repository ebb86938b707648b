// The setup screen. Windows are drawn straight into text memory; the lists live in
// setup_items for as long as the screen runs.
#include "sound/setup.h"

#include <cstring>

#include "pc/cpu.h"
#include "sound/memory.h"

const uint16_t setup_irq_list[] = {2, 3, 4, 5, 7, 10, 11, 12, 15, SETUP_LIST_END};
const uint16_t setup_dma_list[] = {0, 1, 3, 5, 6, 7, SETUP_LIST_END};
const uint16_t setup_rate_list[] = {8000, 11025, 16000, 22050, 32000, 38000, 44100, SETUP_LIST_END};

char* setup_items = nullptr;
uint16_t setup_item_count = 0;
uint32_t setup_box_pos = 0;
uint32_t setup_text_pos = 0;
uint16_t setup_box_width = 0;
uint16_t setup_selected = 0;

namespace {

constexpr uint8_t BIOS_VIDEO = 0x10;
constexpr uint8_t BIOS_KEYBOARD = 0x16;
constexpr uint32_t VIDEO_SET_MODE_TEXT_80X25 = 0x0003;   // AH 00h, AL mode 3
constexpr uint32_t VIDEO_SET_CURSOR = 0x0200;            // AH 02h; BH page, DH row, DL column
constexpr uint32_t KEYBOARD_READ = 0x0000;               // AH 00h -> AH scan, AL character

constexpr uint8_t KEY_CHAR_ESC = 27;
constexpr uint8_t KEY_CHAR_ENTER = 13;
constexpr uint8_t KEY_SCAN_UP = 0x48;
constexpr uint8_t KEY_SCAN_DOWN = 0x50;
constexpr uint8_t KEY_SCAN_PAGE_UP = 0x49;
constexpr uint8_t KEY_SCAN_PAGE_DOWN = 0x51;

constexpr const char* SETUP_TITLE = "Zefrune Sound System v1.1 setup";
constexpr const char* SETUP_HELP =
    " \x18\x19 PgUp PgDn: move   Enter: choose   Esc: back";
constexpr const char* SETUP_AUTODETECT = "Autodetect best device";
constexpr const char* SETUP_MODE_NAMES[] = {
    "Mono", "Stereo", "Mono oversampling", "Stereo oversampling",
};
constexpr uint16_t SETUP_MODE_COUNT = 4;

uint8_t* text_memory() { return cpu_low_memory() + SETUP_TEXT_MEMORY; }

// Turns a cell into a byte offset in text memory, two bytes per cell. For example, row 6, column
// 25 gives 6 * 160 + 50 = 1010.
uint32_t cell_pos(uint32_t row, uint32_t column) {
    return row * SETUP_ROW_BYTES + column * 2;
}

// Each entry is a fixed 32-byte slot. For example, entry 3 starts 96 bytes into setup_items.
char* item(uint16_t index) { return setup_items + uint32_t{index} * SETUP_ITEM_BYTES; }

// Where entry k's text starts on the screen.
uint8_t* entry_text(uint16_t index) {
    return text_memory() + setup_text_pos + uint32_t{index} * SETUP_ROW_BYTES;
}

void set_text_mode_3() {
    CpuRegisters regs{};
    regs.eax = VIDEO_SET_MODE_TEXT_80X25;
    cpu_int(BIOS_VIDEO, regs);
}

void hide_cursor() {
    CpuRegisters regs{};
    regs.eax = VIDEO_SET_CURSOR;
    regs.ebx = 0;
    // DH carries the row, so 26 << 8 = 0x1A00 with DL column 0, and EBX 0 selects page 0.
    regs.edx = uint32_t{SETUP_CURSOR_HIDDEN_ROW} << 8;
    cpu_int(BIOS_VIDEO, regs);
}

// Copies a text into the next entry, cut so that its 32nd byte is always the NUL.
void add_item(const char* text) {
    char* entry = item(setup_item_count);
    // strncpy pads a short text with NULs but leaves no NUL when the text fills all 31 bytes, so
    // the next line writes byte 31 itself.
    std::strncpy(entry, text, SETUP_ITEM_BYTES - 1);
    entry[SETUP_ITEM_BYTES - 1] = '\0';
    ++setup_item_count;
}

using NumberFormat = void (*)(uint16_t value, char* text);

// Starts a fresh list and writes one formatted value per table entry, in table order, so entry k
// stands for values[k]. A null table gives an empty list, and it stops at the end marker or at
// SETUP_ITEMS_MAX entries.
uint16_t list_numbers(const uint16_t* values, NumberFormat format) {
    setup_item_count = 0;
    for (; values != nullptr && *values != SETUP_LIST_END && setup_item_count < SETUP_ITEMS_MAX;
         ++values) {
        format(*values, item(setup_item_count));
        ++setup_item_count;
    }
    return setup_item_count;
}

// Collects digits least significant first, then copies them back reversed. The do-while makes 0
// print as "0". For example, 544 in base 16: 544 % 16 = 0, 34 % 16 = 2, 2 % 16 = 2, which collects
// "022" and writes "220". A uint16_t needs at most 5 decimal digits, which fits an item.
void format_number(uint16_t value, uint16_t base, char* text) {
    constexpr const char* DIGITS = "0123456789ABCDEF";
    char reversed[16]{};
    uint32_t length = 0;
    do {
        reversed[length++] = DIGITS[value % base];
        value = static_cast<uint16_t>(value / base);
    } while (value != 0);
    for (uint32_t i = 0; i < length; ++i) {
        text[i] = reversed[length - 1 - i];
    }
    text[length] = '\0';
}

// Draws a list window with its entries and runs its key loop.
std::optional<uint16_t> run_list(const SetupListLayout& layout, uint16_t first_index) {
    // The box is sized from setup_item_count, so the list must be built before this is called.
    setup_draw_box(layout, setup_item_count);
    setup_draw_items();
    return setup_menu_keys(first_index);
}

// Steps 2 to 5: one value list for a field; false on Esc.
template <typename Field>
bool choose_value(const SetupListLayout& layout, const uint16_t* values, NumberFormat format,
                  Field& field) {
    // A field whose table yields no entries counts as done and keeps its value.
    if (list_numbers(values, format) == 0) {
        return true;
    }
    // The cursor starts on the entry matching the field's current value, or on entry 0 if that
    // value is not in the table.
    const std::optional<uint16_t> chosen = run_list(layout, setup_find_item(values, field));
    if (!chosen) {
        return false;
    }
    // The index maps straight into values because list_numbers made one entry per table value, in
    // table order.
    field = static_cast<Field>(values[*chosen]);
    return true;
}

bool choose_output_mode() {
    uint16_t& format = device_record.format;
    const bool stereo = (format & FMT_STEREO) != 0;
    setup_list_output_modes(stereo);
    std::optional<uint16_t> chosen =
        run_list(SETUP_MODE_LAYOUT, stereo ? SETUP_MODE_STEREO : SETUP_MODE_MONO);
    if (!chosen) {
        return false;
    }
    // A mono device lists only "Mono" and "Mono oversampling": its entries stand for the
    // even modes.
    const uint16_t mode = stereo ? *chosen : static_cast<uint16_t>(*chosen * 2);
    if ((mode & 1) != 0) {
        format = static_cast<uint16_t>((format & ~FMT_MONO) | FMT_STEREO);
    } else {
        format = static_cast<uint16_t>((format & ~FMT_STEREO) | FMT_MONO);
    }
    if (mode >= SETUP_MODE_OVERSAMPLING) {
        format |= FMT_INTERPOLATE;
    }
    return true;
}

bool output_mode_applies() {
    const uint16_t format = device_record.format;
    // The output-mode list is offered only for a device that has a format and mixes in software.
    return format != DEV_FORMAT_NONE && (format & FMT_SOFTWARE_MIX) != 0;
}

void setup_start() {
    set_text_mode_3();
    hide_cursor();
    setup_draw_bars();
    // The device list first opens on the index autodetection reports as best.
    setup_selected = device_autodetect().best_index;
    setup_items = static_cast<char*>(memory_alloc(SETUP_ITEMS_BYTES));
    if (setup_items == nullptr) {
        // memory_fatal_error does not return, so setup_items is never null after this.
        memory_fatal_error(static_cast<uint32_t>(memory_result));
    }
}

// Step 1 and what follows it; false when the user left the device list with Esc.
bool setup_choose_device() {
    // Esc in any settings window comes back here and redraws the device list. Choosing entry 0
    // (Autodetect) ends the loop with setup_selected as it stands: the autodetected index, or the
    // model picked on an earlier pass.
    for (;;) {
        // The shaded background covers whatever windows the previous pass left on screen.
        setup_draw_background();
        setup_list_devices();
        const std::optional<uint16_t> chosen = run_list(SETUP_DEVICE_LAYOUT, setup_selected);
        if (!chosen) {
            return false;
        }
        if (*chosen == 0) {
            return true;
        }
        setup_selected = *chosen;
        device_select(setup_selected);
        if (setup_choose_settings()) {
            return true;
        }
    }
}

}  // namespace

void setup_print_at(uint32_t pos, const char* text, uint8_t attribute) {
    setup_print(text_memory() + pos, text, attribute);
}

void setup_print(uint8_t* screen, const char* text, uint8_t attribute) {
    // Output stops at the text's NUL or at the last cell of the screen, whichever comes first.
    const uint8_t* end = text_memory() + SETUP_SCREEN_BYTES;
    for (; *text != '\0' && screen < end; ++text, screen += 2) {
        screen[0] = static_cast<uint8_t>(*text);
        screen[1] = attribute;
    }
}

void setup_print_item(uint8_t* screen, uint16_t index, uint8_t attribute) {
    setup_print(screen, item(index), attribute);
}

void setup_fill(uint32_t pos, uint32_t cells, uint8_t character, uint8_t attribute) {
    uint8_t* screen = text_memory();
    // pos is a byte offset, so filling stops at the screen's end even when more cells were asked
    // for.
    for (uint32_t i = 0; i < cells && pos < SETUP_SCREEN_BYTES; ++i, pos += 2) {
        screen[pos] = character;
        screen[pos + 1] = attribute;
    }
}

// Draws one window row as a left border cell, setup_box_width inner cells and a right border cell,
// then returns the offset of the row below.
uint32_t setup_box_row(uint32_t pos, uint8_t left, uint8_t middle, uint8_t right) {
    setup_fill(pos, 1, left, SETUP_ATTR_WINDOW);
    setup_fill(pos + 2, setup_box_width, middle, SETUP_ATTR_WINDOW);
    setup_fill(pos + 2 + uint32_t{setup_box_width} * 2, 1, right, SETUP_ATTR_WINDOW);
    return setup_box_next_row(pos);
}

uint32_t setup_box_next_row(uint32_t pos) {
    return pos + SETUP_ROW_BYTES;
}

// Draws entries + 4 rows: top border, title row, separator, one row per entry, bottom border. For
// example, the device window with 18 entries spans rows 3 to 24. Afterwards setup_box_pos moves
// from the corner to the first inner cell of the first entry row, which the highlight code relies
// on.
void setup_draw_box(const SetupListLayout& layout, uint16_t entries) {
    setup_box_width = layout.width;
    setup_box_pos = cell_pos(SETUP_BOX_TOP_ROW, layout.column);
    uint32_t pos = setup_box_pos;
    pos = setup_box_row(pos, CP437_DOUBLE_TOP_LEFT, CP437_DOUBLE_HORIZONTAL,
                        CP437_DOUBLE_TOP_RIGHT);
    pos = setup_box_row(pos, CP437_DOUBLE_VERTICAL, ' ', CP437_DOUBLE_VERTICAL);
    pos = setup_box_row(pos, CP437_DOUBLE_VERTICAL_RIGHT, CP437_DOUBLE_HORIZONTAL,
                        CP437_DOUBLE_VERTICAL_LEFT);
    for (uint16_t k = 0; k < entries; ++k) {
        pos = setup_box_row(pos, CP437_DOUBLE_VERTICAL, ' ', CP437_DOUBLE_VERTICAL);
    }
    setup_box_row(pos, CP437_DOUBLE_BOTTOM_LEFT, CP437_DOUBLE_HORIZONTAL,
                  CP437_DOUBLE_BOTTOM_RIGHT);
    setup_print_at(cell_pos(SETUP_BOX_TITLE_ROW, layout.title_column), layout.title,
                   SETUP_ATTR_WINDOW);
    setup_box_pos = cell_pos(SETUP_BOX_FIRST_ENTRY_ROW, layout.column + 1u);
    // The text starts indent cells inside the window's inner area. For example, the port window
    // starts its text 5 cells in.
    setup_text_pos = setup_box_pos + uint32_t{layout.indent} * 2;
}

void setup_draw_background() {
    const uint32_t rows = SETUP_BACKGROUND_LAST_ROW - SETUP_BACKGROUND_FIRST_ROW + 1;
    // Rows 1 to 23 are 23 rows, so 23 * 80 = 1840 cells; the bars on rows 0 and 24 are left alone.
    setup_fill(cell_pos(SETUP_BACKGROUND_FIRST_ROW, 0), rows * SETUP_COLUMNS,
               CP437_MEDIUM_SHADE, SETUP_ATTR_BACKGROUND);
}

void setup_draw_bars() {
    // Character 0 shows as a blank cell in the bar colour.
    setup_fill(cell_pos(SETUP_TITLE_ROW, 0), SETUP_COLUMNS, 0, SETUP_ATTR_BAR);
    setup_print_at(cell_pos(SETUP_TITLE_ROW, SETUP_TITLE_COLUMN), SETUP_TITLE, SETUP_ATTR_BAR);
    setup_fill(cell_pos(SETUP_BOTTOM_ROW, 0), SETUP_COLUMNS, 0, SETUP_ATTR_BAR);
    setup_print_at(cell_pos(SETUP_BOTTOM_ROW, 0), SETUP_HELP, SETUP_ATTR_BAR);
}

void setup_draw_items() {
    for (uint16_t k = 0; k < setup_item_count; ++k) {
        setup_print_item(entry_text(k), k, SETUP_ATTR_WINDOW);
    }
}

void setup_highlight(uint16_t index) {
    // Puts triangle markers in the first and last inner cells with highlight-coloured spaces
    // between them, then reprints the entry text over them.
    const uint32_t row = setup_box_pos + uint32_t{index} * SETUP_ROW_BYTES;
    setup_fill(row, 1, CP437_TRIANGLE_RIGHT, SETUP_ATTR_HIGHLIGHT);
    setup_fill(row + 2, setup_box_width - 2u, ' ', SETUP_ATTR_HIGHLIGHT);
    setup_fill(row + (setup_box_width - 1u) * 2, 1, CP437_TRIANGLE_LEFT, SETUP_ATTR_HIGHLIGHT);
    setup_print_item(entry_text(index), index, SETUP_ATTR_HIGHLIGHT);
}

void setup_unhighlight(uint16_t index) {
    // Blanks the whole inner row in window colour, markers included, before reprinting the text.
    setup_fill(setup_box_pos + uint32_t{index} * SETUP_ROW_BYTES, setup_box_width, ' ',
               SETUP_ATTR_WINDOW);
    setup_print_item(entry_text(index), index, SETUP_ATTR_WINDOW);
}

std::optional<uint16_t> setup_menu_keys(uint16_t first_index) {
    // An empty list gives the same result as Esc.
    if (setup_item_count == 0) {
        return std::nullopt;
    }
    const uint16_t last = static_cast<uint16_t>(setup_item_count - 1);
    // An index past the list's end falls back to the first entry.
    uint16_t current = first_index <= last ? first_index : 0;
    for (;;) {
        // The highlight is redrawn on every pass, including after keys that change nothing.
        setup_highlight(current);
        CpuRegisters regs{};
        regs.eax = KEYBOARD_READ;
        cpu_int(BIOS_KEYBOARD, regs);
        const uint8_t character = static_cast<uint8_t>(regs.eax);
        const uint8_t scan = static_cast<uint8_t>(regs.eax >> 8);
        if (character == KEY_CHAR_ESC) {
            return std::nullopt;
        }
        if (character == KEY_CHAR_ENTER) {
            return current;
        }
        // Extended keys arrive with character 0 and a scan code; any other character is ignored.
        if (character != 0) {
            continue;
        }
        uint16_t next = current;
        // Up at the top and Down at the bottom leave the cursor where it is; PgUp and PgDn jump to
        // the ends, with no wrap-around.
        if (scan == KEY_SCAN_UP && current > 0) {
            next = static_cast<uint16_t>(current - 1);
        } else if (scan == KEY_SCAN_DOWN && current < last) {
            next = static_cast<uint16_t>(current + 1);
        } else if (scan == KEY_SCAN_PAGE_UP) {
            next = 0;
        } else if (scan == KEY_SCAN_PAGE_DOWN) {
            next = last;
        }
        // The old entry is restored only when the cursor actually moves; the next pass highlights
        // the new one.
        if (next != current) {
            setup_unhighlight(current);
            current = next;
        }
    }
}

// Entry 0 is Autodetect, followed by every driver's models in table order. The cap of
// SETUP_DEVICE_ITEMS_MAX counts the Autodetect entry, so at most 17 models are listed.
uint16_t setup_list_devices() {
    setup_item_count = 0;
    add_item(SETUP_AUTODETECT);
    for (const DriverRecord* const* entry = driver_table; *entry != nullptr; ++entry) {
        for (uint16_t m = 0; m < (*entry)->model_count; ++m) {
            if (setup_item_count == SETUP_DEVICE_ITEMS_MAX) {
                return setup_item_count;
            }
            add_item((*entry)->model_names[m]);
        }
    }
    return setup_item_count;
}

uint16_t setup_list_output_modes(bool stereo) {
    setup_item_count = 0;
    for (uint16_t mode = 0; mode < SETUP_MODE_COUNT; ++mode) {
        // A stereo device gets all four modes; a mono device gets only the even ones, entries 0
        // and 2.
        if (stereo || (mode & 1) == 0) {
            add_item(SETUP_MODE_NAMES[mode]);
        }
    }
    return setup_item_count;
}

uint16_t setup_list_decimal(const uint16_t* values) {
    return list_numbers(values, setup_format_decimal);
}

uint16_t setup_list_hex(const uint16_t* values) {
    return list_numbers(values, setup_format_hex);
}

void setup_format_decimal(uint16_t value, char* text) {
    format_number(value, 10, text);
}

void setup_format_hex(uint16_t value, char* text) {
    format_number(value, 16, text);
}

// Also returns 0 for a null table, so a missing table or value starts the list on its first entry.
uint16_t setup_find_item(const uint16_t* values, uint16_t value) {
    for (uint16_t i = 0; values != nullptr && values[i] != SETUP_LIST_END; ++i) {
        if (values[i] == value) {
            return i;
        }
    }
    return 0;
}

bool setup_choose_settings() {
    // The IRQ is asked for only when the device has a port; DMA and rate are asked independently
    // of that. Esc at any step returns at once, and fields chosen before it stay in device_record.
    if (device_record.port != DEV_PORT_NONE) {
        if (!choose_value(SETUP_PORT_LAYOUT, device_record.driver->port_list,
                          setup_format_hex, device_record.port)) {
            return false;
        }
        if (device_record.irq != DEV_IRQ_NONE &&
            !choose_value(SETUP_IRQ_LAYOUT, setup_irq_list, setup_format_decimal,
                          device_record.irq)) {
            return false;
        }
    }
    if (device_record.dma != DEV_DMA_NONE &&
        !choose_value(SETUP_DMA_LAYOUT, setup_dma_list, setup_format_decimal,
                      device_record.dma)) {
        return false;
    }
    if (device_record.rate != DEV_RATE_NONE &&
        !choose_value(SETUP_RATE_LAYOUT, setup_rate_list, setup_format_decimal,
                      device_record.rate)) {
        return false;
    }
    return !output_mode_applies() || choose_output_mode();
}

SoundStatus setup_run() {
    setup_start();
    const bool chosen = setup_choose_device();
    // The item buffer is freed before device_init runs, whatever the outcome.
    memory_free(setup_items);
    setup_items = nullptr;
    const SoundStatus status = chosen ? device_init(setup_selected) : ERR_NO_DEVICE;
    set_text_mode_3();
    // library_error is written on success as well, and a failure leaves no current driver.
    library_error = status;
    if (status != SOUND_OK) {
        device_record.driver = nullptr;
    }
    return status;
}

void setup_reset_state() {
    // Only clears the pointer, so any buffer still held is not freed here.
    setup_items = nullptr;
    setup_item_count = 0;
    setup_box_pos = 0;
    setup_text_pos = 0;
    setup_box_width = 0;
    setup_selected = 0;
}
