/*
 * Implements the event helpers. is_usable checks a header's alignment, event space and announced
 * size against the core layout of its type. InputEvents and its iterator walk the host's list,
 * skipping unusable entries and lifting each time to the previous one. Batcher groups consecutive
 * events of equal lifted time into Batch records whose frame ranges tile the block. OutputEvents
 * forwards pushes and counts refusals, and the make_ builders fill core headers.
 */
#include "platform/clap/events.h"

#include <algorithm>
#include <cstdint>

namespace clap_abi {

namespace {

struct Layout {
    std::uint32_t size;
    std::uint32_t align;
};

template <class E>
constexpr Layout layout_of() noexcept {
    return {sizeof(E), alignof(E)};
}

// Size and alignment of each core type's layout; {0, 0} for a type we do not know.
constexpr Layout core_layout(std::uint16_t type) noexcept {
    // Types that share a layout share a case: all four note types read as clap_event_note.
    switch (type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
        case CLAP_EVENT_NOTE_END: return layout_of<clap_event_note>();
        case CLAP_EVENT_NOTE_EXPRESSION: return layout_of<clap_event_note_expression>();
        case CLAP_EVENT_PARAM_VALUE: return layout_of<clap_event_param_value>();
        case CLAP_EVENT_PARAM_MOD: return layout_of<clap_event_param_mod>();
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        case CLAP_EVENT_PARAM_GESTURE_END: return layout_of<clap_event_param_gesture>();
        case CLAP_EVENT_TRANSPORT: return layout_of<clap_event_transport>();
        case CLAP_EVENT_MIDI: return layout_of<clap_event_midi>();
        case CLAP_EVENT_MIDI_SYSEX: return layout_of<clap_event_midi_sysex>();
        case CLAP_EVENT_MIDI2: return layout_of<clap_event_midi2>();
        // Size 0 makes is_usable reject the type before the alignment test runs, so the modulo
        // never divides by this zero align.
        default: return {0, 0};
    }
}

}  // namespace

bool is_usable(const clap_event_header* header) noexcept {
    if (header == nullptr) return false;
    const auto addr = reinterpret_cast<std::uintptr_t>(header);
    // Base alignment is checked first, because space_id and type are then read through the
    // pointer.
    if (addr % alignof(clap_event_header) != 0) return false;
    if (header->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    const Layout need = core_layout(header->type);
    // Example: a CLAP_EVENT_PARAM_VALUE header announcing fewer bytes than clap_event_param_value
    // is rejected; a larger announced size is accepted.
    return need.size != 0 && header->size >= need.size && addr % need.align == 0;
}

// ---- InputEvents ---------------------------------------------------------------------------------

InputEvents::InputEvents(const clap_input_events* list) noexcept
    : list_(list != nullptr && list->size != nullptr && list->get != nullptr ? list : nullptr),
      size_(list_ != nullptr ? std::min(list_->size(list_), MAX_INPUT_EVENTS) : 0) {}

// size_ is 0 for a missing list, so this index check also keeps a null list_ from being
// dereferenced.
const clap_event_header* InputEvents::raw(std::uint32_t index) const noexcept {
    if (index >= size_) return nullptr;
    return list_->get(list_, index);
}

InputEvents::iterator::iterator(const InputEvents* events, std::uint32_t index, std::uint32_t floor) noexcept
    : events_(events), index_(index), floor_(floor) {
    // Settling here puts begin() on the first usable entry, or at size_ when there is none.
    settle();
}

void InputEvents::iterator::settle() noexcept {
    while (index_ < events_->size_) {
        const clap_event_header* h = events_->raw(index_);
        if (h == nullptr) {
            index_ = events_->size_;  // the list ends where the host cannot give an entry
            return;
        }
        if (is_usable(h)) {
            // Example: raw times 5, 3, 8 come out as 5, 5, 8, because the 3 is lifted to the floor
            // of 5 left by the previous event.
            time_ = std::max(h->time, floor_);
            return;
        }
        ++index_;
    }
}

InputEvents::iterator& InputEvents::iterator::operator++() noexcept {
    // The current lifted time becomes the floor before advancing, so the lift carries across any
    // skipped entries.
    floor_ = time_;
    ++index_;
    settle();
    return *this;
}

// ---- Batches -------------------------------------------------------------------------------------

Batch::Range Batch::range(std::uint32_t frames) const noexcept {
    // Example: with frames = 64, a batch at 10 whose next batch starts at 80 renders [10, 64). A
    // last batch with no next start runs to 64, and a start past the block gives the empty range
    // [64, 64).
    return {std::min(start_, frames), std::min(next_start_.value_or(frames), frames)};
}

Batch::iterator::iterator(const InputEvents* events, std::uint32_t index, std::uint32_t last,
                          std::uint32_t time) noexcept
    : events_(events), index_(index), last_(last), time_(time) {
    settle();
}

void Batch::iterator::settle() noexcept {
    while (index_ < last_) {
        const clap_event_header* h = events_->raw(index_);
        if (h == nullptr) {
            // A null entry ends the batch, just as it ends the list.
            index_ = last_;
            return;
        }
        // No lifting happens here: every event in the batch is handed out with the batch's start
        // time.
        if (is_usable(h)) return;
        ++index_;
    }
}

Batch::iterator& Batch::iterator::operator++() noexcept {
    ++index_;
    settle();
    return *this;
}

bool Batcher::next(Batch& out) noexcept {
    const InputEvents::iterator end = events_->end();
    std::uint32_t start = 0;
    // The first call always yields a batch at frame 0, even for an empty list or one with no event
    // at time 0, so rendering always begins at frame 0.
    if (first_) {
        first_ = false;
    } else if (cursor_ == end) {
        return false;
    } else {
        start = (*cursor_).time;
    }
    out.events_ = events_;
    out.start_ = start;
    // Raw indices bound the batch; Batch's iterator skips the unusable entries between them again.
    out.first_ = cursor_.index();
    while (!(cursor_ == end) && (*cursor_).time == start) ++cursor_;
    out.last_ = cursor_.index();
    // Example: lifted times 0, 0, 7 give a first batch of two events with next start 7, then a
    // batch at 7 with none. A list whose first time is 4 gives an empty first batch at 0 that ends
    // at 4.
    out.next_start_ = cursor_ == end ? std::nullopt : std::optional<std::uint32_t>((*cursor_).time);
    return true;
}

// ---- Output --------------------------------------------------------------------------------------

bool OutputEvents::try_push_header(const clap_event_header* header) noexcept {
    // A null list, a missing callback and a refusal by the host each count as one drop.
    if (list_ != nullptr && list_->try_push != nullptr && list_->try_push(list_, header)) return true;
    ++dropped_;
    return false;
}

namespace {

clap_event_header core_header(std::uint32_t size, std::uint16_t type, std::uint32_t time) noexcept {
    return {.size = size, .time = time, .space_id = CLAP_CORE_EVENT_SPACE_ID, .type = type, .flags = 0};
}

}  // namespace

clap_event_note make_note(std::uint16_t type, std::uint32_t time, std::int16_t port, std::int16_t channel,
                          std::int16_t key, double velocity, std::int32_t note_id) noexcept {
    // The header size is the layout's own size, matching what is_usable requires of that type.
    return {.header = core_header(sizeof(clap_event_note), type, time),
            .note_id = note_id,
            .port_index = port,
            .channel = channel,
            .key = key,
            .velocity = velocity};
}

clap_event_param_value make_param_value(std::uint32_t time, clap_id id, double value) noexcept {
    // The -1 fields leave the value unbound to any particular note, port, channel or key.
    return {.header = core_header(sizeof(clap_event_param_value), CLAP_EVENT_PARAM_VALUE, time),
            .param_id = id,
            .cookie = nullptr,
            .note_id = -1,
            .port_index = -1,
            .channel = -1,
            .key = -1,
            .value = value};
}

clap_event_param_gesture make_gesture(bool begin, std::uint32_t time, clap_id id) noexcept {
    const std::uint16_t type = begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    return {.header = core_header(sizeof(clap_event_param_gesture), type, time), .param_id = id};
}

clap_event_midi make_midi(std::uint32_t time, std::uint16_t port, std::uint8_t status, std::uint8_t data1,
                          std::uint8_t data2) noexcept {
    return {.header = core_header(sizeof(clap_event_midi), CLAP_EVENT_MIDI, time),
            .port_index = port,
            .data = {status, data1, data2}};
}

}  // namespace clap_abi
