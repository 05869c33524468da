// The preset browser's actions: its row menus, renames, moves, deletes and new folders, loading,
// the footer commands, exporting, and the Save Preset As flow.
#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/editor/browser.h"
#include "ondrel/messages.h"
#include "ondrel/panels/confirm.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/presets/library.h"

namespace ondrel::browser {

namespace {

namespace reply = panel::reply;
using editor::PanelContext;

using messages::fill;

std::optional<std::string_view> folder_view(const std::optional<std::string>& folder) {
    return folder ? std::optional<std::string_view>(*folder) : std::nullopt;
}

template <class P>
panel::BoxedPanel boxed(P&& p) {
    return std::make_unique<std::decay_t<P>>(std::forward<P>(p));
}

// ---- small helpers ----------------------------------------------------------------------------

// The status message and a rebuild, as every finished action leaves them.
void finish(const SharedState& shared, std::optional<std::string> message, std::optional<Place> select = std::nullopt) {
    with_shared(shared, [&](Shared& s) { s.done(std::move(message), std::move(select)); });
}

// What a change in steps leaves once it ended: as `finish`, and the session hears what it said, so
// that it outlives a browser or an editor that closed meanwhile.
void concluded(const SharedState& shared, editor::PresetSession& session, std::optional<std::string> message,
               std::optional<Place> select = std::nullopt) {
    if (message) session.work_said(*message, with_shared(shared, [](const Shared& s) { return s.open; }));
    finish(shared, std::move(message), std::move(select));
}

// What a folder delete says and leaves once it ended.
void deleted(const SharedState& shared, editor::PresetSession& session, const presets::ListedFolder& listed,
             const presets::Result<presets::FolderLeft>& left) {
    if (const auto* failure = std::get_if<presets::Failure>(&left)) return concluded(shared, session, failure->message);
    const auto& kept = std::get<presets::FolderLeft>(left);
    const Place place = UserPlace{listed.name};
    const bool current_gone =
        kept.empty()
            ? session.place() == place
            : std::any_of(listed.presets.begin(), listed.presets.end(),
                          [&](const presets::ListedFolder::Preset& p) { return is_current(session, place, p.name); });
    if (current_gone) session.set_preset_place(std::nullopt);
    concluded(shared, session, kept.empty() ? fill(messages::DELETED, listed.name) : kept.notice(listed.name));
}

// Deletes the presets the question listed, then the folder when nothing else is in it; in steps
// where that takes long.
void remove_listed(const SharedState& shared, editor::PresetSession& session, const presets::ListedFolder& listed) {
    // One change in steps at a time: a second one waits for the user, never half done.
    if (session.working()) return finish(shared, std::string(messages::BUSY_WORKING));
    auto job = with_shared(shared, [&](Shared& s) { return s.store.remove_listed_folder_job(listed); });
    if (auto left = editor::done_now(*job, session.step_budget())) return deleted(shared, session, listed, *left);
    session.start_work(editor::PresetWork::of(std::move(job), messages::DELETING_FOLDER, listed.name,
                                              [shared, listed](presets::Result<presets::FolderLeft> left,
                                                               editor::PresetSession& session, editor::Sound&) {
                                                  deleted(shared, session, listed, left);
                                              }));
}

// A name typed in a rename field, `change(store)` made where the store makes its disk calls and
// `then` told how it went: a name refused at once keeps the field open to be mended; one made on
// the store thread closes it, and the status line says how it went.
Reply rename_typed(PanelContext& context, std::function<presets::Status(presets::PresetStore&)> change,
                   editor::PresetSession::Changed then) {
    auto refused = std::make_shared<bool>(false);
    const bool here = context.session.change_preset(
        std::move(change), [refused, then = std::move(then)](presets::Status failed, editor::PresetSession& session) {
            *refused = failed.has_value();
            then(std::move(failed), session);
        });
    if (here && *refused) return reply::Handled{};
    return reply::Close{};
}

// Shows the folder `name` in the places column at once, in the place of `was` when given, while the
// session's picture reads the store again (on the store thread that comes at a later tick).
void picture_folder(Shared& s, const std::string& name, const std::optional<std::string>& was = std::nullopt) {
    auto listed = std::make_shared<const std::vector<std::string>>();
    auto lower = listed;
    const auto named = [&s](const std::string& n) {
        return std::find_if(s.tree.begin(), s.tree.end(), [&](const auto& f) { return f.name == n; });
    };
    if (const auto it = was ? named(*was) : s.tree.end(); it != s.tree.end()) {
        listed = it->presets;
        lower = it->lower;
        s.tree.erase(it);
    }
    if (named(name) != s.tree.end()) return;
    std::vector<std::string> names{name};
    for (const auto& f : s.tree)
        if (f.name) names.push_back(*f.name);
    presets::sort_names(names);
    // After the root, which comes first.
    const auto at = std::min(static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin()) + 1,
                             s.tree.size());
    s.tree.insert(s.tree.begin() + static_cast<std::ptrdiff_t>(at),
                  presets::StorePicture::Pictured{name, std::move(listed), std::move(lower)});
}

// A folder renamed to `to`: the current preset's place and the browser follow.
void renamed(const SharedState& shared, editor::PresetSession& session, const std::string& folder,
             const std::string& to, AfterRename after) {
    const Place place = UserPlace{to};
    if (session.place() == Place{UserPlace{folder}}) session.set_preset_place(place);
    with_shared(shared, [&](Shared& s) { picture_folder(s, to, folder); });
    finish(shared, std::nullopt, after == AfterRename::ShowRenamed ? std::optional<Place>(place) : std::nullopt);
}

// A folder the browser's New Folder asked the store to make, as its name field knows it.
struct MadeFolder {
    std::string proposed;  // free beside the picture's folders, as the store would choose it
    Place before;          // the place the browser showed
    // The name the store made it under, or why not: written once, by the create where the store
    // makes its disk calls; read there by the calls asked after it, and here only once `taken`
    // (or in the outcome of a call asked after it).
    std::optional<presets::Result<std::string>> made;
    bool taken = false;  // editor thread: the create's outcome was taken at a tick
    bool shown = false;  // editor thread: the name field has seen it

    const std::string* name() const { return made ? std::get_if<std::string>(&*made) : nullptr; }
    // What a name typed in the field renames the folder to: the proposed name kept keeps the name
    // the store gave it, where another program took the proposed one first.
    std::string name_for(const std::string& typed) const {
        if (name() != nullptr && base::trim(typed) == proposed) return *name();
        return typed;
    }
};

// The create's outcome, taken at the tick that finds it ended (or at once where made here).
void made_folder(const SharedState& shared, MadeFolder& folder, presets::Status failed) {
    folder.taken = true;
    if (failed && !folder.made) folder.made = presets::Failure{*failed};
    with_shared(shared, [&](Shared& s) {
        if (failed) {
            std::erase_if(s.tree, [&](const auto& f) { return f.name == folder.proposed; });
            return s.done(std::move(failed), folder.before);
        }
        // Made as proposed, it is shown already, and the click's look at the store reads it.
        if (*folder.name() == folder.proposed) return;
        picture_folder(s, *folder.name(), folder.proposed);
        s.select = UserPlace{*folder.name()};
        s.dirty = true;
    });
}

// The name field over a folder New Folder made or is making: Return renames the folder the store
// made, after the create, in the order the store's calls were asked for. Where the create fails
// the field closes, and the status line says why.
textfield::TextField made_folder_field(SharedState shared, const Rect& row, std::shared_ptr<MadeFolder> folder) {
    std::string text = folder->taken && folder->name() != nullptr ? *folder->name() : folder->proposed;
    return textfield::TextField(row, std::move(text),
                                editor::on_submit([shared, folder](std::string text, PanelContext& context) -> Reply {
                                    return rename_typed(
                                        context,
                                        [folder, text](presets::PresetStore& store) -> presets::Status {
                                            if (folder->name() == nullptr)
                                                return std::get<presets::Failure>(*folder->made).message;
                                            return store.rename_folder(*folder->name(), folder->name_for(text));
                                        },
                                        [shared, folder, text](presets::Status failed, editor::PresetSession& session) {
                                            if (failed) return finish(shared, std::move(failed));
                                            renamed(shared, session, *folder->name(),
                                                    std::string(base::trim(folder->name_for(text))),
                                                    AfterRename::ShowRenamed);
                                        });
                                }))
        .with_poll([folder](textfield::TextField& field, panel::Context&) -> Reply {
            if (!folder->taken || std::exchange(folder->shown, true)) return {};
            if (folder->name() == nullptr) return reply::Close{};
            if (*folder->name() == folder->proposed || field.text() != folder->proposed) return {};
            field.set_text(*folder->name());
            return reply::Handled{};
        });
}

}  // namespace

// ---- renames ----------------------------------------------------------------------------------

textfield::TextField preset_rename(SharedState shared, const Rect& row, PresetPath path, Place place) {
    std::string name = path.name;
    return textfield::TextField(
        row, std::move(name),
        editor::on_submit([shared, path, place](std::string text, PanelContext& context) -> Reply {
            return rename_typed(
                context, [path, text](presets::PresetStore& store) { return store.rename(path, text); },
                [shared, path, place, text](presets::Status failed, editor::PresetSession& session) {
                    const bool made = !failed;
                    finish(shared, std::move(failed));
                    if (made && is_current(session, place, path.name))
                        session.set_preset_name(std::string(base::trim(text)));
                });
        }));
}

textfield::TextField folder_rename(SharedState shared, const Rect& row, std::string folder, AfterRename after) {
    std::string text = folder;
    return textfield::TextField(
        row, std::move(text),
        editor::on_submit([shared, folder, after](std::string text, PanelContext& context) -> Reply {
            if (context.session.working()) {
                finish(shared, std::string(messages::BUSY_WORKING));
                return reply::Handled{};
            }
            auto job = with_shared(shared, [&](Shared& s) { return s.store.rename_folder_job(folder, text); });
            const std::string to(base::trim(text));
            if (auto failed = editor::done_now(*job, context.session.step_budget())) {
                if (*failed) {
                    finish(shared, *failed);
                    return reply::Handled{};
                }
                renamed(shared, context.session, folder, to, after);
                return reply::Close{};
            }
            // Preset by preset: the field closes and the status line shows how far it is.
            context.session.start_work(editor::PresetWork::of(
                std::move(job), messages::RENAMING_FOLDER, folder,
                [shared, folder, to, after](presets::Status failed, editor::PresetSession& session, editor::Sound&) {
                    if (failed) return concluded(shared, session, failed);
                    renamed(shared, session, folder, to, after);
                }));
            return reply::Close{};
        }));
}

// ---- deletes ----------------------------------------------------------------------------------

panel::BoxedPanel preset_delete(SharedState shared, const Rect& confirm, PresetPath path, Place place) {
    std::string ask = fill(messages::DELETE_ASK, path.name);
    return boxed(dialog::Confirm(confirm, std::move(ask), std::string(messages::DELETE),
                                 editor::on_confirm([shared, path, place](PanelContext& context) -> Reply {
                                     context.session.change_preset(
                                         [path](presets::PresetStore& store) { return store.remove(path); },
                                         [shared, path, place](presets::Status failed, editor::PresetSession& session) {
                                             if (!failed && is_current(session, place, path.name))
                                                 session.set_preset_place(std::nullopt);
                                             finish(shared, failed ? failed : fill(messages::DELETED, path.name));
                                         });
                                     return reply::Close{};
                                 })));
}

panel::BoxedPanel folder_delete_ask(SharedState shared, const Rect& confirm, presets::ListedFolder listed) {
    const std::size_t n = listed.presets.size();
    const std::string& folder = listed.name;
    std::string ask = n == 0   ? fill(messages::DELETE_ASK, folder)
                      : n == 1 ? fill(messages::DELETE_FOLDER_ONE, folder)
                               : fill(messages::DELETE_FOLDER_MANY, folder, n);
    return boxed(dialog::Confirm(confirm, std::move(ask), std::string(messages::DELETE),
                                 editor::on_confirm([shared, listed](PanelContext& context) -> Reply {
                                     remove_listed(shared, context.session, listed);
                                     return reply::Close{};
                                 })));
}

Reply folder_delete(SharedState shared, const Rect& confirm, std::string folder, PanelContext& context) {
    // What the question counts is what the delete removes: presets saved there meanwhile stay, and
    // so does a file that took a listed one's name.
    if (context.session.working()) {
        finish(shared, std::string(messages::BUSY_WORKING));
        return reply::Close{};
    }
    auto job = with_shared(shared, [&](Shared& s) { return s.store.list_folder_job(folder); });
    if (auto listed = editor::done_now(*job, context.session.step_budget()))
        return reply::Replace{folder_delete_ask(shared, confirm, *listed)};
    // Read in steps: the browser asks once the reading ends, unless it was stopped.
    const auto* reading = job.get();
    context.session.start_work(
        editor::PresetWork::of(std::move(job), messages::READING_FOLDER, folder,
                               [shared, reading](presets::ListedFolder listed, editor::PresetSession&, editor::Sound&) {
                                   if (!reading->cancelled())
                                       with_shared(shared, [&](Shared& s) { s.question = std::move(listed); });
                               }));
    return reply::Close{};
}

// ---- moves ------------------------------------------------------------------------------------

list::List move_menu(SharedState shared, const Rect& anchor, PresetPath path, Place place, float bounds_w,
                     float bounds_h) {
    std::vector<std::optional<std::string>> destinations;
    with_shared(shared, [&](Shared& s) {
        for (const auto& f : s.tree) {
            if (f.name != path.folder) destinations.push_back(f.name);
        }
    });
    std::vector<std::string> items;
    for (const auto& d : destinations) items.emplace_back(d ? std::string_view(*d) : messages::UNCATEGORISED);
    const float height = list::ROW * static_cast<float>(std::max<std::size_t>(destinations.size(), 1)) + 6.0f;
    const Rect rect = menu_at(anchor.x, anchor.y, height, bounds_w, bounds_h);
    return list::List(rect, std::move(items),
                      editor::on_pick(
                          [shared, path, place, destinations](std::size_t row, PanelContext& context) -> Reply {
                              if (row >= destinations.size()) return reply::Close{};
                              move_preset(shared, context.session, path, place, destinations[row]);
                              return reply::Close{};
                          }));
}

void move_preset(SharedState shared, editor::PresetSession& session, PresetPath path, Place place,
                 std::optional<std::string> to) {
    session.change_preset([path, to](presets::PresetStore& store) { return store.move_to(path, folder_view(to)); },
                          [shared, path, place, to](presets::Status failed, editor::PresetSession& session) {
                              if (failed) return finish(shared, std::move(failed));
                              if (is_current(session, place, path.name)) session.set_preset_place(UserPlace{to});
                              finish(shared, std::nullopt, Place{UserPlace{to}});
                          });
}

// ---- the browser's menus and new folders ------------------------------------------------------------

Reply PresetBrowser::preset_menu(std::size_t row, float px, float py) {
    auto path = user_preset(row);
    if (!path) return reply::Handled{};
    const Place place = UserPlace{path->folder};
    const Rect row_rect = preset_row(row).value_or(presets_rect());
    const Rect menu = menu_at(px, py, 60.0f, bounds_w_, bounds_h_);
    const Rect confirm = confirm_rect();
    const float bw = bounds_w_, bh = bounds_h_;
    std::vector<std::string> items{std::string(messages::RENAME), std::string(messages::MOVE_TO),
                                   std::string(messages::DELETE)};
    return reply::Open{
        boxed(list::List(menu, std::move(items),
                         [shared = shared_, path = *path, place, row_rect, menu, confirm, bw,
                          bh](std::size_t item, panel::Context&) -> Reply {
                             switch (item) {
                                 case 0: return reply::Replace{boxed(preset_rename(shared, row_rect, path, place))};
                                 case 1: return reply::Replace{boxed(move_menu(shared, menu, path, place, bw, bh))};
                                 case 2: return reply::Replace{preset_delete(shared, confirm, path, place)};
                                 default: return reply::Close{};
                             }
                         }))};
}

Reply PresetBrowser::folder_menu(std::size_t row, float px, float py) {
    auto folder = named_folder(row);
    if (!folder) return reply::Handled{};
    const AfterRename after = place_ == Place{UserPlace{folder}} ? AfterRename::ShowRenamed : AfterRename::Stay;
    const Rect row_rect = place_row(row).value_or(places_rect());
    const Rect menu = menu_at(px, py, 42.0f, bounds_w_, bounds_h_);
    const Rect confirm = confirm_rect();
    std::vector<std::string> items{std::string(messages::RENAME), std::string(messages::DELETE)};
    return reply::Open{
        boxed(list::List(menu, std::move(items),
                         [shared = shared_, folder = *folder, after, row_rect,
                          confirm](std::size_t item, panel::Context& context) -> Reply {
                             switch (item) {
                                 case 0: return reply::Replace{boxed(folder_rename(shared, row_rect, folder, after))};
                                 case 1: return folder_delete(shared, confirm, folder, editor::context_of(context));
                                 default: return reply::Close{};
                             }
                         }))};
}

Reply PresetBrowser::new_folder(PanelContext& context) {
    if (context.session.look_at_store()) return new_folder_now(context);
    new_folder_waiting_ = true;
    reading_ = true;
    lay_places();
    with_shared(shared_, [](Shared& s) { s.message.reset(); });
    return reply::Handled{};
}

// The free name is chosen beside the folders of the picture, which is true to the store; the store
// makes the folder where it makes its disk calls, under that name unless another program took it
// meanwhile. The name field opens at once, so that no key typed after the click is lost.
Reply PresetBrowser::new_folder_now(PanelContext& context) {
    auto folders = context.session.picture()->folder_names();
    auto folder = std::make_shared<MadeFolder>();
    folder->proposed = presets::free_folder_name(folders, {});
    folder->before = place_;
    context.session.change_preset(
        [folder, folders = std::move(folders)](presets::PresetStore& store) -> presets::Status {
            folder->made = store.create_folder_among(folders);
            if (const auto* failure = std::get_if<presets::Failure>(&*folder->made)) return failure->message;
            return std::nullopt;
        },
        [shared = shared_, folder](presets::Status failed, editor::PresetSession&) {
            made_folder(shared, *folder, std::move(failed));
        });
    // Refused at once: the status line says why.
    if (folder->taken && folder->name() == nullptr) {
        rebuild_places();
        return reply::Handled{};
    }
    // Until its outcome is taken, the store may be making it on its thread.
    const std::string name = folder->taken ? *folder->name() : folder->proposed;
    with_shared(shared_, [&](Shared& s) {
        s.message.reset();
        // Shown at once, while the picture reads it.
        picture_folder(s, name);
    });
    context.session.look_at_store();
    place_ = UserPlace{name};
    place_guessed_ = false;
    query_.clear();
    search_ = new_search();
    rebuild_places();
    rebuild_presets(context.session);
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const PlaceRow& r) { return r.is_place(place_); });
    const std::size_t row = it != rows_.end() ? static_cast<std::size_t>(it - rows_.begin()) : 0;
    const Rect& rows = geometry_.place_rows;
    const Rect row_rect = place_row(row).value_or(Rect{rows.x, rows.y, rows.w, list::ROW});
    return reply::Open{boxed(made_folder_field(shared_, row_rect, std::move(folder)))};
}

// ---- exporting --------------------------------------------------------------------------------

namespace {

void send(const presets::SharedPresetIo& io, std::string_view file, std::string text) {
    if (auto exchange = io.try_borrow_mut(); exchange && **exchange) (**exchange)->export_(file, std::move(text));
}

// Hands an export's text to the exchange (moved: a library's can be tens of megabytes), or says
// why there is none.
void exported(const SharedState& shared, const presets::SharedPresetIo& io, presets::Result<library::Exported> all) {
    if (const auto* failure = std::get_if<presets::Failure>(&all))
        return finish(shared, presets::export_failed(failure->message));
    auto& made = std::get<library::Exported>(all);
    if (made.count == 0) return finish(shared, std::string(messages::NOTHING_TO_EXPORT));
    // Named while the dialog is open; the outcome replaces it.
    if (auto left_out = made.left_out_notice()) finish(shared, std::move(left_out));
    send(io, messages::LIBRARY_FILE, std::move(made.text));
}

// Every user preset as a library, read in steps where that takes long.
void export_all(const SharedState& shared, const presets::SharedPresetIo& io, PanelContext& context) {
    if (context.session.working()) return finish(shared, std::string(messages::BUSY_WORKING));
    auto made = context.session.export_library_job(context.sound);
    if (!made) return finish(shared, std::string(messages::NOTHING_TO_EXPORT));
    auto& [job, store] = *made;
    if (auto all = editor::done_now(*job, context.session.step_budget())) return exported(shared, io, std::move(*all));
    const auto* reading = job.get();
    context.session.start_work(editor::PresetWork::of(
        std::move(job), messages::EXPORTING, std::nullopt,
        [shared, io, reading](presets::Result<library::Exported> all, editor::PresetSession& session, editor::Sound&) {
            if (reading->cancelled()) return concluded(shared, session, std::string(messages::EXPORT_CANCELLED));
            exported(shared, io, std::move(all));
        },
        std::move(store)));
}

}  // namespace

Reply PresetBrowser::export_menu() {
    std::vector<std::string> items{std::string(messages::THIS_PRESET), std::string(messages::ALL_USER_PRESETS)};
    return reply::Open{boxed(
        list::List(export_menu_rect(), std::move(items),
                   editor::on_pick([shared = shared_, io = io_](std::size_t item, PanelContext& context) -> Reply {
                       if (item == 0) {
                           auto [name, text] = context.session.current_preset_text(context.sound);
                           send(io, fill(messages::PRESET_FILE, name), std::move(text));
                       } else if (item == 1) {
                           export_all(shared, io, context);
                       }
                       return reply::Close{};
                   })))};
}

// ---- loading and the footer -------------------------------------------------------------------

Reply PresetBrowser::load(std::size_t row, PanelContext& context) {
    if (row >= entries_.size()) return reply::Ignored{};
    const Entry entry = entries_[row];
    context.session.load_listed(context.sound, entry.place, entry.name,
                                [shared = shared_](std::optional<editor::NotLoaded> failed, editor::PresetSession&,
                                                   editor::Sound&) {
                                    // Gone from the store behind the browser's back: say so and show
                                    // what is left.
                                    if (failed && failed->gone) return finish(shared, std::move(failed->message));
                                    std::optional<std::string> message;
                                    if (failed) message = std::move(failed->message);
                                    with_shared(shared, [&](Shared& s) { s.message = std::move(message); });
                                });
    return reply::Handled{};
}

Reply PresetBrowser::footer_command(FooterAction action, PanelContext& context) {
    const auto cleared = [&] {
        with_shared(shared_, [](Shared& s) { s.message.reset(); });
        return reply::Handled{};
    };
    auto& presets = context.session;
    switch (action) {
        case FooterAction::Random: presets.randomise_preset(context.sound); return cleared();
        case FooterAction::Init: presets.init_preset(context.sound); return cleared();
        case FooterAction::Save:
            // The outcome reaches the status line through the notice at the next update.
            if (std::holds_alternative<editor::save::NeedsSaveAs>(presets.save_preset_in_place(context.sound)))
                return save_as(presets);
            return reply::Handled{};
        case FooterAction::SaveAs: return save_as(presets);
        case FooterAction::Export: return busy(context) ? Reply::repaint({status_rect()}) : export_menu();
        case FooterAction::Import:
            if (busy(context)) return Reply::repaint({status_rect()});
            if (auto exchange = io_.try_borrow_mut(); exchange && **exchange) (**exchange)->import();
            return reply::Handled{};
        case FooterAction::Share: break;
    }
    return reply::Ignored{};
}

Reply PresetBrowser::save_as(editor::PresetSession& session) {
    if (!session.look_at_store()) {
        save_as_waiting_ = true;
        reading_ = true;
        with_shared(shared_, [](Shared& s) { s.message.reset(); });
        return reply::Handled{};
    }
    std::optional<std::string> hint;
    if (const auto* user = std::get_if<UserPlace>(&place_)) hint = user->folder;
    auto dialog = save_as_dialog(session, bounds_w_, bounds_h_, rect_, std::move(hint));
    if (!dialog) return reply::Ignored{};
    return reply::Open{boxed(std::move(*dialog))};
}

// ---- Save Preset As ---------------------------------------------------------------------------

std::optional<dialog::SaveAs> save_as_dialog(const editor::PresetSession& session, float frame_w, float frame_h,
                                             const Rect& over, std::optional<std::string> folder_hint) {
    if (!session.preset_setup()) return std::nullopt;
    const auto& current = session;
    std::string name = current.name().value_or(std::string(messages::NEW_PRESET));
    // The picture is true to the store: the click waited for it.
    std::vector<std::string> folders = session.picture()->folder_names();

    // A loaded factory preset offers its own category as the folder, as the user's folder of that
    // name would spell it when there is one.
    std::optional<std::string> category = current.category();
    const auto& place = current.place();
    if (const auto* factory = place ? std::get_if<FactoryPlace>(&*place) : nullptr) {
        category = factory->category;
    }
    std::optional<std::string> folder;
    if (const auto* user = place ? std::get_if<UserPlace>(&*place) : nullptr) {
        folder = user->folder;
    } else if (category) {
        const auto it = std::find_if(folders.begin(), folders.end(),
                                     [&](const std::string& f) { return base::equals_ascii_ci(f, *category); });
        if (it != folders.end()) {
            folder = *it;
        } else {
            folder = *category;
            folders.push_back(*category);
            std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
                const std::string la = base::to_lower(a), lb = base::to_lower(b);
                return la != lb ? la < lb : a < b;
            });
        }
    } else {
        folder = std::move(folder_hint);
    }

    const float bw = frame_w, bh = frame_h;
    const Rect rect = dialog::centred_over(280.0f, 130.0f, bw, bh, over);
    const Rect confirm = dialog::centred_over(260.0f, 74.0f, bw, bh, over);
    return dialog::SaveAs(
        rect, std::move(name), std::move(folder), std::move(folders), bw, bh,
        editor::on_save([confirm](std::string entered, dialog::SaveAs::Folder where,
                                  PanelContext& context) -> dialog::SaveAs::Outcome {
            auto valid = presets::valid_name(entered);
            if (const auto* failure = std::get_if<presets::Failure>(&valid)) return failure->message;
            std::string name = std::get<std::string>(std::move(valid));
            // The store looks and writes unless the name is taken, where its disk calls are made; the
            // dialog waits for the answer, and the question opens once the store has answered.
            using Answer = std::optional<dialog::SaveAs::Answer>;
            auto answer = std::make_shared<Answer>();
            context.session.write_user_preset(
                context.sound, name, where, presets::Replace::No,
                [answer = std::weak_ptr<Answer>(answer), confirm, name, where](editor::SaveOutcome outcome,
                                                                               editor::PresetSession& session) {
                    const auto waiting = answer.lock();
                    if (std::holds_alternative<editor::save::Exists>(outcome)) {
                        if (!waiting) return;
                        std::string ask = fill(messages::REPLACE_ASK, name);
                        *waiting = Reply(reply::Replace{
                            boxed(dialog::Confirm(confirm, std::move(ask), std::string(messages::REPLACE),
                                                  editor::on_confirm([name, where](PanelContext& context) -> Reply {
                                                      context.session.write_user_preset(
                                                          context.sound, name, where, presets::Replace::Yes,
                                                          [](editor::SaveOutcome said, editor::PresetSession& session) {
                                                              session.show(said);
                                                          });
                                                      return reply::Close{};
                                                  })))});
                        return;
                    }
                    const auto* failed = std::get_if<editor::save::Failed>(&outcome);
                    // A failure is shown in the dialog; one whose dialog was closed meanwhile, as the notice.
                    if (failed && waiting) *waiting = failed->message;
                    else session.show(outcome);
                    if (!failed && waiting) *waiting = Reply(reply::Close{});
                });
            if (*answer) return std::visit([](auto& a) -> dialog::SaveAs::Outcome { return std::move(a); }, **answer);
            return dialog::SaveAs::Later([answer](panel::Context&) { return std::exchange(*answer, std::nullopt); });
        }));
}

panel::BoxedPanel browser_for(editor::PresetSession& session, float frame_w, float frame_h, const Rect& rect) {
    auto setup = session.preset_setup();
    if (!setup) return nullptr;
    // A change the editor's closing stopped says what it did in the status line, until the next
    // message, rather than for the preset field's moment.
    auto left = session.take_left();
    if (left) session.expire_notice(*left);
    auto browser =
        std::make_unique<PresetBrowser>(rect, std::move(setup->first), setup->second, session, frame_w, frame_h);
    if (left) with_shared(browser->shared(), [&](Shared& s) { s.message = std::move(left); });
    return browser;
}

}  // namespace ondrel::browser
