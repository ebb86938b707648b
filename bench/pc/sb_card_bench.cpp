// What the Sound Blaster card costs while it plays 16-bit stereo at 44100 Hz from an
// auto-initialising DMA buffer, each beside a baseline measured in the same run:
// - a driver polling a port (one bus cycle a read, the card catching up every 13.5
//   reads) against the same loop with no card, BM_PortReadUnanswered in pc_bench.cpp;
// - the card catching up a whole block at once against a plain copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/cpu.h"
#include "pc/dma.h"
#include "pc/machine.h"
#include "pc/sb_card.h"

namespace {

constexpr uint16_t SB_BASE = 0x220;
constexpr uint16_t UNANSWERED_PORT = 0x300;
constexpr uint32_t BUFFER_ADDRESS = 0x20000;
constexpr uint32_t BUFFER_WORDS = 4096;          // two halves of 1024 stereo frames
constexpr uint32_t BLOCK_WORDS = BUFFER_WORDS / 2;

class FrameCounter : public pc::AudioSink {
public:
    void on_audio(const pc::AudioBlock& block) override { frames += block.frames; }
    uint64_t frames = 0;
};

void dsp_write(uint8_t value) { cpu_outb(SB_BASE + pc::SB_CARD_DSP_WRITE, value); }

// Channel 5 over the buffer, auto-init; the DSP reset and told to play its halves.
void start_playing(pc::Machine& machine) {
    uint8_t* buffer = machine.low_memory() + BUFFER_ADDRESS;
    for (uint32_t i = 0; i < BUFFER_WORDS * 2; ++i) {
        buffer[i] = static_cast<uint8_t>(i * 37);
    }
    const uint32_t word_address = (BUFFER_ADDRESS >> 1) & 0xFFFF;
    cpu_outb(pc::DMA2_SINGLE_MASK, pc::DMA_SINGLE_MASK_SET | 1);
    cpu_outb(pc::DMA2_MODE, pc::DMA_MODE_TYPE_READ | pc::DMA_MODE_AUTO_INIT | 1);
    cpu_outb(pc::DMA2_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0xC4, static_cast<uint8_t>(word_address));
    cpu_outb(0xC4, static_cast<uint8_t>(word_address >> 8));
    cpu_outb(0xC6, static_cast<uint8_t>(BUFFER_WORDS - 1));
    cpu_outb(0xC6, static_cast<uint8_t>((BUFFER_WORDS - 1) >> 8));
    cpu_outb(pc::DMA_PAGE_PORTS[5], static_cast<uint8_t>(BUFFER_ADDRESS >> 16));
    cpu_outb(pc::DMA2_SINGLE_MASK, 1);
    cpu_outb(SB_BASE + pc::SB_CARD_DSP_RESET, 1);
    cpu_outb(SB_BASE + pc::SB_CARD_DSP_RESET, 0);
    machine.run_for(pc::SB_CARD_RESET_CLOCKS);
    cpu_inb(SB_BASE + pc::SB_CARD_DSP_READ_DATA);
    // Speaker on, 44100 Hz, 16-bit signed stereo auto-init in blocks of BLOCK_WORDS.
    for (uint8_t b : {0xD1, 0x41, 0xAC, 0x44, 0xB6, 0x30}) {
        dsp_write(b);
    }
    dsp_write(static_cast<uint8_t>(BLOCK_WORDS - 1));
    dsp_write(static_cast<uint8_t>((BLOCK_WORDS - 1) >> 8));
}

// A machine with the card installed and playing, bound as current.
struct PlayingCard {
    PlayingCard() : scope(machine), card(pc::install_sound_blaster(machine, pc::SbDspVersion::v4_05)) {
        machine.attach_audio(&sink);
        start_playing(machine);
    }
    pc::Machine machine;
    pc::MachineScope scope;
    pc::SoundBlaster& card;
    FrameCounter sink;
};

void BM_PolledPortCardPlaying(benchmark::State& state) {
    PlayingCard playing;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cpu_inb(UNANSWERED_PORT));
    }
    state.counters["frames"] = static_cast<double>(playing.card.frames_played());
}
BENCHMARK(BM_PolledPortCardPlaying);

void BM_BlockCopyBaseline(benchmark::State& state) {
    std::vector<uint8_t> from(BLOCK_WORDS * 2, 1);
    std::vector<int16_t> to(BLOCK_WORDS);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BLOCK_WORDS);
}
BENCHMARK(BM_BlockCopyBaseline);

void BM_CardBlockCatchUp(benchmark::State& state) {
    PlayingCard playing;
    // A block of 1024 stereo frames lasts 1024 / 44100 s.
    const uint64_t block_clocks = uint64_t{BLOCK_WORDS / 2} * pc::PIT_CLOCK_HZ / 44100;
    for (auto _ : state) {
        playing.machine.run_for(block_clocks);
    }
    state.SetItemsProcessed(static_cast<int64_t>(playing.sink.frames * 2));
}
BENCHMARK(BM_CardBlockCatchUp);

}  // namespace
