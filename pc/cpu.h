// The CPU-side view of the machine: everything the show's own code (demo/, player/,
// sound/, sound/drivers/) may do to the PC it runs on. Nothing else of pc/ is included
// by that code.
//
// Every call here is a safe point: the machine may advance its clock and take pending
// interrupts (calling their handlers on this thread) before the call returns, exactly
// as a CPU takes an interrupt between two instructions. Code between two safe points
// takes no virtual time.
#pragma once

#include <cstdint>

// An interrupt or exception handler: a plain function, called by the machine when it
// takes the interrupt, with the interrupt flag clear. Returning from it is the iret.
using InterruptHandler = void (*)();

// What a vector holds. `tag` stands in for the selector:offset pair a DOS program
// compares, saves and restores; two vectors are the same when both fields are.
struct InterruptVector {
    InterruptHandler handler = nullptr;
    uint32_t tag = 0;

    friend bool operator==(const InterruptVector&, const InterruptVector&) = default;
};

// The registers of a software interrupt (BIOS, DOS, DPMI service), in and out.
// Where a service takes or returns a far pointer, the host-width fields below carry it.
struct CpuRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t esi = 0;
    uint32_t edi = 0;
    uint16_t ds = 0;
    uint16_t es = 0;
    bool carry = false;             // CF on return: set when the service failed
    bool zero = false;              // ZF on return: INT 16h 01h sets it when no key waits

    const void* data = nullptr;     // DS:EDX given to a service (09h text, 3Ch/3Dh name, 40h data)
    void* buffer = nullptr;         // DS:EDX filled by a service (3Fh read)
    InterruptVector vector{};       // DOS 25h takes it in; DOS 35h gives it back (ES:EBX)
};

// I/O ports. Ports no device answers read all ones and ignore writes.
uint8_t cpu_inb(uint16_t port);
uint16_t cpu_inw(uint16_t port);
void cpu_outb(uint16_t port, uint8_t value);
void cpu_outw(uint16_t port, uint16_t value);

// The interrupt flag.
void cpu_cli();
void cpu_sti();
bool cpu_interrupt_flag();

// Software interrupt: INT 10h (video BIOS), 16h (keyboard BIOS), 21h (DOS), 31h (DPMI).
// DOS 4Ch does not return.
void cpu_int(uint8_t number, CpuRegisters& regs);

// The CPU has nothing to do but wait (a busy loop on a memory variable that an
// interrupt changes): time runs on to the next event and its interrupts are taken.
void cpu_idle();

// The first megabyte of the PC as one array: linear address a is cpu_low_memory() + a.
// Reaching it from protected mode means adding this base, as a program adds its
// linear offset.
uint8_t* cpu_low_memory();

// A handler switches to (and back from) a private stack. The host stack is not moved;
// the machine records the switch and checks that the same stack is not entered twice.
void cpu_stack_enter(const void* stack_block);
void cpu_stack_leave(const void* stack_block);
