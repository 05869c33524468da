/*
 * Checks the control table and the layout built over it against fixed expectations. The first
 * group checks row count, ids, key uniqueness, page assignment, kinds and skins. It also checks
 * that Layer 2 rows mirror Layer 1, and that hit testing, radio groups and tabs give the expected
 * rows. The skin tests check frame counts, frame sizes, sweep and step against the fader geometry.
 * The last test expands QEL7D_ALL_ROWS into a Controls record and checks that into_array returns
 * bindings in the same order as CONTROLS.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qel7d/faceplate/controls.h"
#include "qel7d/faceplate/faceplate.h"

namespace {

using namespace qel7d::faceplate;
using ondrel_core::layout::ControlId;
using ondrel_core::layout::PageRef;
using ondrel_core::layout::Point;
using Tag = ondrel_core::layout::ControlKind::Tag;

// Only the first "_l1" is replaced, e.g. "env1_release_l1" becomes "env1_release_l2"; keys without
// it come back unchanged.
std::string layer2_key(std::string key) {
    const auto at = key.find("_l1");
    if (at != std::string::npos) key.replace(at, 3, "_l2");
    return key;
}

// Hit-tests with exactly one page of the group shown; rows without a page are tested regardless of
// it.
std::optional<ControlId> hit(std::uint16_t page, float x, float y) {
    const std::uint16_t shown[] = {page};
    return LAYOUT.hit_test_shown(shown, Point{x, y});
}

TEST(FaceplateTable, RowsIdsPagesAndKinds) {
    ASSERT_EQ(CONTROLS.size(), 240u);
    EXPECT_EQ(LAYOUT.controls.data(), CONTROLS.data());
    EXPECT_EQ(LAYOUT.width, 1060.0f);
    EXPECT_EQ(LAYOUT.height, 586.0f);

    std::set<std::string_view> keys;
    std::map<Tag, int> kinds;
    for (std::size_t i = 0; i < CONTROLS.size(); ++i) {
        const Control& c = CONTROLS[i];
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.id, i);
        EXPECT_TRUE(keys.insert(c.key).second) << "duplicate key";
        ++kinds[c.kind.tag];
        // Rows 0 to 9 are the header with no page, 10 to 98 are page 0, 99 to 188 page 1 and 189
        // to 239 page 2.
        const std::optional<PageRef> page = i < 10    ? std::nullopt
                                            : i < 99  ? std::optional(PageRef{0, 0})
                                            : i < 189 ? std::optional(PageRef{0, 1})
                                                      : std::optional(PageRef{0, 2});
        EXPECT_EQ(c.page, page);
        // Skins on every knob, fader, switch, rocker, radio item and tab; none elsewhere.
        const bool skinned = c.kind.tag != Tag::Preset && c.kind.tag != Tag::Action && c.kind.tag != Tag::Scope &&
                             c.kind.tag != Tag::Meter;
        EXPECT_EQ(c.skin != nullptr, skinned);
        if (c.page) {
            const auto& r = PAGES[0].region;
            // Edges are inclusive here, so a rect ending exactly on the region's right or bottom
            // edge passes.
            EXPECT_TRUE(c.rect.x >= r.x && c.rect.y >= r.y && c.rect.x + c.rect.w <= r.x + r.w &&
                        c.rect.y + c.rect.h <= r.y + r.h)
                << "outside the page region";
        }
    }
    // These counts sum to 240, so every row is accounted for by exactly one kind.
    const std::map<Tag, int> expected = {{Tag::Fader, 92},  {Tag::Radio, 56}, {Tag::Button, 31}, {Tag::Knob, 28},
                                         {Tag::Toggle, 10}, {Tag::Action, 9}, {Tag::Meter, 8},   {Tag::Tab, 3},
                                         {Tag::Scope, 2},   {Tag::Preset, 1}};
    EXPECT_EQ(kinds, expected);

    EXPECT_EQ(CONTROLS[0].key, "program");
    EXPECT_EQ(CONTROLS[9].key, "layer2_on");
    EXPECT_EQ(CONTROLS[54].key, "env1_release_l1");
    EXPECT_EQ(CONTROLS[103].key, "lfo2_link");
    EXPECT_EQ(CONTROLS[144].key, "env1_release_l2");
    EXPECT_EQ(CONTROLS[188].key, "arp_swing_l2");
    EXPECT_EQ(CONTROLS[239].key, "reverb_mix");
}

TEST(FaceplateTable, Layer2RowsRepeatLayer1) {
    // Rows 99 to 102 pair with 10 to 13 (row − 89). Rows 104 to 188 pair with 14 to 98 (row − 90),
    // because row 103 has no Layer 1 twin. For example, 144 pairs with 54, env1_release_l2 with
    // env1_release_l1.
    const auto twin = [](std::size_t row) { return row <= 102 ? row - 89 : row - 90; };
    for (std::size_t row = 99; row < 189; ++row) {
        if (row == 103) continue;
        const Control& a = CONTROLS[twin(row)];
        const Control& b = CONTROLS[row];
        SCOPED_TRACE(b.key);
        EXPECT_EQ(std::string(b.key), layer2_key(std::string(a.key)));
        EXPECT_EQ(b.rect, a.rect);
        EXPECT_EQ(b.skin, a.skin);
        EXPECT_EQ(b.kind.tag, a.kind.tag);
        EXPECT_EQ(b.kind.position, a.kind.position);
        EXPECT_EQ(std::string(b.kind.group), layer2_key(std::string(a.kind.group)));
    }
    // The unpaired row 103 is checked on its own: a button with its own rect and the 17 × 17
    // switch skin.
    const Control& link = CONTROLS[103];
    EXPECT_EQ(link.kind.tag, Tag::Button);
    EXPECT_EQ(link.rect, (ondrel_core::layout::Rect{349.9f, 364, 17, 17}));
    EXPECT_EQ(link.skin, &skins::SWITCH_17X17);
}

TEST(FaceplateTable, PagesAndHitTests) {
    ASSERT_EQ(PAGES.size(), 1u);
    EXPECT_EQ(PAGES[0].name, "main");
    EXPECT_EQ(PAGES[0].pages.size(), 3u);
    EXPECT_EQ(PAGES[0].region, (ondrel_core::layout::Rect{10, 88, 1040, 488}));
    EXPECT_EQ(LAYOUT.page_group("main"), 0);

    // Page 1 shows the header and the Layer 2 rows only.
    const std::uint16_t page1[] = {1};
    for (const Control& c : CONTROLS) {
        // Page 1 shows the header rows and rows 99 to 188.
        const bool shown = c.id < 10 || (c.id >= 99 && c.id < 189);
        EXPECT_EQ(ondrel_core::layout::is_shown(c, page1), shown) << c.key;
    }

    struct Case {
        std::uint16_t page;
        float x, y;
        std::optional<ControlId> row;
    };
    // The first two cases hit twin rows 144 and 54 at one point, and page 2 has nothing there. The
    // edge cases show rects are half-open: a point on a right or bottom edge falls to a
    // neighbouring row or to nothing.
    const Case cases[] = {
        {1, 710, 300, 144},
        {0, 710, 300, 54},
        {2, 710, 300, std::nullopt},
        // The scope and the layer meter lie over the panel but are never hit.
        {0, 700, 440, std::nullopt},
        {0, 968, 500, std::nullopt},
        // Rows that overlap by a pixel: the later row wins.
        {0, 20, 449.5f, 64},
        {0, 20, 448.9f, 61},
        {0, 560, 539.5f, 87},
        {1, 560, 539.5f, 177},
        {0, 700, 539.5f, 93},
        {2, 800, 300, std::nullopt},
        // Half-open edges: the right and bottom edges miss.
        {0, 720.8f, 137, std::nullopt},
        {0, 703.8f, 129, 31},
        {0, 710, 146, 32},
        // The header is hit on every page.
        {2, 700, 60, 6},
        {1, 970, 60, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " at " << c.x << ", " << c.y);
        EXPECT_EQ(hit(c.page, c.x, c.y), c.row);
    }

    // Reduces the control pointers returned by the layout to their ids so whole lists can be
    // compared.
    const auto ids = [](const std::vector<const Control*>& cs) {
        std::vector<ControlId> out;
        for (const auto* c : cs) out.push_back(c->id);
        return out;
    };
    // Radio groups are looked up by group key and return their members in table order; Layer 2
    // groups carry the _l2 key.
    EXPECT_EQ(ids(LAYOUT.radio_group("arp_octaves_l1")), (std::vector<ControlId>{91, 92, 93, 94}));
    EXPECT_EQ(ids(LAYOUT.radio_group("quality")), (std::vector<ControlId>{216, 217}));
    EXPECT_EQ(ids(LAYOUT.radio_group("filter_mode_l2")), (std::vector<ControlId>{121, 122, 123, 124}));
    // Tabs of group 0 are the header rows 6 to 8.
    EXPECT_EQ(ids(LAYOUT.tabs(0)), (std::vector<ControlId>{6, 7, 8}));
}

TEST(FaceplateSkins, FramesSizesSweepAndStep) {
    struct Expect {
        const Skin* skin;
        std::string_view name;
        std::size_t frames;
        float w, h;
    };
    const Expect table[] = {
        {&skins::WAVE_OSC, "wave_osc", 9, 40, 40},
        {&skins::WAVE_LFO, "wave_lfo", 9, 40, 40},
        {&skins::KNOB_36, "knob_36", 9, 36, 36},
        {&skins::KNOB_48, "knob_48", 9, 48, 48},
        {&skins::FADER_18X82, "fader_18x82", 4, 18, 82},
        {&skins::FADER_18X110, "fader_18x110", 4, 18, 110},
        {&skins::FADER_20X136, "fader_20x136", 4, 20, 136},
        {&skins::FADER_24X130, "fader_24x130", 4, 24, 130},
        {&skins::FADER_24X146, "fader_24x146", 4, 24, 146},
        {&skins::SWITCH_16X16, "switch_16x16", 2, 16, 16},
        {&skins::SWITCH_17X17, "switch_17x17", 2, 17, 17},
        {&skins::ROCKER_23_3X36, "rocker_23_3x36", 2, 23.3f, 36},
        {&skins::ROCKER_36X23_3, "rocker_36x23_3", 2, 36, 23.3f},
        {&skins::TAB_L1, "tab_l1", 2, 92, 18},
        {&skins::TAB_L2, "tab_l2", 2, 92, 18},
        {&skins::TAB_FX, "tab_fx", 2, 92, 18},
    };
    ASSERT_EQ(skins::ALL.size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const auto& e = table[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(skins::ALL[i], e.skin);
        EXPECT_EQ(e.skin->name, e.name);
        ASSERT_EQ(e.skin->frames.size(), e.frames);
        EXPECT_EQ(e.skin->sweep, 270.0f);
        // Only the nine-frame knob skins carry step 15; all skins carry sweep 270.
        EXPECT_EQ(e.skin->step, e.frames == 9 ? 15.0f : 0.0f);
        for (std::size_t f = 0; f < e.frames; ++f) {
            // In four-frame fader skins, frames 2 and 3 are the caps, whose height is 0.6 × width.
            const bool cap = e.frames == 4 && f >= 2;
            EXPECT_EQ(e.skin->frames[f].width, e.w);
            EXPECT_EQ(e.skin->frames[f].height, cap ? 0.6f * e.w : e.h);
        }
    }
    // The cap frames match the cap the fader geometry computes, min(0.6 w, 0.25 h).
    for (const Control& c : CONTROLS) {
        if (c.kind.tag != Tag::Fader) continue;
        // For each fader row, the cap frame must equal the geometry's cap for that rect, e.g. 24 ×
        // 130 gives min(14.4, 32.5) = 14.4. The track frame must also equal the rect's size.
        EXPECT_EQ(c.skin->frames[2].height, std::min(0.6f * c.rect.w, 0.25f * c.rect.h)) << c.key;
        EXPECT_EQ(c.skin->frames[0].width, c.rect.w) << c.key;
        EXPECT_EQ(c.skin->frames[0].height, c.rect.h) << c.key;
    }
    // The tab skins share one frame array, so their data pointers are equal.
    EXPECT_EQ(skins::TAB_L1.frames.data(), skins::TAB_FX.frames.data());
}

// A binding that remembers which field it was put in.
class Marker final : public ondrel_model::binding::Binding {
public:
    // row records the position in the expansion order, so into_array's output order can be
    // checked.
    explicit Marker(std::size_t row) : row(row) {}
    void on_event(const ondrel_core::gesture::ControlEvent&, ondrel_model::model::Edit&) override {}
    ondrel_core::widget::WidgetState display(const ondrel_model::model::Model&) const override { return {}; }
    std::span<const ondrel_model::param::ParamIndex> params() const override { return {}; }
    std::size_t row;
};

TEST(FaceplateControls, IntoArrayKeepsTableOrder) {
    Controls record;
    std::size_t n = 0;
    std::vector<std::string_view> keys;
// Each expanded row stores a Marker numbered by the next counter value and records that row's key.
// This relies on QEL7D_ALL_ROWS passing the field and then the key first.
#define QEL7D_SET(field, key, ...)                \
    record.field = std::make_unique<Marker>(n++); \
    keys.push_back(key);
    QEL7D_ALL_ROWS(QEL7D_SET)
#undef QEL7D_SET
    ASSERT_EQ(n, CONTROL_COUNT);
    // into_array consumes the record. Binding i must be the Marker numbered i, and key i must
    // match CONTROLS[i], tying field order, macro order and table order together.
    const auto bindings = std::move(record).into_array();
    for (std::size_t i = 0; i < CONTROL_COUNT; ++i) {
        EXPECT_EQ(keys[i], CONTROLS[i].key);
        ASSERT_NE(bindings[i], nullptr);
        EXPECT_EQ(static_cast<const Marker&>(*bindings[i]).row, i);
    }
}

}  // namespace
