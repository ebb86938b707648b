/*
 * Keeps pending events in a binary min-heap of slot ids, ordered by due time and then by sequence
 * number. Each slot records its own heap position, so a pending event can be moved or cancelled in
 * place without searching. Every change to the heap ends in note_next_due(), which keeps
 * next_due() current for cheap polling. fire_next() removes the event before calling it, so the
 * callback can schedule its own id again.
 */
#include "pc/scheduler.h"

#include <cassert>

namespace pc {

EventId Scheduler::add(EventCallback callback, void* context) {
    // Slots are only ever added, never freed, so ids run from 0 to CAPACITY - 1 in registration
    // order.
    if (slot_count_ >= CAPACITY) {
        return -1;
    }
    const EventId id = slot_count_++;
    slots_[id].callback = callback;
    slots_[id].context = context;
    return id;
}

bool Scheduler::earlier(int a, int b) const {
    const Slot& x = slots_[heap_[a]];
    const Slot& y = slots_[heap_[b]];
    if (x.due_clocks != y.due_clocks) {
        return x.due_clocks < y.due_clocks;
    }
    // At equal due times, schedule_last's top sequence bit sorts its events after every plain one.
    return x.sequence < y.sequence;
}

void Scheduler::place(int heap_position, EventId id) {
    heap_[heap_position] = id;
    slots_[id].heap_index = heap_position;
}

void Scheduler::sift_up(int position) {
    while (position > 0) {
        const int parent = (position - 1) / 2;
        if (!earlier(position, parent)) {
            break;
        }
        const EventId moved = heap_[parent];
        place(parent, heap_[position]);
        place(position, moved);
        position = parent;
    }
}

void Scheduler::sift_down(int position) {
    for (;;) {
        const int left = 2 * position + 1;
        const int right = left + 1;
        int first = position;
        if (left < size_ && earlier(left, first)) {
            first = left;
        }
        if (right < size_ && earlier(right, first)) {
            first = right;
        }
        if (first == position) {
            return;
        }
        const EventId moved = heap_[first];
        place(first, heap_[position]);
        place(position, moved);
        position = first;
    }
}

void Scheduler::remove_at(int position) {
    const EventId id = heap_[position];
    slots_[id].heap_index = -1;
    --size_;
    // The removed entry was the last one in the heap, so there is no hole left to refill.
    if (position == size_) {
        return;
    }
    // The last entry moves into the hole and may belong above or below it. Both sifts run, but at
    // most one of them moves it.
    place(position, heap_[size_]);
    sift_down(position);
    sift_up(position);
}

namespace {

// Sequence numbers of events that go last at their clock: above any plain one.
constexpr uint64_t LAST_AT_ITS_CLOCK = uint64_t{1} << 63;

}  // namespace

void Scheduler::insert(EventId id, uint64_t due_clocks, uint64_t sequence) {
    assert(id >= 0 && id < slot_count_);
    // Take a pending event out first, so an id never sits in the heap twice.
    if (slots_[id].heap_index >= 0) {
        remove_at(slots_[id].heap_index);
    }
    slots_[id].due_clocks = due_clocks;
    slots_[id].sequence = sequence;
    place(size_, id);
    ++size_;
    sift_up(size_ - 1);
    note_next_due();
}

void Scheduler::schedule(EventId id, uint64_t due_clocks) { insert(id, due_clocks, next_sequence_++); }

void Scheduler::schedule_last(EventId id, uint64_t due_clocks) {
    insert(id, due_clocks, LAST_AT_ITS_CLOCK | next_sequence_++);
}

void Scheduler::cancel(EventId id) {
    assert(id >= 0 && id < slot_count_);
    if (slots_[id].heap_index >= 0) {
        remove_at(slots_[id].heap_index);
        note_next_due();
    }
}

void Scheduler::fire_next() {
    assert(size_ > 0);
    const EventId id = heap_[0];
    remove_at(0);
    note_next_due();
    const Slot& slot = slots_[id];
    // Removal happened before this call, so the callback may reschedule this same id.
    slot.callback(slot.context, slot.due_clocks);
}

}  // namespace pc
