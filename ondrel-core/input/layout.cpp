/*
 * Implements the faceplate queries declared with Layout: kind names, page visibility, page-group
 * lookup by name, radio and tab grouping, and hit testing. Each query scans the borrowed control
 * or page-group span linearly. The grouping queries return pointers into that span, so the
 * pointers are valid only while the layout's data lives.
 */
#include "ondrel-core/input/layout.h"

#include <algorithm>
#include <array>
#include <limits>

namespace ondrel_core::layout {

namespace {
// Indexed by the numeric value of ControlKind::Tag, so this order must match the enum's
// declaration order: 13 entries for 13 tags.
constexpr std::array<std::string_view, 13> KIND_NAMES = {"knob",     "fader",  "selector", "toggle", "button",
                                                         "dropdown", "preset", "action",   "scope",  "meter",
                                                         "canvas",   "radio",  "tab"};
}  // namespace

std::string_view kind_name(ControlKind::Tag tag) noexcept {
    const auto i = static_cast<std::size_t>(tag);
    // A tag cast from an out-of-range value falls past the table and reads as "unknown" instead of
    // indexing beyond it.
    return i < KIND_NAMES.size() ? KIND_NAMES[i] : std::string_view("unknown");
}

std::string_view ControlKind::name() const noexcept { return kind_name(tag); }

bool is_shown(const Control& control, ShownPages shown) noexcept {
    if (!control.page) return true;
    const auto [group, page] = *control.page;
    // With shown = {1}, a control on PageRef{0, 1} is shown and one on PageRef{0, 2} is not.
    if (group < shown.size()) return shown[group] == page;
    // A group with no entry in shown acts as if it showed page 0, so an empty list shows every
    // page-0 control.
    return page == 0;
}

std::optional<std::uint16_t> Layout::page_group(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < page_groups.size(); ++i) {
        if (page_groups[i].name == name) {
            // An index above 65535 would wrap when cast to 16 bits, so such a match yields none
            // rather than a wrong group.
            if (i > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
            return static_cast<std::uint16_t>(i);
        }
    }
    return std::nullopt;
}

std::vector<const Control*> Layout::radio_group(std::string_view group) const {
    std::vector<const Control*> out;
    for (const auto& c : controls)
        if (c.kind.tag == ControlKind::Tag::Radio && c.kind.group == group) out.push_back(&c);
    // Stable sorting keeps items with equal positions in control-list order, so duplicates come
    // out in a predictable order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Control* a, const Control* b) { return a->kind.position < b->kind.position; });
    return out;
}

std::vector<const Control*> Layout::tabs(std::uint16_t page_group) const {
    std::vector<const Control*> out;
    // An index equal to or past the number of groups yields an empty list.
    if (page_group >= page_groups.size()) return out;
    // Tabs name their page group by string, so the index is turned into the group's name and
    // matched against kind.group.
    const std::string_view name = page_groups[page_group].name;
    for (const auto& c : controls)
        if (c.kind.tag == ControlKind::Tag::Tab && c.kind.group == name) out.push_back(&c);
    std::stable_sort(out.begin(), out.end(),
                     [](const Control* a, const Control* b) { return a->kind.position < b->kind.position; });
    return out;
}

std::optional<ControlId> Layout::hit_test_shown(ShownPages shown, Point p) const noexcept {
    // Walks backwards so the last-declared control wins where rectangles overlap. The condition
    // i-- > 0 stops after index 0 without unsigned wrap.
    for (std::size_t i = controls.size(); i-- > 0;) {
        const Control& c = controls[i];
        // Scopes and meters are skipped, so a control underneath one, such as a knob under a
        // scope, still receives the hit.
        if (c.kind.tag == ControlKind::Tag::Scope || c.kind.tag == ControlKind::Tag::Meter) continue;
        if (!is_shown(c, shown)) continue;
        // Returns the index, which the header defines as the control's ControlId.
        if (c.rect.contains(p)) return static_cast<ControlId>(i);
    }
    return std::nullopt;
}

}  // namespace ondrel_core::layout
