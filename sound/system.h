// The hardware helpers: start-up of the library, environment lookup for the drivers'
// detection, interrupt-line masks at the two 8259s, one channel of the 8237 DMA
// controllers, and the DMA buffer in conventional memory.
#pragma once

#include <cstdint>

// Conventional and upper memory: every linear address below 1 MB.
inline constexpr uint32_t SYSTEM_LOW_MEMORY_BYTES = 0x100000;
// PSP offset of the environment block's selector.
inline constexpr uint32_t PSP_ENV_SELECTOR = 0x2C;
// An environment string is searched for its end over at most this many bytes.
inline constexpr uint32_t ENV_STRING_MAX = 1024;

inline constexpr uint32_t DMA_BUFFER_BYTES = 0x4000;    // 16 KB played from
inline constexpr uint16_t DMA_BLOCK_PARAGRAPHS = 0x800; // 32 KB asked for
// The DMA mode the Sound Blaster driver uses: single transfer, address increment,
// auto-initialise, memory to device (the channel bits are added by system_program_dma).
inline constexpr uint8_t DMA_MODE_SINGLE_AUTO_READ = 0x58;

extern uint32_t system_env_base;      // linear address of the environment block
extern uint8_t* system_linear_offset; // host base of linear address 0 (cpu_low_memory())
extern uint8_t* dma_buffer_pointer;
extern uint32_t dma_buffer_physical;  // below 1 MB, not crossing a 64 KB page

struct DmaBuffer {
    uint32_t physical;
    uint8_t* pointer;
};

void system_init(uint16_t psp_selector);
// name is length-prefixed: one length byte, then the characters (e.g. "\x07" "BLASTER").
// Returns the value text (one character past the name), or null when it is not there.
const char* system_find_env(const char* name);
void system_unmask_irq(uint8_t irq);
void system_mask_irq(uint8_t irq);
void system_program_dma(uint8_t mode, uint8_t channel, uint32_t length_bytes,
                        uint32_t physical_address);
// Ends the program with "Can't allocate DMA buffer." when DOS memory cannot be had.
DmaBuffer system_alloc_dma_buffer();
