#include <algorithm>

#include "base/invariant.h"
#include "ondrel-host-native/messages.h"
#include "ondrel-host-native/view.h"
#include "ondrel/editor/editor_view.h"

namespace ondrel_host_native::window {
namespace {

// The window's image source, handed to the view as the one it owns.
class SourceRef final : public ondrel_core::raster::RasterSource {
public:
    explicit SourceRef(RasterSourcePtr source) : source_(std::move(source)) {}
    std::pair<float, float> size() const override { return source_->size(); }
    const ::raster::Pixmap& faceplate(float scale) override { return source_->faceplate(scale); }
    void prefetch(float scale) override { source_->prefetch(scale); }

private:
    RasterSourcePtr source_;
};

// The framework's editor view over the shared editor state; each call borrows the state for its
// own length and skips its work while someone else holds it.
class FrameworkView final : public View {
public:
    FrameworkView(base::Shared<ondrel::editor::EditorState> state, RasterSourcePtr source) : state_(std::move(state)) {
        if (!source) base::stop(messages::NO_ARTWORK);
        auto s = state_.try_borrow_mut();
        if (!s) base::stop(messages::STATE_BUSY);
        view_.emplace(**s, std::make_unique<SourceRef>(std::move(source)));
    }

    void tick(double now) override {
        if (auto s = state_.try_borrow_mut()) view_->tick(**s, now);
    }
    void handle(const ondrel_core::input::RawKind& event, double time_ms) override {
        if (auto s = state_.try_borrow_mut()) view_->handle(**s, event, time_ms);
    }
    ondrel_core::input::Cursor cursor() override {
        auto s = state_.try_borrow();
        return s ? view_->cursor(**s) : ondrel_core::input::Cursor::Arrow;
    }
    bool wants_keys() const override { return view_->panel_count() > 0; }
    std::vector<ondrel_core::geom::IRect> render(::raster::PixmapMut frame) override {
        auto s = state_.try_borrow_mut();
        if (!s) return {};
        const auto painted = view_->render(**s, frame);
        return {painted.begin(), painted.end()};
    }
    void set_scale(double ui_scale) override { view_->set_scale(static_cast<float>(ui_scale)); }
    std::pair<std::uint32_t, std::uint32_t> frame_size() const override {
        const auto [w, h] = view_->compositor().frame_size();
        return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
    }
    bool has_damage() const override { return !view_->compositor().pending().empty(); }
    void set_badge(std::string_view text) override { view_->set_badge(std::string(text)); }
    void cancel() override {
        if (auto s = state_.try_borrow_mut()) view_->cancel(**s);
    }

private:
    base::Shared<ondrel::editor::EditorState> state_;
    std::optional<ondrel::editor::EditorView> view_;
};

}  // namespace

std::unique_ptr<View> make_editor_view(base::Shared<ondrel::editor::EditorState> state, RasterSourcePtr source) {
    return std::make_unique<FrameworkView>(std::move(state), std::move(source));
}

}  // namespace ondrel_host_native::window
