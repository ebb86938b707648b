// The machine's BIOS at power-on: it owns every hardware interrupt vector. Its IRQ 0
// handler counts the system clock's ticks in the BIOS data area; its other IRQ
// handlers only acknowledge the interrupt controllers.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

// Tags of the BIOS's vectors: segment F000h, one offset per vector.
inline constexpr uint32_t BIOS_VECTOR_TAG_BASE = 0xF000'0000;

class Bios {
public:
    explicit Bios(Machine& machine);
};

}  // namespace pc
