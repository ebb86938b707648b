// The Interwave driver.
#include "sound/drivers/absent_card.h"

namespace {
const char* const INTERWAVE_MODEL_NAMES[] = {"AMD Interwave\0$"};
}  // namespace

const DriverRecord interwave_driver = absent_card_driver(1, sound_card_ports, INTERWAVE_MODEL_NAMES);
