// A card plugged in through the device interface alone: ports, its IRQ line and a DMA
// channel pulled at its own sample clock.
#include <algorithm>
#include <vector>

#include "pc/dma.h"
#include "pc/scheduler.h"
#include "pc_test.h"

namespace {

using namespace pc_test;

constexpr uint16_t CARD_BASE = 0x220;
constexpr uint16_t CARD_START = CARD_BASE + 0x0C;   // write: start playing
constexpr uint16_t CARD_ACK = CARD_BASE + 0x0E;     // read: acknowledge the IRQ
constexpr int CARD_IRQ = 5;
constexpr uint8_t CARD_VECTOR = 0x0D;
constexpr int CARD_DMA = 1;
constexpr uint64_t CARD_SAMPLE_CLOCKS = 100;
constexpr int CARD_BLOCK_SAMPLES = 8;

class PullingCard : public pc::Device {
public:
    explicit PullingCard(pc::Machine& machine) : Device(machine) {
        sample_event_ = machine.scheduler().add(&PullingCard::on_sample, this);
        machine.map_ports(CARD_BASE, 0x10, this);
    }
    uint8_t port_read(uint16_t port) override {
        if (port == CARD_ACK) {
            machine().pic().lower_irq(CARD_IRQ);
        }
        return 0xFF;
    }
    void port_write(uint16_t port, uint8_t) override {
        if (port == CARD_START) {
            machine().scheduler().schedule(sample_event_, machine().now() + CARD_SAMPLE_CLOCKS);
        }
    }
    std::vector<uint8_t> played;

private:
    // Runs at each sample time: one byte from DMA; an IRQ at each block's end.
    static void on_sample(void* context, uint64_t due_clocks) {
        auto& card = *static_cast<PullingCard*>(context);
        uint16_t value = 0;
        if (card.machine().dma().read(CARD_DMA, value) == pc::DmaResult::masked) {
            return;
        }
        card.played.push_back(static_cast<uint8_t>(value));
        if (card.played.size() % CARD_BLOCK_SAMPLES == 0) {
            card.machine().pic().raise_irq(CARD_IRQ);
        }
        card.machine().scheduler().schedule(card.sample_event_, due_clocks + CARD_SAMPLE_CLOCKS);
    }
    pc::EventId sample_event_ = -1;
};

// The same card rendering up to now: no event per sample; the machine has it catch up
// whenever its clock passes the next sample time.
class RenderingCard : public pc::Device {
public:
    explicit RenderingCard(pc::Machine& machine) : Device(machine) { machine.map_ports(CARD_BASE, 0x10, this); }
    uint8_t port_read(uint16_t) override { return 0xFF; }
    void port_write(uint16_t port, uint8_t) override {
        if (port == CARD_START) {
            next_sample_clocks_ = machine().now() + CARD_SAMPLE_CLOCKS;
            machine().set_render_due(this, next_sample_clocks_);
        }
    }
    uint64_t render_up_to(uint64_t to_clocks) override {
        for (; next_sample_clocks_ <= to_clocks; next_sample_clocks_ += CARD_SAMPLE_CLOCKS) {
            uint16_t value = 0;
            if (machine().dma().read(CARD_DMA, value) != pc::DmaResult::masked) {
                played.push_back(static_cast<uint8_t>(value));
            }
        }
        return next_sample_clocks_;
    }
    std::vector<uint8_t> played;

private:
    uint64_t next_sample_clocks_ = 0;
};

int g_card_interrupts = 0;

// Interrupt-time: acknowledges the card and the master.
void card_handler() {
    ++g_card_interrupts;
    cpu_inb(CARD_ACK);
    cpu_outb(pc::PIC1_COMMAND, pc::PIC_EOI);
}

class DeviceTest : public MachineTest {};

constexpr int MEMORY_RACE_SAMPLES = 12;

// On a fresh machine, the program rewrites the whole DMA buffer between each two port
// accesses (one bus cycle each) while the card plays; returns what the card played.
template <class Card>
std::vector<uint8_t> played_while_the_program_rewrites_memory() {
    pc::Machine machine;
    pc::MachineScope bound(machine);
    auto& card = machine.add_device<Card>();
    cpu_outb(pc::DMA1_SINGLE_MASK, pc::DMA_SINGLE_MASK_SET | CARD_DMA);
    cpu_outb(pc::DMA1_MODE, pc::DMA_MODE_TYPE_READ | pc::DMA_MODE_AUTO_INIT | CARD_DMA);
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0x02, 0x00);
    cpu_outb(0x02, 0x00);
    cpu_outb(0x03, 0xFF);
    cpu_outb(0x03, 0);
    cpu_outb(0x83, 0x02);
    cpu_outb(pc::DMA1_SINGLE_MASK, CARD_DMA);
    uint8_t* buffer = cpu_low_memory() + 0x20000;
    cpu_outb(CARD_START, 0);
    const uint64_t started = machine.now();
    while (machine.now() < started + MEMORY_RACE_SAMPLES * CARD_SAMPLE_CLOCKS) {
        std::fill_n(buffer, 256, static_cast<uint8_t>(machine.now() - started));
        cpu_inb(0x300);
    }
    return card.played;
}

TEST_F(DeviceTest, EachSampleHearsMemoryAsTheProgramLeftItAtTheSamplesClock) {
    // Sample k falls at the bus cycle that ends clock k x 100 - 1: it hears that value.
    std::vector<uint8_t> expected;
    for (int k = 1; k <= MEMORY_RACE_SAMPLES; ++k) {
        expected.push_back(static_cast<uint8_t>(k * CARD_SAMPLE_CLOCKS - 1));
    }
    EXPECT_EQ(played_while_the_program_rewrites_memory<PullingCard>(), expected) << "an event per sample";
    EXPECT_EQ(played_while_the_program_rewrites_memory<RenderingCard>(), expected) << "rendering up to now";
}

TEST_F(DeviceTest, CardPullsMemoryAsItStandsAtEachSampleTime) {
    auto& card = machine.add_device<PullingCard>();
    g_card_interrupts = 0;
    set_vector(CARD_VECTOR, card_handler);
    unmask_irq(CARD_IRQ);
    uint8_t* buffer = cpu_low_memory() + 0x20000;
    for (int i = 0; i < 2 * CARD_BLOCK_SAMPLES; ++i) {
        buffer[i] = 1;
    }
    // Channel 1: address 0x02, count 0x03, page 0x83; two blocks, auto-init.
    cpu_outb(pc::DMA1_SINGLE_MASK, pc::DMA_SINGLE_MASK_SET | CARD_DMA);
    cpu_outb(pc::DMA1_MODE, pc::DMA_MODE_TYPE_READ | pc::DMA_MODE_AUTO_INIT | CARD_DMA);
    cpu_outb(pc::DMA1_CLEAR_FLIP_FLOP, 0);
    cpu_outb(0x02, 0x00);
    cpu_outb(0x02, 0x00);
    cpu_outb(0x03, 2 * CARD_BLOCK_SAMPLES - 1);
    cpu_outb(0x03, 0);
    cpu_outb(0x83, 0x02);
    cpu_outb(pc::DMA1_SINGLE_MASK, CARD_DMA);
    cpu_outb(CARD_START, 0);
    const uint64_t started = machine.now();
    machine.run_for(started + 4 * CARD_SAMPLE_CLOCKS + CARD_SAMPLE_CLOCKS / 2 - machine.now());
    // Written in the middle of the first block, while it plays: the card hears it from
    // the fifth sample on.
    for (int i = 0; i < CARD_BLOCK_SAMPLES; ++i) {
        buffer[i] = 2;
    }
    machine.run_for(4 * CARD_BLOCK_SAMPLES * CARD_SAMPLE_CLOCKS);
    ASSERT_GE(card.played.size(), 2u * CARD_BLOCK_SAMPLES + 4);
    const std::vector<uint8_t> first_block(card.played.begin(), card.played.begin() + CARD_BLOCK_SAMPLES);
    EXPECT_EQ(first_block, (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(card.played[2 * CARD_BLOCK_SAMPLES], 2) << "auto-init wrapped to the start";
    EXPECT_EQ(g_card_interrupts, static_cast<int>(card.played.size() / CARD_BLOCK_SAMPLES));
    EXPECT_EQ(machine.pic().irr() & (1u << CARD_IRQ), 0);
}

}  // namespace
