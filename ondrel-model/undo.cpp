/*
 * Keeps undo history as two stacks: done steps in a deque, trimmed from the front to the depth,
 * and undone steps in a vector. Edits are recorded into an optional open group, which end_group
 * turns into one step. Taking an undo or redo moves a step from one stack to the other and returns
 * a copy to the caller.
 */
#include "ondrel-model/undo.h"

#include <utility>

namespace ondrel_model::undo {

void UndoStack::push(UndoStep step) {
    // Any new step makes the redo history stale, so it is dropped first.
    undone_.clear();
    done_.push_back(std::move(step));
    trim();
}

void UndoStack::begin_group() {
    if (!group_) group_.emplace();
}

void UndoStack::end_group() {
    if (!group_) return;
    UndoStep step = std::move(*group_);
    group_.reset();
    if (!step.empty()) push(std::move(step));
}

void UndoStack::record(const UndoEntry& entry) {
    if (group_) group_->push_back(entry);
    else push(UndoStep{entry});
}

std::optional<UndoStep> UndoStack::take_undo() {
    if (done_.empty()) return std::nullopt;
    UndoStep step = std::move(done_.back());
    done_.pop_back();
    // A copy stays on the redo stack so that take_redo can hand the same step back.
    undone_.push_back(step);
    return step;
}

std::optional<UndoStep> UndoStack::take_redo() {
    if (undone_.empty()) return std::nullopt;
    UndoStep step = std::move(undone_.back());
    undone_.pop_back();
    done_.push_back(step);
    return step;
}

void UndoStack::clear() {
    done_.clear();
    undone_.clear();
}

void UndoStack::set_depth(std::size_t depth) {
    depth_ = depth;
    trim();
}

void UndoStack::trim() {
    while (done_.size() > depth_) done_.pop_front();
}

}  // namespace ondrel_model::undo
