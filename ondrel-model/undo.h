#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// Undo and redo history of the user's edits: each step is a list of (parameter, before, after).
// Main thread only; grows on demand, trimmed to `depth` steps.
namespace ondrel_model::undo {

struct UndoEntry {
    std::uint32_t param = 0;
    float before = 0.0f;
    float after = 0.0f;
    bool operator==(const UndoEntry&) const = default;
};

using UndoStep = std::vector<UndoEntry>;

class UndoStack {
public:
    static constexpr std::size_t DEFAULT_DEPTH = 100;

    // A new step discards the redo history, then the oldest steps beyond the depth.
    void push(UndoStep step);
    // Groups do not nest: a begin while one is open joins it.
    void begin_group();
    // Pushes the group as one step when it has entries; an empty group is dropped.
    void end_group();
    // Into the open group when there is one, else as a step of its own.
    void record(const UndoEntry& entry);

    std::optional<UndoStep> take_undo();  // newest done step, also copied to the redo history
    std::optional<UndoStep> take_redo();  // newest redo step, also copied back to done (no trim)

    void clear();  // empties done and undone; an open group stays
    void set_depth(std::size_t depth);

    const std::deque<UndoStep>& done() const noexcept { return done_; }
    const std::vector<UndoStep>& undone() const noexcept { return undone_; }
    std::size_t depth() const noexcept { return depth_; }
    bool group_open() const noexcept { return group_.has_value(); }

private:
    void trim();

    std::deque<UndoStep> done_{};     // oldest first
    std::vector<UndoStep> undone_{};  // most recently undone last
    std::size_t depth_ = DEFAULT_DEPTH;
    std::optional<UndoStep> group_{};
};

}  // namespace ondrel_model::undo
