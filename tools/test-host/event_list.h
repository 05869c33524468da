#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clap/abi.h"

// Event lists a host hands to process and flush. EventList keeps its own copies, ordered by time
// (events of equal time keep the order they were added in), and can carry deliberately broken
// entries (null, an event whose size field lies, a count beyond what it holds) to test a plug-in's
// defences; it counts the plug-in's reads. OutputList records what the plug-in pushes, up to an
// optional capacity.
namespace test_host {

class EventList {
public:
    EventList();
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Copies sizeof(E) bytes; the header's size field is left as given.
    template <class E>
    void add(const E& event) {
        add_bytes(&event, sizeof(E), event.header.time);
    }
    void add_null(std::uint32_t time);

    void note_on(std::uint32_t time, std::int16_t key, double velocity, std::int16_t channel = 0,
                 std::int16_t port = 0);
    void note_off(std::uint32_t time, std::int16_t key, double velocity = 0.0, std::int16_t channel = 0,
                  std::int16_t port = 0);
    void midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint16_t port = 0);
    void param(std::uint32_t time, clap_abi::clap_id id, double value);
    // From now on the list announces `count` entries whatever it holds; those beyond are null.
    void claim(std::uint32_t count) noexcept { claimed_ = count; }
    void clear();

    std::size_t size() const noexcept { return entries_.size(); }
    const clap_abi::clap_input_events* list() const noexcept { return &list_; }
    // Calls of the list's get so far.
    std::uint64_t gets() const noexcept { return gets_; }

private:
    struct Entry {
        std::uint32_t time;
        const clap_abi::clap_event_header* header;
    };
    void add_bytes(const void* bytes, std::size_t size, std::uint32_t time);
    void insert(Entry entry);
    static std::uint32_t list_size(const clap_abi::clap_input_events* list);
    static const clap_abi::clap_event_header* list_get(const clap_abi::clap_input_events* list, std::uint32_t index);

    std::vector<std::unique_ptr<std::byte[]>> storage_;
    std::vector<Entry> entries_;
    std::optional<std::uint32_t> claimed_;
    mutable std::uint64_t gets_ = 0;
    clap_abi::clap_input_events list_;
};

// A transport that plays at `tempo` beats per minute and gives no beat timeline, so the plug-in
// keeps its own count of beats.
clap_abi::clap_event_transport playing_at(double tempo) noexcept;

class OutputList {
public:
    explicit OutputList(std::size_t capacity = SIZE_MAX);
    OutputList(const OutputList&) = delete;
    OutputList& operator=(const OutputList&) = delete;

    const clap_abi::clap_output_events* list() const noexcept { return &list_; }
    std::size_t size() const noexcept { return events_.size(); }
    const clap_abi::clap_event_header& header(std::size_t i) const noexcept {
        return *reinterpret_cast<const clap_abi::clap_event_header*>(events_[i].get());
    }
    // The event at i as layout E, or null when its type's layout is not E.
    template <class E>
    const E* as(std::size_t i) const noexcept;
    std::size_t refused() const noexcept { return refused_; }
    void clear() noexcept { events_.clear(); }

private:
    static bool try_push(const clap_abi::clap_output_events* list, const clap_abi::clap_event_header* event);

    std::vector<std::unique_ptr<std::byte[]>> events_;
    std::size_t capacity_;
    std::size_t refused_ = 0;
    clap_abi::clap_output_events list_;
};

}  // namespace test_host

#include "platform/clap/events.h"

template <class E>
const E* test_host::OutputList::as(std::size_t i) const noexcept {
    return i < events_.size() ? clap_abi::event_as<E>(&header(i)) : nullptr;
}
