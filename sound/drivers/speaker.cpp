// The PC speaker driver.
#include "sound/drivers/absent_card.h"

namespace {
const char* const SPEAKER_MODEL_NAMES[] = {"Internal Speaker\0$"};
}  // namespace

const DriverRecord speaker_driver = absent_card_driver(1, nullptr, SPEAKER_MODEL_NAMES);
