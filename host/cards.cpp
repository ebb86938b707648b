#include "host/cards.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "pc/gf1.h"
#include "pc/sb_card.h"
#include "sound/drivers/gf1_card.h"
#include "sound/drivers/sb.h"

namespace host {

namespace {

// Every ISA sound card decodes 16 ports from its base; the jumpers or the set-up program
// of a Sound Blaster offer bases from 0x210 to 0x280, those of an UltraSound or
// Interwave 0x210 to 0x260.
constexpr uint16_t CARD_PORT_STEP = 0x10;
constexpr uint16_t CARD_PORT_FIRST = 0x210;
constexpr uint16_t SB_PORT_LAST = 0x280;
constexpr uint16_t GF1_PORT_LAST = 0x260;

constexpr uint32_t bits(std::initializer_list<int> numbers) {
    uint32_t mask = 0;
    for (const int n : numbers) {
        mask |= 1u << n;
    }
    return mask;
}

// What each Sound Blaster model can be set to. On an AT the bus's IRQ 2 pin arrives as
// IRQ 9, so a card set to IRQ 2 is also announced as I9. The older cards take IRQ 3
// (the second serial port's) instead of the slave controller's IRQ 10. The 16-bit
// channels exist on the 16 only; the other models' drivers never read H.
struct SbModel {
    SoundCard card;
    pc::SbDspVersion version;
    uint32_t irqs;
    uint32_t dma8_channels;
    uint32_t dma16_channels;   // 0: no 16-bit channel
    uint32_t types;            // the T values that name this model
};

constexpr uint32_t SB_AT_IRQS = bits({2, 5, 7, 9, 10});
constexpr uint32_t SB_EARLY_IRQS = bits({2, 3, 5, 7, 9});
constexpr uint32_t SB_DMA8_CHANNELS = bits({0, 1, 3});

constexpr std::array<SbModel, 5> SB_MODELS{{
    {SoundCard::Sb16, pc::SbDspVersion::v4_05, SB_AT_IRQS, SB_DMA8_CHANNELS, bits({5, 6, 7}), bits({6})},
    {SoundCard::SbPro, pc::SbDspVersion::v3_02, SB_AT_IRQS, SB_DMA8_CHANNELS, 0, bits({2, 4, 5})},
    {SoundCard::Sb20, pc::SbDspVersion::v2_01, SB_EARLY_IRQS, SB_DMA8_CHANNELS, 0, bits({3})},
    {SoundCard::Sb15, pc::SbDspVersion::v2_00, SB_EARLY_IRQS, SB_DMA8_CHANNELS, 0, bits({1})},
    {SoundCard::Sb10, pc::SbDspVersion::v1_05, SB_EARLY_IRQS, SB_DMA8_CHANNELS, 0, bits({1})},
}};

const SbModel* sb_model(SoundCard card) {
    for (const SbModel& model : SB_MODELS) {
        if (model.card == card) {
            return &model;
        }
    }
    return nullptr;
}

bool in(uint32_t value, uint32_t mask) {
    return value < 32 && (mask & (1u << value)) != 0;
}

bool on_port_step(uint16_t port, uint16_t last) {
    return port >= CARD_PORT_FIRST && port <= last && port % CARD_PORT_STEP == 0;
}

// "I2, I5, I7, I9 or I10": the key before each number the mask holds.
std::string listed(char key, uint32_t mask) {
    std::string text;
    for (int n = 0; n < 32; ++n) {
        if ((mask & (1u << n)) == 0) {
            continue;
        }
        const bool last = (mask >> n) == 1;
        if (!text.empty()) {
            text += last ? " or " : ", ";
        }
        text += key;
        text += std::to_string(n);
    }
    return text;
}

const std::string* find_value(const std::vector<std::string>& environment, std::string_view name) {
    for (const std::string& entry : environment) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
            return &entry;
        }
    }
    return nullptr;
}

std::string hex(uint32_t value, int min_digits) {
    constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), HEX_DIGITS[value & 0x0F]);
        value >>= 4;
    } while (value != 0 || static_cast<int>(text.size()) < min_digits);
    return text;
}

// ", not H5Q (read as H83)": the characters as given, and what the driver makes of them
// when that is not what they show. A BLASTER field's key letter may be given in either
// case, and only a space (or the end) ends its value, so a value run on past a tab or a
// line end says so.
std::string not_what_was_read(std::string_view given, const std::string& read, bool blaster_field) {
    std::string text = ", not " + host_printable(given);
    std::string shown(given);
    if (blaster_field && !shown.empty()) {
        shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    }
    if (shown == read) {
        return text;
    }
    text += " (read as " + read;
    if (blaster_field && given.find_first_of("\t\n\v\f\r") != std::string_view::npos) {
        text += "; only a space ends a value";
    }
    return text + ")";
}

std::string refused(std::string_view name, const std::string& entry, std::string_view card_setting, const std::string& takes) {
    return std::string(name) + ": bad value \"" + host_printable(std::string_view(entry).substr(name.size() + 1)) +
           "\"; ZF_CARD=" + std::string(card_setting) + " takes " + takes;
}

// What a model takes instead of a BLASTER field, then the field as given and, when that
// is not what it shows, as the driver read it: "H5, H6 or H7, not H5Q (read as H83)".
std::string blaster_refusal(const std::string& takes, const SbBlasterField& field, char key, const std::string& value) {
    const std::string given = field.begin != nullptr ? std::string(field.begin, field.end) : std::string{};
    return takes + not_what_was_read(given, key + value, true);
}

// The first thing the model cannot be set to, with the field of the text that gave it,
// or an empty text.
std::string sb_refusal(const SbModel& model, const SbBlasterSettings& read) {
    if (!on_port_step(read.port, SB_PORT_LAST)) {
        return blaster_refusal("A210 to A280 in steps of 10", read.port_field, 'A', hex(read.port, 1));
    }
    if (!in(read.irq, model.irqs)) {
        return blaster_refusal(listed('I', model.irqs), read.irq_field, 'I', std::to_string(read.irq));
    }
    if (!in(read.dma8, model.dma8_channels)) {
        return blaster_refusal(listed('D', model.dma8_channels), read.dma8_field, 'D', std::to_string(read.dma8));
    }
    if (model.dma16_channels != 0 && !in(read.dma16, model.dma16_channels)) {
        return blaster_refusal(listed('H', model.dma16_channels), read.dma16_field, 'H', std::to_string(read.dma16));
    }
    if (read.type_given && !in(read.type, model.types)) {
        return blaster_refusal(listed('T', model.types), read.type_field, 'T', std::to_string(read.type));
    }
    return {};
}

} // namespace

bool host_place_card(SoundCard card, std::string_view card_setting, const std::vector<std::string>& environment,
                     CardPlacement& placement, std::string& error) {
    placement = CardPlacement{};
    if (const SbModel* model = sb_model(card)) {
        constexpr std::string_view name = "BLASTER";
        const std::string* entry = find_value(environment, name);
        // Without the variable the driver finds no card; the card then stays where the
        // driver would look first.
        SbBlasterSettings read{};
        if (entry != nullptr) {
            sb_read_blaster(entry->c_str() + name.size() + 1, read);
            const std::string takes = sb_refusal(*model, read);
            if (!takes.empty()) {
                error = refused(name, *entry, card_setting, takes);
                return false;
            }
        }
        placement = CardPlacement{read.port, read.irq, read.dma8, model->dma16_channels != 0 ? read.dma16 : SB_DEFAULT_DMA16};
        return true;
    }
    if (card == SoundCard::Gus || card == SoundCard::Interwave) {
        constexpr std::string_view name = "ULTRASND";
        const std::string* entry = find_value(environment, name);
        uint16_t port = GF1_DEFAULT_PORT;
        char taken[4] = {};
        if (entry != nullptr) {
            const bool read = gf1_read_port(entry->c_str() + name.size() + 1, port, &taken);
            if (!read || !on_port_step(port, GF1_PORT_LAST)) {
                const std::string given = read ? not_what_was_read(taken, hex(port, 3), false)
                                               : ", not " + host_printable(taken) + " (fewer than three characters)";
                error = refused(name, *entry, card_setting,
                                "a port of 210 to 260 in steps of 10 in its first three characters" + given);
                return false;
            }
        }
        placement.port = port;
        return true;
    }
    return true;
}

bool host_install_card(pc::Machine& machine, SoundCard card, const CardPlacement& placement) {
    if (const SbModel* model = sb_model(card)) {
        pc::SoundBlasterConfig config = pc::sound_blaster_config(model->version);
        config.base_port = placement.port;
        config.irq = placement.irq;
        config.dma8 = placement.dma8;
        config.dma16 = placement.dma16;
        machine.add_device<pc::SoundBlaster>(config);
        return true;
    }
    switch (card) {
    case SoundCard::Gus:
        // With the most memory a GF1 takes.
        machine.add_device<pc::Gf1Card>(pc::Gf1Config{pc::Gf1Model::gf1, placement.port, pc::gf1::GF1_MEMORY_MAX});
        return true;
    case SoundCard::Interwave:
        machine.add_device<pc::Gf1Card>(
            pc::Gf1Config{pc::Gf1Model::interwave, placement.port, 4 * pc::gf1::GF1_MEMORY_MAX});
        return true;
    default:
        return false;
    }
}

} // namespace host
