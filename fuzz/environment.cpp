// Fuzz target: the environment lookup and the card variables' readers. The input is
// the DOS environment block's strings, ended as DOS ends the block (two NULs), laid
// where the machine built the program's environment; each variable the drivers ask
// for is looked up and its value read as the Sound Blaster and UltraSound drivers
// read it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "sound/device.h"
#include "sound/drivers/gf1_card.h"
#include "sound/drivers/sb.h"
#include "sound/system.h"

namespace {

// The most environment bytes taken from an input; DOS blocks are far smaller.
constexpr size_t ENV_MAX_BYTES = 32 * 1024;

void set_up_machine() {
    static std::unique_ptr<pc::Machine> machine;
    static std::unique_ptr<pc::MachineScope> scope;
    if (machine != nullptr) {
        return;
    }
    machine = std::make_unique<pc::Machine>();
    scope = std::make_unique<pc::MachineScope>(*machine);
    system_init(machine->build_psp());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up_machine();
    const size_t taken = size < ENV_MAX_BYTES ? size : ENV_MAX_BYTES;
    uint8_t* block = cpu_low_memory() + system_env_base;
    if (system_env_base + taken + 2 > SYSTEM_LOW_MEMORY_BYTES) {
        __builtin_trap();   // the bench is wrong, not the input
    }
    std::memcpy(block, data, taken);
    block[taken] = 0;
    block[taken + 1] = 0;

    sb_parse_blaster();
    for (const char* name : {GF1_ENV_ULTRASND, GF1_ENV_INTERWAVE, "\x07" "BLASTER"}) {
        const char* value = system_find_env(name);
        uint16_t port = 0;
        if (value != nullptr) {
            gf1_read_port(value, port);
        }
    }
    std::memset(block, 0, taken + 2);
    return 0;
}
