// The sound card plugged into the virtual PC.
#pragma once

#include "host/settings.h"
#include "pc/machine.h"

namespace host {

// Plugs the card into the machine. A card the machine has no model of yet stays absent:
// the environment still names it, and the drivers find nothing at its ports.
// Returns whether a card was installed.
bool host_install_card(pc::Machine& machine, SoundCard card);

} // namespace host
