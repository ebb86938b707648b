#include "pc/dma.h"

#include <algorithm>

namespace pc {

namespace {

// Register numbers within a controller (port offset on the first, offset / 2 on the second).
constexpr int REG_STATUS = 8;
constexpr int REG_SINGLE_MASK = 10;
constexpr int REG_MODE = 11;
constexpr int REG_CLEAR_FLIP_FLOP = 12;
constexpr int REG_MASTER_CLEAR = 13;
constexpr int REG_CLEAR_MASKS = 14;
constexpr int REG_WRITE_MASKS = 15;

int page_channel(uint16_t port) {
    for (int channel = 0; channel < DMA_CHANNELS; ++channel) {
        if (DMA_PAGE_PORTS[static_cast<size_t>(channel)] == port) {
            return channel;
        }
    }
    return -1;
}

}  // namespace

Dma::Dma(Machine& machine) : Device(machine) {
    machine.map_ports(DMA1_BASE, 16, this);
    machine.map_ports(DMA2_BASE, DMA2_LAST_PORT - DMA2_BASE + 1, this);
    machine.map_ports(DMA_PAGE_FIRST, DMA_PAGE_LAST - DMA_PAGE_FIRST + 1, this);
}

uint32_t Dma::current_byte_address(int channel) const {
    const Channel& c = channels_[channel];
    if (wide(channel)) {
        // The second controller's address lines are shifted by one: it counts words
        // within a 128 KB page whose lowest page bit is not used.
        return (static_cast<uint32_t>(c.page & 0xFE) << 16) | (static_cast<uint32_t>(c.current_address) << 1);
    }
    return (static_cast<uint32_t>(c.page) << 16) | c.current_address;
}

DmaResult Dma::step(int channel) {
    Channel& c = channels_[channel];
    c.current_address = static_cast<uint16_t>((c.mode & DMA_MODE_DECREMENT) ? c.current_address - 1 : c.current_address + 1);
    // The count runs down to 0 and ends when it wraps to 0xFFFF: count + 1 units.
    const bool terminal = c.current_count == 0;
    c.current_count = static_cast<uint16_t>(c.current_count - 1);
    if (!terminal) {
        return DmaResult::ok;
    }
    controllers_[channel >> 2].status |= static_cast<uint8_t>(1u << (channel & 3));
    if (c.mode & DMA_MODE_AUTO_INIT) {
        c.current_address = c.base_address;
        c.current_count = c.base_count;
    } else {
        c.masked = true;
    }
    return DmaResult::terminal_count;
}

DmaResult Dma::read(int channel, uint16_t& value) {
    const Channel& c = channels_[channel];
    if (c.masked) {
        return DmaResult::masked;
    }
    const uint32_t address = current_byte_address(channel);
    const uint8_t* memory = machine().low_memory();
    // Past the first megabyte nothing answers the bus.
    const auto byte_at = [&](uint32_t a) -> uint8_t { return a < LOW_MEMORY_BYTES ? memory[a] : 0xFF; };
    value = 0;
    if ((c.mode & DMA_MODE_TYPE_MASK) == DMA_MODE_TYPE_READ) {
        value = wide(channel) ? static_cast<uint16_t>(byte_at(address) | (byte_at(address + 1) << 8)) : byte_at(address);
    }
    return step(channel);
}

// Reads in a row: where the channel counts upwards through memory short of its terminal
// count and of the wrap of its 16-bit address, the units are copied as one run and the
// registers moved once; the rest goes unit by unit.
uint32_t Dma::read_units(int channel, uint16_t* values, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const uint32_t run = plain_run_units(channel, count - done);
        if (run > 0) {
            copy_run(channel, values + done, run);
            done += run;
        } else if (read(channel, values[done]) != DmaResult::masked) {
            ++done;
        } else {
            break;
        }
    }
    return done;
}

// How many of the next `wanted` reads move nothing but the address (up) and the count
// (down): no terminal count among them, no address wrap, all inside low memory.
uint32_t Dma::plain_run_units(int channel, uint32_t wanted) const {
    const Channel& c = channels_[channel];
    if (c.masked || (c.mode & DMA_MODE_DECREMENT) != 0 || (c.mode & DMA_MODE_TYPE_MASK) != DMA_MODE_TYPE_READ) {
        return 0;
    }
    // The unit read while the count is 0 is the terminal one: current_count units come first.
    uint32_t run = std::min<uint32_t>(wanted, c.current_count);
    run = std::min<uint32_t>(run, 0x10000u - c.current_address);
    const uint32_t width_shift = wide(channel) ? 1 : 0;
    const uint32_t address = current_byte_address(channel);
    const uint32_t in_memory = address < LOW_MEMORY_BYTES ? (LOW_MEMORY_BYTES - address) >> width_shift : 0;
    return std::min(run, in_memory);
}

void Dma::copy_run(int channel, uint16_t* values, uint32_t units) {
    Channel& c = channels_[channel];
    const uint8_t* bytes = machine().low_memory() + current_byte_address(channel);
    if (wide(channel)) {
        for (uint32_t i = 0; i < units; ++i) {
            values[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
    } else {
        for (uint32_t i = 0; i < units; ++i) {
            values[i] = bytes[i];
        }
    }
    c.current_address = static_cast<uint16_t>(c.current_address + units);
    c.current_count = static_cast<uint16_t>(c.current_count - units);
}

DmaResult Dma::write(int channel, uint16_t value) {
    const Channel& c = channels_[channel];
    if (c.masked) {
        return DmaResult::masked;
    }
    const uint32_t address = current_byte_address(channel);
    uint8_t* memory = machine().low_memory();
    if ((c.mode & DMA_MODE_TYPE_MASK) == DMA_MODE_TYPE_WRITE) {
        if (address < LOW_MEMORY_BYTES) {
            memory[address] = static_cast<uint8_t>(value);
        }
        if (wide(channel) && address + 1 < LOW_MEMORY_BYTES) {
            memory[address + 1] = static_cast<uint8_t>(value >> 8);
        }
    }
    return step(channel);
}

void Dma::write_address_or_count(int channel, bool count, uint8_t value) {
    Controller& controller = controllers_[channel >> 2];
    Channel& c = channels_[channel];
    uint16_t& base = count ? c.base_count : c.base_address;
    uint16_t& current = count ? c.current_count : c.current_address;
    if (controller.flip_flop_high) {
        base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
    } else {
        base = static_cast<uint16_t>((base & 0xFF00) | value);
    }
    current = base;
    controller.flip_flop_high = !controller.flip_flop_high;
}

void Dma::write_register(int controller, int reg, uint8_t value) {
    Controller& ctl = controllers_[controller];
    const int first = controller * 4;
    if (reg < REG_STATUS) {
        write_address_or_count(first + reg / 2, (reg & 1) != 0, value);
        return;
    }
    switch (reg) {
    case REG_SINGLE_MASK:
        channels_[first + (value & DMA_MODE_CHANNEL_MASK)].masked = (value & DMA_SINGLE_MASK_SET) != 0;
        return;
    case REG_MODE:
        channels_[first + (value & DMA_MODE_CHANNEL_MASK)].mode = value;
        return;
    case REG_CLEAR_FLIP_FLOP:
        ctl.flip_flop_high = false;
        return;
    case REG_MASTER_CLEAR:
        ctl.flip_flop_high = false;
        ctl.status = 0;
        for (int i = 0; i < 4; ++i) {
            channels_[first + i].masked = true;
        }
        return;
    case REG_CLEAR_MASKS:
    case REG_WRITE_MASKS:
        for (int i = 0; i < 4; ++i) {
            channels_[first + i].masked = reg == REG_WRITE_MASKS && (value & (1u << i)) != 0;
        }
        return;
    default:
        return;   // command and request registers: the AT's settings are the only ones used
    }
}

uint8_t Dma::read_register(int controller, int reg) {
    Controller& ctl = controllers_[controller];
    if (reg < REG_STATUS) {
        const Channel& c = channels_[controller * 4 + reg / 2];
        const uint16_t word = (reg & 1) ? c.current_count : c.current_address;
        const uint8_t result = static_cast<uint8_t>(ctl.flip_flop_high ? word >> 8 : word);
        ctl.flip_flop_high = !ctl.flip_flop_high;
        return result;
    }
    if (reg == REG_STATUS) {
        // Reading the status clears its terminal-count bits.
        const uint8_t status = ctl.status;
        ctl.status = 0;
        return status;
    }
    return 0xFF;
}

uint8_t Dma::port_read(uint16_t port) {
    if (port >= DMA_PAGE_FIRST && port <= DMA_PAGE_LAST) {
        const int channel = page_channel(port);
        return channel >= 0 ? channels_[channel].page : 0xFF;
    }
    if (port < DMA2_BASE) {
        return read_register(0, port - DMA1_BASE);
    }
    return ((port - DMA2_BASE) & 1) ? 0xFF : read_register(1, (port - DMA2_BASE) / 2);
}

void Dma::port_write(uint16_t port, uint8_t value) {
    if (port >= DMA_PAGE_FIRST && port <= DMA_PAGE_LAST) {
        const int channel = page_channel(port);
        if (channel >= 0) {
            channels_[channel].page = value;
        }
        return;
    }
    if (port < DMA2_BASE) {
        write_register(0, port - DMA1_BASE, value);
    } else if (((port - DMA2_BASE) & 1) == 0) {
        write_register(1, (port - DMA2_BASE) / 2, value);
    }
}

}  // namespace pc
