#pragma once
#include <cstdint>
#include <span>

#include "base/fn_ref.h"
#include "ondrel-bridge/event.h"
#include "ondrel-bridge/telemetry.h"

// The editor's interface to its end of the editor-audio link. Used only on the editor's thread
// (the host's main thread); no operation blocks. `UiLink` is the implementation.
namespace ondrel_bridge::link {

// Receives (parameter index, value) for each host-side change that `poll_host` reports.
using HostValueSink = base::FnRef<void(std::uint32_t index, float value)>;

class EngineLink {
public:
    virtual ~EngineLink() = default;

    // Queues an event for the audio side. A Value's value is kept as the newest editor value of its
    // parameter first. A full ring drops the event, counts it and asks for a full resend; never
    // blocks. A parameter index at or above the parameter count stops (violated invariant).
    virtual void send(const event::EngineEvent& event) = 0;
    // Reports every host-side value published since the last poll, lowest index first; two
    // publishes of one parameter between polls give one report with the newer value.
    virtual void poll_host(HostValueSink sink) = 0;
    // A full value set (one per parameter, table order; extra values ignored, missing ones keep
    // their editor value) that the audio side takes over as a whole at its next drain or seed.
    virtual void load(std::span<const float> values) = 0;
    // The telemetry block's reader, for reading in place.
    virtual telemetry::TelemetryReader& telemetry() = 0;
};

}  // namespace ondrel_bridge::link
