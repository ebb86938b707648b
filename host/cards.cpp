#include "host/cards.h"

namespace host {

bool host_install_card(pc::Machine& machine, SoundCard card) {
    (void)machine;
    switch (card) {
    case SoundCard::Sb16:
    case SoundCard::SbPro:
    case SoundCard::Sb20:
    case SoundCard::Sb15:
    case SoundCard::Sb10:
    case SoundCard::Gus:
    case SoundCard::Interwave:
    case SoundCard::None:
        return false;
    }
    return false;
}

} // namespace host
