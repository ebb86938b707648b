// Fuzz target: a song file's image loaded from memory, then a few hundred player ticks
// on one driver family (chosen at build time by ZF_FUZZ_DRIVER): the Sound Blaster with
// the software mixer, the UltraSound, or "No sound". One virtual PC with its card is
// built once and kept; each input loads, plays, stops and frees its song, so the
// library is back where it started for the next input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/gf1.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/scheduler.h"
#include "pc/sb_card.h"
#include "player/player.h"
#include "player/song.h"
#include "player/song_load.h"
#include "sound/device.h"
#include "sound/system.h"

namespace {

constexpr int DRIVER_SB = 1;
constexpr int DRIVER_GUS = 2;
constexpr int DRIVER_NOSOUND = 3;
// Enough ticks for several rows at the usual speeds, with envelopes, slides and loops
// running on; the mixer mixes one half buffer per tick on the Sound Blaster.
constexpr int PLAY_TICKS = 300;

// The loader waits for a key after each packed sample's notice: someone at the keyboard
// presses Enter whenever the buffer runs empty, checked every millisecond of virtual time.
constexpr uint64_t TYPIST_PERIOD_CLOCKS = pc::PIT_CLOCK_HZ / 1000;

void typist_event(void* context, uint64_t due_clocks) {
    auto& machine = *static_cast<pc::Machine*>(context);
    if (machine.keyboard().keys_waiting() == 0) {
        machine.keyboard().press(pc::SCAN_ENTER, '\r');
    }
    static pc::EventId id = -1;
    if (id < 0) {
        id = machine.scheduler().add(typist_event, context);
    }
    machine.scheduler().schedule(id, due_clocks + TYPIST_PERIOD_CLOCKS);
}

struct Bench {
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::MachineScope> scope;
};

pc::MachineConfig bench_config() {
    pc::MachineConfig config;
    if (ZF_FUZZ_DRIVER == DRIVER_SB) {
        config.environment.push_back({"BLASTER", "A220 I5 D1 H5 T6"});
    } else if (ZF_FUZZ_DRIVER == DRIVER_GUS) {
        config.environment.push_back({"ULTRASND", "240,1,1,11,7"});
    }
    return config;
}

// The card of the family, the library started and the family's driver chosen.
Bench& bench() {
    static Bench b = [] {
        Bench made;
        made.machine = std::make_unique<pc::Machine>(bench_config());
        made.scope = std::make_unique<pc::MachineScope>(*made.machine);
        made.machine->set_console([](std::string_view) {});
        // A song that reaches the fatal memory path ends the program: a finding.
        made.machine->set_exit_handler([](int) { __builtin_trap(); });
        if (ZF_FUZZ_DRIVER == DRIVER_SB) {
            pc::install_sound_blaster(*made.machine, pc::SbDspVersion::v4_05);
        } else if (ZF_FUZZ_DRIVER == DRIVER_GUS) {
            made.machine->add_device<pc::Gf1Card>(pc::Gf1Config{pc::Gf1Model::gf1, 0x240, pc::gf1::GF1_MEMORY_MAX});
        }
        typist_event(made.machine.get(), made.machine->now());
        system_init(made.machine->build_psp());
        if (ZF_FUZZ_DRIVER == DRIVER_NOSOUND) {
            // The first model, in the global order (from 1), whose driver is "No sound".
            const uint16_t models = device_autodetect().total_models;
            for (uint16_t index = 1; index <= models && device_record.driver != &nosound_driver; ++index) {
                device_init(index);
            }
        } else {
            device_auto_init();
        }
        const DriverRecord* wanted = ZF_FUZZ_DRIVER == DRIVER_SB    ? &sb_driver
                                     : ZF_FUZZ_DRIVER == DRIVER_GUS ? &gus_driver
                                                                    : &nosound_driver;
        if (device_record.driver != wanted) {
            __builtin_trap();   // the bench is wrong, not the input
        }
        return made;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bench();
    if (size > UINT32_MAX) {
        return 0;
    }
    Song* song = song_load(SongSourceKind::memory, data, static_cast<uint32_t>(size));
    if (song == nullptr) {
        return 0;
    }
    if (player_start(song) == SOUND_OK) {
        for (int tick = 0; tick < PLAY_TICKS; ++tick) {
            player_tick_callback(player_state.tick_length);
        }
        player_stop();
    }
    song_free(song);
    return 0;
}
