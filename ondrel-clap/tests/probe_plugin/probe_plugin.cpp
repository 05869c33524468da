// A product for the shell's tests: the test kit's parameter table and an engine that turns what
// reaches it into sound a test can read. Left = the last value of the Level parameter, right = the
// number of held notes plus 1000 while flush-to-zero is on; the telemetry values report the
// transport and the floating-point mode.
#include <xmmintrin.h>

#include <array>
#include <memory>

#include "ondrel-clap/clap.h"
#include "testkit/params.h"

namespace {

using namespace ondrel_bridge::engine;

// Implements the engine calls the shell makes, storing what each call delivers so that process and
// values can report it back to a test.
class ProbeEngine {
public:
    void note(const NoteEvent& n) noexcept {
        if (n.tag == NoteEvent::Tag::NoteOn) ++notes_;
        // A note-off without a held note leaves the count at 0 instead of going negative.
        if (n.tag == NoteEvent::Tag::NoteOff && notes_ > 0) --notes_;
        if (n.tag == NoteEvent::Tag::PitchBend) bend_ = n.value;
        // Every note event, note-off and pitch bend included, overwrites last_velocity_ with its
        // value, which values reports in slot 8.
        last_velocity_ = n.value;
    }
    void transport(const Transport& t) noexcept { transport_ = t; }
    void set_param(std::uint32_t i, float v) noexcept {
        // Indexes past the table are ignored.
        if (i < values_.size()) values_[i] = v;
    }
    // Packs the shown group and page into one number: group 1, page 2 gives 102. It stays at -1
    // until the first call.
    void shown(std::uint16_t group, std::uint16_t page) noexcept { shown_ = static_cast<float>(group * 100 + page); }
    void process(const Outputs& out) noexcept {
        // Reads the floating-point control register on each block, so ftz_ reflects the mode in
        // effect while process runs.
        ftz_ = (_mm_getcsr() & 0x8040u) == 0x8040u;
        for (std::uint32_t f = 0; f < out.frames; ++f) {
            // With two held notes and the mode on, r is 1002.
            const float l = values_[testkit::LEVEL], r = static_cast<float>(notes_) + (ftz_ ? 1000.0f : 0.0f);
            if (out.count == 2) {
                out.channels[0][f] = l;
                out.channels[1][f] = r;
            } else if (out.count == 1) {
                // With one channel the two values are averaged: l = 0.5 and r = 1000 give 500.25.
                out.channels[0][f] = 0.5f * (l + r);
            }
        }
    }
    void reset() noexcept { ++resets_; }
    // Always reports the same meter entry, so a test has a known value to look for.
    void meters(MeterSink sink) noexcept { sink(0, 0.5f, 0.25f); }
    // A test reads each value back by its slot number, so changing this order changes what those
    // slots mean.
    void values(ValueSink sink) noexcept {
        sink(0, static_cast<float>(transport_.tempo));
        sink(1, static_cast<float>(transport_.beats));
        sink(2, transport_.playing ? 1.0f : 0.0f);
        sink(3, ftz_ ? 1.0f : 0.0f);
        sink(4, static_cast<float>(transport_.numerator));
        sink(5, bend_);
        sink(6, shown_);
        sink(7, static_cast<float>(resets_));
        sink(8, last_velocity_);
    }
    void scope(ScopeSink) noexcept {}

private:
    std::array<float, testkit::PARAM_COUNT> values_{};
    int notes_ = 0;
    // The -1 starting values tell a test that no shown call or note has arrived yet.
    float bend_ = 0.0f, shown_ = -1.0f, last_velocity_ = -1.0f;
    int resets_ = 0;
    bool ftz_ = false;
    Transport transport_;
};

// No controls; one page group "main" of three pages.
constexpr ondrel_core::raster::EmbeddedPngs NO_ART{};
constexpr ondrel_core::raster::EmbeddedPngs PROBE_PAGES[] = {NO_ART, NO_ART, NO_ART};
constexpr ondrel_core::layout::PageGroup PROBE_GROUPS[] = {{"main", PROBE_PAGES, {0, 0, 1060, 586}}};
// The layout's size matches the group's rectangle of 1060 by 586.
constexpr ondrel_core::layout::Layout PROBE_LAYOUT{{}, PROBE_GROUPS, 1060.0f, 586.0f};

ondrel::editor::EditorState probe_state(std::unique_ptr<ondrel_bridge::link::EngineLink> link,
                                        ondrel::editor::SharedPresetStore user_store) {
    // Builds the editor state from the fixed layout and the test kit's table, passing the given
    // link and user store and naming the app as probe at 0.1.4.
    return ondrel::editor::EditorState(PROBE_LAYOUT, testkit::PARAMS, {}, std::move(link),
                                       {.store = std::move(user_store), .app = {{"probe", "0.1.4"}}});
}

constexpr std::string_view FEATURES[] = {"instrument", "synthesizer", "stereo"};

struct ProbePlugin {
    using Engine = ProbeEngine;
    // A function-local static is built on the first call, so every later call returns that same
    // object.
    static const ondrel::plugin::PluginUi& ui() {
        static const ondrel::plugin::PluginUi UI{
            .vendor = "Korvane Labs",
            .product = "probe",
            .version = "0.1.4",
            .display_name = "probe",
            .params = testkit::PARAMS,
            .faceplate = nullptr,
            .state = &probe_state,
            .frame = 0,
            .id = "labs.korvane.probe",
            .features = FEATURES,
        };
        return UI;
    }
    // Ignores its float argument and returns a fresh engine on each call.
    static std::unique_ptr<ProbeEngine> engine(float) { return std::make_unique<ProbeEngine>(); }
    // Returns no preset store.
    static std::unique_ptr<ondrel::presets::PresetStore> preset_store() { return nullptr; }
};

}  // namespace

// Exports the CLAP entry point for the shell instantiated with ProbePlugin.
CLAP_ABI_EXPORT_ENTRY(ondrel_clap::Clap<ProbePlugin>)
