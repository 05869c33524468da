#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "ondrel-model/param.h"

// The model's event queue: every value change, gesture begin and gesture end in the order they
// happen, numbered from `base`. Several readers (the link to the audio side, the view's sync) keep
// their own cursors; compaction drops what every cursor has passed. Main thread only.
namespace ondrel_model {

// Who made a change. Only Ui gestures become undo steps; Host changes are never sent back.
enum class Origin : std::uint8_t { Ui = 0, Host = 1, Undo = 2 };

}  // namespace ondrel_model

namespace ondrel_model::log {

using param::ParamIndex;

struct ModelEvent {
    enum class Kind : std::uint8_t { ParamChanged = 0, GestureBegin = 1, GestureEnd = 2 };
    Kind kind = Kind::ParamChanged;
    Origin origin = Origin::Ui;
    ParamIndex param = 0;
    float value = 0.0f;  // ParamChanged only: the new stored value

    static constexpr ModelEvent changed(ParamIndex p, float v, Origin o) { return {Kind::ParamChanged, o, p, v}; }
    static constexpr ModelEvent gesture_begin(ParamIndex p, Origin o) { return {Kind::GestureBegin, o, p, 0.0f}; }
    static constexpr ModelEvent gesture_end(ParamIndex p, Origin o) { return {Kind::GestureEnd, o, p, 0.0f}; }
    bool operator==(const ModelEvent&) const = default;
};

// What a read hands out: the unread events oldest first, as the two contiguous pieces of the
// ring (the second may be empty). Valid until the log is next changed.
struct LogSlices {
    std::span<const ModelEvent> first;
    std::span<const ModelEvent> second;

    std::size_t size() const noexcept { return first.size() + second.size(); }
    bool empty() const noexcept { return size() == 0; }
    const ModelEvent& operator[](std::size_t i) const noexcept {
        return i < first.size() ? first[i] : second[i - first.size()];
    }
    template <class F>
    void for_each(F&& f) const {
        for (const auto& e : first) f(e);
        for (const auto& e : second) f(e);
    }
};

class EventLog {
public:
    void push(const ModelEvent& event);
    // From the reader's cursor (or from the oldest kept event when the cursor is older than
    // `base`) to the newest; the cursor moves just past the newest.
    LogSlices read(std::uint64_t& cursor) const noexcept;
    // Drops the events that the smallest cursor has passed; with no cursors nothing happens.
    void compact(std::span<const std::uint64_t> cursors) noexcept;

    std::uint64_t base() const noexcept { return base_; }
    // The sequence number the next event will get: a cursor that has read everything.
    std::uint64_t end() const noexcept { return base_ + size_; }
    std::size_t size() const noexcept { return size_; }

private:
    std::uint64_t base_ = 0;
    std::vector<ModelEvent> ring_{};  // capacity a power of two (or empty)
    std::size_t head_ = 0;            // position of the oldest event
    std::size_t size_ = 0;
};

}  // namespace ondrel_model::log
