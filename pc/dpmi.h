// The DPMI host's services the program uses (INT 31h): selector bases, DOS memory from
// the conventional-memory arena, and extended memory blocks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/machine.h"

namespace pc {

inline constexpr uint8_t DPMI_INT = 0x31;
inline constexpr uint16_t DPMI_GET_SEGMENT_BASE = 0x0006;   // BX selector -> CX:DX base
inline constexpr uint16_t DPMI_ALLOC_DOS_MEMORY = 0x0100;   // BX paragraphs -> AX segment, DX selector
inline constexpr uint16_t DPMI_FREE_MEMORY_INFO = 0x0500;   // 48-byte buffer at ES:EDI
inline constexpr uint16_t DPMI_ALLOC_MEMORY = 0x0501;       // BX:CX bytes -> BX:CX address, SI:DI handle

inline constexpr uint16_t DPMI_ERROR_INSUFFICIENT_DOS_MEMORY = 0x0008;
inline constexpr uint16_t DPMI_ERROR_UNSUPPORTED = 0x8001;
inline constexpr uint16_t DPMI_ERROR_DESCRIPTOR_UNAVAILABLE = 0x8011;
inline constexpr uint16_t DPMI_ERROR_LINEAR_MEMORY_UNAVAILABLE = 0x8013;
inline constexpr uint16_t DPMI_ERROR_INVALID_SELECTOR = 0x8022;

inline constexpr uint32_t DPMI_FREE_INFO_BYTES = 48;
// Where extended blocks appear to start: 0501h reports addresses from here up (the
// block itself is host memory, handed back in regs.buffer).
inline constexpr uint32_t DPMI_EXTENDED_BASE = 0x0040'0000;

class Dpmi {
public:
    explicit Dpmi(Machine& machine);

    void call(CpuRegisters& regs);

    // A data selector for [base, base + limit]; 0 when no descriptor is free.
    uint16_t create_selector(uint32_t base, uint32_t limit);
    bool selector_base(uint16_t selector, uint32_t& base) const;

    // Conventional memory: the first paragraph of a new block, or 0 when the arena is short.
    uint16_t alloc_dos_memory(uint32_t paragraphs);
    uint32_t dos_paragraphs_free() const { return arena_end_segment_ - arena_next_segment_; }

private:
    static constexpr int SELECTORS = 64;
    static constexpr int FIRST_SELECTOR_INDEX = 16;
    // Selector values as the host gives them: descriptor index x 8, LDT bit, privilege 3.
    static constexpr uint16_t SELECTOR_LDT_RPL3 = 7;

    struct Descriptor {
        uint32_t base = 0;
        uint32_t limit = 0;
        bool used = false;
    };

    void get_segment_base(CpuRegisters& regs);
    void allocate_dos(CpuRegisters& regs);
    void free_memory_info(CpuRegisters& regs);
    void allocate_extended(CpuRegisters& regs);

    std::array<Descriptor, SELECTORS> descriptors_{};
    uint32_t arena_next_segment_ = 0;
    uint32_t arena_end_segment_ = 0;
    uint32_t extended_free_bytes_ = 0;
    uint32_t extended_next_address_ = DPMI_EXTENDED_BASE;
    std::vector<std::unique_ptr<uint8_t[]>> extended_blocks_;
};

}  // namespace pc
