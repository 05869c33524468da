/*
 * Converts single CLAP host events into engine input: note and MIDI events become a NoteEvent,
 * parameter value events become a table index and clamped value, and a transport event becomes a
 * Transport. Malformed or unsupported events give nothing or the defaults, so callers can drop
 * them without further checks.
 */
#include "ondrel-clap/host_events.h"

#include <cmath>
#include <limits>

namespace ondrel_clap {

using ondrel_bridge::note::NoteEvent;

namespace {

// Negatives, zero and NaN fail the comparison and give 0, and 1 or more gives 1; e.g. 1.7 gives 1
// and 0.4 stays 0.4.
float unit(double v) noexcept {
    if (!(v > 0.0)) return 0.0f;
    return v >= 1.0 ? 1.0f : static_cast<float>(v);
}

}  // namespace

std::optional<NoteEvent> note_event(const clap_abi::clap_event_header* header) noexcept {
    using namespace clap_abi;
    if (const auto* n = event_as<clap_event_note>(header)) {
        // Note-end events and ports above 0 give no note.
        if (n->header.type == CLAP_EVENT_NOTE_END || n->port_index > 0) return std::nullopt;
        // -1 is the wildcard; only a note-off or a choke may use it.
        const bool on = n->header.type == CLAP_EVENT_NOTE_ON;
        // Keeps 0..last as is and turns -1 into ANY unless this is a note-on; e.g. key -1 on a
        // note-off gives ANY, while key -1 on a note-on, or key 128, gives nothing.
        const auto field = [on](std::int16_t v, std::int16_t last) -> std::optional<std::uint8_t> {
            if (v >= 0 && v <= last) return static_cast<std::uint8_t>(v);
            if (v == -1 && !on) return NoteEvent::ANY;
            return std::nullopt;
        };
        const auto ch = field(n->channel, 15);
        const auto key = field(n->key, 127);
        if (!ch || !key || !std::isfinite(n->velocity)) return std::nullopt;
        switch (n->header.type) {
            case CLAP_EVENT_NOTE_ON: return NoteEvent::note_on(*ch, *key, unit(n->velocity));
            case CLAP_EVENT_NOTE_OFF: return NoteEvent::note_off(*ch, *key, unit(n->velocity));
            case CLAP_EVENT_NOTE_CHOKE: return NoteEvent::choke(*ch, *key);
            default: return std::nullopt;
        }
    }
    if (const auto* m = event_as<clap_event_midi>(header)) {
        if (m->port_index != 0) return std::nullopt;
        // The three bytes go to from_midi unchanged, and its result is returned as is.
        return NoteEvent::from_midi(m->data[0], m->data[1], m->data[2]);
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, float>> param_value(const clap_abi::clap_event_header* header,
                                                           const params::ParamIds& ids,
                                                           ondrel_model::param::ParamTable table) noexcept {
    const auto* p = clap_abi::event_as<clap_abi::clap_event_param_value>(header);
    if (p == nullptr || p->param_id == clap_abi::CLAP_INVALID_ID) return std::nullopt;
    const auto index = ids.index(p->param_id);
    // An id known to ids but past the table's end is refused, so the lookup below stays in range.
    if (!index || *index >= table.size()) return std::nullopt;
    const auto value = static_cast<float>(p->value);
    if (!std::isfinite(value)) return std::nullopt;
    return std::pair{*index, table[*index].clamp(value)};
}

ondrel_bridge::engine::Transport transport_of(const clap_abi::clap_event_transport* t) noexcept {
    using namespace clap_abi;
    ondrel_bridge::engine::Transport out;
    if (t == nullptr) return out;
    // Tempo is taken only when flagged, positive and finite; otherwise the default stays.
    if ((t->flags & CLAP_TRANSPORT_HAS_TEMPO) && t->tempo > 0.0 && std::isfinite(t->tempo)) out.tempo = t->tempo;
    // Without a beat timeline the position is unknown, not 0: the engine keeps its own count.
    out.beats = (t->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
                    ? static_cast<double>(t->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR)
                    : std::numeric_limits<double>::quiet_NaN();
    // A zero numerator or denominator keeps the default signature; e.g. 7/0 is ignored.
    if ((t->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) && t->tsig_num != 0 && t->tsig_denom != 0) {
        out.numerator = t->tsig_num;
        out.denominator = t->tsig_denom;
    }
    out.playing = (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    return out;
}

}  // namespace ondrel_clap
