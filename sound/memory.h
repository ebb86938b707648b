// The memory layer: the sound library's only way to get and return heap memory. Every
// request is rounded up to a multiple of 4 bytes; a failed allocation is fatal to every
// caller (memory_fatal_error).
#pragma once

#include <cstdint>

inline constexpr uint32_t MEM_ERR_ZERO_SIZE = 1;
inline constexpr uint32_t MEM_ERR_OUT_OF_MEMORY = 2;
inline constexpr uint32_t MEM_ERR_HEAP_CORRUPT = 3;
inline constexpr uint32_t MEM_ERR_ALREADY_FREE = 4;

// Outcome of the last call: the block after a successful allocation, a MEM_ERR_ code
// after a failure, 0 after memory_free.
extern uintptr_t memory_result;
// The rounded size of the last memory_alloc request.
extern uint32_t memory_last_size;

// The block, or null with MEM_ERR_OUT_OF_MEMORY in memory_result.
void* memory_alloc(uint32_t size_bytes);
void* memory_alloc_zeroed(uint32_t size_bytes);
void memory_free(void* block);
// Prints "Memory_Error: " and the code's text through DOS and ends the program with
// exit code 1.
[[noreturn]] void memory_fatal_error(uint32_t code);

bool memory_fail_zero_size();
bool memory_fail_out_of_memory();
bool memory_fail_heap_corrupt();
bool memory_fail_already_free();

// The DPMI heap: one DPMI memory block of headers tagged "MEMF". Only its set-up and a
// size query exist.
extern uint32_t memory_heap_base;    // linear address of the block, 0 = not set up
extern uint32_t memory_heap_first;   // linear address of the first header
// 0 or a MEM_ERR_ code.
uint32_t memory_heap_init();
// The largest block size less 32 (also in memory_result), or 0 with the failure's
// MEM_ERR_ code in memory_result.
uint32_t memory_heap_largest_block();
