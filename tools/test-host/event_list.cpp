/*
 * Keeps the events a host feeds to a plug-in and records what the plug-in pushes back. EventList
 * copies each event into a buffer it owns and keeps a time-sorted index of header pointers into
 * those buffers. list_size and list_get serve that index through a C table whose ctx points back
 * at the list. OutputList copies each pushed event it accepts and refuses the rest, counting them.
 */
#include "tools/test-host/event_list.h"

#include <algorithm>
#include <cstring>

#include "platform/clap/events.h"

namespace test_host {

using namespace clap_abi;

// The table carries this as ctx and the static callbacks cast it back, so the list must stay at
// its address while a plug-in holds list(); copy is deleted, and move is therefore unavailable.
EventList::EventList() : list_{.ctx = this, .size = &EventList::list_size, .get = &EventList::list_get} {}

void EventList::add_bytes(const void* bytes, std::size_t size, std::uint32_t time) {
    // operator new[] aligns to at least 16 bytes, enough for every event layout.
    auto copy = std::make_unique<std::byte[]>(size);
    std::memcpy(copy.get(), bytes, size);
    // The entry points into the buffer before it moves into storage_; moving a unique_ptr keeps
    // the buffer's address, so the header stays valid until clear.
    insert({time, reinterpret_cast<const clap_event_header*>(copy.get())});
    storage_.push_back(std::move(copy));
}

void EventList::insert(Entry entry) {
    // upper_bound puts the new entry after every entry of equal time, so adding at times 5, 0, 5
    // yields 0, then the first 5, then the second.
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), entry.time,
                                     [](std::uint32_t t, const Entry& e) { return t < e.time; });
    entries_.insert(at, entry);
}

void EventList::add_null(std::uint32_t time) { insert({time, nullptr}); }

void EventList::note_on(std::uint32_t time, std::int16_t key, double velocity, std::int16_t channel,
                        std::int16_t port) {
    add(make_note(CLAP_EVENT_NOTE_ON, time, port, channel, key, velocity));
}

void EventList::note_off(std::uint32_t time, std::int16_t key, double velocity, std::int16_t channel,
                         std::int16_t port) {
    add(make_note(CLAP_EVENT_NOTE_OFF, time, port, channel, key, velocity));
}

void EventList::midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                     std::uint16_t port) {
    add(make_midi(time, port, status, data1, data2));
}

void EventList::param(std::uint32_t time, clap_id id, double value) { add(make_param_value(time, id, value)); }

// Both are emptied together because entries_ points into storage_; claimed_ and gets_ are kept as
// they are.
void EventList::clear() {
    entries_.clear();
    storage_.clear();
}

clap_event_transport playing_at(double tempo) noexcept {
    clap_event_transport t{};
    t.header = {.size = sizeof(clap_event_transport),
                .time = 0,
                .space_id = CLAP_CORE_EVENT_SPACE_ID,
                .type = CLAP_EVENT_TRANSPORT,
                .flags = 0};
    // Only tempo and playing are flagged; the zeroed rest carries no beat or seconds timeline.
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = tempo;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    return t;
}

std::uint32_t EventList::list_size(const clap_input_events* list) {
    const auto* self = static_cast<const EventList*>(list->ctx);
    // A claimed count overrides the real one, so the plug-in may ask for indexes past what the
    // list holds.
    return self->claimed_.value_or(static_cast<std::uint32_t>(self->entries_.size()));
}

const clap_event_header* EventList::list_get(const clap_input_events* list, std::uint32_t index) {
    const auto* self = static_cast<const EventList*>(list->ctx);
    // gets_ is mutable so the const list can count reads; every call counts, in range or not.
    ++self->gets_;
    return index < self->entries_.size() ? self->entries_[index].header : nullptr;
}

OutputList::OutputList(std::size_t capacity)
    : capacity_(capacity), list_{.ctx = this, .try_push = &OutputList::try_push} {}

bool OutputList::try_push(const clap_output_events* list, const clap_event_header* event) {
    auto* self = static_cast<OutputList*>(list->ctx);
    // A null event, a size too small for a header, or a full list is refused, and each refusal
    // counts in refused_.
    if (event == nullptr || event->size < sizeof(clap_event_header) || self->events_.size() >= self->capacity_) {
        ++self->refused_;
        return false;
    }
    try {
        // Copies as many bytes as the event's own size field states; an allocation failure becomes
        // a refusal instead of an exception escaping through the C callback.
        auto copy = std::make_unique<std::byte[]>(event->size);
        std::memcpy(copy.get(), event, event->size);
        self->events_.push_back(std::move(copy));
        return true;
    } catch (...) {
        ++self->refused_;
        return false;
    }
}

}  // namespace test_host
