// Costs of the editor's drawing primitives: resampling the faceplate to a zoom step, filling and
// stroking small shapes, and drawing a line of text from a warm glyph cache.
#include <benchmark/benchmark.h>

#include "ondrel-text/jost_medium.h"
#include "ondrel-text/text.h"
#include "platform/raster/path.h"
#include "platform/raster/pixmap.h"

namespace {

// Resamples a 1060×586 pixmap into 795×440 with a bicubic filter, scaling by about 0.75 on both
// axes. Source blending overwrites the destination each time, so iterations don't build on one
// another.
void BM_FaceplateRescaleBicubic(benchmark::State& state) {
    auto src = raster::Pixmap::make(1060, 586);
    src->fill(raster::Color::from_rgba8(32, 32, 36, 255));
    auto dst = raster::Pixmap::make(795, 440);
    const auto fit = raster::Transform::from_scale(795.0f / 1060.0f, 440.0f / 586.0f);
    for (auto _ : state) {
        dst->as_mut().draw_pixmap(0, 0, src->as_ref(),
                                  {1.0f, raster::BlendMode::Source, raster::FilterQuality::Bicubic}, fit);
        // Treating the pixel buffer as used keeps the draw from being dropped.
        benchmark::DoNotOptimize(dst->data().data());
    }
}
BENCHMARK(BM_FaceplateRescaleBicubic)->Unit(benchmark::kMillisecond);

// A 4-unit stroke of a quadratic arc and a radius-26 disc are both scaled by 1.25. The disc ends
// up with radius 32.5 centred at (50, 50), which still fits the 96×96 target.
void BM_KnobLikeStrokeAndFill(benchmark::State& state) {
    auto dst = raster::Pixmap::make(96, 96);
    raster::PathBuilder b;
    b.move_to(10, 40);
    b.quad_to(40, 0, 70, 40);
    const auto arc = b.finish();
    const auto disc = raster::PathBuilder::from_circle(40, 40, 26);
    raster::Stroke stroke{4.0f, 4.0f, raster::LineCap::Round, raster::LineJoin::Round};
    const auto t = raster::Transform::from_scale(1.25f, 1.25f);
    for (auto _ : state) {
        dst->as_mut().stroke_path(*arc, raster::Paint::solid({1, 0.6f, 0.2f, 1}), stroke, t);
        dst->as_mut().fill_path(*disc, raster::Paint::solid({0.15f, 0.15f, 0.16f, 1}), raster::FillRule::Winding, t);
        benchmark::DoNotOptimize(dst->data().data());
    }
}
BENCHMARK(BM_KnobLikeStrokeAndFill);

void BM_TextLineWarmCache(benchmark::State& state) {
    // The face and the Text object are built once outside the loop, so every timed draw after the
    // first can reuse whatever the earlier draws cached.
    const ondrel_text::Face face(ondrel_text::JOST_MEDIUM, 0);
    ondrel_text::Text text;
    auto dst = raster::Pixmap::make(400, 40);
    auto view = dst->as_mut();
    const auto t = raster::Transform::from_scale(1.5f, 1.5f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            text.draw(view, "Init: every control to its default", face, {0.9f, 0.9f, 0.9f, 1}, 11.0f, t, 4, 18));
    }
}
BENCHMARK(BM_TextLineWarmCache);

}  // namespace
