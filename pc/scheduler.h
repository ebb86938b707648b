// The machine's event queue: a fixed set of event slots, each owned by the device that
// registered it, ordered by absolute due time in a binary heap. Scheduling an event
// allocates nothing; an event is either pending once or not at all.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "pc/machine.h"

namespace pc {

inline constexpr uint64_t NEVER_CLOCKS = std::numeric_limits<uint64_t>::max();

class Scheduler {
public:
    // Enough for the core chips plus a few cards; registration happens at set-up.
    static constexpr int CAPACITY = 32;

    // Registers an event slot (set-up time). Returns its id, or -1 when full.
    EventId add(EventCallback callback, void* context);
    // Marks an event the host must see at its own time (the retrace that shows a frame
    // and polls the keys): in realtime mode the machine waits for the host clock before
    // firing it, and runs every other event as soon as the program lets time pass.
    void set_paced(EventId id) { slots_[id].paced = true; }
    // (Re)schedules the event at an absolute time; a pending one moves.
    void schedule(EventId id, uint64_t due_clocks);
    // The same, but the event fires after every event scheduled with schedule() for the
    // same clock: an event that stands for a device's work at each of its sample times up
    // to then (a card rendering up to now) comes where its last sample's own event, armed
    // one sample earlier, would have come.
    void schedule_last(EventId id, uint64_t due_clocks);
    void cancel(EventId id);
    bool pending(EventId id) const { return slots_[id].heap_index >= 0; }
    uint64_t due(EventId id) const { return slots_[id].due_clocks; }

    // Due time of the earliest pending event, NEVER_CLOCKS when none.
    // Kept up to date at every change of the heap: every port access asks.
    uint64_t next_due() const { return next_due_clocks_; }
    bool next_paced() const { return size_ > 0 && slots_[heap_[0]].paced; }
    // Removes the earliest event and calls it. Precondition: an event is pending.
    void fire_next();

private:
    struct Slot {
        EventCallback callback = nullptr;
        void* context = nullptr;
        uint64_t due_clocks = 0;
        uint64_t sequence = 0;   // ties at one due time fire in the order they were scheduled
        int heap_index = -1;
        bool paced = false;
    };

    bool earlier(int a, int b) const;
    void place(int heap_position, EventId id);
    void sift_up(int heap_position);
    void sift_down(int heap_position);
    void remove_at(int heap_position);
    void insert(EventId id, uint64_t due_clocks, uint64_t sequence);
    void note_next_due() { next_due_clocks_ = size_ > 0 ? slots_[heap_[0]].due_clocks : NEVER_CLOCKS; }

    std::array<Slot, CAPACITY> slots_{};
    std::array<EventId, CAPACITY> heap_{};
    int size_ = 0;
    int slot_count_ = 0;
    uint64_t next_sequence_ = 0;
    uint64_t next_due_clocks_ = NEVER_CLOCKS;
};

}  // namespace pc
