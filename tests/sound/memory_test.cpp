// The memory layer: rounding, zeroed blocks, the result word and the fatal report.
#include <cstring>
#include <iostream>

#include "sound/memory.h"
#include "sound_fixture.h"

namespace {

TEST(MemoryTest, RequestsRoundUpToFourBytes) {
    struct Case {
        uint32_t requested;
        uint32_t rounded;
    };
    for (const Case c : {Case{1, 4}, Case{2, 4}, Case{3, 4}, Case{4, 4}, Case{5, 8}, Case{4093, 4096}}) {
        void* block = memory_alloc(c.requested);
        ASSERT_NE(block, nullptr) << "request " << c.requested;
        EXPECT_EQ(memory_last_size, c.rounded) << "request " << c.requested;
        EXPECT_EQ(memory_result, reinterpret_cast<uintptr_t>(block)) << "request " << c.requested;
        memory_free(block);
        EXPECT_EQ(memory_result, 0u);
    }
}

TEST(MemoryTest, ZeroedAllocationClearsTheRoundedSize) {
    // A block of the same size just freed comes back: make it dirty first. The two bytes
    // past the request lie beyond the first 16, which the C library's free list writes
    // its own (mostly zero) bookkeeping into; a sanitizer's heap fills new blocks instead.
    void* dirty = memory_alloc(20);
    std::memset(dirty, 0xAA, 20);
    memory_free(dirty);
    auto* block = static_cast<uint8_t*>(memory_alloc_zeroed(18));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory_last_size, 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(block[i], 0) << "byte " << i;
    }
    memory_free(block);
}

TEST(MemoryTest, RequestThatWouldWrapFailsAsOutOfMemory) {
    for (uint32_t size : {0xFFFFFFFDu, 0xFFFFFFFFu}) {
        EXPECT_EQ(memory_alloc(size), nullptr) << "request " << size;
        EXPECT_EQ(memory_result, MEM_ERR_OUT_OF_MEMORY) << "request " << size;
        EXPECT_EQ(memory_alloc_zeroed(size), nullptr) << "request " << size;
    }
}

// Runs the fatal report on a fresh machine whose console is this process's stderr.
void fatal_report(uint32_t code) {
    pc::Machine machine;
    pc::MachineScope scope(machine);
    machine.set_console([](std::string_view text) { std::cerr << text << std::flush; });
    memory_fatal_error(code);
}

TEST(MemoryDeathTest, FatalReportPrintsTheCodeTextAndFails) {
    struct Case {
        uint32_t code;
        const char* pattern;
    };
    const Case cases[] = {
        {MEM_ERR_ZERO_SIZE, "^Memory_Error: 0 bytes malloc\\.\r\n$"},
        {MEM_ERR_OUT_OF_MEMORY, "^Memory_Error: Out of memory\\.\r\n$"},
        {MEM_ERR_HEAP_CORRUPT, "^Memory_Error: Memory heap corrupted\\.\r\n$"},
        {MEM_ERR_ALREADY_FREE, "^Memory_Error: Memory Block already free\\.\r\n$"},
        {7, "^Memory_Error: $"},
        {0, "^Memory_Error: $"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(fatal_report(c.code), ::testing::ExitedWithCode(1), c.pattern)
            << "code " << c.code;
    }
}

}  // namespace

namespace {

// A machine whose DPMI host reports `free_bytes` as its largest block; the heap starts
// unset and is left unset.
class HeapMachine {
public:
    explicit HeapMachine(uint32_t free_bytes) : machine_(config(free_bytes)), scope_(machine_) {
        memory_heap_base = 0;
    }
    ~HeapMachine() { memory_heap_base = 0; }

private:
    static pc::MachineConfig config(uint32_t free_bytes) {
        pc::MachineConfig c;
        c.dpmi_free_bytes = free_bytes;
        return c;
    }
    pc::Machine machine_;
    pc::MachineScope scope_;
};

TEST(MemoryHeapTest, LargestBlockOfTheDpmiHeap) {
    HeapMachine machine(0x100000);
    EXPECT_EQ(memory_heap_largest_block(), 0x100000u - 0xC000 - 32);
    EXPECT_EQ(memory_result, 0x100000u - 0xC000 - 32);
    EXPECT_NE(memory_heap_base, 0u);
    EXPECT_EQ(memory_heap_first, memory_heap_base);

    // A header address outside the heap's block is not followed.
    memory_heap_first = memory_heap_base + 0x200000;
    EXPECT_EQ(memory_heap_largest_block(), 0u);
    EXPECT_EQ(memory_result, MEM_ERR_HEAP_CORRUPT);
}

TEST(MemoryHeapTest, TooLittleDpmiMemoryFailsAsOutOfMemory) {
    HeapMachine machine(0xC000);
    EXPECT_EQ(memory_heap_init(), MEM_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(memory_heap_largest_block(), 0u);
    EXPECT_EQ(memory_result, MEM_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(memory_heap_base, 0u);
}

}  // namespace
