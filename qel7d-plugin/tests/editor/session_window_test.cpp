// A user's session with the instrument's editor in a real X server, the module loaded through its
// CLAP face: the page tabs, one control of every kind, a matrix row, the layer copy behind its
// dialog, keys with and without a panel open, and a random sound; what the host hears is checked,
// and each page is written as a picture at zoom 1.0 and 2.0 for looking at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/watchdog.h"
#include "ondrel-clap/state.h"
#include "qel7d-plugin/tests/editor/x11_host.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/matrix.h"
#include "qel7d/params.h"

namespace {

using namespace clap_abi;
using ondrel_core::layout::ControlId;
using qel7d::faceplate::CONTROLS;
using Frame = std::vector<std::uint32_t>;

// A faceplate control by its key, a parameter id by its name.
ControlId control(std::string_view key) {
    const auto it = std::ranges::find_if(CONTROLS, [&](const auto& c) { return c.key == key; });
    if (it == CONTROLS.end()) ADD_FAILURE() << "no control " << key;
    return it == CONTROLS.end() ? 0 : it->id;
}
clap_id param(std::string_view name) {
    const auto it = std::ranges::find_if(qel7d::PARAMS, [&](const auto& p) { return p.name == name; });
    if (it == qel7d::PARAMS.end()) ADD_FAILURE() << "no parameter " << name;
    return it == qel7d::PARAMS.end() ? 0 : it->id;
}

// What the host heard from the plug-in, in order.
struct Heard {
    enum Kind { Begin, Value, End } kind;
    clap_id param;
    double value;
};

struct WindowSession : x11_host::Editor {
    void SetUp() override {
        x11_host::Editor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
        parent.emplace();
        ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
        ASSERT_TRUE(open(parent->window));
        child = parent->children(parent->window).at(0);
        ASSERT_TRUE(until([&] { return !frame().empty(); }));
    }
    void TearDown() override {
        if (child != 0) gui->destroy(plugin->plugin());
    }

    // Takes what the plug-in has for the host: its parameter events and the keys handed back.
    void listen() {
        test_host::EventList none;
        test_host::OutputList out;
        plugin->flush(none, out);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto type = out.header(i).type;
            if (const auto* g = out.as<clap_event_param_gesture>(i))
                heard.push_back({type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? Heard::Begin : Heard::End, g->param_id, 0});
            else if (const auto* v = out.as<clap_event_param_value>(i))
                heard.push_back({Heard::Value, v->param_id, v->value});
        }
        keys_to_host += parent->keys_handed_back();
    }
    // Runs the host's timer (which pumps the editor) and listens until `done` holds; false when it
    // does not before the watchdog's time.
    template <class F>
    bool until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + base::testing::WATCHDOG;
        for (;;) {
            plugin->fire_timers();
            listen();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            usleep(2000);
        }
    }
    void pump_for(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        until([&] { return std::chrono::steady_clock::now() >= end; });
    }

    Frame frame() const { return parent->pixels(child); }
    // The window's picture once it differs from `before` and has stopped changing.
    Frame settled(const Frame& before) {
        Frame now;
        EXPECT_TRUE(until([&] { return (now = frame()) != before; })) << "the window did not change";
        for (int i = 0; i < 50; ++i) {
            pump_for(40);  // longer than two of the window's frames
            Frame next = frame();
            if (next == now) break;
            now = std::move(next);
        }
        return now;
    }
    Frame picture(const Frame& before, const std::string& name) {
        Frame f = settled(before);
        parent->write_png(child, f, "session_" + std::string(zoom == 1.0f ? "1.0_" : "2.0_") + name + ".png");
        return f;
    }

    // ---- input, in the window's pixels at the current zoom
    std::string at(float x, float y) const {
        return " --window " + std::to_string(child) + " " + std::to_string(std::lround(x * zoom)) + " " +
               std::to_string(std::lround(y * zoom));
    }
    std::string at(ControlId c) const {
        const auto& r = CONTROLS[c].rect;
        return at(r.x + r.w / 2, r.y + r.h / 2);
    }
    void click(const std::string& where) {
        ASSERT_TRUE(x11_host::xdotool("mousemove" + where + " mousedown 1 mouseup 1"));
    }
    void drag(ControlId c, float dy) {
        const auto& r = CONTROLS[c].rect;
        const float x = r.x + r.w / 2, y = r.y + r.h / 2;
        ASSERT_TRUE(x11_host::xdotool("mousemove" + at(x, y) + " mousedown 1"));
        pump_for(20);
        for (int step = 1; step <= 6; ++step) {
            ASSERT_TRUE(x11_host::xdotool("mousemove" + at(x, y + dy * static_cast<float>(step) / 6)));
            pump_for(20);
        }
        ASSERT_TRUE(x11_host::xdotool("mouseup 1"));
    }
    void key(const std::string& name) { ASSERT_TRUE(x11_host::xdotool("key " + name)); }

    // ---- what the host heard
    // The kinds heard for `param` from `from` on, repeated values as one.
    std::vector<std::string> gesture(clap_id param, std::size_t from) const {
        std::vector<std::string> seen;
        for (std::size_t i = from; i < heard.size(); ++i) {
            if (heard[i].param != param) continue;
            const char* k = heard[i].kind == Heard::Begin ? "begin" : heard[i].kind == Heard::End ? "end" : "value";
            if (seen.empty() || seen.back() != k || heard[i].kind != Heard::Value) seen.emplace_back(k);
        }
        return seen;
    }
    bool ended(clap_id param, std::size_t from) const {
        for (std::size_t i = from; i < heard.size(); ++i)
            if (heard[i].param == param && heard[i].kind == Heard::End) return true;
        return false;
    }
    std::optional<double> last_heard(clap_id param) const {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->param == param && it->kind == Heard::Value) return it->value;
        return std::nullopt;
    }
    std::vector<clap_id> params_heard(std::size_t from) const {
        std::vector<clap_id> ids;
        for (std::size_t i = from; i < heard.size(); ++i)
            if (std::ranges::find(ids, heard[i].param) == ids.end()) ids.push_back(heard[i].param);
        return ids;
    }
    double value(clap_id param) const { return plugin->param_value(param).value_or(NAN); }
    // One of the editor's UI pairs in the state the host would save with its project.
    std::optional<std::string> saved_ui(const std::string& key) const {
        const auto blob = plugin->save_state();
        if (!blob || blob->size() < 12) return std::nullopt;
        const std::uint32_t count = (*blob)[8] | (*blob)[9] << 8 | (*blob)[10] << 16 | (*blob)[11] << 24;
        auto pairs = ondrel_clap::state::decode_ui(*blob, 12 + 8 * std::size_t{count} + 4);
        if (const auto* ui = std::get_if<ondrel_clap::state::UiPairs>(&pairs))
            for (const auto& [k, v] : *ui)
                if (k == key) return v;
        return std::nullopt;
    }

    // Each page by its tab: the host's saved page follows, and the window shows another picture.
    void visit_pages() {
        Frame shown = frame();
        const char* names[] = {"layer1", "layer2", "effects"};
        for (const std::uint16_t page : {1, 2, 0}) {
            SCOPED_TRACE(names[page]);
            click(at(control("main_" + std::to_string(page))));
            EXPECT_TRUE(until([&] { return saved_ui("page.main") == std::to_string(page); }));
            shown = picture(shown, names[page]);
        }
    }

    std::optional<x11_host::Parent> parent;
    xcb_window_t child = 0;
    float zoom = 1.0f;
    std::vector<Heard> heard;
    int keys_to_host = 0;
};

TEST_F(WindowSession, AUserSessionReachesTheHost) {
    // ---- zoom 1.0: the pages, then one control of every kind on Layer 1.
    visit_pages();

    struct Move {
        const char* kind;
        clap_id param;
        std::function<void(WindowSession&)> act;
    };
    const Move moves[] = {
        {"knob", param("L1 Osc 1 Wave"), [](WindowSession& s) { s.drag(control("osc1_wave_l1"), -60); }},
        {"fader", param("L1 Osc 1 Octave"), [](WindowSession& s) { s.drag(control("osc1_octave_l1"), -40); }},
        {"switch", param("L1 Osc 1 Free"), [](WindowSession& s) { s.click(s.at(control("osc1_free_run_l1"))); }},
        {"wheel", param("L1 Resonance"),  // one line up: one gesture
         [](WindowSession& s) {
             ASSERT_TRUE(x11_host::xdotool("mousemove" + s.at(control("resonance_l1")) + " mousedown 4 mouseup 4"));
         }},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.kind);
        const double before = value(m.param);
        const std::size_t from = heard.size();
        m.act(*this);
        ASSERT_TRUE(until([&] { return ended(m.param, from); }));
        EXPECT_EQ(gesture(m.param, from), (std::vector<std::string>{"begin", "value", "end"}));
        EXPECT_EQ(params_heard(from), std::vector<clap_id>{m.param});
        EXPECT_NE(value(m.param), before);
        EXPECT_EQ(last_heard(m.param), value(m.param));
    }
    Frame shown = picture({}, "layer1_moved");

    // ---- the Mod Matrix page: a source picked for row 6 from its menu, with the keyboard.
    click(at(control("matrix_l1")));
    shown = settled(shown);
    const auto page = qel7d::matrix::rect(qel7d::faceplate::LAYOUT);
    click(at(page.x + 1 + 26 + 22 + 48, page.y + 21 + 20 * 5 + 10));
    shown = picture(shown, "matrix_menu");
    const std::size_t row_from = heard.size();
    const clap_id source = qel7d::route_param_id(0, 5, qel7d::matrix::Source);
    const clap_id on = qel7d::route_param_id(0, 5, qel7d::matrix::On);
    key("Down");
    key("Return");
    ASSERT_TRUE(until([&] { return ended(source, row_from) && ended(on, row_from); }));
    EXPECT_EQ(last_heard(source), 1.0);  // the first source after none
    EXPECT_EQ(last_heard(on), 1.0);      // and the slot switched on with it
    shown = picture(shown, "matrix");
    EXPECT_EQ(keys_to_host, 0);  // the keys went to the open panels

    // Escape closes the page; with no panel open the next key goes on to the host.
    key("Escape");
    key("a");
    EXPECT_TRUE(until([&] { return keys_to_host == 1; })) << "the key did not reach the host";
    shown = settled(shown);

    // ---- Copy L1 to L2, confirmed with Enter in its dialog.
    const clap_id layer2 = param("Layer 2");
    EXPECT_EQ(value(layer2), 0.0);
    click(at(control("copy_layer")));
    shown = picture(shown, "copy_confirm");
    const std::size_t copy_from = heard.size();
    key("Return");
    ASSERT_TRUE(until([&] { return ended(layer2, copy_from); }));
    EXPECT_EQ(last_heard(layer2), 1.0);
    EXPECT_EQ(last_heard(param("L2 Layer Detune")), 6.0);
    for (const Move& m : moves) {  // what was just moved on Layer 1 now holds on Layer 2
        SCOPED_TRACE(m.kind);
        EXPECT_EQ(last_heard(qel7d::layer_param_id(1, m.param)), value(m.param));
    }
    for (clap_id p = 0; p < qel7d::LAYER_PARAM_COUNT; ++p) {
        const std::string_view name = qel7d::PARAMS[p].name;
        if (name == "L1 Layer Level" || name == "L1 Layer Mute" || name == "L1 Layer Pan" || name == "L1 Layer Detune")
            continue;  // Layer 2 keeps its own
        EXPECT_EQ(value(qel7d::layer_param_id(1, p)), value(p)) << p;
    }
    shown = settled(shown);
    pump_for(50);
    EXPECT_EQ(keys_to_host, 1);  // Enter went to the dialog, not to the host

    // ---- a random sound for Layer 1: new values and a new name in the preset field.
    const auto name = saved_ui("preset.name");
    const std::size_t random_from = heard.size();
    click(at(control("random_l1")));
    ASSERT_TRUE(until([&] { return saved_ui("preset.name") != name; }));
    ASSERT_TRUE(saved_ui("preset.name"));
    EXPECT_FALSE(saved_ui("preset.name")->empty());
    ASSERT_TRUE(until([&] { return params_heard(random_from).size() > 10; }));
    shown = picture(shown, "random");

    // ---- zoom 2.0: the same pages, the matrix page and the dialog, at twice the size.
    std::uint32_t w = 2120, h = 1172;
    ASSERT_TRUE(gui->set_size(plugin->plugin(), w, h));
    zoom = 2.0f;
    ASSERT_TRUE(until([&] { return parent->size(child) == std::pair{2120, 1172}; }));
    visit_pages();
    shown = frame();
    click(at(control("matrix_l1")));
    shown = picture(shown, "matrix");
    key("Escape");
    shown = settled(shown);
    click(at(control("copy_layer")));
    shown = picture(shown, "copy_confirm");
    const std::size_t dismissed = heard.size();
    key("Escape");
    shown = settled(shown);
    pump_for(50);
    EXPECT_TRUE(params_heard(dismissed).empty());  // a dismissed dialog changes nothing
    EXPECT_EQ(keys_to_host, 1);
}

}  // namespace
