#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ondrel-model/log.h"
#include "ondrel-model/param.h"
#include "ondrel-model/request.h"
#include "ondrel-model/undo.h"

// The editor's copy of every parameter value with the bookkeeping that turns edits into host
// gestures and undo steps. Lives on the main thread inside the editor state; the audio side never
// touches it. Every change goes through an Edit that carries its Origin.
namespace ondrel_model::model {

using log::EventLog;
using log::ModelEvent;
using param::ParamIndex;
using param::ParamSpec;
using param::ParamTable;
using request::Request;
using undo::UndoStack;

struct Gesture {
    Origin origin = Origin::Ui;  // of the edit that opened it
    float before = 0.0f;         // the value when it opened
    bool operator==(const Gesture&) const = default;
};

class Edit;

class Model {
public:
    // Every value at its spec's clamped default. A spec with min above max (or NaN bounds) stops.
    explicit Model(ParamTable specs);

    ParamTable specs() const noexcept { return specs_; }
    std::size_t size() const noexcept { return values_.size(); }
    // Plain units, always clamped (and whole for stepped and toggle kinds).
    std::span<const float> values() const noexcept { return values_; }
    float value(ParamIndex index) const { return values_[checked(index)]; }
    float get_normalized(ParamIndex index) const;
    const std::optional<Gesture>& gesture(ParamIndex index) const { return gestures_[checked(index)]; }
    bool any_gesture_open() const noexcept { return open_gestures_ > 0; }

    // Refused (false, nothing logged) while any gesture is open or when there is no step.
    bool undo();
    bool redo();
    // One parameter as one gesture with origin Undo.
    void replay(ParamIndex index, float value);
    // After a host snapshot: empties undo and redo (an open group stays) and re-bases every open
    // gesture on the current value.
    void clear_history();
    void set_undo_depth(std::size_t n) { undo_.set_depth(n); }

    EventLog& log() noexcept { return log_; }
    const EventLog& log() const noexcept { return log_; }
    UndoStack& undo_stack() noexcept { return undo_; }
    const UndoStack& undo_stack() const noexcept { return undo_; }
    const std::vector<Request>& requests() const noexcept { return requests_; }
    // The editor state takes the whole queue after each dispatch.
    std::vector<Request> take_requests() noexcept;

    Edit edit(Origin origin) noexcept;

private:
    friend class Edit;
    std::size_t checked(ParamIndex index) const;

    ParamTable specs_;
    std::vector<float> values_;
    std::vector<std::optional<Gesture>> gestures_;
    std::size_t open_gestures_ = 0;
    EventLog log_;
    UndoStack undo_;
    std::vector<Request> requests_;
};

// A short-lived handle pairing the model with the origin of its changes.
class Edit {
public:
    Edit(Model& model, Origin origin) noexcept : model_(model), origin_(origin) {}

    // Opens a gesture unless one is open (the open one and its opening value stay).
    void begin(ParamIndex index);
    // Clamps and stores; a value equal in bits to the stored one logs nothing. No gesture, no undo.
    void set(ParamIndex index, float value);
    void set_normalized(ParamIndex index, float position);
    // Closes the gesture; a Ui gesture whose value changed (by bits) becomes an undo entry.
    void end(ParamIndex index);
    // begin, set to the default, end: one gesture.
    void reset(ParamIndex index);
    float get_normalized(ParamIndex index) const { return model_.get_normalized(index); }
    void request(Request r) { model_.requests_.push_back(r); }

    // Runs f(edit) inside one undo group, so every undo entry made inside becomes one step.
    template <class F>
    void group(F&& f) {
        model_.undo_.begin_group();
        try {
            f(*this);
        } catch (...) {
            model_.undo_.end_group();
            throw;
        }
        model_.undo_.end_group();
    }
    // A preset load: one group in which every parameter whose bits differ from values[i] gets
    // begin, set, end. The list may be shorter than the table, never longer (that stops).
    void load_values(std::span<const float> values);

    Origin origin() const noexcept { return origin_; }
    const Model& model() const noexcept { return model_; }

private:
    Model& model_;
    Origin origin_;
};

}  // namespace ondrel_model::model
