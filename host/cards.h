// The sound card plugged into the virtual PC, where the DOS environment says it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/settings.h"
#include "pc/machine.h"

namespace host {

// Reads where the card sits from the program's DOS environment ("NAME=value" entries),
// with the rules and defaults its driver reads them by: a Sound Blaster's port, IRQ and
// DMA channels from BLASTER, an UltraSound's or Interwave's port from ULTRASND. False,
// with a one-line error naming the variable, when no card of that model can be set
// there; `card_setting` is the model as ZF_CARD names it, for that line. A card that
// needs no place (none) is always placed.
bool host_place_card(SoundCard card, std::string_view card_setting, const std::vector<std::string>& environment,
                     CardPlacement& placement, std::string& error);

// Plugs the card into the machine at its place. Returns whether a card was installed.
bool host_install_card(pc::Machine& machine, SoundCard card, const CardPlacement& placement);

} // namespace host
