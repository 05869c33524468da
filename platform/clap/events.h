#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "platform/clap/abi.h"

// Reading the host's input events and pushing ours. Audio thread: nothing here allocates, locks or
// throws. The host promises events sorted by time; we do not trust it: a malformed event
// (misaligned, a size below its type's layout, another event space, an unknown core type) is
// skipped, and a time that goes backwards is lifted to the time before it, so consumers always see
// non-decreasing times. Nor do we trust the count it announces: the list ends at the first entry
// it cannot give (null) and after MAX_INPUT_EVENTS entries, so one call's work stays bounded.
namespace clap_abi {

// Entries read from one input list at most: far more than any block's notes and automation carry
// (an event on each frame of a 65,536-frame block).
inline constexpr std::uint32_t MAX_INPUT_EVENTS = 65536;

// Whether `header` may be read as a core event of its announced type.
bool is_usable(const clap_event_header* header) noexcept;

// The core event types each layout carries.
template <class E>
constexpr bool carries(std::uint16_t type) noexcept {
    if constexpr (std::is_same_v<E, clap_event_note>)
        return type == CLAP_EVENT_NOTE_ON || type == CLAP_EVENT_NOTE_OFF || type == CLAP_EVENT_NOTE_CHOKE ||
               type == CLAP_EVENT_NOTE_END;
    else if constexpr (std::is_same_v<E, clap_event_note_expression>) return type == CLAP_EVENT_NOTE_EXPRESSION;
    else if constexpr (std::is_same_v<E, clap_event_param_value>) return type == CLAP_EVENT_PARAM_VALUE;
    else if constexpr (std::is_same_v<E, clap_event_param_mod>) return type == CLAP_EVENT_PARAM_MOD;
    else if constexpr (std::is_same_v<E, clap_event_param_gesture>)
        return type == CLAP_EVENT_PARAM_GESTURE_BEGIN || type == CLAP_EVENT_PARAM_GESTURE_END;
    else if constexpr (std::is_same_v<E, clap_event_transport>) return type == CLAP_EVENT_TRANSPORT;
    else if constexpr (std::is_same_v<E, clap_event_midi>) return type == CLAP_EVENT_MIDI;
    else if constexpr (std::is_same_v<E, clap_event_midi_sysex>) return type == CLAP_EVENT_MIDI_SYSEX;
    else if constexpr (std::is_same_v<E, clap_event_midi2>) return type == CLAP_EVENT_MIDI2;
    else static_assert(sizeof(E) == 0, "not a core event layout");
}

// The event as layout E, or null when it is not a usable core event of one of E's types.
template <class E>
const E* event_as(const clap_event_header* header) noexcept {
    if (!is_usable(header) || !carries<E>(header->type)) return nullptr;
    return reinterpret_cast<const E*>(header);
}

// One event as the iterators hand it out: `time` is the header's time lifted to be no earlier than
// the event before it (the header itself is left as the host gave it).
struct Event {
    const clap_event_header* header;
    std::uint32_t time;
};

// A view over the host's list. A null list, or one without callbacks, is empty.
class InputEvents {
public:
    explicit InputEvents(const clap_input_events* list) noexcept;

    // Entries as the host counts them, usable or not, at most MAX_INPUT_EVENTS.
    std::uint32_t raw_size() const noexcept { return size_; }
    // The host's entry at `index` (may be null or malformed).
    const clap_event_header* raw(std::uint32_t index) const noexcept;

    class iterator {
    public:
        Event operator*() const noexcept { return {events_->raw(index_), time_}; }
        iterator& operator++() noexcept;
        bool operator==(const iterator& other) const noexcept { return index_ == other.index_; }
        std::uint32_t index() const noexcept { return index_; }  // raw position in the list

    private:
        friend class InputEvents;
        iterator(const InputEvents* events, std::uint32_t index, std::uint32_t floor) noexcept;
        void settle() noexcept;  // moves to the next usable entry at or after index_

        const InputEvents* events_;
        std::uint32_t index_;
        std::uint32_t floor_;  // time of the previous usable event
        std::uint32_t time_ = 0;
    };

    // Usable events in list order with non-decreasing times.
    iterator begin() const noexcept { return iterator(this, 0, 0); }
    iterator end() const noexcept { return iterator(this, size_, 0); }

private:
    const clap_input_events* list_;
    std::uint32_t size_;
};

// Events that share one time, and the frames they govern. The first batch starts at frame 0 and
// holds the events at time 0 (possibly none); each later batch starts at the time of its first
// event. Together the batches cover a block from frame 0 to its end without gaps.
class Batch {
public:
    std::uint32_t start() const noexcept { return start_; }

    // [begin, end) frames of a block of `frames` frames this batch renders, both clamped to it.
    struct Range {
        std::uint32_t begin;
        std::uint32_t end;
    };
    Range range(std::uint32_t frames) const noexcept;

    class iterator {
    public:
        Event operator*() const noexcept { return {events_->raw(index_), time_}; }
        iterator& operator++() noexcept;
        bool operator==(const iterator& other) const noexcept { return index_ == other.index_; }

    private:
        friend class Batch;
        iterator(const InputEvents* events, std::uint32_t index, std::uint32_t last, std::uint32_t time) noexcept;
        void settle() noexcept;

        const InputEvents* events_;
        std::uint32_t index_;
        std::uint32_t last_;
        std::uint32_t time_;
    };

    iterator begin() const noexcept { return iterator(events_, first_, last_, start_); }
    iterator end() const noexcept { return iterator(events_, last_, last_, start_); }

private:
    friend class Batcher;
    const InputEvents* events_ = nullptr;
    std::uint32_t first_ = 0;  // raw index range of the batch's entries
    std::uint32_t last_ = 0;
    std::uint32_t start_ = 0;
    std::optional<std::uint32_t> next_start_;
};

// Cuts a list into batches: `while (batcher.next(batch)) { apply batch's events; render range }`.
class Batcher {
public:
    explicit Batcher(const InputEvents& events) noexcept : events_(&events) {}
    [[nodiscard]] bool next(Batch& out) noexcept;

private:
    const InputEvents* events_;
    InputEvents::iterator cursor_ = events_->begin();
    bool first_ = true;
};

// The host's output list. A missing list or callback refuses every push; refusals are counted.
class OutputEvents {
public:
    explicit OutputEvents(const clap_output_events* list) noexcept : list_(list) {}

    template <class E>
    bool try_push(const E& event) noexcept {
        static_assert(offsetof(E, header) == 0);
        return try_push_header(&event.header);
    }
    bool try_push_header(const clap_event_header* header) noexcept;

    std::uint32_t dropped() const noexcept { return dropped_; }

private:
    const clap_output_events* list_;
    std::uint32_t dropped_ = 0;
};

// Builders: the header filled for the core space (size of the layout, flags 0).
clap_event_note make_note(std::uint16_t type, std::uint32_t time, std::int16_t port, std::int16_t channel,
                          std::int16_t key, double velocity, std::int32_t note_id = -1) noexcept;
clap_event_param_value make_param_value(std::uint32_t time, clap_id id, double value) noexcept;
clap_event_param_gesture make_gesture(bool begin, std::uint32_t time, clap_id id) noexcept;
clap_event_midi make_midi(std::uint32_t time, std::uint16_t port, std::uint8_t status, std::uint8_t data1,
                          std::uint8_t data2) noexcept;

}  // namespace clap_abi
