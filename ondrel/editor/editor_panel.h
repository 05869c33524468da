#pragma once
#include <cstddef>
#include <string>
#include <utility>

#include "ondrel/editor/panel_context.h"
#include "ondrel/panels/confirm.h"
#include "ondrel/panels/list.h"
#include "ondrel/panels/panel.h"
#include "ondrel/panels/save_as.h"
#include "ondrel/panels/textfield.h"

// The editor's side of the panel kit. The kit hands panels and their owners' callbacks the context
// as it knows it, an opaque panel::Context; the view always hands the editor's PanelContext. Here,
// and nowhere else, it is turned back: the editor's panels derive from EditorPanel, and the
// callbacks the editor gives the kit's lists, fields and dialogs are wrapped by `on_pick`,
// `on_submit`, `on_confirm` and `on_save`, so both receive the typed context. Editor thread only.
namespace ondrel::editor {

// The editor's context in a kit call; a context of another kind is a violated invariant (std::bad_cast).
PanelContext& context_of(panel::Context& context);

// A panel of the editor: the kit's entry points, with the context typed.
class EditorPanel : public panel::Panel {
public:
    // --- Panel
    panel::Reply input(const panel::RawKind& event, double time_ms, panel::Context& context) final {
        return on_input(event, time_ms, context_of(context));
    }
    panel::Reply poll(panel::Context& context) final { return on_poll(context_of(context)); }
    panel::PanelRefresh update(panel::Context& context) final { return on_update(context_of(context)); }
    void close(panel::Context& context) final { on_close(context_of(context)); }

protected:
    // As the kit's input, poll, update and close.
    virtual panel::Reply on_input(const panel::RawKind& event, double time_ms, PanelContext& context) = 0;
    virtual panel::Reply on_poll(PanelContext&) { return {}; }
    virtual panel::PanelRefresh on_update(PanelContext&) { return {}; }
    virtual void on_close(PanelContext&) {}
};

// The kit's callbacks, built from ones that take the editor's context.
template <class F>
list::OnPick on_pick(F f) {
    return [f = std::move(f)](std::size_t row, panel::Context& context) -> panel::Reply {
        return f(row, context_of(context));
    };
}

template <class F>
textfield::TextField::OnSubmit on_submit(F f) {
    return [f = std::move(f)](std::string text, panel::Context& context) -> panel::Reply {
        return f(std::move(text), context_of(context));
    };
}

template <class F>
dialog::Confirm::OnConfirm on_confirm(F f) {
    return [f = std::move(f)](panel::Context& context) -> panel::Reply { return f(context_of(context)); };
}

template <class F>
dialog::SaveAs::OnSave on_save(F f) {
    return [f = std::move(f)](std::string name, dialog::SaveAs::Folder folder,
                              panel::Context& context) -> dialog::SaveAs::Outcome {
        return f(std::move(name), std::move(folder), context_of(context));
    };
}

}  // namespace ondrel::editor
