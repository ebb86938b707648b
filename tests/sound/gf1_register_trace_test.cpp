// The exact port traffic of the Interwave and UltraSound drivers, taken by a recording
// card in place of the real one: the card resets, the probe, the start, the three passes
// of the update (volume requests through the table, voices without a sample) and an
// upload whose address crosses a 64 KB boundary. Each access is one text; a trailing '*'
// marks an access made with interrupts disabled.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gf1_fixture.h"

namespace {

// One logged access: what it was, its value, and '*' when interrupts were off. Built by
// appending, since GCC 12 warns falsely (-Wrestrict) on a literal + temporary string.
std::string access_text(const char* what, const std::string& value, bool interrupts_off) {
    std::string text(what);
    text += value;
    if (interrupts_off) {
        text += '*';
    }
    return text;
}

// Answers the register ports like a card whose voices and ramps have always ended, with
// byte-wide memory of its own, and records every access.
class TraceCard : public pc::Device {
public:
    explicit TraceCard(pc::Machine& machine) : Device(machine) {
        machine.map_ports(GF1_TEST_PORT, 1, this);
        machine.map_ports(GF1_TEST_PORT + GF1_PORT_VOICE_SELECT, 6, this);
    }

    uint8_t port_read(uint16_t port) override {
        switch (port - GF1_TEST_PORT) {
        case GF1_PORT_REGISTER_SELECT:
            log("d");
            return selected_;
        case GF1_PORT_DATA8:
            log("r8");
            return GF1_CONTROL_STOPPED;   // 0x80: voice stopped; 0x8D: ramp ended
        case GF1_PORT_DRAM: {
            log("m?");
            const auto found = memory_.find(dram_address());
            return found != memory_.end() ? found->second : 0xFF;
        }
        default:
            log("r?");
            return 0xFF;
        }
    }
    uint16_t port_read_word(uint16_t port) override {
        log(port - GF1_TEST_PORT == GF1_PORT_DATA16 ? "r16" : "rw?");
        return current_volume;
    }
    void port_write(uint16_t port, uint8_t value) override {
        switch (port - GF1_TEST_PORT) {
        case GF1_PORT_MIX_CONTROL: log("mix=", hex(value, 2)); break;
        case GF1_PORT_VOICE_SELECT: log("v", std::to_string(value)); break;
        case GF1_PORT_REGISTER_SELECT:
            selected_ = value;
            log("s", hex(value, 2));
            break;
        case GF1_PORT_DATA8:
            if (selected_ == GF1_REG_DRAM_HIGH) {
                dram_high_ = value;
            }
            log("=", hex(value, 2));
            break;
        case GF1_PORT_DRAM:
            if (dram_address() < installed_bytes) {
                memory_[dram_address()] = value;
            }
            log("m=", hex(value, 2));
            break;
        default: log("w?"); break;
        }
    }
    void port_write_word(uint16_t port, uint16_t value) override {
        if (port - GF1_TEST_PORT == GF1_PORT_DATA16 && selected_ == GF1_REG_DRAM_LOW) {
            dram_low_ = value;
        }
        log(port - GF1_TEST_PORT == GF1_PORT_DATA16 ? "=" : "ww?", hex(value, 4));
    }

    static std::string hex(uint32_t value, int digits) {
        char text[16] = {};
        std::snprintf(text, sizeof text, "%0*X", digits, value);
        return text;
    }

    std::vector<std::string> accesses;
    uint16_t current_volume = 0;
    uint32_t installed_bytes = UINT32_MAX;   // memory from here on is missing

private:
    void log(const char* what, const std::string& value = {}) {
        accesses.push_back(access_text(what, value, !machine().interrupt_flag()));
    }
    uint32_t dram_address() const { return (uint32_t{dram_high_} << 16) | dram_low_; }

    uint8_t selected_ = 0;
    uint16_t dram_low_ = 0;
    uint8_t dram_high_ = 0;
    std::map<uint32_t, uint8_t> memory_;
};

// The expected traffic, written in the drivers' own terms.
struct Expected {
    std::vector<std::string> accesses;
    bool interrupts_off = false;

    void add(const char* what, const std::string& value = {}) {
        accesses.push_back(access_text(what, value, interrupts_off));
    }
    void voice(uint32_t number) { add("v", std::to_string(number)); }
    void select(uint8_t reg) { add("s", TraceCard::hex(reg, 2)); }
    void write8(uint8_t reg, uint8_t value) {
        select(reg);
        add("=", TraceCard::hex(value, 2));
    }
    void write16(uint8_t reg, uint16_t value) {
        select(reg);
        add("=", TraceCard::hex(value, 4));
    }
    void read8(uint8_t reg) {
        select(reg);
        add("r8");
    }
    void read16(uint8_t reg) {
        select(reg);
        add("r16");
    }
    void address(uint8_t first_reg, uint32_t value) {
        write16(first_reg, static_cast<uint16_t>(value >> 7));
        write16(static_cast<uint8_t>(first_reg + 1), static_cast<uint16_t>(value << 9));
    }
    void delays(int count) {
        for (int i = 0; i < count * 7; ++i) {
            add("d");
        }
    }
    // Voice 0 alone, with no stop requested: its stop pass and ramp wait, and the select
    // that opens its request pass.
    void to_request_pass() {
        voice(0);
        voice(0);
        read8(GF1_REG_READ | GF1_REG_VOLUME_CONTROL);
        voice(0);
    }
    void dram(uint32_t address) {
        write16(GF1_REG_DRAM_LOW, static_cast<uint16_t>(address));
        write8(GF1_REG_DRAM_HIGH, static_cast<uint8_t>(address >> 16));
    }
};

class Gf1TraceTest : public Gf1MachineTest {
protected:
    Gf1TraceTest() : Gf1MachineTest(Gf1Setup{true, true, std::nullopt}) {
        trace_ = &machine().add_device<TraceCard>();
        device_record.port = GF1_TEST_PORT;
    }
    TraceCard& trace() { return *trace_; }

    // Lists the accesses side by side from the first that differs.
    static void expect_traffic(const std::vector<std::string>& actual, const Expected& expected) {
        size_t first = 0;
        while (first < actual.size() && first < expected.accesses.size() &&
               actual[first] == expected.accesses[first]) {
            ++first;
        }
        if (first == actual.size() && first == expected.accesses.size()) {
            return;
        }
        std::string context;
        for (size_t i = first; i < first + 8; ++i) {
            context += "\n  " + std::to_string(i) + ": " + (i < actual.size() ? actual[i] : "-") + " / " +
                       (i < expected.accesses.size() ? expected.accesses[i] : "-");
        }
        ADD_FAILURE() << actual.size() << " accesses, " << expected.accesses.size()
                      << " expected; from the first difference (actual / expected):" << context;
    }

private:
    TraceCard* trace_ = nullptr;
};

// The Interwave's reset pulse runs with interrupts as they were; the rest of its reset,
// and the whole UltraSound reset, with interrupts disabled and enabled at the end.
TEST_F(Gf1TraceTest, CardResetsWriteEveryVoiceFromTheTopDown) {
    for (const bool interwave : {true, false}) {
        SCOPED_TRACE(interwave ? "Interwave" : "UltraSound");
        trace().accesses.clear();
        cpu_sti();
        if (interwave) {
            interwave_reset_card();
        } else {
            gus_reset_card();
        }
        Expected e;
        e.interrupts_off = !interwave;
        e.write8(GF1_REG_RESET, 0);
        e.delays(2);
        e.write8(GF1_REG_RESET, 1);
        e.delays(2);
        e.interrupts_off = true;
        if (interwave) {
            e.write8(GF1_REG_GLOBAL_MODE, 1);
        }
        e.write8(GF1_REG_ACTIVE_VOICES, 0x1F);
        for (uint32_t voice = 32; voice-- > 0;) {
            e.voice(voice);
            e.write8(GF1_REG_VOICE_CONTROL, 3);
            e.write8(GF1_REG_VOLUME_CONTROL, 3);
            e.write8(GF1_REG_RAMP_RATE, 0x3F);
            e.write16(GF1_REG_VOLUME, 0x5000);
            if (interwave) {
                e.write8(GF1_REG_VOICE_MODE, 0x22);
                e.write8(GF1_REG_UPPER_ADDRESS, 0);
                for (const uint8_t reg : {0x13, 0x1C, 0x0C, 0x1B}) {
                    e.write16(reg, 0x0FD0);
                }
            }
            e.delays(2);
        }
        e.write8(GF1_REG_RESET, 3);
        e.delays(1);
        e.add("mix=08");
        expect_traffic(trace().accesses, e);
        EXPECT_TRUE(machine().interrupt_flag());
    }
}

TEST_F(Gf1TraceTest, StartsSwitchOnVoicesOrSetTheActiveCount) {
    device_record.voices_in_use = 2;
    ASSERT_EQ(interwave_driver.start_output(no_tick), SOUND_OK);
    Expected interwave;
    for (uint32_t voice = 0; voice < 2; ++voice) {
        interwave.voice(voice);
        interwave.write8(GF1_REG_VOICE_MODE, 0x20);
    }
    expect_traffic(trace().accesses, interwave);
    timer_remove_callback(no_tick);

    trace().accesses.clear();
    device_record.voices_in_use = 20;
    ASSERT_EQ(gus_driver.start_output(no_tick), SOUND_OK);
    Expected gus;
    gus.write8(GF1_REG_ACTIVE_VOICES, 0xD3);
    expect_traffic(trace().accesses, gus);
    timer_remove_callback(no_tick);
}

// The traffic of one voice with every request: the stop pass, the ramp wait, then the
// note start with its sustain loop at handle 0x12345 + 7, the key off into the normal
// loop, the frequency, the volume move from the 0x0400 the stop left, the panning fully
// left, and the end read.
Expected full_update_traffic(bool interwave, uint16_t frequency_control) {
    Expected e;
    e.voice(0);
    e.write8(GF1_REG_VOICE_CONTROL, 3);
    e.delays(1);
    e.write8(GF1_REG_VOICE_CONTROL, 3);
    e.write8(GF1_REG_RAMP_START, 0x04);
    e.write8(GF1_REG_RAMP_END, 0xFC);
    e.write8(GF1_REG_VOLUME_CONTROL, 0x40);
    e.delays(1);
    e.write8(GF1_REG_VOLUME_CONTROL, 0x40);
    e.voice(0);
    e.read8(GF1_REG_READ | GF1_REG_VOLUME_CONTROL);
    e.voice(0);
    e.address(GF1_REG_CURRENT, 0x12345 + 7);
    e.address(GF1_REG_END, 0x12345 + 300);
    e.address(GF1_REG_LOOP_START, 0x12345 + 100);
    e.write8(GF1_REG_VOICE_CONTROL, SMP_LOOP | SMP_PINGPONG);
    e.address(GF1_REG_END, 0x12345 + 900);
    e.address(GF1_REG_LOOP_START, 0x12345 + 500);
    e.write8(GF1_REG_VOICE_CONTROL, SMP_LOOP);
    e.write16(GF1_REG_FREQUENCY, frequency_control);
    e.read16(GF1_REG_READ | GF1_REG_VOLUME);
    e.write8(GF1_REG_RAMP_START, 0x10);
    e.write8(GF1_REG_RAMP_END, 0xEF);
    e.write8(GF1_REG_VOLUME_CONTROL, 0x00);
    e.delays(1);
    e.write8(GF1_REG_VOLUME_CONTROL, 0x00);
    if (interwave) {
        e.write16(GF1_REG_PAN, 0x1FD0);
        e.write16(GF1_REG_RIGHT_OFFSET_FINAL, 0x1FD0);
        e.write16(GF1_REG_LEFT_OFFSET, 0x0670);
        e.write16(GF1_REG_LEFT_OFFSET_FINAL, 0x0670);
    } else {
        e.write8(GF1_REG_PAN, 0);
    }
    e.read8(GF1_REG_READ | GF1_REG_VOICE_CONTROL);
    return e;
}

TEST_F(Gf1TraceTest, UpdateRunsItsThreePassesInOrder) {
    struct Case {
        const char* name;
        const DriverRecord* driver;
        uint32_t* output_rate;
        uint32_t rate_hz;
        uint16_t frequency_control;   // of 8363 Hz
    };
    const Case cases[] = {
        {"Interwave", &interwave_driver, &interwave_output_rate, 44100, 194},
        {"UltraSound", &gus_driver, &gus_output_rate, 19293, 443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace().accesses.clear();
        interwave_voice_count = gus_voice_count = 1;
        *c.output_rate = c.rate_hz;
        SampleRecord sample = sample_of(1000, SMP_LOOP | SMP_SUSTAIN_LOOP | SMP_SUSTAIN_PINGPONG, 500, 900);
        sample.sustain_start = 100;
        sample.sustain_end = 300;
        sample.data_handle = 0x12345;
        request_note(sample, 8363, 7);
        voice_table.final_panning[0] = 0;
        voice_table.voice_flags[0] |= VOICE_KEY_OFF;
        trace().current_volume = 0x0400;
        ASSERT_EQ(c.driver->update_voices(), SOUND_OK);
        expect_traffic(trace().accesses, full_update_traffic(c.driver == &interwave_driver, c.frequency_control));
        EXPECT_EQ(voice_table.voice_flags[0], 0) << "every request taken; the card reports the voice stopped";
    }
}

// A volume request takes its card volume from the table (a final_volume above 64 as
// 64); from a current volume 0x10 away the move is written straight into 0x09.
TEST_F(Gf1TraceTest, VolumeRequestsTakeTheTableEntry) {
    const std::pair<uint8_t, uint16_t> cases[] = {{0, 0x5000}, {32, 0xDFF0}, {63, 0xEF80}, {64, 0xEF80}, {200, 0xEF80}};
    interwave_voice_count = 1;
    for (const auto& [final_volume, target] : cases) {
        trace().accesses.clear();
        voice_table.final_volume[0] = final_volume;
        voice_table.voice_flags[0] = VOICE_VOLUME_CHANGED;
        trace().current_volume = static_cast<uint16_t>(target ^ 0x0010);
        interwave_driver.update_voices();
        Expected e;
        e.to_request_pass();
        e.read16(GF1_REG_READ | GF1_REG_VOLUME);
        e.write16(GF1_REG_VOLUME, target);
        e.read8(GF1_REG_READ | GF1_REG_VOICE_CONTROL);
        SCOPED_TRACE("final_volume " + std::to_string(final_volume));
        expect_traffic(trace().accesses, e);
    }
}

// The probe writes its two test bytes at the start of each bank and reads them back in
// the other order; the first bank that does not answer ends it.
TEST_F(Gf1TraceTest, ProbeTestsEachBankUntilOneFails) {
    trace().installed_bytes = GF1_BANK_BYTES;
    for (const bool interwave : {true, false}) {
        SCOPED_TRACE(interwave ? "Interwave" : "UltraSound");
        trace().accesses.clear();
        EXPECT_TRUE(interwave ? interwave_probe() : gus_probe());
        EXPECT_EQ(interwave ? interwave_memory_size : gus_memory_size, GF1_BANK_BYTES);
        Expected e;
        e.write8(GF1_REG_RESET, 7);
        if (interwave) {
            e.write8(GF1_REG_GLOBAL_MODE, 1);
        }
        for (const uint32_t bank : {0u, GF1_BANK_BYTES}) {
            e.dram(bank);
            e.add("m=55");
            e.dram(bank + 1);
            e.add("m=AA");
            e.dram(bank + 1);
            e.add("m?");
            if (bank == 0) {
                e.dram(bank);
                e.add("m?");
            }
        }
        expect_traffic(trace().accesses, e);
    }
}

// A start or key off on a voice that has no sample takes the request and writes nothing.
TEST_F(Gf1TraceTest, RequestsOfAVoiceWithoutSampleWriteNothing) {
    gus_voice_count = 1;
    voice_table.sample[0] = nullptr;
    voice_table.voice_flags[0] = VOICE_PLAYING | VOICE_START | VOICE_KEY_OFF;
    gus_driver.update_voices();
    Expected e;
    e.to_request_pass();
    e.read8(GF1_REG_READ | GF1_REG_VOICE_CONTROL);
    expect_traffic(trace().accesses, e);
    EXPECT_EQ(voice_table.voice_flags[0], 0);
}

// Bits 0-15 of the address wrap to 0 inside the sample: bits 16-23 go up by one and are
// written again before the next byte. The guard bytes follow with single-byte accesses.
TEST_F(Gf1TraceTest, UploadCarriesIntoTheHighAddressByte) {
    interwave_memory_size = 0x1000000;
    interwave_memory_next = 0xFFFD;
    SampleRecord sample = sample_of(3);
    const int8_t data[] = {0x11, 0x22, 0x33};
    ASSERT_EQ(interwave_driver.load_sample(sample, data), SOUND_OK);
    EXPECT_EQ(uint32_t{sample.data_handle}, 0xFFFEu);

    Expected e;
    e.interrupts_off = true;
    e.write8(GF1_REG_DRAM_HIGH, 0x00);
    e.select(GF1_REG_DRAM_LOW);
    e.add("=FFFE");
    e.add("m=11");
    e.add("=FFFF");
    e.add("m=22");
    e.write8(GF1_REG_DRAM_HIGH, 0x01);
    e.select(GF1_REG_DRAM_LOW);
    e.add("=0000");
    e.add("m=33");
    e.interrupts_off = false;
    e.dram(0xFFFE);
    e.add("m?");
    e.dram(0xFFFD);
    e.add("m=11");
    e.dram(0x10000);
    e.add("m?");
    e.dram(0x10001);
    e.add("m=33");
    expect_traffic(trace().accesses, e);
}

}  // namespace
