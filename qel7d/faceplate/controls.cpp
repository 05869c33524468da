/*
 * Expands the row lists into the constant CONTROLS table. Each row becomes a Control whose id is
 * its index. Its page is none for the header strip, or PageRef{0, p} with p = 0, 1 or 2 for the
 * Layer 1, Layer 2 and effects rows. The four arrays are joined in the order QEL7D_ALL_ROWS uses,
 * so the fields of the Controls record line up with this table.
 */
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "qel7d/faceplate/faceplate.h"
#include "qel7d/faceplate/rows.h"

namespace qel7d::faceplate {
namespace {

using ondrel_core::layout::ControlId;
using ondrel_core::layout::ControlKind;
using ondrel_core::layout::PageRef;
using ondrel_core::layout::Rect;
using Tag = ControlKind::Tag;

struct Row {
    std::string_view key;
    ControlKind kind;
    Rect rect;
    const Skin* skin;
};

constexpr ControlKind PRESET = ControlKind::of(Tag::Preset);
constexpr ControlKind ACTION = ControlKind::of(Tag::Action);
constexpr ControlKind BUTTON = ControlKind::of(Tag::Button);
constexpr ControlKind TOGGLE = ControlKind::of(Tag::Toggle);
constexpr ControlKind KNOB = ControlKind::of(Tag::Knob);
constexpr ControlKind FADER = ControlKind::of(Tag::Fader);
constexpr ControlKind METER = ControlKind::of(Tag::Meter);
constexpr ControlKind SCOPE = ControlKind::of(Tag::Scope);
constexpr ControlKind TAB(std::uint16_t page) { return ControlKind::tab("main", page); }
constexpr ControlKind RADIO(std::string_view group, std::uint16_t position) {
    return ControlKind::radio(group, position);
}

// Drops `field`. The trailing comma lets consecutive lists (head, link, body) join inside one
// brace list.
#define QEL7D_ROW(field, key, kind, x, y, w, h, skin) Row{key, kind, Rect{x, y, w, h}, skin},

constexpr Row HEADER[] = {QEL7D_HEADER_ROWS(QEL7D_ROW)};
constexpr Row LAYER1[] = {QEL7D_LAYER_HEAD_ROWS(QEL7D_ROW, l1) QEL7D_LAYER_BODY_ROWS(QEL7D_ROW, l1)};
constexpr Row LAYER2[] = {QEL7D_LAYER_HEAD_ROWS(QEL7D_ROW, l2) QEL7D_LINK_ROW(QEL7D_ROW)
                              QEL7D_LAYER_BODY_ROWS(QEL7D_ROW, l2)};
constexpr Row EFFECTS[] = {QEL7D_EFFECTS_ROWS(QEL7D_ROW)};

#undef QEL7D_ROW

// These tie the page boundaries in faceplate.h to the list lengths of 10, 89, 90 and 51 rows.
// Adding or removing a row fails here until the constants are moved.
static_assert(std::size(HEADER) == LAYER1_FIRST);
static_assert(LAYER1_FIRST + std::size(LAYER1) == LAYER2_FIRST);
static_assert(LAYER2_FIRST + std::size(LAYER2) == EFFECTS_FIRST);
static_assert(EFFECTS_FIRST + std::size(EFFECTS) == CONTROL_COUNT);

constexpr std::array<Control, CONTROL_COUNT> build() {
    std::array<Control, CONTROL_COUNT> out{};
    std::size_t n = 0;
    const auto add = [&](std::span<const Row> rows, std::optional<PageRef> page) {
        for (const Row& r : rows) {
            // The id is the running index n, so CONTROLS[i] has id i, and the order of the add
            // calls fixes every id.
            out[n] = Control{r.rect, r.key, r.skin, r.kind, static_cast<ControlId>(n), page};
            ++n;
        }
    };
    add(HEADER, std::nullopt);
    add(LAYER1, PageRef{0, 0});
    add(LAYER2, PageRef{0, 1});
    add(EFFECTS, PageRef{0, 2});
    return out;
}

}  // namespace

// constinit makes build() run at compile time, so the table exists before any code reads it.
constinit const std::array<Control, CONTROL_COUNT> CONTROLS = build();

}  // namespace qel7d::faceplate
