/*
 * Answers the host's edit-controller, MIDI-mapping and unit questions for Component. Calls that
 * reach the plug-in or shared values take a MainCall, so the end of the outermost one hands the
 * host what it owes; most calls that only read tables call offer_view_size instead. MIDI-mapped
 * ids sit beside the plug-in's own: their values live in midi_values_ and their text is a step
 * number from midi_steps, while plug-in ids convert through ParamEntry and params_ext_. Calls that
 * can throw run inside guarded, which logs and returns a neutral result.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers.h"
#include "platform/vst3/component.h"
#include "platform/vst3/component_call.h"
#include "platform/vst3/plug_view.h"

// The edit controller, MIDI mapping and unit faces of Component.
namespace vst3_face {

using namespace clap_abi;
using component_detail::FixedEvents;
using component_detail::write_number;

// ---- IEditController -----------------------------------------------------------------------------

// The component's state is the whole state; the controller face has none of its own. The two
// loads send nothing, a size waiting for the view's thread included: a host may hold a lock around
// a load that it takes again in resizeView.
tresult Component::setComponentState(IBStream*) { return kResultOk; }
tresult Component::controller_set_state(IBStream*) { return kResultOk; }
// Unlike the two loads, saving may hand over a view size that is waiting.
tresult Component::controller_get_state(IBStream*) {
    offer_view_size();
    return kResultOk;
}

int32 Component::getParameterCount() {
    offer_view_size();
    // Before initialization the host sees no parameters at all, whatever params_ holds.
    return initialized() ? params_.count() : 0;
}

tresult Component::getParameterInfo(int32 index, ParameterInfo& info) {
    offer_view_size();
    return params_.info(index, info) ? kResultOk : kInvalidArgument;
}

tresult Component::getParamStringByValue(ParamID id, ParamValue normalized, String128 string) {
    return guarded("getParamStringByValue", kInternalError, [&]() -> tresult {
        if (string == nullptr) return kInvalidArgument;
        // MIDI-mapped ids are answered first and without the lock, from the slot's step count
        // alone; a normalized value of 2.0 clamps to 1.0 and prints the full step count.
        if (const auto midi = params_.midi_mapped() ? midi_param_of(id) : std::nullopt) {
            const int steps = midi_steps(midi->slot);
            write_number(base::round_to<int>(std::clamp(normalized, 0.0, 1.0) * steps), string);
            return kResultOk;
        }
        const ParamEntry* e = params_.find(id);
        if (e == nullptr) return kInvalidArgument;
        // The lock is taken only once the id is known, so the plug-in's text callbacks run on the
        // locked main thread.
        MainCall call(*this);
        if (params_ext_ == nullptr || params_ext_->value_to_text == nullptr) return kResultFalse;
        char text[CLAP_NAME_SIZE] = {};
        if (!params_ext_->value_to_text(plugin_, id, e->to_plain(normalized), text, sizeof text)) return kResultFalse;
        // The plug-in may fill the whole buffer; the last byte is forced to end the string before
        // it is converted.
        text[sizeof text - 1] = 0;
        write_utf16(text, string, 128);
        return kResultOk;
    });
}

tresult Component::getParamValueByString(ParamID id, TChar* string, ParamValue& normalized) {
    return guarded("getParamValueByString", kInternalError, [&]() -> tresult {
        if (string == nullptr) return kInvalidArgument;
        const std::string text = from_utf16(string, 128);
        if (const auto midi = params_.midi_mapped() ? midi_param_of(id) : std::nullopt) {
            int v = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            // The whole text must be one integer: "12x" stops early and gives kResultFalse, while
            // "-5" parses and later clamps to 0.0.
            if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return kResultFalse;
            normalized = std::clamp(static_cast<double>(v) / midi_steps(midi->slot), 0.0, 1.0);
            return kResultOk;
        }
        const ParamEntry* e = params_.find(id);
        if (e == nullptr) return kInvalidArgument;
        MainCall call(*this);
        if (params_ext_ == nullptr || params_ext_->text_to_value == nullptr) return kResultFalse;
        double plain = 0.0;
        if (!params_ext_->text_to_value(plugin_, id, text.c_str(), &plain)) return kResultFalse;
        normalized = e->to_normalized(plain);
        return kResultOk;
    });
}

ParamValue Component::normalizedParamToPlain(ParamID id, ParamValue normalized) {
    offer_view_size();
    // Here a plug-in parameter wins over a MIDI mapping of the same id, and an id known to neither
    // passes through unchanged.
    if (const ParamEntry* e = params_.find(id)) return e->to_plain(normalized);
    if (const auto midi = params_.midi_mapped() ? midi_param_of(id) : std::nullopt)
        return std::clamp(normalized, 0.0, 1.0) * midi_steps(midi->slot);
    return normalized;
}

ParamValue Component::plainParamToNormalized(ParamID id, ParamValue plain) {
    offer_view_size();
    if (const ParamEntry* e = params_.find(id)) return e->to_normalized(plain);
    if (const auto midi = params_.midi_mapped() ? midi_param_of(id) : std::nullopt)
        return std::clamp(plain / midi_steps(midi->slot), 0.0, 1.0);
    return plain;
}

ParamValue Component::getParamNormalized(ParamID id) {
    return guarded("getParamNormalized", ParamValue{0.0}, [&]() -> ParamValue {
        MainCall call(*this);
        if (const auto midi = params_.midi_mapped() ? midi_param_of(id) : std::nullopt)
            return midi_values_[static_cast<std::size_t>(id - MIDI_PARAM_BASE)];
        const ParamEntry* e = params_.find(id);
        // The return type has no error value, so any lookup or callback failure reads as 0.0.
        if (e == nullptr || params_ext_ == nullptr || params_ext_->get_value == nullptr) return 0.0;
        double plain = 0.0;
        if (!params_ext_->get_value(plugin_, id, &plain)) return 0.0;
        return e->to_normalized(plain);
    });
}

tresult Component::setParamNormalized(ParamID id, ParamValue value) {
    return guarded("setParamNormalized", kInternalError, [&]() -> tresult {
        MainCall call(*this);
        // A NaN or infinite value is refused before anything, MIDI slot included, is stored.
        if (!std::isfinite(value)) return kInvalidArgument;  // the value stays as it was
        if (params_.midi_mapped() && midi_param_of(id)) {
            // A MIDI-mapped value is only stored here, clamped to 0..1, and is never sent to the
            // plug-in.
            midi_values_[static_cast<std::size_t>(id - MIDI_PARAM_BASE)] = std::clamp(value, 0.0, 1.0);
            return kResultOk;
        }
        const ParamEntry* e = params_.find(id);
        if (e == nullptr) return kInvalidArgument;
        // While active the value reaches the plug-in through process; while inactive a
        // main-thread flush hands it over.
        if (!active_.load()) {
            const clap_event_param_value ev{.header = {.size = sizeof(clap_event_param_value),
                                                       .time = 0,
                                                       .space_id = CLAP_CORE_EVENT_SPACE_ID,
                                                       .type = CLAP_EVENT_PARAM_VALUE,
                                                       .flags = 0},
                                            .param_id = id,
                                            .cookie = e->cookie,
                                            .note_id = -1,
                                            .port_index = -1,
                                            .channel = -1,
                                            .key = -1,
                                            .value = e->to_plain(value)};
            // The single event and its list live only in this block, so flush_main must be done
            // with them before it returns.
            FixedEvents events{&ev, 1};
            const clap_input_events in{.ctx = &events, .size = &FixedEvents::size, .get = &FixedEvents::get};
            flush_main(&in);
        }
        return kResultOk;
    });
}

// The gestures the replaced handler has begun end there, at the next sending point; the new one has
// begun none. A send under way stops calling the replaced one.
tresult Component::setComponentHandler(IComponentHandler* handler) {
    return guarded("setComponentHandler", kInternalError, [&]() -> tresult {
        Counted<IComponentHandler> fresh(handler);  // counted before the lock is taken, let go after it
        MainCall call(*this);
        // Setting the same handler again keeps its open gestures with it.
        if (handler == handler_.get()) return kResultOk;
        // With gestures open, the old handler moves into owed_ends_ together with them, so its
        // endEdit calls go out at the next sending point; otherwise it is simply retired.
        if (open_gestures_.empty()) {
            retire(std::move(handler_));
        } else {
            owed_ends_.push_back(OwedEnds{std::move(handler_), std::exchange(open_gestures_, {})});
        }
        handler_ = std::move(fresh);
        // The serial changes with each replacement, letting an outbox taken earlier tell that its
        // handler is no longer current.
        handler_serial_.fetch_add(1);
        return kResultOk;
    });
}

// The plug-in's editor as an X11 plug view, for the "editor" view of a plug-in that has a gui.
IPlugView* Component::createView(FIDString name) {
    return guarded("createView", static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        MainCall call(*this);
        // A null or other view name, or a missing plug-in, yields no view.
        if (name == nullptr || std::strcmp(name, "editor") != 0 || plugin_ == nullptr) return nullptr;
        const void* gui = plugin_->get_extension != nullptr ? plugin_->get_extension(plugin_, CLAP_EXT_GUI) : nullptr;
        if (gui == nullptr) return nullptr;
        // The caller receives the new View, which keeps a reference to this component.
        return new View(*this);
    });
}

// ---- IMidiMapping ----------------------------------------------------------------------------

tresult Component::getMidiControllerAssignment(int32 bus, int16 channel, CtrlNumber ctrl, ParamID& id) {
    offer_view_size();
    // Mappings exist only with MIDI mapping on and an event input, and only for bus 0 and channels
    // inside MIDI_CHANNELS.
    if (!params_.midi_mapped() || event_in_.empty() || bus != 0 || channel < 0 || channel >= MIDI_CHANNELS) {
        return kResultFalse;
    }
    MidiSlot slot;
    // Four controllers map to a slot; every other controller number has no parameter.
    switch (ctrl) {
        case kCtrlModWheel: slot = MidiSlot::ModWheel; break;
        case kCtrlSustainOnOff: slot = MidiSlot::Sustain; break;
        case kAfterTouch: slot = MidiSlot::ChannelPressure; break;
        case kPitchBend: slot = MidiSlot::PitchBend; break;
        default: return kResultFalse;
    }
    id = midi_param_id(channel, slot);
    return kResultTrue;
}

// ---- IUnitInfo -------------------------------------------------------------------------------

int32 Component::getUnitCount() {
    offer_view_size();
    // Unit 0 is the root; with MIDI mapping there is one more unit per MIDI channel.
    return 1 + (params_.midi_mapped() ? MIDI_CHANNELS : 0);
}

tresult Component::getUnitInfo(int32 index, UnitInfo& info) {
    return guarded("getUnitInfo", kInternalError, [&]() -> tresult {
        // Bounds come from getUnitCount, so the count and the infos always agree.
        if (index < 0 || index >= getUnitCount()) return kInvalidArgument;
        info = UnitInfo{};
        info.id = index;
        // Every unit but the root hangs under it; index 3, for example, names itself with
        // midi_unit(2).
        info.parentUnitId = index == 0 ? kNoParentUnitId : kRootUnitId;
        info.programListId = kNoProgramListId;
        write_utf16(index == 0 ? std::string(messages::ROOT_UNIT) : messages::midi_unit(index - 1), info.name, 128);
        return kResultOk;
    });
}

// No program lists are offered, so each program query below answers kResultFalse and selectUnit
// accepts any unit without keeping it.
int32 Component::getProgramListCount() {
    offer_view_size();
    return 0;
}
tresult Component::getProgramListInfo(int32, ProgramListInfo&) {
    offer_view_size();
    return kResultFalse;
}
tresult Component::getProgramName(ProgramListID, int32, String128) {
    offer_view_size();
    return kResultFalse;
}
tresult Component::getProgramInfo(ProgramListID, int32, CString, String128) {
    offer_view_size();
    return kResultFalse;
}
tresult Component::hasProgramPitchNames(ProgramListID, int32) {
    offer_view_size();
    return kResultFalse;
}
tresult Component::getProgramPitchName(ProgramListID, int32, int16, String128) {
    offer_view_size();
    return kResultFalse;
}
UnitID Component::getSelectedUnit() {
    offer_view_size();
    return kRootUnitId;
}
tresult Component::selectUnit(UnitID) {
    offer_view_size();
    return kResultOk;
}

tresult Component::getUnitByBus(MediaType type, BusDirection dir, int32 bus, int32 channel, UnitID& unit) {
    offer_view_size();
    if (type != kEvent || dir != kInput || bus != 0 || event_in_.empty() || !params_.midi_mapped() || channel < 0 ||
        channel >= MIDI_CHANNELS) {
        return kResultFalse;
    }
    // Units follow getUnitInfo's numbering: MIDI channel 0 is unit 1, channel 15 unit 16.
    unit = 1 + channel;
    return kResultOk;
}

tresult Component::setUnitProgramData(int32, int32, IBStream*) {
    offer_view_size();
    return kResultFalse;
}

}  // namespace vst3_face
