/*
 * Tests the editor's preset field: when its update reports a change, where its arrow zones and
 * chevrons land, how the name, modified mark and notices are drawn, how long notices are
 * shortened, and that a rectangle without area draws only the chevrons. Each drawing goes into a
 * pixmap on a dark backdrop and is also written as a preview. The checks read the first channel of
 * small pixel boxes around expected logical positions, scaled to physical pixels.
 */
#include "ondrel/editor/preset_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/tests/preview.h"
#include "ondrel/panels/tooltip.h"

namespace {

using namespace ondrel_test;
using ondrel::editor::PresetField;
using ondrel_core::geom::Rect;

struct PresetFieldTest : ::testing::Test {
    PresetFieldTest() : state(make_state(log)) {}

    // The field drawn at `scale` on a dark backdrop, written as a preview.
    raster::Pixmap render(const PresetField& field, const Rect& r, float scale, bool hot, const std::string& name) {
        // The pixmap keeps a margin equal to the rect's offset on both sides: for r = {4, 4, 200,
        // 20} at scale 2 it is (8 + 200) x 2 = 416 by (8 + 20) x 2 = 56 pixels.
        auto pixmap = *raster::Pixmap::make(static_cast<std::uint32_t>((r.x * 2 + r.w) * scale),
                                            static_cast<std::uint32_t>((r.y * 2 + r.h) * scale));
        pixmap.fill(raster::Color::from_rgba8(40, 40, 44, 255));
        ondrel_core::widget::WidgetState ws;
        // Only the hover flag is set; every other widget state stays at its default.
        ws.hot = hot ? 1 : 0;
        auto mut = pixmap.as_mut();
        field.draw(mut, r, raster::Transform::from_scale(scale, scale), ws);
        write_preview(name, pixmap.as_ref());
        return pixmap;
    }
    // Whether any pixel of the physical box around logical (x, y) is light.
    static bool light_near(const raster::Pixmap& p, float x, float y, float scale) {
        // The box reaches one physical pixel per unit of scale each way, 3 x 3 at scale 1 and 5 x
        // 5 at scale 2; a pixel counts as light when its first channel is above 150, and negative
        // coordinates are skipped.
        const int cx = static_cast<int>(x * scale), cy = static_cast<int>(y * scale), reach = static_cast<int>(scale);
        for (int py = cy - reach; py <= cy + reach; ++py)
            for (int px = cx - reach; px <= cx + reach; ++px)
                if (px >= 0 && py >= 0 && p.pixel(px, py)[0] > 150) return true;
        return false;
    }

    // Declared before `state`, which the constructor builds from it, so the log exists when
    // make_state runs.
    FakeLink::Log log;
    ondrel::editor::EditorState state;
};

TEST_F(PresetFieldTest, UpdateReportsEachChangeOnce) {
    PresetField field;
    EXPECT_FALSE(field.update(state));  // nothing yet, like the fresh cache
    state.presets().set_preset_name("Pad");
    EXPECT_TRUE(field.update(state));
    // A second update with nothing changed reports false: each change is reported once.
    EXPECT_FALSE(field.update(state));
    // Setting the modified flag through a restore is a change even though the name stays "Pad".
    state.restore_ui_state({{"preset.name", "Pad"}, {"preset.modified", "1"}});
    EXPECT_TRUE(field.update(state));
    // Flashing a notice and later expiring it are each a change of what the field shows.
    state.presets().flash_preset("Saved \u201cPad\u201d");
    EXPECT_TRUE(field.update(state));
    state.presets().expire_notice("Saved \u201cPad\u201d");
    EXPECT_TRUE(field.update(state));
    // Once the notice has expired the field shows the name again, with the modified flag kept from
    // the restore.
    EXPECT_EQ(field.shown(), (ondrel::editor::FieldText{"Pad", std::nullopt, true}));
}

TEST_F(PresetFieldTest, ZonesAndArrows) {
    for (const float scale : {1.0f, 2.0f}) {
        for (const float w : {40.0f, 200.0f}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " scale " << scale);
            PresetField field;
            const Rect r{4.0f, 4.0f, w, 20.0f};
            const auto p = render(field, r, scale, false, fmt::format("preset_field_w{}_x{}", w, scale));
            // The arrow zone is a quarter of the width, capped at 16: 40 x 0.25 = 10, while 200 x
            // 0.25 = 50 is capped to 16.
            const float zone = w == 40.0f ? 10.0f : 16.0f;
            // The vertical centre of the 20-high rect, at 14.
            const float cy = r.y + 10.0f;
            // The chevrons' tips sit 1.5 px toward their direction from the zone centres.
            EXPECT_TRUE(light_near(p, r.x + zone / 2.0f - 1.5f, cy, scale));
            // The right chevron's tip for w = 200: 4 + 200 - 8 + 1.5 = 197.5.
            EXPECT_TRUE(light_near(p, r.x + w - zone / 2.0f + 1.5f, cy, scale));
        }
    }
}

TEST_F(PresetFieldTest, TextMarkAndNotice) {
    const Rect r{4.0f, 4.0f, 200.0f, 20.0f};
    // The mark sits 8 left of the right zone's inner edge, plus 3: 4 + 200 - 16 - 8 + 3 = 183; the
    // text row is 9 below the top, at 13.
    const float mark_x = r.x + r.w - 16.0f - 8.0f + 3.0f, cy = r.y + 9.0f;
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const std::string suffix = fmt::format("_x{}", scale);
        PresetField field;
        // Each scale gets a new field, but the state carries over from the previous pass.
        field.update(state);
        const auto init = render(field, r, scale, false, "preset_field_init" + suffix);
        // The text starts just past the left zone, at 4 + 16 + 5 = 25.
        EXPECT_TRUE(light_near(init, r.x + 16.0f + 5.0f, cy, scale));  // "Init"
        // Without a modified flag the mark's spot stays dark.
        EXPECT_FALSE(light_near(init, mark_x, cy, scale));

        state.presets().set_preset_name("Pad");
        state.restore_ui_state({{"preset.name", "Pad"}, {"preset.modified", "1"}});
        field.update(state);
        const auto modified = render(field, r, scale, false, "preset_field_modified" + suffix);
        EXPECT_TRUE(light_near(modified, mark_x, cy - 2.0f, scale));  // "*" just left of the right arrow

        state.presets().flash_preset("Saved \u201cPad\u201d");
        field.update(state);
        const auto notice = render(field, r, scale, false, "preset_field_notice" + suffix);
        // While a notice shows, the modified mark is not drawn.
        EXPECT_FALSE(light_near(notice, mark_x, cy - 2.0f, scale));
        // Dropping the modified flag while the notice shows must leave every byte of the drawing
        // the same, so the notice fully hides the mark.
        state.restore_ui_state({{"preset.name", "Pad"}});
        field.update(state);
        const auto plain_notice = render(field, r, scale, false, "preset_field_notice_plain" + suffix);
        EXPECT_EQ(std::vector<std::uint8_t>(notice.data().begin(), notice.data().end()),
                  std::vector<std::uint8_t>(plain_notice.data().begin(), plain_notice.data().end()));
        // Expired so that the next scale's pass starts without a notice.
        state.presets().expire_notice("Saved \u201cPad\u201d");
    }
}

TEST_F(PresetFieldTest, HoverAddsItsFill) {
    PresetField field;
    const Rect r{4.0f, 4.0f, 120.0f, 20.0f};
    const auto cold = render(field, r, 2.0f, false, "preset_field_cold");
    const auto hot = render(field, r, 2.0f, true, "preset_field_hot");
    // Logical (64, 6) at scale 2 lies in the field's upper middle, away from the text and arrows,
    // so only the hover fill can brighten it.
    const auto at = [](const raster::Pixmap& p) { return p.pixel(2 * 64, 2 * 6)[0]; };  // empty upper middle
    EXPECT_GT(at(hot), at(cold));
    // The right chevron's tip: 4 + 120 - 8 + 1.5 = 117.5.
    EXPECT_TRUE(light_near(hot, r.x + r.w - 8.0f + 1.5f, r.y + 10.0f, 2.0f));  // arrows keep their colour
}

// Long outcomes in the faceplate's field (204.6 wide: 170.6 for the text) at zoom 1.0 and 2.0: each
// shown form fits and keeps every count of the message whole; the field is written as a preview.
TEST_F(PresetFieldTest, LongNoticesFitWithTheirCountsWhole) {
    struct Case {
        const char* text;
        // Checked only at zoom 1.0; at 2.0 only the fit and the whole numbers are checked.
        const char* shown;  // at zoom 1.0
    };
    const Case cases[] = {
        {"Saved \u201cPad\u201d", "Saved \u201cPad\u201d"},
        {"Stopped deleting \u201cBig\u201d: deleted 10 of 20 presets; the rest stay",
         "Stopped: deleted 10 of 20 presets"},
        {"Stopped importing: 1,234 of 25,000 presets imported", "Stopped: 1,234 of 25,000 presets"},
        {"Stopped renaming \u201cPads\u201d to \u201cSoft Pads\u201d: moved 3 of 10; rename \u201cPads\u201d again to finish",
         "Stopped: moved 3 of 10"},
        {"Deleted 3 presets from \u201cPads\u201d, then couldn't delete \u201cPads\u201d: permission denied",
         "Deleted 3 presets"},
        {"Imported \u201cA very long preset name indeed\u201d", "Imported \u201cA very long \u2026\u201d"},
        {"Couldn't import \u201cbank.presetbank\u201d: the file is not a preset or a library of presets",
         "Couldn't import \u201cb\u2026\u201d: the file is\u2026"},
    };
    // Widths are measured with the shared tooltip lettering at the dialog text size and the pass's
    // scale.
    const auto lettering = ondrel::tooltip::Lettering::shared();
    const Rect r{4.0f, 4.0f, 204.6f, 20.0f};
    // The room is the width less both 16-wide arrow zones and 2 more: 204.6 - 32 - 2.
    const float room = r.w - 32.0f - 2.0f;
    for (const float scale : {1.0f, 2.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.text << " at " << scale);
            const auto measure = [&](std::string_view s) {
                return lettering.width(s, ondrel::dialog::TEXT_SIZE, scale);
            };
            // The fitted form is chosen by measuring candidates against the room with the given
            // measure.
            const std::string shown = ondrel::editor::fitted_notice(c.text, room, measure);
            EXPECT_LE(measure(shown), room) << shown;
            if (scale == 1.0f) {
                EXPECT_EQ(shown, c.shown);
            }
            // Every number in the message is in the shown form, whole.
            const std::string text = c.text;
            // Scans the original message for runs of digits and commas, each taken as one number.
            for (std::size_t i = 0; i < text.size();) {
                if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
                    ++i;
                    continue;
                }
                std::size_t end = i;
                while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ','))
                    ++end;
                // A run ending in a comma is punctuation after a number, as in "3, then", and is
                // taken as "3".
                if (text[end - 1] == ',') --end;
                const std::string number = text.substr(i, end - i);
                // The number must follow a space in the shown form, so a "1,234" cut down to "234"
                // would not count.
                EXPECT_NE(shown.find(" " + number), std::string::npos) << number << " in " << shown;
                i = end;
            }
        }
        // After the cases, the long delete message is flashed and drawn in a field at this scale,
        // for the preview only.
        state.presets().flash_preset(cases[1].text);
        PresetField field;
        field.update(state);
        render(field, r, scale, false, fmt::format("preset_field_stopped_delete_x{}", scale));
    }
}

// Without an area there is no frame, fill or text: only the chevrons, at their zone centres,
// change pixels.
TEST_F(PresetFieldTest, DegenerateRectangleDrawsNoFrame) {
    // A zero-area rect, a zero-width one and a zero-height one.
    for (const Rect r :
         {Rect{10.0f, 10.0f, 0.0f, 0.0f}, Rect{10.0f, 10.0f, 0.0f, 20.0f}, Rect{10.0f, 10.0f, 30.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h);
        PresetField field;
        auto pixmap = *raster::Pixmap::make(50, 40);
        pixmap.fill(raster::Color::from_rgba8(40, 40, 44, 255));
        // The backdrop colour, read before drawing, is what every untouched pixel must keep.
        const auto backdrop = pixmap.pixel(0, 0);
        auto mut = pixmap.as_mut();
        // With the identity transform, pixel coordinates are logical coordinates.
        field.draw(mut, r, raster::Transform::identity(), {});
        // For w = 30 the zone is min(7.5, 16) = 7.5 and the chevron centres are 13.75 and 36.25;
        // for w = 0 both centres fall at x = 10.
        const float zone = std::min(0.25f * r.w, 16.0f), cy = r.y + r.h / 2.0f;
        // A pixel is near a chevron within 4 across and 5 up or down of either centre; pixel
        // centres are tested at +0.5.
        const auto near_chevron = [&](float x, float y) {
            for (const float cx : {r.x + zone / 2.0f, r.x + r.w - zone / 2.0f})
                if (std::abs(x - cx) <= 4.0f && std::abs(y - cy) <= 5.0f) return true;
            return false;
        };
        std::size_t changed = 0;
        for (std::uint32_t y = 0; y < pixmap.height(); ++y)
            for (std::uint32_t x = 0; x < pixmap.width(); ++x)
                changed += !near_chevron(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) &&
                           pixmap.pixel(x, y) != backdrop;
        EXPECT_EQ(changed, 0u);
    }
}

}  // namespace
