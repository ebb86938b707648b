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
