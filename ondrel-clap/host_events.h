#pragma once
#include <cstdint>
#include <optional>
#include <utility>

#include "ondrel-bridge/engine.h"
#include "ondrel-bridge/note.h"
#include "ondrel-clap/param_ids.h"
#include "ondrel-model/param.h"
#include "platform/clap/abi.h"
#include "platform/clap/events.h"

// Turning the host's CLAP events into engine input, and the editor's changes into CLAP output
// events. Audio thread safe: nothing here allocates, locks or throws.
namespace ondrel_clap {

// A note for the engine, or none. CLAP notes on port 0 or a negative port, channel 0..15 and key
// 0..127; a note-off or choke may give -1 for either (NoteEvent::ANY), a note-on may not. Velocity
// clamped to 0..1 (a non-finite one refuses the note). MIDI only on port 0.
std::optional<ondrel_bridge::note::NoteEvent> note_event(const clap_abi::clap_event_header* header) noexcept;

// (table index, value clamped by its spec) for a parameter value event of a known id. A
// non-finite value is refused: the parameter keeps what it had.
std::optional<std::pair<std::uint32_t, float>> param_value(const clap_abi::clap_event_header* header,
                                                           const params::ParamIds& ids,
                                                           ondrel_model::param::ParamTable table) noexcept;

// The block's transport: the defaults unless the host's event says otherwise.
ondrel_bridge::engine::Transport transport_of(const clap_abi::clap_event_transport* t) noexcept;

// The editor's changes as CLAP output events at frame 0, addressed by each spec's id.
class ClapHostEvents {
public:
    ClapHostEvents(const clap_abi::clap_output_events* out, ondrel_model::param::ParamTable table) noexcept
        : out_(out), table_(table) {}
    void param_value(std::uint32_t index, double value) noexcept {
        if (index < table_.size()) out_.try_push(clap_abi::make_param_value(0, table_[index].id, value));
    }
    void gesture_begin(std::uint32_t index) noexcept {
        if (index < table_.size()) out_.try_push(clap_abi::make_gesture(true, 0, table_[index].id));
    }
    void gesture_end(std::uint32_t index) noexcept {
        if (index < table_.size()) out_.try_push(clap_abi::make_gesture(false, 0, table_[index].id));
    }

private:
    clap_abi::OutputEvents out_;
    ondrel_model::param::ParamTable table_;
};

}  // namespace ondrel_clap
