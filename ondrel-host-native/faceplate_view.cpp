#include <cmath>

#include "ondrel-host-native/view.h"

namespace ondrel_host_native::window {
namespace {

// Shows the faceplate artwork and takes no input. It stands in for the editor view until the
// framework's view is wired in here.
class FaceplateView final : public View {
public:
    explicit FaceplateView(RasterSourcePtr source) : source_(std::move(source)) {}

    void tick(double) override {}
    void handle(const ondrel_core::input::RawKind&, double) override {}
    ondrel_core::input::Cursor cursor() override { return ondrel_core::input::Cursor::Arrow; }
    bool takes_text() const override { return false; }

    std::vector<ondrel_core::geom::IRect> render(::raster::PixmapMut frame) override {
        if (!damaged_) return {};
        damaged_ = false;
        frame.fill(::raster::Color::from_rgba8(32, 32, 36, 255));
        if (source_) {
            const auto& image = source_->faceplate(static_cast<float>(scale_));
            frame.draw_pixmap(0, 0, image.as_ref(), {1.0f, ::raster::BlendMode::SourceOver, ::raster::FilterQuality::Bilinear},
                              ::raster::Transform{});
        }
        return {{0, 0, static_cast<int>(frame.width()), static_cast<int>(frame.height())}};
    }

    void set_scale(double ui_scale) override {
        scale_ = ui_scale;
        damaged_ = true;
    }
    std::pair<std::uint32_t, std::uint32_t> frame_size() const override {
        const auto [w, h] = source_ ? source_->size() : std::pair{1060.0f, 586.0f};
        return {static_cast<std::uint32_t>(std::max(1.0, std::round(w * scale_))),
                static_cast<std::uint32_t>(std::max(1.0, std::round(h * scale_)))};
    }
    bool has_damage() const override { return damaged_; }
    void set_badge(std::string_view) override {}
    void cancel() override {}
    void attach_exchange() override {}
    void detach_exchange() override {}

private:
    RasterSourcePtr source_;
    double scale_ = 1.0;
    bool damaged_ = true;
};

}  // namespace

std::unique_ptr<View> make_editor_view(base::Shared<ondrel::editor::EditorState>, RasterSourcePtr source) {
    return std::make_unique<FaceplateView>(std::move(source));
}

}  // namespace ondrel_host_native::window
