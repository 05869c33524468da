#pragma once
#include <span>

#include "ondrel-bridge/engine_link.h"
#include "ondrel-bridge/telemetry.h"

// For tests of an editor state that needs a link but no engine: everything sent is dropped, the host
// never changes a value and the telemetry stays empty.
namespace ondrel_bridge::testing {

struct NullLink final : link::EngineLink {
    NullLink() : telemetry_(telemetry::telemetry()) {}
    void send(const event::EngineEvent&) override {}
    void poll_host(link::HostValueSink) override {}
    void load(std::span<const float>) override {}
    telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }
    telemetry::Telemetry telemetry_;
};

}  // namespace ondrel_bridge::testing
