// The setup screen: a sequence of list windows in text mode 3 in which the user picks the
// output device and, as far as they apply to it, its port, IRQ, DMA channel, mixing rate
// and output mode. Every choice goes straight into device_record; at the end the chosen
// model is initialised through the device layer.
#pragma once

#include <cstdint>
#include <optional>

#include "sound/device.h"

// The text screen: 80 x 25 cells at linear 0xB8000, character then attribute.
inline constexpr uint32_t SETUP_TEXT_MEMORY = 0xB8000;
inline constexpr uint32_t SETUP_COLUMNS = 80;
inline constexpr uint32_t SETUP_ROWS = 25;
inline constexpr uint32_t SETUP_ROW_BYTES = SETUP_COLUMNS * 2;
inline constexpr uint32_t SETUP_SCREEN_BYTES = SETUP_ROWS * SETUP_ROW_BYTES;

// Attributes: black on cyan for the bars and the highlight, grey on blue for the
// background, black on grey for the windows.
inline constexpr uint8_t SETUP_ATTR_BAR = 0x31;
inline constexpr uint8_t SETUP_ATTR_BACKGROUND = 0x17;
inline constexpr uint8_t SETUP_ATTR_WINDOW = 0x71;
inline constexpr uint8_t SETUP_ATTR_HIGHLIGHT = 0x31;

// Code page 437 characters of the screen.
inline constexpr uint8_t CP437_MEDIUM_SHADE = 0xB1;
inline constexpr uint8_t CP437_DOUBLE_TOP_LEFT = 0xC9;
inline constexpr uint8_t CP437_DOUBLE_TOP_RIGHT = 0xBB;
inline constexpr uint8_t CP437_DOUBLE_BOTTOM_LEFT = 0xC8;
inline constexpr uint8_t CP437_DOUBLE_BOTTOM_RIGHT = 0xBC;
inline constexpr uint8_t CP437_DOUBLE_HORIZONTAL = 0xCD;
inline constexpr uint8_t CP437_DOUBLE_VERTICAL = 0xBA;
inline constexpr uint8_t CP437_DOUBLE_VERTICAL_RIGHT = 0xCC;
inline constexpr uint8_t CP437_DOUBLE_VERTICAL_LEFT = 0xB9;
inline constexpr uint8_t CP437_TRIANGLE_RIGHT = 0x10;
inline constexpr uint8_t CP437_TRIANGLE_LEFT = 0x11;

// Rows of the screen and of every list window.
inline constexpr uint32_t SETUP_TITLE_ROW = 0;
inline constexpr uint32_t SETUP_TITLE_COLUMN = 25;
inline constexpr uint32_t SETUP_BACKGROUND_FIRST_ROW = 1;
inline constexpr uint32_t SETUP_BACKGROUND_LAST_ROW = 23;
inline constexpr uint32_t SETUP_BOTTOM_ROW = 24;
inline constexpr uint32_t SETUP_BOX_TOP_ROW = 3;
inline constexpr uint32_t SETUP_BOX_TITLE_ROW = 4;
inline constexpr uint32_t SETUP_BOX_FIRST_ENTRY_ROW = 6;
// The cursor is parked below the visible rows.
inline constexpr uint8_t SETUP_CURSOR_HIDDEN_ROW = 26;

// setup_items: 20 texts of 32 bytes, each NUL-terminated.
inline constexpr uint32_t SETUP_ITEM_BYTES = 32;
inline constexpr uint32_t SETUP_ITEMS_BYTES = 640;
inline constexpr uint16_t SETUP_ITEMS_MAX = SETUP_ITEMS_BYTES / SETUP_ITEM_BYTES;
// The device window fills rows 3 to 24 with 18 entries; later models are not offered.
inline constexpr uint16_t SETUP_DEVICE_ITEMS_MAX = 18;

// Ends the value tables.
inline constexpr uint16_t SETUP_LIST_END = 0xFFFF;

// Entries of the output-mode list, in order; stereo entries are odd.
inline constexpr uint16_t SETUP_MODE_MONO = 0;
inline constexpr uint16_t SETUP_MODE_STEREO = 1;
inline constexpr uint16_t SETUP_MODE_OVERSAMPLING = 2;   // this entry and those after it

extern const uint16_t setup_irq_list[];
extern const uint16_t setup_dma_list[];
extern const uint16_t setup_rate_list[];

extern char* setup_items;
extern uint16_t setup_item_count;
extern uint32_t setup_box_pos;      // byte offset in text memory
extern uint32_t setup_text_pos;     // byte offset in text memory
extern uint16_t setup_box_width;
extern uint16_t setup_selected;     // global model index

// One list window: inner width, left column, title column and text indent in cells.
struct SetupListLayout {
    const char* title;
    uint16_t width;
    uint16_t column;
    uint16_t title_column;
    uint16_t indent;
};

inline constexpr SetupListLayout SETUP_DEVICE_LAYOUT{"Select sound output", 32, 24, 31, 2};
inline constexpr SetupListLayout SETUP_PORT_LAYOUT{"Select port", 13, 32, 34, 5};
inline constexpr SetupListLayout SETUP_IRQ_LAYOUT{"Select IRQ", 12, 32, 34, 5};
inline constexpr SetupListLayout SETUP_DMA_LAYOUT{"Select DMA", 12, 32, 34, 5};
inline constexpr SetupListLayout SETUP_RATE_LAYOUT{"Select mixing rate", 20, 29, 31, 7};
inline constexpr SetupListLayout SETUP_MODE_LAYOUT{"Select output mode", 24, 27, 31, 2};

// Runs the screen. SOUND_OK with library_error 0 when the chosen device initialised;
// otherwise no current driver and the failure's code, also in library_error:
// ERR_NO_DEVICE after Esc in the device list, else the device's init code. The screen
// is in text mode 3 afterwards either way.
SoundStatus setup_run();

// Steps 2 to 6 for the current driver and device_record, each only where its field
// applies; false when the user pressed Esc in one of them (fields already chosen stay).
// Needs setup_items.
bool setup_choose_settings();

// The key loop of the list on screen, starting on entry first_index: the chosen index
// (Enter), or nothing (Esc).
std::optional<uint16_t> setup_menu_keys(uint16_t first_index);

// Drawing, at byte offsets in text memory or at ready screen pointers. Texts end at
// their NUL or at the end of the screen.
void setup_print_at(uint32_t pos, const char* text, uint8_t attribute);
void setup_print(uint8_t* screen, const char* text, uint8_t attribute);
void setup_print_item(uint8_t* screen, uint16_t index, uint8_t attribute);
void setup_fill(uint32_t pos, uint32_t cells, uint8_t character, uint8_t attribute);
uint32_t setup_box_row(uint32_t pos, uint8_t left, uint8_t middle, uint8_t right);
uint32_t setup_box_next_row(uint32_t pos);
void setup_draw_box(const SetupListLayout& layout, uint16_t entries);
void setup_draw_background();
void setup_draw_bars();
void setup_draw_items();
void setup_highlight(uint16_t index);
void setup_unhighlight(uint16_t index);

// List building: fill setup_items, set and return setup_item_count.
uint16_t setup_list_devices();
uint16_t setup_list_output_modes(bool stereo);
uint16_t setup_list_decimal(const uint16_t* values);
uint16_t setup_list_hex(const uint16_t* values);
// One number as text into an item of SETUP_ITEM_BYTES.
void setup_format_decimal(uint16_t value, char* text);
void setup_format_hex(uint16_t value, char* text);
// Index of the first table entry equal to value; 0 when there is none.
uint16_t setup_find_item(const uint16_t* values, uint16_t value);

// Back to program-start values (for tests); frees nothing.
void setup_reset_state();
