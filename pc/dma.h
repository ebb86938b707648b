// The two 8237A DMA controllers of the AT: the first serves the 8-bit channels 0-3, the
// second (wired for words) the 16-bit channels 4-7. A device pulls each byte or word at
// its own sample time, so what it plays is memory as it stands at that moment.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace pc {

// First controller (8-bit channels 0-3): address and count of channel n at 2n, 2n+1.
inline constexpr uint16_t DMA1_BASE = 0x00;
inline constexpr uint16_t DMA1_STATUS = 0x08;        // read: terminal counts and requests; write: command
inline constexpr uint16_t DMA1_REQUEST = 0x09;
inline constexpr uint16_t DMA1_SINGLE_MASK = 0x0A;
inline constexpr uint16_t DMA1_MODE = 0x0B;
inline constexpr uint16_t DMA1_CLEAR_FLIP_FLOP = 0x0C;
inline constexpr uint16_t DMA1_MASTER_CLEAR = 0x0D;
inline constexpr uint16_t DMA1_CLEAR_MASKS = 0x0E;
inline constexpr uint16_t DMA1_WRITE_MASKS = 0x0F;
// Second controller (16-bit channels 4-7): the same registers at 0xC0 + 2 x register.
inline constexpr uint16_t DMA2_BASE = 0xC0;
inline constexpr uint16_t DMA2_STATUS = 0xD0;
inline constexpr uint16_t DMA2_SINGLE_MASK = 0xD4;
inline constexpr uint16_t DMA2_MODE = 0xD6;
inline constexpr uint16_t DMA2_CLEAR_FLIP_FLOP = 0xD8;
inline constexpr uint16_t DMA2_MASTER_CLEAR = 0xDA;
inline constexpr uint16_t DMA2_CLEAR_MASKS = 0xDC;
inline constexpr uint16_t DMA2_WRITE_MASKS = 0xDE;
inline constexpr uint16_t DMA2_LAST_PORT = 0xDF;
// Page registers, one per channel, in the AT's order.
inline constexpr uint16_t DMA_PAGE_FIRST = 0x81;
inline constexpr uint16_t DMA_PAGE_LAST = 0x8F;
inline constexpr std::array<uint16_t, 8> DMA_PAGE_PORTS = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// Mode register fields.
inline constexpr uint8_t DMA_MODE_CHANNEL_MASK = 0x03;
inline constexpr uint8_t DMA_MODE_TYPE_MASK = 0x0C;
inline constexpr uint8_t DMA_MODE_TYPE_WRITE = 0x04;   // device to memory
inline constexpr uint8_t DMA_MODE_TYPE_READ = 0x08;    // memory to device
inline constexpr uint8_t DMA_MODE_AUTO_INIT = 0x10;
inline constexpr uint8_t DMA_MODE_DECREMENT = 0x20;
// Single mask register: bit 2 sets the channel's mask.
inline constexpr uint8_t DMA_SINGLE_MASK_SET = 0x04;

inline constexpr int DMA_CHANNELS = 8;

enum class DmaResult : uint8_t {
    masked,           // the channel is masked: no transfer
    ok,               // one unit transferred
    terminal_count,   // one unit transferred, and it was the last of the count
};

class Dma : public Device {
public:
    explicit Dma(Machine& machine);

    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;

    // Memory to device: one byte (channels 0-3) or word (4-7) from the channel's current
    // address. At terminal count an auto-initialising channel reloads its base address
    // and count; any other masks itself.
    DmaResult read(int channel, uint16_t& value);
    // `count` reads in a row into `values`, stopping at a masked channel (a channel
    // without auto-initialisation masks itself at terminal count). Returns the units read.
    uint32_t read_units(int channel, uint16_t* values, uint32_t count);
    // Device to memory, likewise.
    DmaResult write(int channel, uint16_t value);

    bool masked(int channel) const { return channels_[channel].masked; }
    bool auto_init(int channel) const { return (channels_[channel].mode & DMA_MODE_AUTO_INIT) != 0; }
    uint8_t mode(int channel) const { return channels_[channel].mode; }
    // The byte address the next transfer uses.
    uint32_t current_byte_address(int channel) const;
    // Units (bytes or words) left, less one: the count register as the chip holds it.
    uint16_t current_count(int channel) const { return channels_[channel].current_count; }

private:
    struct Channel {
        uint16_t base_address = 0;
        uint16_t base_count = 0;
        uint16_t current_address = 0;
        uint16_t current_count = 0;
        uint8_t page = 0;
        uint8_t mode = 0;
        bool masked = true;
    };
    struct Controller {
        bool flip_flop_high = false;
        uint8_t status = 0;
    };

    static bool wide(int channel) { return channel >= 4; }
    DmaResult step(int channel);
    uint32_t plain_run_units(int channel, uint32_t wanted) const;
    void copy_run(int channel, uint16_t* values, uint32_t units);
    void write_register(int controller, int reg, uint8_t value);
    uint8_t read_register(int controller, int reg);
    void write_address_or_count(int channel, bool count, uint8_t value);

    std::array<Channel, DMA_CHANNELS> channels_{};
    std::array<Controller, 2> controllers_{};
};

}  // namespace pc
