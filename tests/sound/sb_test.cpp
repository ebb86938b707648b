// The Sound Blaster driver against the virtual PC's Sound Blaster card: detection,
// "BLASTER", the DSP bytes each model's start sends, the interrupt that drives the tick,
// a card on other channels, and what the card plays against what the mixer wrote.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/dma.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/sb_card.h"
#include "player/song_format.h"
#include "sound/device.h"
#include "sound/drivers/mixer.h"
#include "sound/drivers/sb.h"
#include "sound/system.h"
#include "sound/timer.h"

namespace {

// Clears the timer, device, mixer and Sound Blaster globals. A rig calls this when it is built and
// when it is destroyed, so each case starts from program-start state and leaves nothing behind for
// the next one.
void reset_library() {
    timer_reset_state();
    device_reset_state();
    mixer_reset_state();
    sb_reset_state();
}

// Collects only the blocks whose source_id matches the card. It appends frames times channels
// interleaved values, and channels keeps the count from the last matching block.
class CardAudio : public pc::AudioSink {
public:
    void on_audio(const pc::AudioBlock& block) override {
        if (block.source_id != source_id) return;
        channels = block.channels;
        samples.insert(samples.end(), block.samples, block.samples + block.frames * block.channels);
    }
    uint32_t source_id = 0;
    uint32_t channels = 0;
    std::vector<int16_t> samples;
};

// A virtual PC with the library at its program-start state, a card (or none) and a
// "BLASTER" text (or none).
class SbRig {
public:
    // The library is reset before the card is added and before system_init reads the PSP.
    // device_record.driver is set last, so device_* calls go to the Sound Blaster driver without a
    // detection step.
    SbRig(std::optional<pc::SoundBlasterConfig> card, std::optional<std::string> blaster)
        : machine_(config_for(blaster)), scope_(machine_) {
        reset_library();
        if (card) {
            card_ = &machine_.add_device<pc::SoundBlaster>(*card);
            audio_.source_id = card_->source_id();
            machine_.attach_audio(&audio_);
        }
        system_init(machine_.build_psp());
        device_record.driver = &sb_driver;
    }
    // Output stops before the reset, so the card's interrupt no longer reaches the driver while
    // its state is cleared.
    ~SbRig() {
        device_stop_output();
        reset_library();
    }

    pc::Machine& machine() { return machine_; }
    pc::SoundBlaster& card() { return *card_; }
    CardAudio& audio() { return audio_; }
    // Copies the card's DSP command log into a vector so tests can compare it as a whole.
    std::vector<uint8_t> dsp_log() const { return {card_->dsp_log(), card_->dsp_log() + card_->dsp_log_size()}; }

private:
    // The environment holds "BLASTER" only when a text is given. Absent means no variable at all,
    // not an empty one.
    static pc::MachineConfig config_for(const std::optional<std::string>& blaster) {
        pc::MachineConfig config;
        if (blaster) config.environment.push_back({"BLASTER", *blaster});
        return config;
    }

    pc::Machine machine_;
    // Declared after machine_, so it is built after the machine and torn down before it. The
    // member order matters.
    pc::MachineScope scope_;
    pc::SoundBlaster* card_ = nullptr;
    CardAudio audio_;
};

// Takes the model's default card settings and overrides only the IRQ. The default of 5 matches the
// "I5" in most BLASTER texts here.
pc::SoundBlasterConfig card_of(pc::SbDspVersion version, uint8_t irq = 5) {
    pc::SoundBlasterConfig config = pc::sound_blaster_config(version);
    config.irq = irq;
    return config;
}

uint32_t g_ticks = 0;
// Only the first 8 elapsed values are kept, which bounds the comparison in the run test.
std::vector<uint32_t> g_tick_clocks;

// The player's place: one update of the mixer per call, as voice_commit_tick makes it.
void counting_tick(uint32_t elapsed_clocks) {
    ++g_ticks;
    if (g_tick_clocks.size() < 8) g_tick_clocks.push_back(elapsed_clocks);
    // Goes through the selected driver rather than the mixer directly, so each tick refills one
    // half of the output buffer.
    device_record.driver->update_voices();
}

// ---------------------------------------------------------------------------------------
// Detection and "BLASTER"

TEST(SbDetect, EachModelIsFoundByItsDspVersion) {
    struct Case {
        pc::SbDspVersion version;
        uint16_t model;
        const char* name;
        uint16_t rate;
        uint16_t format;
        uint8_t dma;
    };
    // Every case uses the same BLASTER text. The model 5 case reports DMA 5 from "H5", and the
    // others report DMA 1 from "D1".
    const Case cases[] = {
        {pc::SbDspVersion::v1_05, 1, "Sound Blaster v1.0 or clone", 22050, 0x105, 1},
        {pc::SbDspVersion::v2_00, 2, "Sound Blaster v1.5", 22050, 0x105, 1},
        {pc::SbDspVersion::v2_01, 3, "Sound Blaster v2.0", 44100, 0x105, 1},
        {pc::SbDspVersion::v3_02, 4, "Sound Blaster Pro", 44100, 0x109, 1},
        {pc::SbDspVersion::v4_05, 5, "Sound Blaster 16", 44100, 0x11A, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SbRig rig(card_of(c.version), "A220 I5 D1 H5 T6");
        EXPECT_EQ(sb_driver.detect(0), c.model);
        EXPECT_EQ(device_record.model, c.model);
        EXPECT_STREQ(device_record.name, c.name);
        EXPECT_EQ(device_record.rate, c.rate);
        EXPECT_EQ(device_record.format, c.format);
        EXPECT_EQ(device_record.dma, c.dma);
        EXPECT_EQ(device_record.max_voices, 64);
        EXPECT_EQ(sb_dsp_found, 1);
    }
}

TEST(SbDetect, AutodetectionChoosesTheCardAndInitResetsIt) {
    SbRig rig(card_of(pc::SbDspVersion::v3_02), "A220 I5 D1 T4");
    // Clearing the driver makes device_auto_init pick one itself. The card then runs as model 4,
    // its own DSP version's model.
    device_record.driver = nullptr;
    ASSERT_EQ(device_auto_init(), SOUND_OK);
    EXPECT_EQ(device_record.driver, &sb_driver);
    EXPECT_EQ(device_record.model, 4);
}

TEST(SbDetect, RequestedModelsOlderThanTheCardRunAsAskedNewerOnesFail) {
    SbRig rig(card_of(pc::SbDspVersion::v3_02), "A220 I5 D3");
    // Asking for model 5 on a model 4 card returns 0, yet the record is still filled with model
    // 5's values. DMA 5 here is the 16-bit default, since the text has no "H".
    EXPECT_EQ(sb_driver.detect(5), 0);
    EXPECT_EQ(device_record.model, 5) << "the record holds the requested model's values";
    EXPECT_EQ(device_record.dma, 5);
    // An older model is accepted. It takes that model's rate and format and the 8-bit channel 3
    // from "D3", while sb_detected_model still holds the card's own 4.
    EXPECT_EQ(sb_driver.detect(2), 2);
    EXPECT_EQ(device_record.rate, 22050);
    EXPECT_EQ(device_record.format, 0x105);
    EXPECT_EQ(device_record.dma, 3);
    EXPECT_EQ(sb_detected_model, 4);
}

TEST(SbDetect, NoVariableOrNoCardIsNotFound) {
    {
        // Without the variable, detection gives up before any port access. The record keeps its
        // defaults: port 0x220, IRQ 7 and model 1.
        SbRig rig(card_of(pc::SbDspVersion::v4_05), std::nullopt);
        const uint64_t reads = rig.machine().counters().port_reads;
        const uint64_t writes = rig.machine().counters().port_writes;
        EXPECT_EQ(sb_driver.detect(0), 0);
        EXPECT_EQ(rig.machine().counters().port_reads, reads) << "no card port is touched";
        EXPECT_EQ(rig.machine().counters().port_writes, writes);
        EXPECT_EQ(device_record.port, 0x220);
        EXPECT_EQ(device_record.irq, 7);
        EXPECT_EQ(device_record.model, 1);
    }
    {
        // With no card, init and start both fail with ERR_DEVICE_INIT and the interrupt vector is
        // never hooked.
        SbRig rig(std::nullopt, "A220 I5 D1");
        EXPECT_EQ(sb_driver.detect(0), 0);
        EXPECT_EQ(sb_dsp_found, 0);
        EXPECT_EQ(sb_driver.init(), ERR_DEVICE_INIT);
        EXPECT_EQ(sb_driver.start_output(counting_tick), ERR_DEVICE_INIT);
        EXPECT_EQ(sb_vector_hooked, 0);
    }
    {
        SbRig rig(card_of(pc::SbDspVersion::v4_05), "A240 I5 D1");
        EXPECT_EQ(sb_driver.detect(0), 0) << "a card at another port does not answer";
    }
}

TEST(SbDetect, BlasterTextGivesPortIrqAndChannels) {
    struct Case {
        const char* text;
        uint16_t port;
        uint8_t irq;
        uint8_t dma8;
        uint8_t dma16;
    };
    // Keys may be lower case and in any order. Port values are hex and IRQ values decimal ("I10"
    // is 10). A key that is missing or has an empty value leaves the default: port 0x220, IRQ 7,
    // DMA 1 and 16-bit DMA 5. P and T do not touch these four fields.
    const Case cases[] = {
        {"A220 I5 D1 H5 P330 T6", 0x220, 5, 1, 5},
        {"a240 i7 d3", 0x240, 7, 3, 5},
        {"A2E0", 0x2E0, 7, 1, 5},
        {"T6 H7 I10 A260", 0x260, 10, 1, 7},
        {"A230 I", 0x230, 7, 1, 5},      // a key at the very end has an empty value
        {"A230 D  I3", 0x230, 3, 1, 5},  // and so does a key before a blank
        {"", 0x220, 7, 1, 5},
    };
    for (const Case& c : cases) {
        SbRig rig(std::nullopt, std::string(c.text));
        sb_driver.detect(0);
        EXPECT_EQ(device_record.port, c.port) << '"' << c.text << '"';
        EXPECT_EQ(device_record.irq, c.irq) << '"' << c.text << '"';
        EXPECT_EQ(sb_dma8_channel, c.dma8) << '"' << c.text << '"';
        EXPECT_EQ(sb_dma16_channel, c.dma16) << '"' << c.text << '"';
    }
}

TEST(SbDetect, KeyAtTheEndDoesNotReadIntoTheNextVariable) {
    pc::MachineConfig config;
    // The "ZZ" variable follows "BLASTER" in the environment block. If the parser read past the
    // end of "D", it would find "9 I3 H6" and change the DMA, 16-bit DMA or IRQ.
    config.environment = {{"BLASTER", "A220 D"}, {"ZZ", "9 I3 H6"}};
    pc::Machine machine(config);
    pc::MachineScope scope(machine);
    reset_library();
    system_init(machine.build_psp());
    EXPECT_TRUE(sb_parse_blaster());
    // The expected values are the reset state's zeros. sb_parse_blaster alone does not apply the
    // defaults that detect gives.
    EXPECT_EQ(sb_dma8_channel, 0) << "D keeps its value";
    EXPECT_EQ(sb_dma16_channel, 0);
    EXPECT_EQ(device_record.irq, 0);
    reset_library();
}

// ---------------------------------------------------------------------------------------
// Start: the DSP bytes, the sizes and the DMA programming

struct StartCase {
    const char* name;
    pc::SbDspVersion version;
    // half_size counts mixer samples, with both channels of a stereo frame counted. half_bytes is
    // that count times two for 16-bit output.
    uint16_t model;           // requested (0: the card's own)
    uint16_t rate;            // 0: the model's table value
    uint16_t format_change;   // format bits swapped in after detection (0: none)
    uint8_t time_constant;
    uint16_t rate_after;
    uint32_t half_size;
    // bytes holds the count words low byte first as sb_block_length, which is half_size minus 1.
    // For model 2, 21739 / 50 is 434.78, rounded up to a group of 4 gives 436, and 435 is sent as
    // 0xB3, 0x01.
    uint32_t half_bytes;
    std::vector<uint8_t> bytes;   // after the speaker-on command
};

TEST(SbStart, SendsEachModelsDspBytesAndSizesItsHalves) {
    // Model 5 sends its rate high byte first (0xAC, 0x44 is 44100). In stereo its count is 1768 -
    // 1 = 1767, sent as 0xE7, 0x06, and in mono it is 883, sent as 0x73, 0x03.
    const StartCase cases[] = {
        {"model 2 at 22050 mono", pc::SbDspVersion::v2_00, 2, 22050, 0, 210, 21739, 436, 436,
         {0x40, 0xD2, 0x48, 0xB3, 0x01, 0x1C}},
        {"model 3 at 22050 mono", pc::SbDspVersion::v2_01, 3, 22050, 0, 211, 22222, 444, 444,
         {0x40, 211, 0x48, 0xBB, 0x01, 0x90}},
        {"model 1 at 8000", pc::SbDspVersion::v1_05, 1, 8000, 0, 131, 8000, 160, 160, {0x40, 131, 0x14, 159, 0}},
        {"model 2 at 8000", pc::SbDspVersion::v2_00, 2, 8000, 0, 131, 8000, 160, 160,
         {0x40, 131, 0x48, 159, 0, 0x1C}},
        {"model 3 at 8000", pc::SbDspVersion::v2_01, 3, 8000, 0, 131, 8000, 160, 160,
         {0x40, 131, 0x48, 159, 0, 0x1C}},
        {"model 4 table values", pc::SbDspVersion::v3_02, 0, 0, 0, 233, 21739, 872, 872,
         {0x40, 233, 0x48, 0x67, 0x03, 0x90}},
        {"model 5 table values", pc::SbDspVersion::v4_05, 0, 0, 0, 0, 44100, 1768, 3536,
         {0x41, 0xAC, 0x44, 0xB4, 0x30, 0xE7, 0x06}},
        {"model 5 mono", pc::SbDspVersion::v4_05, 0, 0, FMT_STEREO | FMT_MONO, 0, 44100, 884, 1768,
         {0x41, 0xAC, 0x44, 0xB4, 0x10, 0x73, 0x03}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        SbRig rig(card_of(c.version), "A220 I5 D1 H5");
        ASSERT_NE(sb_driver.detect(c.model), 0);
        if (c.rate != 0) device_record.rate = c.rate;
        // XOR with both stereo and mono bits turns a stereo format into mono. A value of 0 leaves
        // the format as detected.
        device_record.format ^= c.format_change;
        ASSERT_EQ(sb_driver.init(), SOUND_OK);
        // Clearing the log after init keeps only start_output's bytes. Every expected sequence
        // therefore begins with the speaker-on command 0xD1.
        rig.card().clear_dsp_log();
        ASSERT_EQ(sb_driver.start_output(counting_tick), SOUND_OK);
        std::vector<uint8_t> expected{0xD1};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(rig.dsp_log(), expected);
        if (c.time_constant != 0) {
            EXPECT_EQ(sb_time_constant, c.time_constant);
        }
        EXPECT_EQ(device_record.rate, c.rate_after);
        EXPECT_EQ(mixer_half_size, c.half_size);
        EXPECT_EQ(sb_half_bytes, c.half_bytes);
        EXPECT_EQ(sb_block_length, c.half_size - 1);
        const int channel = device_record.dma;
        // Channels 4 and up count 16-bit words, so the two halves span half_bytes units. Lower
        // channels count bytes, so they span twice half_bytes. The register holds the count minus
        // one.
        const uint32_t units = channel >= 4 ? c.half_bytes : 2 * c.half_bytes;
        EXPECT_EQ(rig.machine().dma().current_count(channel) + 1u, units) << "the whole buffer, in its units";
        // The low two bits of the mode select the channel, so they are masked off before the
        // comparison.
        EXPECT_EQ(rig.machine().dma().mode(channel) & ~3u, 0x58u);
        EXPECT_EQ(rig.card().rejected_commands(), 0u);
        const bool pro = c.version == pc::SbDspVersion::v3_02;
        if (pro) {
            EXPECT_EQ(rig.card().mixer_register(SB_MIXER_OUTPUT_CONTROL) & SB_MIXER_STEREO_BIT, SB_MIXER_STEREO_BIT);
        }
    }
}

TEST(SbStart, HooksTheIrqVectorAndStopRestoresIt) {
    struct Case {
        uint8_t irq;
        uint8_t vector;
        uint16_t unmasked;   // lines clear in the PIC masks
    };
    for (const Case& c : {Case{5, 0x0D, 1u << 5}, Case{10, 0x72, (1u << 10) | (1u << 2)}}) {
        SCOPED_TRACE(int{c.irq});
        SbRig rig(card_of(pc::SbDspVersion::v4_05, c.irq), "A220 I" + std::to_string(c.irq) + " D1 H5");
        ASSERT_EQ(sb_driver.detect(0), 5);
        const InterruptVector before = rig.machine().vector(c.vector);
        ASSERT_EQ(device_start_output(counting_tick), SOUND_OK);
        EXPECT_EQ(rig.machine().vector(c.vector).handler, sb_interrupt);
        EXPECT_EQ(rig.machine().pic().imr() & c.unmasked, 0);
        ASSERT_EQ(device_stop_output(), SOUND_OK);
        EXPECT_EQ(rig.machine().vector(c.vector), before);
        // Stop restores the vector and frees the mix buffer, but it does not mask the line again.
        EXPECT_EQ(rig.machine().pic().imr() & c.unmasked, 0) << "the line stays unmasked";
        EXPECT_EQ(mixer_mix_buffer, nullptr);
        EXPECT_FALSE(rig.card().transferring());
    }
}

TEST(SbStart, StopWithoutAStartRestoresNothing) {
    SbRig rig(card_of(pc::SbDspVersion::v4_05), "A220 I5 D1 H5");
    ASSERT_EQ(sb_driver.detect(0), 5);
    ASSERT_EQ(sb_driver.init(), SOUND_OK);
    const InterruptVector before = rig.machine().vector(0x0D);
    // With no start, no vector was ever saved, so stop succeeds and leaves the vector as it was.
    EXPECT_EQ(sb_driver.stop_output(counting_tick), SOUND_OK);
    EXPECT_EQ(rig.machine().vector(0x0D), before);
}

// ---------------------------------------------------------------------------------------
// Running

TEST(SbRun, EveryModelTicksOncePerHalfWithTwentyMilliseconds) {
    struct Case {
        pc::SbDspVersion version;
        uint16_t rate;
    };
    for (const Case& c : {Case{pc::SbDspVersion::v1_05, 22050}, Case{pc::SbDspVersion::v2_00, 11025},
                          Case{pc::SbDspVersion::v2_01, 44100}, Case{pc::SbDspVersion::v3_02, 44100},
                          Case{pc::SbDspVersion::v4_05, 44100}}) {
        SCOPED_TRACE(static_cast<int>(c.version));
        SbRig rig(card_of(c.version), "A220 I5 D1 H5");
        ASSERT_NE(sb_driver.detect(0), 0);
        device_record.rate = c.rate;
        g_ticks = 0;
        g_tick_clocks.clear();
        ASSERT_EQ(device_start_output(counting_tick), SOUND_OK);
        rig.machine().run_for(pc::PIT_CLOCK_HZ);
        // The driver calls the tick once per card interrupt, so the two counts must match exactly.
        EXPECT_EQ(g_ticks, rig.card().interrupts_raised());
        // A half is rate / 50 rounded up to whole groups of 4 samples: just under 50 a second.
        EXPECT_GE(g_ticks, 48u);
        EXPECT_LE(g_ticks, 50u);
        // Every elapsed value is the same constant, whatever the rate, and the per-half clock
        // count reported to the player does not depend on the real half length.
        EXPECT_EQ(g_tick_clocks, std::vector<uint32_t>(g_tick_clocks.size(), SB_HALF_BUFFER_CLOCKS));
        // A nonzero count would mean the interrupt handler ran again while a previous run was
        // still on the stack.
        EXPECT_EQ(rig.machine().counters().stack_reentries, 0u);
        EXPECT_EQ(rig.card().rejected_commands(), 0u);
        EXPECT_TRUE(rig.card().transferring());
    }
}

TEST(SbRun, CardOnOtherChannelsThanTheDriverGivesNoDataAndNoInterrupt) {
    struct Case {
        const char* name;
        const char* blaster;
    };
    for (const Case& c : {Case{"IRQ 7 programmed, card on 5", "A220 I7 D1 H5"},
                          Case{"DMA 3 programmed, card on 1", "A220 I5 D3 H5"},
                          Case{"DMA 6 programmed, card on 5", "A220 I5 D1 H6"}}) {
        SCOPED_TRACE(c.name);
        // The 16-bit channel mismatch needs a model 5 card. The other cases use a model 2 card,
        // which has only the 8-bit channel.
        const bool sb16 = std::string(c.blaster).find("H6") != std::string::npos;
        SbRig rig(card_of(sb16 ? pc::SbDspVersion::v4_05 : pc::SbDspVersion::v2_00, 5), c.blaster);
        ASSERT_NE(sb_driver.detect(0), 0) << "the DSP answers at its port all the same";
        g_ticks = 0;
        ASSERT_EQ(device_start_output(counting_tick), SOUND_OK);
        rig.machine().run_for(pc::PIT_CLOCK_HZ / 5);
        EXPECT_EQ(g_ticks, 0u);
        // In the IRQ case the card still moves data and raises IRQ 5. Only the driver, listening
        // on 7, never ticks, so only the tick count is checked.
        if (std::string(c.name).find("DMA") != std::string::npos) {
            EXPECT_EQ(rig.card().frames_played(), 0u);
            EXPECT_EQ(rig.card().interrupts_raised(), 0u);
        }
    }
}

// What the card played, as 16-bit levels, against the halves the mixer wrote: the card
// must play each half exactly one half after the update that wrote it (the first two
// halves are the start's silence).
std::vector<std::vector<int16_t>> g_written;

void recording_tick(uint32_t) {
    device_record.driver->update_voices();
    const bool wide = (device_record.format & FMT_16BIT) != 0;
    const uint32_t half_bytes = mixer_half_size * (wide ? 2 : 1);
    // After the update, the half that was just written is the one chosen by the inverted toggle:
    // an offset of half_bytes when the toggle is 0, and 0 when it is 1.
    const uint8_t* half = mixer_output_buffer + ((mixer_half_toggle ^ 1u) ? half_bytes : 0);
    std::vector<int16_t> levels;
    for (uint32_t i = 0; i < mixer_half_size; ++i) {
        // 16-bit output is read little-endian. 8-bit output is unsigned around 0x80, so 0x80 maps
        // to 0 and 0xFF to 127 * 256.
        levels.push_back(wide ? static_cast<int16_t>(half[2 * i] | (half[2 * i + 1] << 8))
                              : static_cast<int16_t>((half[i] - 0x80) * 256));
    }
    g_written.push_back(levels);
}

bool plays_what_was_written(const std::vector<int16_t>& played) {
    const uint32_t half = mixer_half_size;
    // Six halves are required: two of silence and enough after them to compare several written
    // halves.
    if (half == 0 || played.size() < 6 * half) return false;
    for (uint32_t i = 0; i < 2 * half; ++i) {
        if (played[i] != 0) return false;
    }
    // Written half h must appear at played offset (h + 2) * half. The loop stops at the last half
    // that played fully covers.
    for (size_t h = 0; h < g_written.size() && (h + 3) * half <= played.size(); ++h) {
        for (uint32_t i = 0; i < half; ++i) {
            if (played[(h + 2) * half + i] != g_written[h][i]) return false;
        }
    }
    return true;
}

class SbPlayback : public ::testing::TestWithParam<pc::SbDspVersion> {};

TEST_P(SbPlayback, CardPlaysEachHalfTheMixerWroteAndCatchesTheWrongHalf) {
    for (const bool wrong_half : {false, true}) {
        SCOPED_TRACE(wrong_half ? "mixer writing the half that plays" : "mixer writing the half just played");
        SbRig rig(card_of(GetParam()), "A220 I5 D1 H5");
        ASSERT_NE(sb_driver.detect(0), 0);
        std::vector<int8_t> data(256);
        // Multiplying by 7 and wrapping to int8 gives a varied, nonzero pattern, so a half taken
        // from the wrong place is very unlikely to match by chance.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int8_t>(i * 7);
        SampleRecord sample;
        sample.length = 256;
        sample.sample_flags = SMP_LOOP;
        sample.loop_end = 256;
        mixer_set_amplification(MIXER_UNITY_AMPLIFICATION);
        mixer_load_sample(sample, data.data());
        device_record.voices_in_use = 1;
        voice_table.sample[0] = &sample;
        voice_table.frequency[0] = 9000;
        voice_table.final_volume[0] = 64;
        voice_table.final_panning[0] = 128;
        // These flags make the first update start the voice with its frequency and volume already
        // applied.
        voice_table.voice_flags[0] = VOICE_START | VOICE_PERIOD_CHANGED | VOICE_VOLUME_CHANGED;
        g_written.clear();
        ASSERT_EQ(device_start_output(recording_tick), SOUND_OK);
        // Flipping the toggle after start makes each update write the half the card is playing
        // now. The comparison must then fail, which shows that it can detect that fault.
        if (wrong_half) mixer_half_toggle ^= 1;
        rig.machine().run_for(pc::PIT_CLOCK_HZ / 5);
        // Flushing pushes audio still held in the machine to CardAudio before the samples are
        // compared.
        rig.machine().flush_sinks();
        // A fifth of a second at just under 50 halves a second gives about 9 or 10 updates, so at
        // least 8 must have been recorded.
        ASSERT_GE(g_written.size(), 8u);
        EXPECT_EQ(plays_what_was_written(rig.audio().samples), !wrong_half);
        mixer_free_sample(sample);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, SbPlayback,
                         ::testing::Values(pc::SbDspVersion::v1_05, pc::SbDspVersion::v2_00, pc::SbDspVersion::v2_01,
                                           pc::SbDspVersion::v3_02, pc::SbDspVersion::v4_05));

}  // namespace
