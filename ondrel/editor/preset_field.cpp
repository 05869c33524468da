/*
 * Shows the preset strip and fits a long operation notice into it. update copies the name, notice
 * and modified flag from the preset session and asks for a repaint only when one of them changed.
 * draw paints the background, a hover fill, the outline and two chevrons, then the notice in the
 * name's place, cut down by fitted_notice using the field's own text widths. fitted_notice splits
 * a message into words, marking counts (digits outside quoted names), and tries successively
 * shorter forms that keep every count whole.
 */
#include "ondrel/editor/preset_field.h"

#include <algorithm>
#include <vector>

#include "ondrel/editor/editor_state.h"
#include "ondrel/editor/quoted_names.h"
#include "ondrel/messages.h"
#include "ondrel/panels/dialog.h"
#include "platform/raster/path.h"

namespace ondrel::editor {

namespace {

constexpr std::string_view MARKS = ";,.:";

struct Word {
    std::string text;
    bool count = false;  // a digit outside quotes
};

// Splits on single spaces and skips the empty runs that repeated spaces leave. The quote state
// carries across words, so a digit inside a multi-word quoted name is not a count. For example,
// "Deleted 3 presets" gives Deleted, 3 (a count) and presets.
std::vector<Word> words_of(std::string_view text) {
    std::vector<Word> out;
    bool quoted = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view w = text.substr(at, end - at);
        at = end + 1;
        if (w.empty()) continue;
        bool digit = false;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w.substr(i).starts_with(NAME_OPEN)) quoted = true;
            else if (w.substr(i).starts_with(NAME_CLOSE)) quoted = false;
            else if (!quoted && w[i] >= '0' && w[i] <= '9') digit = true;
        }
        out.push_back({std::string(w), digit});
    }
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && MARKS.find(s.back()) != std::string_view::npos) s.pop_back();
    return s;
}

// Words [from, to) joined, without a closing mark, with a bracket they open closed.
std::string phrase(const std::vector<Word>& words, std::size_t from, std::size_t to, std::string lead = {}) {
    std::string out = std::move(lead);
    for (std::size_t i = from; i < to; ++i) {
        if (!out.empty()) out += ' ';
        out += words[i].text;
    }
    out = trimmed(std::move(out));
    // Adds a single ')' however many brackets are left open, e.g. "kept 2 (of 5" becomes "kept 2
    // (of 5)".
    if (std::count(out.begin(), out.end(), '(') > std::count(out.begin(), out.end(), ')')) out += ')';
    return out;
}

}  // namespace

std::string fitted_notice(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
    const auto fits = [&](std::string_view s) { return measure(s) <= width; };
    if (fits(text)) return std::string(text);
    // Names are tried kept to 12, then 6, then 1 leading characters; the first form that fits
    // wins.
    for (const std::size_t keep : {std::size_t{12}, std::size_t{6}, std::size_t{1}}) {
        std::string shorter = shortened_names(text, keep, NameCut::KeepStart);
        if (fits(shorter)) return shorter;
    }
    // From here on, names stay at their shortest.
    const auto words = words_of(shortened_names(text, 1, NameCut::KeepStart));
    const auto first = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.count; });
    if (first == words.end()) {
        // Nothing to keep whole: as many words as fit, then an ellipsis.
        std::string out;
        for (const Word& w : words) {
            std::string longer = out.empty() ? w.text : out + ' ' + w.text;
            // Each word must still fit together with the ellipsis. If even the first doesn't fit,
            // only the ellipsis is returned.
            if (!fits(longer + std::string(ELLIPSIS))) break;
            out = std::move(longer);
        }
        return trimmed(std::move(out)) + std::string(ELLIPSIS);
    }
    const auto first_count = static_cast<std::size_t>(first - words.begin());
    std::size_t last_count = first_count;
    for (std::size_t i = first_count; i < words.size(); ++i)
        if (words[i].count) last_count = i;
    // The last count's word (its noun) goes with it, unless the count ends a clause.
    const bool noun = last_count + 1 < words.size() && MARKS.find(words[last_count].text.back()) == std::string::npos;
    const std::size_t end = last_count + 1 + (noun ? 1 : 0);
    std::string candidate = phrase(words, 0, end);
    if (fits(candidate)) return candidate;
    // The words before a colon that opens the message, down to the first: "Stopped: …".
    std::size_t head = 0;
    // The search starts at word 1, so a colon on word 0 leaves head at 0. For "Delete stopped: 3
    // of 5 presets", head is 1 and the result is "Delete: 3 of 5 presets".
    for (std::size_t i = 1; i < first_count; ++i)
        if (words[i].text.ends_with(':')) {
            head = i;
            break;
        }
    const auto lead = [&] { return head == 0 ? std::string() : trimmed(words[0].text) + ':'; };
    const std::size_t from = head == 0 ? 0 : head + 1;
    candidate = phrase(words, from, end, lead());
    if (fits(candidate)) return candidate;
    // The last resort drops the noun and is returned even when it still doesn't fit.
    return phrase(words, from, last_count + 1, lead());
}

PresetField::PresetField() : lettering_(tooltip::Lettering::shared()) {}

bool PresetField::update(const editor::EditorState& state) {
    const auto& p = state.presets();
    FieldText now{p.name(), p.notice(), p.modified()};
    if (now == text_) return false;
    text_ = std::move(now);
    return true;
}

void PresetField::draw(::raster::PixmapMut& pixmap, const widget::Rect& rect, const ::raster::Transform& t,
                       const widget::WidgetState& state) const {
    const theme::Theme theme = theme::current();
    dialog::fill_rounded(pixmap, rect, theme.background, t);
    // Any nonzero hot state lays the hover colour over the background.
    if (state.hot != 0) dialog::fill_rounded(pixmap, rect, theme.hover, t);
    dialog::outline(pixmap, rect, t);

    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    // A quarter of the width, capped at 16: a width of 200 gives 16, a width of 40 gives 10.
    const float zone = std::min(0.25f * w, 16.0f);
    const float cy = y + h / 2.0f;
    arrow(pixmap, theme.text, t, x + zone / 2.0f, cy, -1.0f);
    arrow(pixmap, theme.text, t, x + w - zone / 2.0f, cy, 1.0f);

    // A notice takes precedence over the name; with neither, the init name is shown.
    const std::string_view text = text_.notice ? *text_.notice
                                  : text_.name ? *text_.name
                                               : std::string_view(messages::INIT_NAME);
    float right = x + w - zone;
    // The asterisk takes an 8 px cell just left of the right chevron zone, and only when no notice
    // is shown.
    if (!text_.notice && text_.modified) {
        const float r = x + w - zone - 8.0f;
        dialog::label(lettering_, pixmap, "*", {r, y, 8.0f, h}, r + 1.0f, theme.text, t);
        right = r;
    }
    // A long outcome (a stopped delete's) in a form that fits, its counts whole; the browser's status
    // line has it all.
    const float room = right - (x + zone) - 2.0f;
    const std::string shown =
        text_.notice ? fitted_notice(text, room,
                                     [&](std::string_view s) { return lettering_.width(s, dialog::TEXT_SIZE, t.sx); })
                     : std::string(text);
    dialog::label(lettering_, pixmap, shown, {x + zone, y, right - (x + zone), h}, x + zone + 2.0f, theme.text, t);
}

void PresetField::arrow(::raster::PixmapMut& pixmap, theme::Rgba colour, const ::raster::Transform& t, float cx,
                        float cy, float d) {
    ::raster::PathBuilder b;
    // The tip lands at (cx + 1.5·d, cy), so d = -1 points left and +1 points right.
    b.move_to(cx - 1.5f * d, cy - 3.0f);
    b.line_to(cx + 1.5f * d, cy);
    b.line_to(cx - 1.5f * d, cy + 3.0f);
    const auto path = b.finish();
    // If the path fails to build, nothing is drawn.
    if (!path) return;
    const ::raster::Stroke stroke{1.2f, 4.0f, ::raster::LineCap::Round, ::raster::LineJoin::Miter};
    pixmap.stroke_path(*path, ::raster::Paint::solid(colour.color()), stroke, t);
}

}  // namespace ondrel::editor
