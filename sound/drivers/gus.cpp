// The UltraSound driver.
#include "sound/drivers/absent_card.h"

namespace {
const char* const GUS_MODEL_NAMES[] = {"Gravis UltraSound\0$"};
}  // namespace

const DriverRecord gus_driver = absent_card_driver(1, sound_card_ports, GUS_MODEL_NAMES);
