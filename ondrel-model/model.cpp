/*
 * Stores the editor's parameter values: Model holds clamped values, one optional open gesture per
 * parameter, the event log, the undo stack and queued requests, and Edit is the path that changes
 * them. A change normally runs begin, set, end. begin records the opening value and logs
 * GestureBegin; set clamps and logs ParamChanged only when the bits change; end logs GestureEnd
 * and records an undo entry for a Ui gesture whose value moved. Undo and redo replay steps as
 * Undo-origin gestures, which end never records. open_gestures_ counts the filled slots of
 * gestures_ and is kept in step by begin and end.
 */
#include "ondrel-model/model.h"

#include <bit>
#include <cstdint>

#include "base/floats.h"
#include "base/invariant.h"
#include "ondrel-model/model_messages.h"

namespace ondrel_model::model {

using base::same_bits;

// Starts with one empty gesture slot per spec and each value at its clamped default; clamp stops
// on a spec whose bounds are inverted or NaN.
Model::Model(ParamTable specs) : specs_(specs), gestures_(specs.size()) {
    values_.reserve(specs.size());
    for (const auto& s : specs) values_.push_back(s.clamp(s.default_value));
}

std::size_t Model::checked(ParamIndex index) const {
    // An out-of-range index stops the program rather than returning an error.
    if (index >= values_.size()) base::stop(messages::PARAM_INDEX_OUT_OF_RANGE);
    return index;
}

float Model::get_normalized(ParamIndex index) const {
    const std::size_t i = checked(index);
    return specs_[i].normalize(values_[i]);
}

// The Edit keeps a reference to this model and must not outlive it.
Edit Model::edit(Origin origin) noexcept { return Edit(*this, origin); }

std::vector<Request> Model::take_requests() noexcept {
    std::vector<Request> out;
    // Swapping leaves requests_ empty and hands the queue out without copying its elements.
    out.swap(requests_);
    return out;
}

void Model::replay(ParamIndex index, float value) {
    // Goes through a full begin/set/end, so log readers see a replay like any other edit; the Undo
    // origin keeps end from recording a new entry.
    Edit e(*this, Origin::Undo);
    e.begin(index);
    e.set(index, value);
    e.end(index);
}

bool Model::undo() {
    // If a replayed parameter had an open gesture, begin would reuse it and end would close the
    // user's gesture, so any open gesture refuses the step.
    if (any_gesture_open()) return false;
    auto step = undo_.take_undo();
    if (!step) return false;
    // Reverts entries newest first to each before value, so a step that touched one parameter
    // twice ends at its earliest value.
    for (auto it = step->rbegin(); it != step->rend(); ++it) replay(it->param, it->before);
    return true;
}

bool Model::redo() {
    if (any_gesture_open()) return false;
    auto step = undo_.take_redo();
    if (!step) return false;
    // Reapplies entries in recorded order with their after values.
    for (const auto& e : *step) replay(e.param, e.after);
    return true;
}

void Model::clear_history() {
    undo_.clear();
    // Open gestures stay open but rebase their before, so the entry their end records covers only
    // changes made after the snapshot.
    for (std::size_t i = 0; i < gestures_.size(); ++i)
        if (gestures_[i]) gestures_[i]->before = values_[i];
}

void Edit::begin(ParamIndex index) {
    const std::size_t i = model_.checked(index);
    auto& g = model_.gestures_[i];
    // A second begin keeps the first origin and opening value, and open_gestures_ counts the
    // gesture once.
    if (g) return;
    g = Gesture{origin_, model_.values_[i]};
    ++model_.open_gestures_;
    model_.log_.push(ModelEvent::gesture_begin(index, origin_));
}

void Edit::set(ParamIndex index, float value) {
    const std::size_t i = model_.checked(index);
    // Clamping turns NaN into the default and rounds discrete kinds, so only valid values are
    // stored.
    const float v = model_.specs_[i].clamp(value);
    // Compared by bits, so 0.0 and -0.0 count as different while an identical write logs nothing.
    if (same_bits(v, model_.values_[i])) return;
    model_.values_[i] = v;
    model_.log_.push(ModelEvent::changed(index, v, origin_));
}

// The position goes through the spec's taper via denormalize and is then stored by set.
void Edit::set_normalized(ParamIndex index, float position) {
    const std::size_t i = model_.checked(index);
    set(index, model_.specs_[i].denormalize(position));
}

void Edit::end(ParamIndex index) {
    const std::size_t i = model_.checked(index);
    auto& slot = model_.gestures_[i];
    // end without an open gesture logs nothing and records nothing.
    if (!slot) return;
    const Gesture g = *slot;
    // Copied before reset because reset destroys the stored gesture.
    slot.reset();
    --model_.open_gestures_;
    model_.log_.push(ModelEvent::gesture_end(index, origin_));
    const float after = model_.values_[i];
    // Uses the opener's origin, not this Edit's; a gesture whose value came back to its opening
    // bits leaves no entry.
    if (g.origin == Origin::Ui && !same_bits(after, g.before))
        model_.undo_.record(undo::UndoEntry{index, g.before, after});
}

void Edit::reset(ParamIndex index) {
    const std::size_t i = model_.checked(index);
    // begin captures the current value before the default is written, so an undo restores it; an
    // already open gesture is reused and closed here.
    begin(index);
    set(index, model_.specs_[i].default_value);
    end(index);
}

void Edit::load_values(std::span<const float> values) {
    // A shorter list leaves the trailing parameters untouched.
    if (values.size() > model_.values_.size()) base::stop(messages::TOO_MANY_VALUES);
    // The group turns every entry recorded for a Ui load into one undo step.
    group([&](Edit& e) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Compares the raw incoming value, before clamping, so an out-of-range value that
            // clamps to the current one still logs a begin/end pair.
            if (same_bits(values[i], model_.values_[i])) continue;
            const auto index = static_cast<ParamIndex>(i);
            e.begin(index);
            e.set(index, values[i]);
            e.end(index);
        }
    });
}

}  // namespace ondrel_model::model
