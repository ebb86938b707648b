// The end of a sound source's block buffer, the same for every source the machine has:
// what the source gathered goes to the machine's audio sink as one block.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

// Sends the `frames` gathered at `block.samples` as one block and empties the buffer
// (`frames` becomes 0); an empty buffer sends nothing. `block` carries the rest: the
// source, its rate and channels, and the virtual time of the first frame.
inline void push_audio_block(Machine& machine, AudioBlock block, uint32_t& frames) {
    if (frames == 0) {
        return;
    }
    block.frames = frames;
    frames = 0;
    machine.push_audio(block);
}

}  // namespace pc
