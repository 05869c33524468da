/*
 * Converts between CLAP parameter values and VST3's normalised 0..1 values, and builds the list a
 * VST3 host reads. ParamTable copies each usable CLAP parameter info into a ParamEntry, keeps an
 * index sorted by id for find, and drops the 64 MIDI-mapping parameters when any CLAP id falls in
 * their range. info answers for CLAP entries first, then derives the MIDI entries from the index
 * alone. midi_param_of and midi_bytes turn such a parameter's id and value back into a MIDI
 * message.
 */
#include "platform/vst3/params.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "platform/vst3/messages.h"
#include "platform/vst3/text.h"

namespace vst3_face {
namespace {

double clamp01(double v) noexcept {
    // Every comparison with NaN is false, so the negated test sends NaN to 0.
    if (!(v >= 0.0)) return 0.0;  // NaN too
    return v > 1.0 ? 1.0 : v;
}

const char* slot_name(MidiSlot slot) noexcept {
    switch (slot) {
        case MidiSlot::ModWheel: return messages::MOD_WHEEL;
        case MidiSlot::Sustain: return messages::SUSTAIN;
        case MidiSlot::ChannelPressure: return messages::CHANNEL_PRESSURE;
        case MidiSlot::PitchBend: return messages::PITCH_BEND;
    }
    return "";
}

}  // namespace

double ParamEntry::to_normalized(double plain) const noexcept {
    const double span = max - min;
    // A zero, negative or NaN span gives 0 instead of a division by it.
    if (!(span > 0.0)) return 0.0;
    return clamp01((plain - min) / span);
}

double ParamEntry::to_plain(double normalized) const noexcept {
    const double n = clamp01(normalized);
    if (steps > 0) {
        // Discrete values take equal shares of the 0..1 range, as VST3 hosts expect.
        const int32 index = std::min(steps, base::sat_cast<int32>(std::floor(n * (steps + 1))));
        // Discrete values are taken as one apart from min, matching how the constructor derives
        // steps from max - min.
        return min + static_cast<double>(index);
    }
    return min + n * (max - min);
}

int32 ParamEntry::vst_flags() const noexcept {
    using clap_abi::CLAP_PARAM_IS_AUTOMATABLE;
    int32 f = 0;
    if (clap_flags & CLAP_PARAM_IS_AUTOMATABLE) f |= ParameterInfo::kCanAutomate;
    if (clap_flags & clap_abi::CLAP_PARAM_IS_HIDDEN) f |= ParameterInfo::kIsHidden;
    if (clap_flags & clap_abi::CLAP_PARAM_IS_READONLY) f |= ParameterInfo::kIsReadOnly;
    if (clap_flags & clap_abi::CLAP_PARAM_IS_PERIODIC) f |= ParameterInfo::kIsWrapAround;
    if (clap_flags & clap_abi::CLAP_PARAM_IS_BYPASS) f |= ParameterInfo::kIsBypass;
    // An enum parameter that is not stepped is not reported as a list.
    if ((clap_flags & clap_abi::CLAP_PARAM_IS_ENUM) && steps > 0) f |= ParameterInfo::kIsList;
    return f;
}

std::optional<MidiParam> midi_param_of(ParamID id) noexcept {
    // The range holds 64 ids; MIDI_PARAM_BASE + 13 gives channel 3, slot 1 (Sustain).
    if (id < MIDI_PARAM_BASE || id >= MIDI_PARAM_BASE + MIDI_PARAM_COUNT) return std::nullopt;
    const int k = static_cast<int>(id - MIDI_PARAM_BASE);
    return MidiParam{k / MIDI_SLOTS, static_cast<MidiSlot>(k % MIDI_SLOTS)};
}

int32 midi_steps(MidiSlot slot) noexcept { return slot == MidiSlot::PitchBend ? 16383 : 127; }

std::array<std::uint8_t, 3> midi_bytes(MidiParam p, double normalized) noexcept {
    // Pitch bend at 0.25 gives 4095.75, rounded to 4096: low byte 0, high byte 32.
    const int v = base::round_to<int>(clamp01(normalized) * midi_steps(p.slot));
    // Masking keeps the channel inside the status byte's low nibble.
    const auto ch = static_cast<std::uint8_t>(p.channel & 15);
    const auto lo = static_cast<std::uint8_t>(v & 127);
    switch (p.slot) {
        case MidiSlot::ModWheel: return {static_cast<std::uint8_t>(0xB0 | ch), 1, lo};
        case MidiSlot::Sustain: return {static_cast<std::uint8_t>(0xB0 | ch), 64, lo};
        // Channel pressure has one data byte; the third byte is padding.
        case MidiSlot::ChannelPressure: return {static_cast<std::uint8_t>(0xD0 | ch), lo, 0};
        case MidiSlot::PitchBend:
            return {static_cast<std::uint8_t>(0xE0 | ch), lo, static_cast<std::uint8_t>((v >> 7) & 127)};
    }
    return {0, 0, 0};
}

ParamTable::ParamTable(const clap_abi::clap_plugin* plugin, const clap_abi::clap_plugin_params* params) {
    if (plugin != nullptr && params != nullptr && params->count != nullptr && params->get_info != nullptr) {
        const std::uint32_t n = params->count(plugin);
        entries_.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            clap_abi::clap_param_info ci{};
            // Parameters the plug-in cannot describe, or that carry the invalid id, are skipped,
            // so entries_ may hold fewer than n.
            if (!params->get_info(plugin, i, &ci) || ci.id == clap_abi::CLAP_INVALID_ID) continue;
            // Forces a terminator so the copy into name stops inside the buffer.
            ci.name[sizeof ci.name - 1] = 0;
            ParamEntry e;
            e.id = ci.id;
            e.clap_flags = ci.flags;
            e.cookie = ci.cookie;
            e.min = ci.min_value;
            e.max = ci.max_value;
            e.def = ci.default_value;
            // Min 0 and max 3 give 3 steps, four values; a stepped parameter with max not above
            // min stays continuous.
            if ((ci.flags & clap_abi::CLAP_PARAM_IS_STEPPED) && ci.max_value > ci.min_value)
                e.steps = base::round_to<int32>(ci.max_value - ci.min_value);
            e.name = ci.name;
            // One CLAP id in the MIDI range turns all MIDI mapping off, so no id means both a CLAP
            // and a MIDI parameter.
            if (midi_param_of(e.id)) midi_mapped_ = false;
            entries_.push_back(std::move(e));
        }
    }
    // Sorting indices rather than entries keeps entries_ in the plug-in's order for info while
    // find searches by id.
    by_id_.resize(entries_.size());
    for (std::uint32_t i = 0; i < by_id_.size(); ++i) by_id_[i] = i;
    std::sort(by_id_.begin(), by_id_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return entries_[a].id < entries_[b].id; });
}

int32 ParamTable::count() const noexcept {
    return static_cast<int32>(entries_.size()) + (midi_mapped_ ? MIDI_PARAM_COUNT : 0);
}

bool ParamTable::info(int32 index, ParameterInfo& out) const noexcept {
    if (index < 0 || index >= count()) return false;
    out = ParameterInfo{};
    const auto n = static_cast<int32>(entries_.size());
    if (index < n) {
        const ParamEntry& e = entries_[static_cast<std::size_t>(index)];
        out.id = e.id;
        write_utf16(e.name, out.title, 128);
        write_utf16(e.name, out.shortTitle, 128);
        out.stepCount = e.steps;
        out.defaultNormalizedValue = e.to_normalized(e.def);
        out.unitId = kRootUnitId;
        out.flags = e.vst_flags();
        return true;
    }
    const int k = index - n;
    // MIDI parameters run channel by channel: index n + 6 is channel 1, ChannelPressure.
    const MidiParam p{k / MIDI_SLOTS, static_cast<MidiSlot>(k % MIDI_SLOTS)};
    out.id = midi_param_id(p.channel, p.slot);
    try {
        write_utf16(messages::midi_param(p.channel, slot_name(p.slot)), out.title, 128);
    } catch (...) {
        out.title[0] = 0;  // formatting failed to allocate: an empty title beats no answer
    }
    write_utf16(slot_name(p.slot), out.shortTitle, 128);
    out.stepCount = midi_steps(p.slot);
    // Pitch bend defaults to its centre, 8192 of 16383; the controllers default to 0.
    out.defaultNormalizedValue = p.slot == MidiSlot::PitchBend ? 8192.0 / 16383.0 : 0.0;
    // Each channel's MIDI parameters share unit 1 + channel, while CLAP parameters sit in the root
    // unit.
    out.unitId = 1 + p.channel;
    out.flags = ParameterInfo::kIsHidden;
    return true;
}

const ParamEntry* ParamTable::find(ParamID id) const noexcept {
    auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                               [&](std::uint32_t i, ParamID v) { return entries_[i].id < v; });
    // lower_bound gives the insertion point for an absent id, so the id itself is compared.
    if (it == by_id_.end() || entries_[*it].id != id) return nullptr;
    return &entries_[*it];
}

}  // namespace vst3_face
