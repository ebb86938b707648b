#include "host/cards.h"

#include "pc/gf1.h"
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
        // At the port the implied ULTRASND names, with the most memory a GF1 takes.
        machine.add_device<pc::Gf1Card>(pc::Gf1Config{pc::Gf1Model::gf1, 0x240, pc::gf1::GF1_MEMORY_MAX});
        return true;
    case SoundCard::Interwave:
        machine.add_device<pc::Gf1Card>(pc::Gf1Config{pc::Gf1Model::interwave, 0x240, 4 * pc::gf1::GF1_MEMORY_MAX});
        return true;
    case SoundCard::None:
        return false;
    }
    return false;
}

} // namespace host
