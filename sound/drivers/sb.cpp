// The Sound Blaster family driver.
#include "sound/drivers/absent_card.h"

namespace {
const char* const SB_MODEL_NAMES[] = {
    "Sound Blaster v1.0 or clone\0$",
    "Sound Blaster v1.5\0$",
    "Sound Blaster v2.0\0$",
    "Sound Blaster Pro\0$",
    "Sound Blaster 16\0$",
};
}  // namespace

const DriverRecord sb_driver = absent_card_driver(5, sound_card_ports, SB_MODEL_NAMES);
