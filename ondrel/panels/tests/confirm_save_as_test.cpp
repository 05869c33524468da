#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ondrel/messages.h"
#include "ondrel/panels/confirm.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/save_as.h"
#include "ondrel/panels/tests/kit_events.h"
#include "ondrel/panels/tests/preview.h"
#include "platform/raster/pixmap.h"

namespace {

using namespace ondrel_test::events;
using ondrel::dialog::Confirm;
using ondrel::dialog::SaveAs;
using ondrel::panel::Rect;
using ondrel::panel::Reply;
namespace reply = ondrel::panel::reply;

struct ConfirmTest : ::testing::Test {
    NoEditor context;
    int confirmed = 0;

    // 300 × 100 at (50, 50): Cancel (190, 118, 72, 22), action (268, 118, 72, 22).
    Confirm confirm() {
        return Confirm({50, 50, 300, 100}, "Delete “Bass”?", "Delete", [this](ondrel::panel::Context&) -> Reply {
            ++confirmed;
            return reply::Handled{};
        });
    }
};

TEST_F(ConfirmTest, ConfirmPressesByEdge) {
    struct Case {
        float x, y;
        const char* reply;
        int confirmed;
    };
    const Case cases[] = {
        {190, 118, "Close", 0},  // Cancel's top-left corner
        {261.9f, 139.9f, "Close", 0},
        {262, 125, "Handled", 0},  // the 6 px gap
        {267.9f, 125, "Handled", 0},
        {268, 125, "Handled", 1},  // action's left edge runs the callback (which answers Handled)
        {340, 125, "Handled", 0},  // its right edge is outside
        {300, 140, "Handled", 0},  // its bottom edge is outside
        {60, 60, "Handled", 0},    // anywhere else is swallowed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Confirm d = confirm();
        confirmed = 0;
        EXPECT_EQ(tag(d.input(press(c.x, c.y), 0, context)), c.reply);
        EXPECT_EQ(confirmed, c.confirmed);
    }
}

TEST_F(ConfirmTest, ConfirmHoverEnterAndGeometry) {
    Confirm d = confirm();
    EXPECT_EQ(tag(d.input(move(200, 125), 0, context)), "Repaint(..)");
    EXPECT_EQ(tag(d.input(move(210, 126), 0, context)), "Ignored");
    Reply r = d.input(move(300, 125), 0, context);
    EXPECT_EQ(std::get<reply::Repaint>(r.value()).rects,
              (std::vector<Rect>{{190, 118, 72, 22}, {268, 118, 72, 22}}));  // Cancel first
    EXPECT_EQ(d.cursor(300, 125), ondrel::panel::Cursor::Hand);
    EXPECT_EQ(d.cursor(60, 60), ondrel::panel::Cursor::Arrow);
    // Enter confirms wherever the pointer is, each time; key-up and other keys do nothing.
    d.input(key(Key::Enter), 0, context);
    d.input(key(Key::Enter), 0, context);
    EXPECT_EQ(tag(d.input(key(Key::Enter, false, false), 0, context)), "Ignored");
    EXPECT_EQ(tag(d.input(chr(U'y'), 0, context)), "Ignored");
    EXPECT_EQ(confirmed, 2);
    EXPECT_EQ(d.opaque(), (Rect{53, 53, 294, 94}));
    EXPECT_EQ(Confirm({0, 0, 6, 100}, "", "", nullptr).opaque(), std::nullopt);
}

struct SaveAsTest : ConfirmTest {
    std::vector<std::pair<std::string, SaveAs::Folder>> saves;
    std::vector<SaveAs::Outcome> answers;

    // 280 × 130 at (390, 228) in the 1060 × 586 faceplate.
    SaveAs make(std::vector<std::string> folders, SaveAs::Folder folder = std::nullopt,
                Rect rect = {390, 228, 280, 130}, float frame_h = 586) {
        return SaveAs(rect, "My Pad", std::move(folder), std::move(folders), 1060, frame_h,
                      [this](std::string name, SaveAs::Folder f, ondrel::panel::Context&) -> SaveAs::Outcome {
                          saves.emplace_back(std::move(name), std::move(f));
                          SaveAs::Outcome a = std::move(answers.front());
                          answers.erase(answers.begin());
                          return a;
                      });
    }
};

TEST_F(SaveAsTest, PressRouting) {
    SaveAs d = make({"Keys"});
    // Name field: the press goes to the field (caret to the start).
    EXPECT_EQ(tag(d.input(press(453, 240), 0, context)), "Handled");
    EXPECT_EQ(d.name().caret(), 0u);
    // Folder box opens the folder list.
    Reply r = d.input(press(500, 270), 0, context);
    EXPECT_EQ(tag(r), "Open(..)");
    // Between the buttons, and beside the field column: swallowed.
    EXPECT_EQ(tag(d.input(press(585, 330), 0, context)), "Handled");
    EXPECT_EQ(tag(d.input(press(400, 240), 0, context)), "Handled");
    // Cancel.
    EXPECT_EQ(tag(d.input(press(512, 330), 0, context)), "Close");
    EXPECT_TRUE(saves.empty());
}

TEST_F(SaveAsTest, SaveHandsOverTheTextAsTypedAndShowsTheLatestError) {
    SaveAs d = make({"Keys", "Pads"}, std::string("Pads"));
    answers.emplace_back(std::string("first"));
    answers.emplace_back(std::string("A preset named “ x” exists"));
    answers.emplace_back(Reply{reply::Close{}});
    d.input(chr(U' '), 0, context);
    d.input(chr(U'x'), 0, context);
    EXPECT_EQ(tag(d.input(key(Key::Enter), 0, context)), "Handled");
    EXPECT_EQ(tag(d.input(press(600, 330), 0, context)), "Handled");  // Save button
    EXPECT_EQ(*d.error(), "A preset named “ x” exists");
    EXPECT_EQ(tag(d.input(key(Key::Enter), 0, context)), "Close");
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0].first, " x");  // not trimmed
    EXPECT_EQ(saves[0].second, std::optional<std::string>("Pads"));
}

// An answer that comes later: the dialog stays open and takes no other Save until its tick finds
// the answer, which it then takes as one given at once.
TEST_F(SaveAsTest, AnAnswerThatComesLaterIsTakenAtATick) {
    SaveAs d = make({});
    std::optional<SaveAs::Answer> coming;
    const auto later = [&coming](ondrel::panel::Context&) { return std::exchange(coming, std::nullopt); };
    answers.emplace_back(SaveAs::Later(later));
    answers.emplace_back(SaveAs::Later(later));
    EXPECT_EQ(tag(d.input(key(Key::Enter), 0, context)), "Handled");
    EXPECT_EQ(tag(d.input(key(Key::Enter), 0, context)), "Handled");
    EXPECT_EQ(saves.size(), 1u) << "no other Save while one waits";
    EXPECT_EQ(tag(d.poll(context)), "Ignored");
    coming = std::string("the disk is full");
    EXPECT_EQ(tag(d.poll(context)), "Handled");
    EXPECT_EQ(d.error(), "the disk is full");
    EXPECT_EQ(tag(d.input(key(Key::Enter), 0, context)), "Handled");
    EXPECT_EQ(saves.size(), 2u);
    coming = Reply{reply::Close{}};
    EXPECT_EQ(tag(d.poll(context)), "Close");
    EXPECT_EQ(tag(d.poll(context)), "Ignored");
}

TEST_F(SaveAsTest, FolderListPlacementAndPick) {
    // No folders: only "Uncategorised", 24 px, 1 px below the box.
    {
        SaveAs d = make({});
        auto list = d.folder_list();
        EXPECT_EQ(list.rect(), (Rect{452, 287, 208, 24}));
        EXPECT_EQ(list.items(), (std::vector<std::string>{std::string(ondrel::messages::UNCATEGORISED)}));
        EXPECT_EQ(list.selected(), std::optional<std::size_t>(0));
    }
    // Twelve folders: eight rows, 150 px, the current folder selected and centred.
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(fmt::format("F{}", i));
    {
        SaveAs d = make(twelve, std::string("F9"));
        auto list = d.folder_list();
        EXPECT_EQ(list.rect().h, 150.0f);
        EXPECT_EQ(list.selected(), std::optional<std::size_t>(10));
        // The pick writes the folder back through the shared cell.
        list.input(key(Key::Home), 0, context);
        EXPECT_EQ(tag(list.input(key(Key::Enter), 0, context)), "Close");
        EXPECT_EQ(d.folder(), std::nullopt);
        list.input(key(Key::End), 0, context);
        list.input(key(Key::Enter), 0, context);
        EXPECT_EQ(d.folder(), std::optional<std::string>("F11"));
    }
    // Near the frame's bottom the list opens above the box; too large for either side, at y = 2.
    {
        SaveAs d = make(twelve, std::nullopt, {390, 440, 280, 130});
        EXPECT_EQ(d.folder_list().rect().y, 440 + 37 - 150);
        SaveAs tiny = make(twelve, std::nullopt, {390, 20, 280, 130}, 200);
        EXPECT_EQ(tiny.folder_list().rect().y, 2.0f);
    }
    // A folder not offered shows its name but opens on "Uncategorised".
    {
        SaveAs d = make({"Keys"}, std::string("Gone"));
        EXPECT_EQ(d.folder_list().selected(), std::optional<std::size_t>(0));
        EXPECT_EQ(d.folder(), std::optional<std::string>("Gone"));
    }
}

TEST_F(SaveAsTest, HoverCombinesWithTheField) {
    SaveAs d = make({});
    Reply r = d.input(move(600, 330), 0, context);
    ASSERT_EQ(tag(r), "Repaint(..)");
    EXPECT_EQ(std::get<reply::Repaint>(r.value()).rects, (std::vector<Rect>{{588, 326, 72, 22}}));
    EXPECT_EQ(tag(d.input(move(601, 330), 0, context)), "Ignored");
    EXPECT_TRUE(d.takes_text());
}

// The error line shows a message's cause however long the preset's name: on one line, on two
// broken at a blank, or as its start and its end.
TEST_F(SaveAsTest, ErrorLinesKeepTheCause) {
    const auto lettering = ondrel::tooltip::Lettering::shared();
    const SaveAs::Measure measure = [&](std::string_view s) {
        return lettering.width(s, ondrel::dialog::TEXT_SIZE, 1.0f);
    };
    const SaveAs d = make({}, std::nullopt);
    const float width = d.error_rect().w;
    std::string huge;
    for (int i = 0; i < 64; ++i) huge += "\U0001D11E";
    struct Case {
        std::string text;
        std::size_t lines;
        std::string last_ends;
    };
    const Case cases[] = {
        {"a preset needs a name", 1, "a preset needs a name"},
        {"Couldn't save “Pad 3”: Permission denied", 1, "Couldn't save “Pad 3”: Permission denied"},
        {"Couldn't save “Warm Evolving Pad 3”: No space left on device", 2, "on device"},
        {ondrel::messages::fill(ondrel::messages::NAME_TOO_LONG, huge, 248), 2, "(at most 248 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto lines = SaveAs::error_lines(c.text, width, 2, measure);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_TRUE(lines.back().ends_with(c.last_ends)) << lines.back();
        std::string_view last = lines.back();
        if (last.starts_with("…")) last.remove_prefix(std::string_view("…").size());
        EXPECT_TRUE(c.text.ends_with(last)) << last;
        EXPECT_TRUE(c.text.starts_with(lines.front().substr(0, 8)));
        for (const auto& l : lines) EXPECT_LE(measure(l), width) << l;
    }
    EXPECT_GE(d.error_rect().h, 2 * SaveAs::ERROR_LINE);
}

TEST_F(SaveAsTest, PicturesOverAFaceplate) {
    auto pixmap = raster::Pixmap::make(1060 * 2, 586 * 2);
    ASSERT_TRUE(pixmap);
    pixmap->fill(raster::Color::from_rgba8(70, 72, 80, 255));
    auto target = pixmap->as_mut();
    const auto t = raster::Transform::from_row(2, 0, 0, 2, 0, 0);
    SaveAs d = make({"Keys", "Pads"}, std::string("Pads"));
    answers.emplace_back(std::string("Couldn't save “Warm Evolving Pad 3”: No space left on device"));
    d.input(key(Key::Enter), 0, context);
    d.input(move(600, 330), 0, context);
    d.draw(target, t);
    d.folder_list().draw(target, t);
    Confirm c({400, 256, 260, 74}, "Copy Layer 1 onto Layer 2?", "Copy", nullptr);
    c.input(move(450, 310), 0, context);
    c.draw(target, raster::Transform::from_row(2, 0, 0, 2, 0, -200));
    EXPECT_FALSE(ondrel_test::write_preview("save_as_and_confirm_2x", pixmap->as_ref()).empty());
}

}  // namespace
