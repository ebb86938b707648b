/*
 * Serves four INT 31h functions: call dispatches on AX after clearing carry, and each handler
 * reads its inputs from the low 16 bits of the registers and writes its results back there,
 * keeping the high halves. Failures set carry and put an error code in AX. DOS memory comes from a
 * bump allocator over a conventional-memory arena sized at construction, and each block is paired
 * with a new selector from a fixed descriptor table. Extended memory is host-allocated blocks:
 * their reported linear addresses rise from DPMI_EXTENDED_BASE while a free-byte budget shrinks.
 */
#include "pc/dpmi.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// A real-mode segment number times 16 is its linear address, so segment 0x9000 starts at 0x90000.
constexpr uint32_t PARAGRAPH_BYTES = 16;

uint16_t word(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
// Joins two register low halves into one value, as in BX:CX; high 0x0001 and low 0x2000 give
// 0x12000.
uint32_t pair(uint32_t high, uint32_t low) { return (word(high) << 16) | word(low); }

// Keeps EAX's high half and replaces only AX with the code.
void fail(CpuRegisters& regs, uint16_t code) {
    regs.carry = true;
    regs.eax = (regs.eax & 0xFFFF0000u) | code;
}

}  // namespace

// The arena starts at DOS_ARENA_SEGMENT and is capped at DOS_ARENA_MAX_PARAGRAPHS however large
// the configuration asks; the extended budget is taken as configured.
Dpmi::Dpmi(Machine& machine) {
    const uint32_t paragraphs = std::min(machine.config().dos_arena_paragraphs, DOS_ARENA_MAX_PARAGRAPHS);
    arena_next_segment_ = DOS_ARENA_SEGMENT;
    arena_end_segment_ = DOS_ARENA_SEGMENT + paragraphs;
    extended_free_bytes_ = machine.config().dpmi_free_bytes;
}

// Takes the first unused descriptor from FIRST_SELECTOR_INDEX up, so lower indices never become
// selectors; index 16 yields 16 x 8 + 7 = 0x87.
uint16_t Dpmi::create_selector(uint32_t base, uint32_t limit) {
    for (int index = FIRST_SELECTOR_INDEX; index < SELECTORS; ++index) {
        Descriptor& d = descriptors_[static_cast<size_t>(index)];
        if (!d.used) {
            d = Descriptor{base, limit, true};
            return static_cast<uint16_t>((index << 3) | SELECTOR_LDT_RPL3);
        }
    }
    return 0;
}

// Accepts only selectors carrying the LDT bit and privilege 3 whose index lies inside the table
// and is in use; anything else, including 0, is invalid.
bool Dpmi::selector_base(uint16_t selector, uint32_t& base) const {
    const int index = selector >> 3;
    if ((selector & SELECTOR_LDT_RPL3) != SELECTOR_LDT_RPL3 || index >= SELECTORS ||
        !descriptors_[static_cast<size_t>(index)].used) {
        return false;
    }
    base = descriptors_[static_cast<size_t>(index)].base;
    return true;
}

// Blocks are carved in rising segment order and never pass the arena end. A zero request is
// refused, so 0 can stand for failure.
uint16_t Dpmi::alloc_dos_memory(uint32_t paragraphs) {
    if (paragraphs == 0 || paragraphs > dos_paragraphs_free()) {
        return 0;
    }
    const uint32_t segment = arena_next_segment_;
    arena_next_segment_ += paragraphs;
    return static_cast<uint16_t>(segment);
}

void Dpmi::get_segment_base(CpuRegisters& regs) {
    uint32_t base = 0;
    if (!selector_base(word(regs.ebx), base)) {
        fail(regs, DPMI_ERROR_INVALID_SELECTOR);
        return;
    }
    // The base is split as CX:DX, so base 0x12340 gives CX 0x0001 and DX 0x2340.
    regs.ecx = (regs.ecx & 0xFFFF0000u) | (base >> 16);
    regs.edx = (regs.edx & 0xFFFF0000u) | word(base);
}

void Dpmi::allocate_dos(CpuRegisters& regs) {
    const uint32_t paragraphs = word(regs.ebx);
    const uint16_t segment = alloc_dos_memory(paragraphs);
    if (segment == 0) {
        fail(regs, DPMI_ERROR_INSUFFICIENT_DOS_MEMORY);
        // BX reports the largest block still available, which in a bump arena is every free
        // paragraph.
        regs.ebx = (regs.ebx & 0xFFFF0000u) | word(dos_paragraphs_free());
        return;
    }
    // The selector covers exactly the block: 4 paragraphs at segment 0x9000 give base 0x90000 and
    // limit 63.
    const uint16_t selector = create_selector(segment * PARAGRAPH_BYTES, paragraphs * PARAGRAPH_BYTES - 1);
    if (selector == 0) {
        // Hands the paragraphs back so the failed call leaves the arena unchanged; this works
        // because the block is the one just carved.
        arena_next_segment_ -= paragraphs;
        fail(regs, DPMI_ERROR_DESCRIPTOR_UNAVAILABLE);
        return;
    }
    regs.eax = (regs.eax & 0xFFFF0000u) | segment;
    regs.edx = (regs.edx & 0xFFFF0000u) | selector;
}

void Dpmi::free_memory_info(CpuRegisters& regs) {
    // The 48-byte buffer is reached through regs.buffer; without one the function is refused.
    if (regs.buffer == nullptr) {
        fail(regs, DPMI_ERROR_UNSUPPORTED);
        return;
    }
    // Fields the host does not report read as all ones.
    std::array<uint32_t, DPMI_FREE_INFO_BYTES / 4> info{};
    info.fill(0xFFFFFFFFu);
    // Only the first dword, the largest free block, is reported, and it is the whole remaining
    // budget.
    info[0] = extended_free_bytes_;
    std::memcpy(regs.buffer, info.data(), DPMI_FREE_INFO_BYTES);
}

void Dpmi::allocate_extended(CpuRegisters& regs) {
    const uint32_t bytes = pair(regs.ebx, regs.ecx);
    if (bytes == 0 || bytes > extended_free_bytes_) {
        fail(regs, DPMI_ERROR_LINEAR_MEMORY_UNAVAILABLE);
        return;
    }
    extended_blocks_.push_back(std::make_unique<uint8_t[]>(bytes));
    extended_free_bytes_ -= bytes;
    // Addresses advance by each block's size with no alignment: after a first 0x1000-byte block
    // the next one starts at 0x401000.
    const uint32_t address = extended_next_address_;
    extended_next_address_ += bytes;
    // The handle is the block's 1-based position in extended_blocks_.
    const auto handle = static_cast<uint32_t>(extended_blocks_.size());
    // The program's bytes live in this host block; the address in BX:CX is only what the program
    // is told.
    regs.buffer = extended_blocks_.back().get();
    regs.ebx = (regs.ebx & 0xFFFF0000u) | (address >> 16);
    regs.ecx = (regs.ecx & 0xFFFF0000u) | word(address);
    regs.esi = (regs.esi & 0xFFFF0000u) | (handle >> 16);
    regs.edi = (regs.edi & 0xFFFF0000u) | word(handle);
}

void Dpmi::call(CpuRegisters& regs) {
    regs.carry = false;
    switch (word(regs.eax)) {
    case DPMI_GET_SEGMENT_BASE:
        get_segment_base(regs);
        return;
    case DPMI_ALLOC_DOS_MEMORY:
        allocate_dos(regs);
        return;
    case DPMI_FREE_MEMORY_INFO:
        free_memory_info(regs);
        return;
    case DPMI_ALLOC_MEMORY:
        allocate_extended(regs);
        return;
    default:
        fail(regs, DPMI_ERROR_UNSUPPORTED);
        return;
    }
}

}  // namespace pc
