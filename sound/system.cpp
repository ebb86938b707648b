// The hardware helpers: library start-up, environment lookup, 8259 masks, 8237 DMA
// programming and the DMA buffer.
#include "sound/system.h"

#include "pc/cpu.h"
#include "sound/dos.h"
#include "sound/timer.h"

uint32_t system_env_base = 0;
uint8_t* system_linear_offset = nullptr;
uint8_t* dma_buffer_pointer = nullptr;
uint32_t dma_buffer_physical = 0;

namespace {

constexpr uint32_t DPMI_GET_SEGMENT_BASE = 0x0006;
constexpr uint32_t DPMI_ALLOC_DOS_MEMORY = 0x0100;

// The 8237 registers of one controller: the first serves channels 0-3 (byte ports),
// the second channels 4-7 (word ports, every second address).
struct DmaController {
    uint16_t single_mask;
    uint16_t mode;
    uint16_t clear_flip_flop;
    uint16_t channel_base;   // address port of its channel 0; count port follows it
    uint16_t port_step;      // distance between the channels' address ports
};
constexpr DmaController DMA_CONTROLLERS[2] = {
    {0x0A, 0x0B, 0x0C, 0x00, 2},
    {0xD4, 0xD6, 0xD8, 0xC0, 4},
};
// The PC/AT page registers, by channel; they follow no pattern.
constexpr uint16_t DMA_PAGE_PORTS[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
constexpr uint8_t DMA_MASK_CHANNEL = 0x04;
constexpr uint8_t DMA_MODE_CHANNEL_BITS = 0x03;

constexpr uint8_t PIC_CASCADE_LINE = 2;
// Lines 0-7 on the master, 8-15 on the slave. A higher number (a BLASTER "I" value is
// not checked) names no line and changes no mask: its bit would lie past the mask byte,
// and from 40 on past the width of the shift.
constexpr uint8_t PIC_IRQ_LINES = 16;

// A 16 KB half starting at segment s stays in one 64 KB page when s and s + 0x400 lie in
// the same page (a half ending exactly on the boundary counts as crossing).
constexpr uint16_t DMA_HALF_PARAGRAPHS = DMA_BUFFER_BYTES / 16;

uint32_t dpmi_segment_base(uint16_t selector) {
    CpuRegisters regs{};
    regs.eax = DPMI_GET_SEGMENT_BASE;
    regs.ebx = selector;
    cpu_int(DPMI_SERVICES, regs);
    return ((regs.ecx & 0xFFFF) << 16) | (regs.edx & 0xFFFF);
}

void write_word_lo_hi(uint16_t port, uint32_t value) {
    cpu_outb(port, static_cast<uint8_t>(value & 0xFF));
    cpu_outb(port, static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

void system_init(uint16_t psp_selector) {
    const uint8_t* psp = cpu_low_memory() + dpmi_segment_base(psp_selector);
    const uint16_t env_selector =
        static_cast<uint16_t>(psp[PSP_ENV_SELECTOR] | (psp[PSP_ENV_SELECTOR + 1] << 8));
    system_env_base = dpmi_segment_base(env_selector);
    system_linear_offset = cpu_low_memory();
    const DmaBuffer buffer = system_alloc_dma_buffer();
    dma_buffer_pointer = buffer.pointer;
    dma_buffer_physical = buffer.physical;
}

DmaBuffer system_alloc_dma_buffer() {
    CpuRegisters regs{};
    regs.eax = DPMI_ALLOC_DOS_MEMORY;
    regs.ebx = DMA_BLOCK_PARAGRAPHS;
    cpu_int(DPMI_SERVICES, regs);
    if (regs.carry) {
        dos_print("Can't allocate DMA buffer.$");
        dos_exit(DOS_EXIT_FAILURE);
    }
    uint32_t segment = regs.eax & 0xFFFF;
    if ((segment >> 12) != ((segment + DMA_HALF_PARAGRAPHS) >> 12)) {
        segment += DMA_HALF_PARAGRAPHS;
    }
    const uint32_t physical = segment * 16;
    return {physical, cpu_low_memory() + physical};
}

const char* system_find_env(const char* name) {
    const uint32_t name_length = static_cast<uint8_t>(name[0]);
    const char* wanted = name + 1;
    const uint8_t* low_memory = cpu_low_memory();
    uint32_t position = system_env_base;
    // An empty string ends the block; nothing past it is read.
    while (position < SYSTEM_LOW_MEMORY_BYTES && low_memory[position] != 0) {
        uint32_t compared = 0;
        while (compared < name_length && position + compared < SYSTEM_LOW_MEMORY_BYTES &&
               low_memory[position + compared] == static_cast<uint8_t>(wanted[compared])) {
            ++compared;
        }
        // The value starts one past the name: past the '=' of NAME=value, unchecked, so
        // a longer variable that begins with the name matches too. A string that is the
        // bare name has no value, and one past it would be past its NUL: no match.
        if (compared == name_length && position + compared + 1 < SYSTEM_LOW_MEMORY_BYTES &&
            low_memory[position + compared] != 0) {
            return reinterpret_cast<const char*>(low_memory + position + name_length + 1);
        }
        // The search for the string's end starts at the byte that differed, which may be
        // the string's own NUL: starting past it would run over the block's end.
        uint32_t scan = position + compared;
        const uint32_t scan_end = scan + ENV_STRING_MAX;
        while (scan < scan_end && scan < SYSTEM_LOW_MEMORY_BYTES && low_memory[scan] != 0) {
            ++scan;
        }
        if (scan >= scan_end || scan + 1 >= SYSTEM_LOW_MEMORY_BYTES) {
            return nullptr;
        }
        position = scan + 1;
    }
    return nullptr;
}

void system_unmask_irq(uint8_t irq) {
    if (irq >= PIC_IRQ_LINES) {
        return;
    }
    if (irq < 8) {
        cpu_outb(PIC1_MASK, static_cast<uint8_t>(cpu_inb(PIC1_MASK) & ~(1u << irq)));
        return;
    }
    cpu_outb(PIC2_MASK, static_cast<uint8_t>(cpu_inb(PIC2_MASK) & ~(1u << (irq - 8))));
    cpu_outb(PIC1_MASK, static_cast<uint8_t>(cpu_inb(PIC1_MASK) & ~(1u << PIC_CASCADE_LINE)));
}

void system_mask_irq(uint8_t irq) {
    if (irq >= PIC_IRQ_LINES) {
        return;
    }
    if (irq < 8) {
        cpu_outb(PIC1_MASK, static_cast<uint8_t>(cpu_inb(PIC1_MASK) | (1u << irq)));
        return;
    }
    cpu_outb(PIC2_MASK, static_cast<uint8_t>(cpu_inb(PIC2_MASK) | (1u << (irq - 8))));
}

void system_program_dma(uint8_t mode, uint8_t channel, uint32_t length_bytes,
                        uint32_t physical_address) {
    const uint8_t c = channel % 8;
    const uint32_t w = c < 4 ? 0 : 1;
    const DmaController& dma = DMA_CONTROLLERS[w];
    const uint8_t local = c & DMA_MODE_CHANNEL_BITS;
    const uint16_t address_port = static_cast<uint16_t>(dma.channel_base + dma.port_step * local);
    const uint16_t count_port = static_cast<uint16_t>(address_port + dma.port_step / 2);

    cpu_outb(dma.single_mask, static_cast<uint8_t>(local | DMA_MASK_CHANNEL));
    cpu_outb(dma.mode, static_cast<uint8_t>(local | (mode & ~DMA_MODE_CHANNEL_BITS)));
    cpu_outb(dma.clear_flip_flop, static_cast<uint8_t>(local | (mode & ~DMA_MODE_CHANNEL_BITS)));
    // The 16-bit channels count and address in words.
    write_word_lo_hi(count_port, (length_bytes >> w) - 1);
    write_word_lo_hi(address_port, physical_address >> w);
    cpu_outb(DMA_PAGE_PORTS[c], static_cast<uint8_t>((physical_address >> 16) & 0xFF));
    cpu_outb(dma.single_mask, local);
}
