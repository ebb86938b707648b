// The memory layer: rounded heap allocations with a result word, the fatal report, and
// the DPMI heap's set-up and size query.
#include "sound/memory.h"

#include <cstdlib>
#include <cstring>

#include "pc/cpu.h"
#include "sound/dos.h"

uintptr_t memory_result = 0;
uint32_t memory_last_size = 0;
uint32_t memory_heap_base = 0;
uint32_t memory_heap_first = 0;

namespace {

constexpr const char* MEMORY_ERROR_PREFIX = "Memory_Error: $";
constexpr const char* MEMORY_ERROR_TEXTS[] = {
    "0 bytes malloc.\r\n$",
    "Out of memory.\r\n$",
    "Memory heap corrupted.\r\n$",
    "Memory Block already free.\r\n$",
};

}  // namespace

void* memory_alloc(uint32_t size_bytes) {
    // Rounded in 64 bits: a request within 3 bytes of 4 GB must not wrap to a tiny block.
    const uint64_t rounded = (uint64_t{size_bytes} + 3) & ~uint64_t{3};
    void* block = nullptr;
    if (rounded <= UINT32_MAX) {
        memory_last_size = static_cast<uint32_t>(rounded);
        block = std::malloc(memory_last_size);
    }
    if (block == nullptr) {
        memory_fail_out_of_memory();
        return nullptr;
    }
    memory_result = reinterpret_cast<uintptr_t>(block);
    return block;
}

void* memory_alloc_zeroed(uint32_t size_bytes) {
    void* block = memory_alloc(size_bytes);
    if (block != nullptr) {
        std::memset(block, 0, memory_last_size);
    }
    return block;
}

void memory_free(void* block) {
    std::free(block);
    memory_result = 0;
}

void memory_fatal_error(uint32_t code) {
    dos_print(MEMORY_ERROR_PREFIX);
    if (code >= MEM_ERR_ZERO_SIZE && code <= MEM_ERR_ALREADY_FREE) {
        dos_print(MEMORY_ERROR_TEXTS[code - 1]);
    }
    dos_exit(DOS_EXIT_FAILURE);
}

bool memory_fail_zero_size() {
    memory_result = MEM_ERR_ZERO_SIZE;
    return false;
}

bool memory_fail_out_of_memory() {
    memory_result = MEM_ERR_OUT_OF_MEMORY;
    return false;
}

bool memory_fail_heap_corrupt() {
    memory_result = MEM_ERR_HEAP_CORRUPT;
    return false;
}

bool memory_fail_already_free() {
    memory_result = MEM_ERR_ALREADY_FREE;
    return false;
}

namespace {

constexpr uint32_t DPMI_FREE_MEMORY_INFO = 0x0500;
constexpr uint32_t DPMI_ALLOCATE_MEMORY = 0x0501;
constexpr uint32_t DPMI_FREE_INFO_BYTES = 48;
// What the heap leaves of the largest free block to others.
constexpr uint32_t HEAP_RESERVE_BYTES = 0xC000;
// The size query reports the largest block less its bookkeeping.
constexpr uint32_t HEAP_BLOCK_OVERHEAD = 32;
constexpr char HEAP_MAGIC[4] = {'M', 'E', 'M', 'F'};

// A heap header: magic, size, a word written as 0, next header (0 = last).
struct HeapHeader {
    char magic[4];
    uint32_t size;
    uint32_t reserved;
    uint32_t next;
};

uint8_t g_dpmi_free_info[DPMI_FREE_INFO_BYTES];
// The DPMI block as the host reaches it; headers name each other by linear address.
uint8_t* g_heap_block = nullptr;
uint32_t g_heap_bytes = 0;

// The header at a linear address, or null when it does not lie inside the heap's block.
HeapHeader* heap_header_at(uint32_t linear) {
    if (g_heap_block == nullptr || linear < memory_heap_base ||
        linear - memory_heap_base > g_heap_bytes - sizeof(HeapHeader)) {
        return nullptr;
    }
    return reinterpret_cast<HeapHeader*>(g_heap_block + (linear - memory_heap_base));
}

}  // namespace

uint32_t memory_heap_init() {
    CpuRegisters regs{};
    regs.eax = DPMI_FREE_MEMORY_INFO;
    regs.buffer = g_dpmi_free_info;
    cpu_int(DPMI_SERVICES, regs);
    uint32_t largest_bytes = 0;
    std::memcpy(&largest_bytes, g_dpmi_free_info, sizeof largest_bytes);
    // A block too small for one header is no heap.
    if (regs.carry || largest_bytes < HEAP_RESERVE_BYTES + sizeof(HeapHeader)) {
        memory_fail_out_of_memory();
        return MEM_ERR_OUT_OF_MEMORY;
    }
    const uint32_t size = largest_bytes - HEAP_RESERVE_BYTES;

    regs = CpuRegisters{};
    regs.eax = DPMI_ALLOCATE_MEMORY;
    regs.ebx = size >> 16;
    regs.ecx = size & 0xFFFF;
    cpu_int(DPMI_SERVICES, regs);
    const uint32_t linear = ((regs.ebx & 0xFFFF) << 16) | (regs.ecx & 0xFFFF);
    if (regs.carry || regs.buffer == nullptr) {
        memory_fail_out_of_memory();
        return MEM_ERR_OUT_OF_MEMORY;
    }
    g_heap_block = static_cast<uint8_t*>(regs.buffer);
    g_heap_bytes = size;
    memory_heap_base = linear;
    memory_heap_first = linear;
    HeapHeader header{};
    std::memcpy(header.magic, HEAP_MAGIC, sizeof HEAP_MAGIC);
    header.size = size;
    std::memcpy(g_heap_block, &header, sizeof header);
    return 0;
}

uint32_t memory_heap_largest_block() {
    if (memory_heap_base == 0 && memory_heap_init() != 0) {
        return 0;
    }
    uint32_t largest = 0;
    for (uint32_t linear = memory_heap_first; linear != 0;) {
        const HeapHeader* header = heap_header_at(linear);
        if (header == nullptr || std::memcmp(header->magic, HEAP_MAGIC, sizeof HEAP_MAGIC) != 0) {
            memory_fail_heap_corrupt();
            return 0;
        }
        largest = header->size > largest ? header->size : largest;
        linear = header->next;
    }
    const uint32_t result = largest > HEAP_BLOCK_OVERHEAD ? largest - HEAP_BLOCK_OVERHEAD : 0;
    memory_result = result;
    return result;
}
