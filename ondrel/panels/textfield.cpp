/*
 * Implements a single-line editor over UTF-8 text, where caret and anchor count characters. Every
 * byte offset is found by decoding from the start of the text. Raw events enter through `input`.
 * Presses and drags place the caret at the nearest character boundary to the pointer, and
 * key-downs go through `key` to `named_key` or `character_key`. Each accepted change then runs
 * `keep_caret_visible` to adjust the horizontal scroll. `draw` measures at the transform's x scale
 * and re-runs that scroll rule when the scale changes. It paints the background, selection,
 * clipped text, caret and outline in the current theme's colours.
 */
#include "ondrel/panels/textfield.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/list.h"
#include "ondrel/panels/theme.h"

namespace ondrel::textfield {

namespace {

using namespace ondrel_core::input;

// Control characters, and what is no Unicode scalar at all, never enter the text.
bool is_refused(char32_t c) noexcept {
    // Refuses C0 controls below 32 (space is accepted), DEL and C1 (127–159), the UTF-16 surrogate
    // range, and anything above 0x10FFFF.
    return c < 32 || (c >= 127 && c <= 159) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

// The bytes of the first `chars` characters.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) noexcept {
    // Decodes one character per step and stops early at the end of the text, so a `chars` larger
    // than the character count yields text.size().
    std::size_t pos = 0;
    for (std::size_t i = 0; i < chars && pos < text.size(); ++i) base::decode_utf8(text, pos);
    return pos;
}

// Scroll changes smaller than this are float noise from a rescaled measure, not a new scale.
constexpr float SCALE_EPSILON = 1.0f / 8388608.0f;  // 2^-23

}  // namespace

// The anchor keeps its default 0 while the caret goes to the end, so the whole starting text
// begins selected.
TextField::TextField(const Rect& rect, std::string text, OnSubmit on_submit)
    : text_(std::move(text)), lettering_(tooltip::Lettering::shared()), on_submit_(std::move(on_submit)), rect_(rect) {
    // A starting text (an imported preset's name has no length limit) is held to the limit too.
    text_.resize(prefix_bytes(text_, limit_));
    caret_ = len(text_);
}

// Counts decode steps until the bytes run out; empty text gives 0.
std::size_t TextField::len(std::string_view text) noexcept {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) base::decode_utf8(text, pos);
    return n;
}

// Same walk as prefix_bytes over text_: an index past the last character clamps to text_.size().
std::size_t TextField::byte_of(std::size_t index) const noexcept {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < index && pos < text_.size(); ++i) base::decode_utf8(text_, pos);
    return pos;
}

// Measured at measure_scale_, the scale of the last draw, so caret and selection positions match
// the drawn glyph advances.
float TextField::x_of(std::size_t index) const {
    return lettering_.width(std::string_view(text_).substr(0, byte_of(index)), dialog::TEXT_SIZE, measure_scale_);
}

// The 12 units are the 6-unit inset on each side that `draw` uses. For example, with w 100 the
// visible width is 88; a caret at 120 with scroll 0 moves scroll to 32. The final clamp keeps
// scroll between 0 and (full text width − visible), so short text never scrolls.
void TextField::keep_caret_visible() const {
    const float visible = rect_.w - 12.0f;
    const float cx = x_of(caret_);
    if (scroll_ > cx) {
        scroll_ = cx;
    } else if (cx > scroll_ + visible) {
        scroll_ = cx - visible;
    }
    scroll_ = std::max(0.0f, std::min(scroll_, std::max(x_of(len(text_)) - visible, 0.0f)));
}

void TextField::insert(char32_t c) {
    if (is_refused(c)) return;
    // The limit blocks insertion only when nothing is selected; with a selection, the deletion
    // below makes room first.
    if (caret_ == anchor_ && len(text_) >= limit_) return;
    delete_selection();
    std::string encoded;
    base::append_utf8(encoded, c);
    // delete_selection has already moved the caret to the start of any deleted range, so the
    // character goes where the selection was.
    text_.insert(byte_of(caret_), encoded);
    caret_ = anchor_ = caret_ + 1;
}

// Converts both character ends to byte offsets before erasing, because the erase invalidates later
// offsets. Afterwards the selection collapses to its start.
bool TextField::delete_selection() {
    const auto [start, end] = selection();
    if (start == end) return false;
    const std::size_t from = byte_of(start);
    text_.erase(from, byte_of(end) - from);
    caret_ = anchor_ = start;
    return true;
}

// Caret at the end and anchor 0 select everything; the scroll is reset to 0.
void TextField::set_text(std::string_view text) {
    text_.assign(text.substr(0, prefix_bytes(text, limit_)));
    caret_ = len(text_);
    anchor_ = 0;
    scroll_ = 0.0f;
}

std::string TextField::debug_text() const {
    // The doubled braces are fmt's escape for literal braces.
    return fmt::format("TextField {{ text: \"{}\", caret: {}, anchor: {} }}", text_, caret_, anchor_);
}

void TextField::caret_from(float px) {
    // Converts the pointer x into text coordinates: minus the text start (rect x + 6), plus the
    // current scroll.
    const float target = px - (rect_.x + 6.0f) + scroll_;
    lettering_.prefix_widths(text_, dialog::TEXT_SIZE, measure_scale_, widths_);
    std::size_t best = 0;
    // widths_[i] is the width of the first i + 1 characters; boundary 0 is compared at distance
    // |target|. A strict < keeps the earlier boundary on ties. For example, widths {7, 14} with
    // target 10 give distances 10, 3, 4, so the caret goes to 1.
    float best_distance = std::abs(target);
    for (std::size_t i = 0; i < widths_.size(); ++i) {
        const float d = std::abs(widths_[i] - target);
        if (d < best_distance) {
            best = i + 1;
            best_distance = d;
        }
    }
    caret_ = best;
}

void TextField::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    // A zoom change alters glyph advances, so the scroll rule is re-run with widths at the new
    // scale.
    if (std::abs(t.sx - measure_scale_) > SCALE_EPSILON) {
        measure_scale_ = t.sx;
        keep_caret_visible();
    }
    const theme::Theme theme = theme::current();
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    // One device pixel in layout units; the half-pixel inset places the fill's edges on pixel
    // boundaries.
    const float px = 1.0f / t.sx;
    dialog::fill_rounded(pixmap, {x + 0.5f * px, y + 0.5f * px, w - px, h - px}, theme.background, t);

    const auto [ascent, descent] = lettering_.line_metrics(dialog::TEXT_SIZE);
    const float line = ascent - descent;
    // Centres the line box vertically in the field.
    const float top = y + h / 2.0f - line / 2.0f;
    const float x0 = x + 6.0f - scroll_;
    const auto [start, end] = selection();
    if (start != end) {
        // The highlight is clamped to the 5-unit inner margins and skipped when it is scrolled
        // entirely out of view (right ≤ left).
        const float left = std::max(x + 5.0f, x0 + x_of(start));
        const float right = std::min(x + w - 5.0f, x0 + x_of(end));
        if (right > left) list::fill(pixmap, {left, top, right - left, line}, theme.accent, t);
    }
    const Rect clip{x + 5.0f, y, w - 10.0f, h};
    lettering_.draw(pixmap, text_, theme.text.color(), dialog::TEXT_SIZE, t, x0, top + ascent, clip);

    // Snaps the caret to a whole device pixel: at sx 2, x 10.3 becomes round(20.6)/2 = 10.5, drawn
    // one pixel wide.
    const float cx = std::round(t.sx * (x0 + x_of(caret_))) / t.sx;
    if (cx >= x + 5.0f && cx <= x + w - 5.0f) list::fill(pixmap, {cx, top, px, line}, theme.text, t);
    dialog::outline_in(pixmap, rect_, theme.outline, t, px);
}

Reply TextField::input(const panel::RawKind& event, double, panel::Context& context) {
    if (const auto* press = std::get_if<raw::Press>(&event)) {
        caret_from(press->position.x);
        // With shift the anchor stays where it was, so the press extends the existing selection.
        if (!press->modifiers.shift) anchor_ = caret_;
        keep_caret_visible();
        dragging_ = true;
        return panel::reply::Handled{};
    }
    // The anchor stays at the press point, so dragging extends the selection from there.
    if (const auto* move = std::get_if<raw::Move>(&event)) {
        if (!dragging_) return panel::reply::Ignored{};
        caret_from(move->position.x);
        keep_caret_visible();
        return Reply::repaint({rect_});
    }
    if (std::holds_alternative<raw::Release>(event)) {
        // Ends the drag but replies Ignored, leaving the release to other handlers.
        dragging_ = false;
        return panel::reply::Ignored{};
    }
    if (const auto* k = std::get_if<raw::Key>(&event)) return key(*k, context);
    return panel::reply::Ignored{};
}

Reply TextField::key(const raw::Key& k, panel::Context& context) {
    // Key releases are never handled.
    if (!k.down) return panel::reply::Ignored{};
    if (k.key.is_named()) {
        const std::uint32_t named = k.key.code - Key::NAMED_BASE;
        // OnSubmit takes the text by value, so the owner gets a copy. Its reply is returned
        // directly, without the scroll step below.
        if (named == Key::Enter) return on_submit_(text_, context);
        if (!named_key(named, k.modifiers.shift != 0)) return panel::reply::Ignored{};
    } else if (!character_key(static_cast<char32_t>(k.key.code), k.modifiers)) {
        return panel::reply::Ignored{};
    }
    keep_caret_visible();
    return panel::reply::Handled{};
}

bool TextField::named_key(std::uint32_t named, bool shift) {
    switch (named) {
        case Key::Backspace: erase(true); return true;
        case Key::Delete: erase(false); return true;
        case Key::ArrowLeft: step(false, shift); return true;
        case Key::ArrowRight: step(true, shift); return true;
        // Home and ArrowUp go to the start, and End and ArrowDown to the end, as there is only one
        // line.
        case Key::Home:
        case Key::ArrowUp: move_caret(0, shift); return true;
        case Key::End:
        case Key::ArrowDown: move_caret(len(text_), shift); return true;
        default: return false;
    }
}

bool TextField::character_key(char32_t c, const Modifiers& modifiers) {
    // Any unmodified character counts as handled, even one that insert refuses or that the limit
    // drops.
    if (!modifiers.ctrl && !modifiers.command) {
        insert(c);
        return true;
    }
    // Only Ctrl/Command+A (select all) is taken; any other shortcut returns false, so `key`
    // replies Ignored.
    if (c != U'a' && c != U'A') return false;
    anchor_ = 0;
    caret_ = len(text_);
    return true;
}

void TextField::erase(bool before) {
    if (delete_selection()) return;
    // Backspace at 0 or Delete at the end does nothing.
    if (before ? caret_ == 0 : caret_ >= len(text_)) return;
    // Forms a one-character selection and deletes it through the same path: Backspace at caret 3
    // removes character 2 and leaves the caret at 2.
    anchor_ = before ? caret_ - 1 : caret_ + 1;
    delete_selection();
}

void TextField::step(bool right, bool shift) {
    const auto [start, end] = selection();
    if (start != end && !shift) {
        // Without shift, an existing selection collapses to its right or left end instead of
        // moving the caret.
        caret_ = anchor_ = right ? end : start;
        return;
    }
    // The target stays within 0..len(text_).
    move_caret(right ? std::min(caret_ + 1, len(text_)) : (caret_ > 0 ? caret_ - 1 : 0), shift);
}

void TextField::move_caret(std::size_t to, bool shift) {
    caret_ = to;
    if (!shift) anchor_ = caret_;
}

}  // namespace ondrel::textfield
