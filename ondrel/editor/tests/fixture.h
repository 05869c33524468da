/*
 * Builds the small product the editor tests run against: six parameter specs, thirteen faceplate
 * controls with one binding each, and page artwork without images. FakeLink stands in for the
 * engine. It records every event and load the editor sends, hands queued host values to the editor
 * when polled, and exposes a telemetry reader fed by a tap the tests write to. make_state wires
 * the layout, specs, bindings and link into an EditorState.
 */
#pragma once
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "ondrel-bridge/engine_link.h"
#include "ondrel-bridge/telemetry.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-core/raster.h"
#include "ondrel-model/binding.h"
#include "ondrel-model/param.h"
#include "ondrel/editor/editor_state.h"

// A tiny product for the framework's tests: six parameters, a 400 × 300 faceplate with one control
// of most kinds and a three-page group, and a link that records what the editor sends.
namespace ondrel_test {

using namespace ondrel_model::param;
using ondrel_core::layout::Control;
using ondrel_core::layout::ControlId;
using ondrel_core::layout::ControlKind;
using ondrel_core::layout::Layout;
using ondrel_core::layout::PageGroup;
using ondrel_core::layout::PageRef;
using ondrel_core::raster::EmbeddedPngs;
using Tag = ControlKind::Tag;

// Labels for the stepped WAVE parameter, which starts at its first entry.
inline constexpr std::string_view WAVES[] = {"Saw", "Square", "Sine"};

// Parameter indexes in SPECS order; PARAM_COUNT is their number, six.
enum : ParamIndex { CUTOFF, RES, WAVE, DRIVE, LEVEL, ROUTE, PARAM_COUNT };
// The tests' tips "Cutoff  50 %" and "Resonance  0.00" follow from these defaults, units and
// decimal counts. with_id tags each spec with its own index.
inline const ParamSpec SPECS[] = {
    continuous("Cutoff", 0, 100, 50, Taper::linear(), "%", 0).with_id(CUTOFF),
    continuous("Resonance", 0, 1, 0, Taper::linear(), "", 2).with_id(RES),
    stepped("Wave", WAVES, 0).with_id(WAVE),
    toggle("Drive", false).with_id(DRIVE),
    continuous("Level", 0, 1, 0.8f, Taper::linear(), "", 2).with_id(LEVEL),
    continuous("Route", 0, 1, 0, Taper::linear(), "", 2).with_id(ROUTE),
};

// Control ids in the same order as CONTROLS and bindings(); CONTROL_COUNT is thirteen.
enum : ControlId {
    KNOB,
    RES_KNOB,
    FADER,
    PAGE1_KNOB,
    TAB0,
    TAB1,
    TAB2,
    PRESET,
    SCOPE,
    METER,
    BROWSE,
    MENU,
    ROUTE_KNOB,
    CONTROL_COUNT
};

// Artwork without images: each raster paints its clear colour.
inline constexpr EmbeddedPngs NO_ART{ondrel_core::raster::PngSourceKind::Embedded, {}, 400.0f, 300.0f};
inline constexpr EmbeddedPngs PAGE_ART[] = {NO_ART, NO_ART, NO_ART};
// One group, "main", with three imageless pages drawn into the band y 110–270.
inline constexpr PageGroup GROUPS[] = {{"main", PAGE_ART, {0, 110, 400, 160}}};
// PAGE1_KNOB appears only on page 1 of the group and ROUTE_KNOB only on page 0. The tabs at y 280
// sit below the group's band, so they stay visible on every page.
inline constexpr Control CONTROLS[] = {
    {{20, 20, 40, 40}, "cutoff", nullptr, ControlKind::of(Tag::Knob), KNOB, {}},
    {{80, 20, 40, 40}, "res", nullptr, ControlKind::of(Tag::Knob), RES_KNOB, {}},
    {{140, 20, 20, 80}, "level", nullptr, ControlKind::of(Tag::Fader), FADER, {}},
    {{20, 120, 40, 40}, "cutoff_b", nullptr, ControlKind::of(Tag::Knob), PAGE1_KNOB, PageRef{0, 1}},
    {{10, 280, 40, 14}, "one", nullptr, ControlKind::tab("main", 0), TAB0, {}},
    {{60, 280, 40, 14}, "two", nullptr, ControlKind::tab("main", 1), TAB1, {}},
    {{110, 280, 40, 14}, "three", nullptr, ControlKind::tab("main", 2), TAB2, {}},
    {{200, 20, 160, 20}, "name", nullptr, ControlKind::of(Tag::Preset), PRESET, {}},
    {{200, 50, 160, 50}, "scope", nullptr, ControlKind::of(Tag::Scope), SCOPE, {}},
    {{370, 20, 16, 80}, "out", nullptr, ControlKind::of(Tag::Meter), METER, {}},
    {{200, 120, 40, 16}, "browse", nullptr, ControlKind::of(Tag::Action), BROWSE, {}},
    {{250, 120, 40, 16}, "menu", nullptr, ControlKind::of(Tag::Button), MENU, {}},
    {{300, 200, 30, 30}, "route", nullptr, ControlKind::of(Tag::Knob), ROUTE_KNOB, PageRef{0, 0}},
};
inline constexpr Layout LAYOUT{CONTROLS, GROUPS, 400.0f, 300.0f};

// Returns one binding per control in CONTROLS order. KNOB and PAGE1_KNOB both drive CUTOFF, which
// is why a host change to CUTOFF damages two rects.
inline std::vector<ondrel_model::binding::BoxedBinding> bindings() {
    using namespace ondrel_model::binding;
    static constexpr ParamIndex WATCHED[] = {DRIVE};
    std::vector<BoxedBinding> b;
    b.push_back(std::make_unique<ParamKnob>(CUTOFF));
    b.push_back(std::make_unique<ParamKnob>(RES));
    b.push_back(std::make_unique<ParamFader>(LEVEL));
    b.push_back(std::make_unique<ParamKnob>(CUTOFF));
    for (int i = 0; i < 3; ++i) b.push_back(std::make_unique<TabButton>());
    b.push_back(std::make_unique<PresetButton>());
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<PresetCommand>(PresetCommandKind::Browse));
    // MENU's button watches DRIVE and counts as on once DRIVE reaches 0.5.
    b.push_back(std::make_unique<PanelButton>(WATCHED, [](const auto& m) { return m.value(DRIVE) >= 0.5f; }));
    b.push_back(std::make_unique<ParamKnob>(ROUTE));
    return b;
}

// Records what the editor sends and feeds it host values; the telemetry tap writes what the
// reader will see.
struct FakeLink final : ondrel_bridge::link::EngineLink {
    struct Log {
        std::vector<ondrel_bridge::event::EngineEvent> sent;
        std::deque<std::pair<std::uint32_t, float>> host;
        std::vector<std::vector<float>> loads;
        ondrel_bridge::telemetry::Telemetry telemetry = ondrel_bridge::telemetry::telemetry_with_frame(8);
    };
    explicit FakeLink(Log& log) : log_(log) {}
    void send(const ondrel_bridge::event::EngineEvent& e) override { log_.sent.push_back(e); }
    // Drains the queued host values in arrival order, handing each index and value to the sink. A
    // poll with nothing queued does nothing.
    void poll_host(ondrel_bridge::link::HostValueSink sink) override {
        while (!log_.host.empty()) {
            const auto [i, v] = log_.host.front();
            log_.host.pop_front();
            sink(i, v);
        }
    }
    void load(std::span<const float> values) override { log_.loads.emplace_back(values.begin(), values.end()); }
    ondrel_bridge::telemetry::TelemetryReader& telemetry() override { return log_.telemetry.reader; }
    Log& log_;
};

// Every preset change ends within the call that asks for it, however slow the machine: only the
// tests of work in steps choose a step budget of their own.
inline ondrel::editor::EditorState make_state(FakeLink::Log& log, ondrel::editor::Parts presets = {}) {
    ondrel::editor::EditorState state(LAYOUT, SPECS, bindings(), std::make_unique<FakeLink>(log), std::move(presets));
    state.presets().set_step_budget(ondrel::presets::Budget::whole());
    return state;
}

// A plain grey faceplate.
inline std::unique_ptr<ondrel_core::raster::RasterSource> faceplate() {
    // The colour an imageless faceplate is cleared to.
    return std::make_unique<ondrel_core::raster::EmbeddedRaster>(NO_ART, raster::Color::from_rgba8(58, 60, 66, 255));
}

}  // namespace ondrel_test
