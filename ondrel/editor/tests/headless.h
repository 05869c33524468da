#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ondrel-core/raster.h"
#include "ondrel/editor/editor_view.h"
#include "ondrel/editor/plugin_description.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/tests/preview.h"

// Drives any product's editor without a window: the product's own editor state over a recording
// link, an editor view over its faceplate artwork, and a fixed script of gestures on the shown
// controls and host automation, rendering frames and writing some of them as pictures. Used by the
// framework's tests with the tiny product and by a product's tests with its own description.
namespace ondrel_test {

namespace raw = ondrel_core::input::raw;

// The tiny product of the framework's tests, as a plug-in describes itself.
inline ondrel::editor::EditorState tiny_state(std::unique_ptr<ondrel_bridge::link::EngineLink> link,
                                              ondrel::editor::SharedPresetStore user_store) {
    return ondrel::editor::EditorState(LAYOUT, SPECS, bindings(), std::move(link), {.store = std::move(user_store)});
}

inline const ondrel::plugin::PluginUi TINY{.vendor = "Test",
                                           .product = "tiny",
                                           .version = "0.1.0",
                                           .display_name = "Tiny",
                                           .params = SPECS,
                                           .faceplate = nullptr,
                                           .state = &tiny_state,
                                           .frame = 0,
                                           .id = "test.tiny",
                                           .features = {}};

class HeadlessRun {
public:
    // The faceplate artwork of `ui` when it has one, else a plain grey plate.
    HeadlessRun(const ondrel::plugin::PluginUi& ui, float scale = 1.0f, ondrel::editor::SharedPresetStore store = {})
        : ui_(&ui), scale_(scale), state_(ui.state(std::make_unique<FakeLink>(log_), std::move(store))) {
        open();
    }

    // The host destroys the editor's window and later opens another one; the instance stays.
    void reopen() {
        view_->cancel(state_);
        view_.reset();
        open();
    }

    // `steps` scripted actions from a fixed seed; a frame is rendered after every action and every
    // `picture_every`-th one is written as "<name>_<step>.png". Returns the pictures' paths.
    std::vector<std::string> run(std::size_t steps, std::size_t picture_every, const std::string& name,
                                 std::uint64_t seed = 0x5eed) {
        rng_ = seed;
        std::vector<std::string> written;
        for (std::size_t step = 1; step <= steps; ++step) {
            act();
            tick(16);
            render();
            if (step % picture_every == 0 || step == steps)
                written.push_back(write_preview(name + "_" + std::to_string(step), frame_->as_ref()));
        }
        return written;
    }

    ondrel::editor::EditorState& state() noexcept { return state_; }
    ondrel::editor::EditorView& view() noexcept { return *view_; }
    FakeLink::Log& log() noexcept { return log_; }
    std::size_t painted() const noexcept { return painted_; }
    const raster::Pixmap& frame() const { return *frame_; }

    void tick(double dt) {
        now_ += dt;
        view_->tick(state_, now_);
    }
    void render() {
        const auto [w, h] = view_->compositor().frame_size();
        if (!frame_ || frame_->width() != static_cast<std::uint32_t>(w) ||
            frame_->height() != static_cast<std::uint32_t>(h))
            frame_ = raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        auto target = frame_->as_mut();
        painted_ += view_->render(state_, target).size();
    }

private:
    void open() {
        std::unique_ptr<ondrel_core::raster::RasterSource> plate;
        const auto grey = raster::Color::from_rgba8(58, 60, 66, 255);
        if (ui_->faceplate != nullptr)
            plate = std::make_unique<ondrel_core::raster::EmbeddedRaster>(*ui_->faceplate, grey);
        else plate = std::make_unique<ondrel_core::raster::EmbeddedRaster>(NO_ART, grey);
        view_ = std::make_unique<ondrel::editor::EditorView>(state_, std::move(plate));
        view_->set_scale(scale_);
    }

    std::uint64_t next() {
        rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
        return rng_ >> 33;
    }
    float unit() { return static_cast<float>(next() % 10001) / 10000.0f; }

    // A control the pointer can reach: shown, and not a display.
    std::optional<ondrel_core::layout::Control> pick_control() {
        const auto& layout = state_.layout();
        std::vector<const ondrel_core::layout::Control*> candidates;
        for (const auto& c : layout.controls) {
            using Tag = ondrel_core::layout::ControlKind::Tag;
            if (c.kind.tag == Tag::Scope || c.kind.tag == Tag::Meter || c.kind.tag == Tag::Canvas) continue;
            if (ondrel_core::layout::is_shown(c, state_.pages())) candidates.push_back(&c);
        }
        if (candidates.empty()) return std::nullopt;
        return *candidates[next() % candidates.size()];
    }

    void handle(const ondrel_core::input::RawKind& e) {
        now_ += 1;
        view_->handle(state_, e, now_);
    }

    void act() {
        using ondrel_core::input::Key;
        using ondrel_core::input::Modifiers;
        // An open panel gets a few inputs and is then closed, so the script reaches the faceplate again.
        if (view_->panel_count() > 0) {
            const auto r = *view_->top_panel_rect();
            if (next() % 3 == 0) return handle(raw::Key{Key::named(Key::Escape), Modifiers{}, true});
            return handle(raw::Move{Modifiers{}, {r.x + unit() * r.w, r.y + unit() * r.h}});
        }
        const auto kind = next() % 6;
        if (kind == 0) {  // host automation
            const auto p = static_cast<std::uint32_t>(next() % state_.model().size());
            const auto& spec = state_.model().specs()[p];
            log_.host.emplace_back(p, spec.denormalize(unit()));
            return;
        }
        const auto control = pick_control();
        if (!control) return;
        const auto& r = control->rect;
        const ondrel_core::geom::Point at{r.x + r.w * (0.25f + 0.5f * unit()), r.y + r.h * (0.25f + 0.5f * unit())};
        switch (kind) {
            case 1:  // click
                handle(raw::Move{Modifiers{}, at});
                handle(raw::Press{Modifiers{}, at});
                handle(raw::Release{Modifiers{}, at});
                break;
            case 2: {  // drag
                handle(raw::Move{Modifiers{}, at});
                handle(raw::Press{Modifiers{}, at});
                const float dy = (unit() - 0.5f) * 80.0f;
                for (int i = 1; i <= 4; ++i) {
                    handle(raw::Move{Modifiers{}, {at.x, at.y + dy * static_cast<float>(i) / 4.0f}});
                    tick(16);
                }
                handle(raw::Release{Modifiers{}, {at.x, at.y + dy}});
                break;
            }
            case 3:  // wheel
                handle(raw::Move{Modifiers{}, at});
                handle(raw::Wheel{Modifiers{}, at, {0.0f, unit() < 0.5f ? -1.0f : 1.0f}});
                break;
            case 4:  // rest for a tooltip
                handle(raw::Move{Modifiers{}, at});
                tick(520);
                break;
            default:  // leave the window
                handle(raw::Leave{});
                break;
        }
    }

    const ondrel::plugin::PluginUi* ui_;
    float scale_;
    FakeLink::Log log_;
    ondrel::editor::EditorState state_;
    std::unique_ptr<ondrel::editor::EditorView> view_;
    std::optional<raster::Pixmap> frame_;
    std::uint64_t rng_ = 0;
    double now_ = 1000.0;
    std::size_t painted_ = 0;
};

}  // namespace ondrel_test
