#pragma once
// Where the faceplate's preset browser puts its parts, from the same code built here without a
// window over a user store with the same folders as the window's: logical pixels at zoom 1.0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/scratch.h"
#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/headless.h"
#include "ondrel/presets/dir_store.h"
#include "qel7d/plugin_ui.h"

namespace x11_host {

class BrowserLayout {
public:
    explicit BrowserLayout(const std::vector<std::string>& folders = {}) {
        for (const auto& f : folders) std::filesystem::create_directories(tmp_.path() / f);
        run_.emplace(qel7d::plugin_ui(), 1.0f,
                     ondrel::editor::SharedPresetStore::make(std::make_unique<ondrel::presets::DirStore>(tmp_.path())));
        auto& state = run_->state();
        state.presets().attach_exchange(ondrel::presets::SharedPresetIo::make(std::make_unique<Exchange>()));
        const auto area = ondrel::editor::EditorView::dialog_area(state.layout());
        // A browser takes the picture as it finds it and follows it only while it is open in a view:
        // one is made again until it finds the store read (a folder made moments ago is read again
        // at every look, so the first may not).
        for (;;) {
            panel_ = ondrel::browser::browser_for(state.presets(), state.layout().width, state.layout().height, area);
            browser_ = static_cast<ondrel::browser::PresetBrowser*>(panel_.get());
            if (!browser_->reading()) break;
            run_->tick(16);
        }
    }
    ondrel::panel::Rect footer(ondrel::browser::FooterAction action) const {
        const auto actions = browser_->footer_actions();
        const auto it = std::ranges::find(actions, action);
        EXPECT_NE(it, actions.end());
        return browser_->footer_button(static_cast<std::size_t>(it - actions.begin())).value_or(ondrel::panel::Rect{});
    }
    // The "+ New Folder" row, or a named folder's.
    ondrel::panel::Rect place_row(std::optional<std::string_view> folder = std::nullopt) const {
        const auto rows = browser_->rows();
        const auto it = std::ranges::find_if(rows, [&](const ondrel::browser::PlaceRow& r) {
            return folder ? r.named_folder() == *folder : r.kind == ondrel::browser::PlaceRow::Kind::NewFolder;
        });
        EXPECT_NE(it, rows.end()) << (folder ? *folder : "New Folder");
        return browser_->place_row(static_cast<std::size_t>(it - rows.begin())).value_or(ondrel::panel::Rect{});
    }
    ondrel::panel::Rect cancel() const { return browser_->cancel_rect(); }

private:
    struct Exchange final : ondrel::presets::PresetIo {
        void export_(std::string_view, std::string) override {}
        void import() override {}
        std::optional<ondrel::presets::IoEvent> take_event() override { return std::nullopt; }
    };
    base::testing::TempDir tmp_;
    std::optional<ondrel_test::HeadlessRun> run_;
    ondrel::panel::BoxedPanel panel_;
    ondrel::browser::PresetBrowser* browser_ = nullptr;
};

}  // namespace x11_host
