/*
 * Builds vector paths. move_to, line_to, quad_to and cubic_to append one verb and its points to
 * parallel vectors, while open_ and last_move_ track the current contour so that a segment with no
 * preceding move gets one. finish hands the vectors to a Path, dropping a trailing move and
 * refusing fewer than two points or any non-finite coordinate, and resets the builder for reuse.
 */
#include "platform/raster/path.h"

#include <algorithm>
#include <cmath>

namespace raster {

std::optional<Rect> Rect::from_xywh(float x, float y, float w, float h) noexcept {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) {
        return std::nullopt;
    }
    // A right or bottom edge that overflows is refused too, for example x = 3e38 with w = 3e38; a
    // zero side is allowed.
    if (w < 0.0f || h < 0.0f || !std::isfinite(x + w) || !std::isfinite(y + h)) return std::nullopt;
    return Rect(x, y, w, h);
}

void PathBuilder::ensure_move() {
    if (open_) return;
    // After a close the next segment starts where that contour started.
    const Point start = points_.empty() ? Point{} : last_move_;
    move_to(start.x, start.y);
}

void PathBuilder::move_to(float x, float y) {
    // Consecutive moves collapse into one: the later point replaces the earlier, so no contour is
    // left empty.
    if (!verbs_.empty() && verbs_.back() == Verb::Move) {
        points_.back() = {x, y};
    } else {
        verbs_.push_back(Verb::Move);
        points_.push_back({x, y});
    }
    last_move_ = {x, y};
    open_ = true;
}

void PathBuilder::line_to(float x, float y) {
    ensure_move();
    verbs_.push_back(Verb::Line);
    points_.push_back({x, y});
}

void PathBuilder::quad_to(float cx, float cy, float x, float y) {
    ensure_move();
    verbs_.push_back(Verb::Quad);
    points_.push_back({cx, cy});
    points_.push_back({x, y});
}

void PathBuilder::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    ensure_move();
    verbs_.push_back(Verb::Cubic);
    points_.push_back({c1x, c1y});
    points_.push_back({c2x, c2y});
    points_.push_back({x, y});
}

void PathBuilder::close() {
    // A close straight after a move adds no verb, yet the contour still ends, so the next segment
    // restarts at last_move_.
    if (open_ && !verbs_.empty() && verbs_.back() != Verb::Move) verbs_.push_back(Verb::Close);
    open_ = false;
}

void PathBuilder::push_rect(const Rect& r) {
    const float x0 = r.x(), y0 = r.y(), x1 = r.x() + r.width(), y1 = r.y() + r.height();
    move_to(x0, y0);
    line_to(x1, y0);
    line_to(x1, y1);
    line_to(x0, y1);
    close();
}

void PathBuilder::push_rounded_rect(float x, float y, float w, float h, float radius) {
    // A NaN radius fails this comparison and takes w / 2. For example, w 10, h 4 and radius 8 give
    // 5, then 2. A negative radius ends at 0.
    float r = radius < w / 2.0f ? radius : w / 2.0f;
    r = std::max(std::min(r, h / 2.0f), 0.0f);
    move_to(x + r, y);
    line_to(x + w - r, y);
    quad_to(x + w, y, x + w, y + r);
    line_to(x + w, y + h - r);
    quad_to(x + w, y + h, x + w - r, y + h);
    line_to(x + r, y + h);
    quad_to(x, y + h, x, y + h - r);
    line_to(x, y + r);
    quad_to(x, y, x + r, y);
    close();
}

void PathBuilder::push_circle(float cx, float cy, float r) {
    // The negated test also refuses NaN.
    if (!(r > 0.0f) || !std::isfinite(r)) return;
    // Control distance of a quarter circle drawn as one cubic: 4/3·tan(π/8).
    const float k = r * 0.5522847498f;
    move_to(cx + r, cy);
    cubic_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    cubic_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    cubic_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    cubic_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    close();
}

std::optional<Path> PathBuilder::finish() {
    std::vector<Verb> verbs = std::move(verbs_);
    std::vector<Point> points = std::move(points_);
    // Moved-from vectors are valid but unspecified, so they are cleared to leave the builder
    // empty.
    verbs_.clear();
    points_.clear();
    open_ = false;
    last_move_ = {};
    // A trailing lone move draws nothing.
    if (!verbs.empty() && verbs.back() == Verb::Move) {
        verbs.pop_back();
        points.pop_back();
    }
    // For example, move_to followed by close leaves one move, which is dropped above, and so no
    // points.
    if (points.size() < 2) return std::nullopt;
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    }
    Path path;
    path.verbs_ = std::move(verbs);
    path.points_ = std::move(points);
    return path;
}

std::optional<Path> PathBuilder::from_rect(const Rect& r) {
    PathBuilder b;
    b.push_rect(r);
    return b.finish();
}

std::optional<Path> PathBuilder::from_circle(float cx, float cy, float r) {
    PathBuilder b;
    b.push_circle(cx, cy, r);
    return b.finish();
}

}  // namespace raster
