#include "host/cards.h"

#include "pc/sb_card.h"

namespace host {

bool host_install_card(pc::Machine& machine, SoundCard card) {
    switch (card) {
    case SoundCard::Sb16: pc::install_sound_blaster(machine, pc::SbDspVersion::v4_05); return true;
    case SoundCard::SbPro: pc::install_sound_blaster(machine, pc::SbDspVersion::v3_02); return true;
    case SoundCard::Sb20: pc::install_sound_blaster(machine, pc::SbDspVersion::v2_01); return true;
    case SoundCard::Sb15: pc::install_sound_blaster(machine, pc::SbDspVersion::v2_00); return true;
    case SoundCard::Sb10: pc::install_sound_blaster(machine, pc::SbDspVersion::v1_05); return true;
    case SoundCard::Gus:
    case SoundCard::Interwave:
    case SoundCard::None:
        return false;
    }
    return false;
}

} // namespace host
