// A virtual PC with a wavetable card (or none) at port 0x240 and the DOS environment that
// names it, for the Interwave and UltraSound driver tests; the drivers' state back at
// its program-start values.
#pragma once

#include <optional>
#include <vector>

#include "pc/gf1.h"
#include "player/song_format.h"
#include "sound/drivers/gf1_drivers.h"
#include "sound/system.h"
#include "sound_fixture.h"

inline constexpr uint16_t GF1_TEST_PORT = 0x240;
inline constexpr char GF1_TEST_ULTRASND[] = "240,1,1,11,7";
inline constexpr char GF1_TEST_INTERWAVE[] = "C:\\IW";

struct Gf1Setup {
    bool ultrasnd = true;
    bool interwave = true;
    std::optional<pc::Gf1Model> card = pc::Gf1Model::interwave;
    uint32_t memory_bytes = pc::gf1::GF1_MEMORY_MAX;
};

inline void gf1_reset_driver_state() {
    interwave_memory_size = interwave_memory_next = interwave_output_rate = interwave_voice_count = 0;
    gus_memory_size = gus_memory_next = gus_output_rate = gus_voice_count = 0;
}

class Gf1MachineTest : public SoundMachineTest {
protected:
    explicit Gf1MachineTest(Gf1Setup setup = {}) : SoundMachineTest(config_for(setup)) {
        gf1_reset_driver_state();
        if (setup.card.has_value()) {
            card_ = &machine().add_device<pc::Gf1Card>(pc::Gf1Config{*setup.card, GF1_TEST_PORT, setup.memory_bytes});
        }
        system_init(machine().build_psp());
        voice_table = VoiceTable{};
    }
    ~Gf1MachineTest() override { gf1_reset_driver_state(); }

    static pc::MachineConfig config_for(const Gf1Setup& setup) {
        pc::MachineConfig config;
        if (setup.ultrasnd) {
            config.environment.push_back({"ULTRASND", GF1_TEST_ULTRASND});
        }
        if (setup.interwave) {
            config.environment.push_back({"INTERWAVE", GF1_TEST_INTERWAVE});
        }
        return config;
    }

    pc::Gf1Card& card() { return *card_; }
    // The voice as the card holds it now, once it has caught up with the machine's time.
    const pc::Gf1Voice& voice_now(uint32_t number) {
        card_->catch_up(machine().now());
        return card_->voice(number);
    }
    uint64_t port_accesses() { return machine().counters().port_reads + machine().counters().port_writes; }

    // A sample record of the given length and loop, and its points.
    static SampleRecord sample_of(uint32_t length, uint8_t flags = 0, uint32_t loop_start = 0, uint32_t loop_end = 0) {
        SampleRecord sample;
        sample.length = length;
        sample.sample_flags = flags;
        sample.loop_start = loop_start;
        sample.loop_end = loop_end;
        return sample;
    }
    static std::vector<int8_t> points(uint32_t length) {
        std::vector<int8_t> data(length);
        for (uint32_t i = 0; i < length; ++i) {
            data[i] = static_cast<int8_t>((i * 37 + 11) & 0xFF);
        }
        return data;
    }

    // Asks voice 0 for a note of `sample` and commits it with one update.
    void play(const DriverRecord& driver, SampleRecord& sample, uint32_t frequency_hz, uint32_t start_offset = 0) {
        request_note(sample, frequency_hz, start_offset);
        driver.update_voices();
    }
    static void request_note(SampleRecord& sample, uint32_t frequency_hz, uint32_t start_offset = 0) {
        voice_table.sample[0] = &sample;
        voice_table.start_offset[0] = start_offset;
        voice_table.frequency[0] = frequency_hz;
        voice_table.final_volume[0] = 64;
        voice_table.final_panning[0] = 0x80;
        voice_table.voice_flags[0] = VOICE_PLAYING | VOICE_STOP | VOICE_START | VOICE_PERIOD_CHANGED |
                                     VOICE_VOLUME_CHANGED | VOICE_PANNING_CHANGED;
    }

    static void no_tick(uint32_t /*elapsed_clocks*/) {}

private:
    pc::Gf1Card* card_ = nullptr;
};
