/*
 * Keeps one editor's preset session (current name, comment, place, modified flag, notice, random
 * state) and runs the preset operations on a Sound through a store that may do its work on another
 * thread. Store calls go through call_store: a job that ends where it is made is applied at once,
 * otherwise it joins pending_ and step_pending applies finished jobs in the order they were asked.
 * Stepping works from a picture of the store's folders that is read in short time-capped steps by
 * step_picture and look_at_store; steps asked for while that picture is being read or while loads
 * are pending wait in waiting_steps_. Long imports and exports run as a single PresetWork advanced
 * by step_work, and stop_work or settle_stopped finish it when the editor goes.
 */
#include "ondrel/editor/preset_session.h"

#include <fcntl.h>
#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <vector>

#include "base/text.h"
#include "ondrel/messages.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/random_patch.h"
#include "ondrel/presets/store_thread.h"
#include "ondrel/presets/text_reader.h"

namespace ondrel::editor {

using ondrel_model::preset::Preset;
using presets::FactoryPlace;
using presets::Place;
using presets::PresetPath;
using presets::SharedStore;
using presets::UserPlace;

namespace {

// One preset in stepping order; it is found again by place and name together.
struct Entry {
    Place place;
    std::string name;
};

// A step of the picture's reading, in a click or a tick: short, so that the click or the tick as a
// whole (what it then carries out, the drawing) stays well within the editor's budget.
constexpr auto PICTURE_STEP = std::chrono::milliseconds(8);
// The shorter cap applies when the click or tick has already done other work.
constexpr auto PICTURE_STEP_AFTER_WORK = std::chrono::milliseconds(1);
// How often the editor's timer looks at the store for changes made behind the instance's back.
constexpr auto LOOK_EVERY = std::chrono::seconds(1);

// None for a preset that is not there (or a user preset without a store).
std::optional<std::string> entry_text(Factory factory, const SharedStore& store, const Entry& e) {
    // A factory entry is looked up by category and name; a user entry needs a store, so with an
    // empty SharedStore it is none.
    if (const auto* f = std::get_if<FactoryPlace>(&e.place)) {
        for (const auto& preset : factory)
            if (preset.category == f->category && preset.name == e.name) return std::string(preset.text);
        return std::nullopt;
    }
    if (!store) return std::nullopt;
    return store.read(PresetPath::make(std::get<UserPlace>(e.place).folder, e.name));
}

// One default per spec, in the order of specs(), handed to the randomiser beside the current
// values.
std::vector<float> defaults(const Sound& sound) {
    std::vector<float> values;
    for (const auto& spec : sound.specs()) values.push_back(spec.default_value);
    return values;
}

// The last path component, with malformed UTF-8 shown as U+FFFD.
std::string file_name(std::string_view path) {
    // For "/a/b/x.preset" the name is "x.preset"; a path with no slash is taken whole. decode_utf8
    // advances pos, the loop's only increment.
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) base::append_utf8(out, base::decode_utf8(name, pos));
    return out;
}

// Asks the kernel for 8 random bytes without blocking; on an error or short read the steady
// clock's tick count stands in.
std::uint64_t entropy_word() {
    std::uint64_t word = 0;
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word))
        word = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return word;
}

// Holds a flag up for the length of a scope and lowers it on every way out, unwinding included.
class Raised {
public:
    // Copying is deleted because a copy's destructor would lower the flag while the original still
    // holds it up. The flag is held by reference, so the guard must not outlive it.
    explicit Raised(bool& flag) noexcept : flag_(flag) { flag_ = true; }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;
    ~Raised() { flag_ = false; }

private:
    bool& flag_;
};

// write_ui writes these prefixes and restore_ui reads them, so the two must stay in step.
constexpr std::string_view FACTORY_PREFIX = "factory:";
constexpr std::string_view USER_PREFIX = "user:";

}  // namespace

// Only with a store is there a picture; without one, stepping flashes that there are no presets
// yet.
PresetSession::PresetSession(Parts parts) : parts_(std::move(parts)) {
    if (parts_.store) picture_.emplace(SharedStore(parts_.store));
}

std::shared_ptr<presets::Lane> PresetSession::store_lane() const {
    // Null without a store; callers then run their jobs where they are.
    return parts_.store ? SharedStore(parts_.store).lane() : nullptr;
}

void PresetSession::expire_notice(std::string_view shown) {
    // Clears the notice only if it is still the text that was shown, so a newer notice posted
    // meanwhile stays.
    if (notice_ == shown) notice_.reset();
}

std::optional<std::pair<SharedStore, Factory>> PresetSession::preset_setup() const {
    // The factory span views the session's parts, so it is valid only as long as they are.
    if (!parts_.store) return std::nullopt;
    return std::pair{SharedStore(parts_.store), parts_.factory};
}

// ---- the UI pairs

void PresetSession::write_ui(std::vector<std::pair<std::string, std::string>>& pairs) const {
    // Only fields that are set are written, and restore_ui leaves a field alone when its key is
    // missing. A top-level user folder (none) becomes "user:", a folder "Pads" becomes
    // "user:Pads".
    if (name_) pairs.emplace_back("preset.name", *name_);
    if (comment_) pairs.emplace_back("preset.comment", *comment_);
    if (place_) {
        if (const auto* f = std::get_if<FactoryPlace>(&*place_)) {
            pairs.emplace_back("preset.place", std::string(FACTORY_PREFIX) + f->category);
        } else {
            const auto& u = std::get<UserPlace>(*place_);
            pairs.emplace_back("preset.place", std::string(USER_PREFIX) + u.folder.value_or(""));
        }
    }
    // Written only when true, as "1"; restore_ui treats any other value as false.
    if (modified_) pairs.emplace_back("preset.modified", "1");
}

void PresetSession::clear_identity() {
    comment_.reset();
    name_.reset();
    place_.reset();
    modified_ = false;
}

// Returns false for keys that are not the session's own.
bool PresetSession::restore_ui(std::string_view key, const std::string& value) {
    const std::string_view v = value;
    if (key == "preset.name") {
        name_ = value;
    } else if (key == "preset.comment") {
        comment_ = value;
    } else if (key == "preset.place") {
        // Reset first, so a value with neither prefix, or a factory category not in the table,
        // leaves no place.
        place_.reset();
        if (v.starts_with(FACTORY_PREFIX)) {
            const std::string_view category = v.substr(FACTORY_PREFIX.size());
            const bool known =
                std::ranges::any_of(parts_.factory, [&](const auto& f) { return f.category == category; });
            if (known) place_ = FactoryPlace{std::string(category)};
        } else if (v.starts_with(USER_PREFIX)) {
            const std::string_view folder = v.substr(USER_PREFIX.size());
            // An empty folder reads back as none, the inverse of value_or("") in write_ui.
            place_ = UserPlace{folder.empty() ? std::nullopt : std::optional<std::string>(folder)};
        }
    } else if (key == "preset.modified") {
        modified_ = v == "1";
    } else {
        return false;
    }
    return true;
}

// ---- loading and saving

void PresetSession::load_preset(Sound& sound, const Preset& preset) {
    // The preset's values are matched to the sound's specs before anything is loaded.
    const std::vector<float> values = preset.values_for(sound.specs());
    {
        // loading_ is up only while load_values runs, and the guard lowers it even if load_values
        // throws.
        const Raised loading(loading_);
        sound.load_values(values);
    }
    name_ = preset.name;
    comment_ = preset.comment;
    // A loaded preset has no category and is unmodified; randomise_preset_seeded sets category_
    // after its load.
    category_.reset();
    modified_ = false;
}

void PresetSession::init_preset(Sound& sound) {
    Preset init;
    init.name = std::string(messages::INIT_NAME);
    load_preset(sound, init);
    // With no name or place, saving in place asks for Save As and the next step starts from an
    // end.
    name_.reset();
    place_.reset();
}

template <class T, class Call, class Apply>
bool PresetSession::call_store(Call call, Sound* sound, Apply apply) {
    SharedStore store(parts_.store);
    auto job = presets::job_on<T>(store, [call = std::move(call)](presets::PresetStore& on) {
        return presets::one_step<T>([&on, call] { return call(on); });
    });
    // Made here, it ends in its one step, while `store` is held.
    if (!job->elsewhere()) {
        apply(presets::run(*job), *this, sound);
        return true;
    }
    // Shared so that both the stepping and the applying function keep the job alive until it is
    // applied.
    std::shared_ptr<presets::Job<T>> held(std::move(job));
    pending_.push_back(
        {[held] { return held->step(presets::Budget::whole()); },
         [held, apply](PresetSession& session, Sound& sound) { apply(std::move(held->result()), session, &sound); }});
    return false;
}

void PresetSession::step_pending(Sound& sound) {
    // Outcomes are applied strictly from the front: a finished job behind an unfinished one waits,
    // so outcomes are applied in the order they were asked.
    while (!pending_.empty() && pending_.front().ended()) {
        Pending ended = std::move(pending_.front());
        pending_.pop_front();
        ended.apply(*this, sound);
    }
    // Queued steps run only while the picture is not mid-read.
    if (picture_ && !picture_->reading()) carry_out_waiting(sound);
}

void PresetSession::carry_out_waiting(Sound& sound) {
    // Stops as soon as a step leaves a load pending. With three forward steps queued and the first
    // load running on the store thread, the loop stops after it; step_pending applies that load
    // and then carries out the next, which steps from the preset just loaded.
    while (!waiting_steps_.empty() && pending_.empty()) {
        const bool forward = waiting_steps_.front();
        waiting_steps_.erase(waiting_steps_.begin());
        step_pictured(sound, forward);
    }
}

void PresetSession::load_listed(Sound& sound, const Place& place, const std::string& name, Loaded then) {
    const auto* user = std::get_if<UserPlace>(&place);
    // Factory presets, and user places without a store, are resolved at once with no reason for a
    // missing text.
    if (user == nullptr || !parts_.store) {
        return then(apply_listed(sound, place, name, entry_text(parts_.factory, SharedStore(), Entry{place, name}), {}),
                    *this, sound);
    }
    // The text, or why a preset that is there cannot be read.
    using Read = std::pair<std::optional<std::string>, std::optional<std::string>>;
    call_store<Read>(
        [path = PresetPath::make(user->folder, name)](presets::PresetStore& on) {
            auto text = on.read(path);
            // The reason is asked on the store side right after the failed read, so both calls see
            // the store in the same state.
            return Read{text, text ? std::nullopt : on.unreadable(path)};
        },
        &sound,
        [place, name, then](Read read, PresetSession& session, Sound* sound) {
            then(session.apply_listed(*sound, place, name, std::move(read.first), std::move(read.second)), session,
                 *sound);
        });
}

std::optional<NotLoaded> PresetSession::apply_listed(Sound& sound, const Place& place, const std::string& name,
                                                     std::optional<std::string> text, std::optional<std::string> why) {
    if (!text) {
        // A text that is missing with a reason is a file that is there but not a preset; with no
        // reason the preset has gone, the only case that sets NotLoaded's second member.
        if (why) return NotLoaded{messages::fill(messages::NOT_A_PRESET, name, *why)};
        return NotLoaded{messages::fill(messages::PRESET_GONE, name), true};
    }
    auto parsed = ondrel_model::preset::parse(*text);
    if (const auto* error = std::get_if<ondrel_model::preset::PresetError>(&parsed))
        return NotLoaded{messages::fill(messages::PRESET_UNREADABLE, name, error->message)};
    auto& preset = std::get<Preset>(parsed);
    // The name comes from the list rather than the file, so the next step finds this entry again.
    preset.name = name;
    load_preset(sound, preset);
    // Place is set only after a successful load.
    place_ = place;
    return std::nullopt;
}

void PresetSession::step_preset(Sound& sound, bool forward) {
    if (!parts_.store) return flash_preset(messages::NO_PRESETS_YET);
    // After a load still to come, it steps from what that loads.
    if (!picture_ready() || !pending_.empty()) return waiting_steps_.push_back(forward);
    step_pictured(sound, forward);
}

// Stepping order: the factory table, then the user store folder by folder, as the picture has it.
void PresetSession::step_pictured(Sound& sound, bool forward) {
    const auto& factory = parts_.factory;
    const auto& folders = picture_->folders();
    // n counts factory presets plus every folder's presets in the picture.
    std::size_t n = factory.size();
    for (const auto& f : folders) n += f.presets->size();
    if (n == 0) return flash_preset(messages::NO_PRESETS_YET);
    std::optional<std::size_t> current;
    // The current index is the factory position, or, for a user place, the factory count plus the
    // sizes of earlier folders plus the position in its folder. With 3 factory presets and folders
    // A (2) and B (4), B's second preset is 3 + 2 + 1 = 6. Only the first folder with the name is
    // searched.
    if (place_ && name_) {
        if (const auto* f = std::get_if<FactoryPlace>(&*place_)) {
            for (std::size_t i = 0; i < factory.size() && !current; ++i)
                if (factory[i].category == f->category && factory[i].name == *name_) current = i;
        } else {
            const auto& folder = std::get<UserPlace>(*place_).folder;
            std::size_t before = factory.size();
            for (const auto& f : folders) {
                if (f.name == folder) {
                    const auto it = std::find(f.presets->begin(), f.presets->end(), *name_);
                    if (it != f.presets->end()) current = before + static_cast<std::size_t>(it - f.presets->begin());
                    break;
                }
                before += f.presets->size();
            }
        }
    }
    // Adding n before subtracting keeps the unsigned index from wrapping: with n = 9, back from 0
    // gives 8. With no current entry, forward starts at 0 and back at n - 1.
    std::size_t next = current ? (forward ? (*current + 1) % n : (*current + n - 1) % n) : (forward ? 0 : n - 1);
    Entry entry;
    // The index maps back the same way: 6 minus 3 factory presets is 3, not below A's 2, leaving
    // 1, so B[1].
    if (next < factory.size()) {
        entry = {FactoryPlace{std::string(factory[next].category)}, std::string(factory[next].name)};
    } else {
        next -= factory.size();
        for (const auto& f : folders) {
            if (next < f.presets->size()) {
                entry = {UserPlace{f.name}, (*f.presets)[next]};
                break;
            }
            next -= f.presets->size();
        }
    }
    // Only a failure is flashed; a successful load changes the sound and place without a notice.
    load_listed(sound, entry.place, entry.name, [](std::optional<NotLoaded> failed, PresetSession& session, Sound&) {
        if (failed) session.flash_preset(failed->message);
    });
}

// A whole budget is left whole; otherwise its time is capped at 8 ms, or 1 ms after other work in
// the same click or tick.
presets::Budget PresetSession::picture_budget(bool after_work) const {
    presets::Budget budget = step_budget_;
    if (budget.time != presets::Budget::whole().time)
        budget.time =
            std::min<std::chrono::nanoseconds>(budget.time, after_work ? PICTURE_STEP_AFTER_WORK : PICTURE_STEP);
    return budget;
}

// With no picture there is nothing to wait for. When look() does not report the picture as ready,
// one capped step is taken, and the result is whether that step finished the read.
bool PresetSession::look_at_store() {
    if (!picture_) return true;
    looked_ = std::chrono::steady_clock::now();
    if (picture_->look()) return true;
    return picture_->step(picture_budget());
}

// When the picture is not ready, the reading notice tells the user why the step waits.
bool PresetSession::picture_ready() {
    if (look_at_store()) return true;
    flash_preset(messages::READING_PRESETS);
    return false;
}

void PresetSession::step_picture(Sound& sound, bool after_work) {
    if (!picture_) return;
    const auto now = std::chrono::steady_clock::now();
    // A new look starts only when no read is under way, and then only before the first read or
    // once a second has passed since the last look.
    if (!picture_->reading() && (!picture_->read_once() || now - looked_ >= LOOK_EVERY)) {
        looked_ = now;
        picture_->look();
    }
    if (!picture_->step(picture_budget(after_work))) return;
    // The reading notice is cleared only if it is still the one shown; queued steps then run on
    // the finished picture.
    if (notice_ == messages::READING_PRESETS) notice_.reset();
    carry_out_waiting(sound);
}

// Product and version come from the application info when there is any; the comment is the
// session's.
Preset PresetSession::capture_preset(const Sound& sound, std::string name) const {
    Preset p = Preset::capture(std::move(name), sound.specs(), sound.values());
    if (parts_.app) {
        p.product = parts_.app->product;
        p.version = parts_.app->version;
    }
    p.comment = comment_;
    return p;
}

std::pair<std::string, std::string> PresetSession::current_preset_text(const Sound& sound) const {
    std::string name = name_.value_or(std::string(messages::INIT_NAME));
    std::string text = capture_preset(sound, name).to_text(sound.specs());
    return {std::move(name), std::move(text)};
}

bool PresetSession::write_user_preset(const Sound& sound, const std::string& name,
                                      const std::optional<std::string>& folder, presets::Replace replace, Wrote then) {
    if (!parts_.store) {
        then(save::Failed{std::string(messages::NO_PRESETS)}, *this);
        return true;
    }
    const std::string text = capture_preset(sound, name).to_text(sound.specs());
    // The picture is told before the write is queued.
    if (picture_) picture_->changing();
    return call_store<SaveOutcome>(
        [path = PresetPath::make(folder, name), text, replace](presets::PresetStore& on) -> SaveOutcome {
            // Without Replace::Yes an existing preset is reported as Exists and nothing is
            // written.
            if (replace == presets::Replace::No && on.exists(path)) return save::Exists{};
            // Not confirmed: a preset saved under the name since the look stays.
            auto failed = replace == presets::Replace::Yes ? on.write(path, text) : on.write_new(path, text);
            if (failed) return save::Failed{std::move(*failed)};
            return save::Saved{};
        },
        nullptr,
        [name, folder, edits = edits_, then = std::move(then)](SaveOutcome outcome, PresetSession& session, Sound*) {
            if (std::holds_alternative<save::Saved>(outcome)) session.saved_as(name, folder, edits);
            then(std::move(outcome), session);
        });
}

SaveOutcome PresetSession::save_preset_in_place(const Sound& sound) {
    if (!place_ || std::holds_alternative<FactoryPlace>(*place_) || !name_) return save::NeedsSaveAs{};
    // Shared because the callback may run now or later. When the write ran here the callback has
    // already set the real outcome; when it is pending, the value returned is the initial Saved
    // and show reports the real outcome once it is applied.
    auto outcome = std::make_shared<SaveOutcome>(save::Saved{});
    write_user_preset(sound, *name_, std::get<UserPlace>(*place_).folder, presets::Replace::Yes,
                      [outcome](SaveOutcome said, PresetSession& session) {
                          *outcome = std::move(said);
                          session.show(*outcome);
                      });
    return *outcome;
}

// Runs any store change with the same immediate or pending handling as a write; the return value
// has the same meaning as in write_user_preset.
bool PresetSession::change_preset(std::function<presets::Status(presets::PresetStore&)> change, Changed then) {
    if (!parts_.store) {
        then(std::string(messages::NO_PRESETS), *this);
        return true;
    }
    if (picture_) picture_->changing();
    return call_store<presets::Status>(std::move(change), nullptr,
                                       [then = std::move(then)](presets::Status failed, PresetSession& session,
                                                                Sound*) { then(std::move(failed), session); });
}

void PresetSession::saved_as(const std::string& name, const std::optional<std::string>& folder, std::uint64_t edits) {
    name_ = name;
    place_ = UserPlace{folder};
    modified_ = edits_ != edits;
}

// Only failures and successful saves make a notice; any other outcome leaves the notice as it was.
void PresetSession::show(const SaveOutcome& outcome) {
    if (const auto* failed = std::get_if<save::Failed>(&outcome)) {
        flash_preset(failed->message);
    } else if (std::holds_alternative<save::Saved>(outcome)) {
        flash_preset(messages::fill(messages::SAVED, name_.value_or(std::string())));
    }
}

std::optional<std::pair<PresetSession::ExportJob, std::shared_ptr<SharedStore>>> PresetSession::export_library_job(
    const Sound& sound) const {
    // The job is built but not run here; the store handle goes back with it so it stays open while
    // the caller steps the job.
    if (!parts_.store) return std::nullopt;
    auto store = std::make_shared<SharedStore>(parts_.store);
    auto job = presets::job_on<presets::Result<::ondrel::library::Exported>>(
        *store, [app = parts_.app, specs = sound.specs()](const presets::PresetStore& on) {
            return ::ondrel::library::export_job(on, app, specs);
        });
    return std::pair{std::move(job), std::move(store)};
}

void PresetSession::write_export(std::string file, std::shared_ptr<presets::Job<presets::Status>> write) {
    // A null job is ignored; while other work runs, the export is refused with a busy notice.
    if (!write) return;
    // Not yet begun: dropping it changes nothing.
    if (work_) return flash_preset(presets::export_failed(messages::BUSY_WORKING));
    const auto said = [file](const presets::Status& failed) {
        return failed ? presets::export_failed(*failed) : messages::fill(messages::EXPORTED, file);
    };
    // The file's disk calls go where the store's do; the job is that thread's from now on.
    if (const auto lane = store_lane())
        write = lane->job<presets::Status>([write = std::move(write)](presets::PresetStore&) { return write; });
    // A write that ends within one step budget is reported at once, with no work and no progress
    // notice.
    if (auto outcome = done_now(*write, step_budget_)) return flash_preset(said(*outcome));
    start_work(PresetWork::of(std::move(write), messages::WRITING_FILE, file,
                              [said](presets::Status failed, PresetSession& session, Sound&) {
                                  session.flash_preset(said(failed));
                              }));
}

// ---- importing

presets::Result<std::string> PresetSession::import_preset_text(Sound& sound, std::string_view text) {
    // A name or text in another encoding would reach file names and the screen.
    if (!base::is_valid_utf8(text)) return presets::Failure{std::string(messages::NOT_UTF8)};
    // Files are read with a library's cap; one preset keeps its own.
    if (text.size() > presets::MAX_FILE_BYTES) return presets::Failure{presets::too_large(presets::MAX_FILE_BYTES)};
    auto parsed = ondrel_model::preset::parse(text);
    if (const auto* error = std::get_if<ondrel_model::preset::PresetError>(&parsed))
        return presets::Failure{error->message};
    const auto& preset = std::get<Preset>(parsed);
    if (parts_.app) {
        if (auto refusal = parts_.app->accepts(preset.product, preset.version))
            return presets::Failure{std::move(*refusal)};
    }
    load_preset(sound, preset);
    place_.reset();
    return preset.name;
}

// A library import in steps; its summary becomes the notice once it ends.
void PresetSession::import_library(::ondrel::library::Library library) {
    if (work_) return flash_import_failure(messages::BUSY_WORKING);
    // Shared with the work so the store handle lives until the import's last step.
    auto store = std::make_shared<SharedStore>(parts_.store);
    auto job = presets::job_on<::ondrel::library::LibraryImport>(
        *store, [library = std::move(library), app = parts_.app](presets::PresetStore& on) mutable {
            return ::ondrel::library::import_job(on, std::move(library), app);
        });
    // An import that ends within one budget shows its summary at once.
    if (auto imported = done_now(*job, step_budget_)) return flash_preset(imported->summary());
    start_work(PresetWork::of(
        std::move(job), messages::IMPORTING, std::nullopt,
        [](::ondrel::library::LibraryImport imported, PresetSession& session, Sound&) {
            session.flash_preset(imported.summary());
        },
        std::move(store)));
}

void PresetSession::flash_import_failure(std::string_view why) { flash_preset(presets::import_failed(why)); }

void PresetSession::import_and_flash(Sound& sound, std::string_view text) {
    // Library text goes through parsing and checks to a stepped store import; anything else is
    // loaded as a single preset into the sound.
    if (::ondrel::library::is_library(text)) return import_parsed(::ondrel::library::parse_library(text));
    import_preset_and_flash(sound, text);
}

void PresetSession::import_preset_and_flash(Sound& sound, std::string_view text) {
    const auto imported = import_preset_text(sound, text);
    if (const auto* failure = std::get_if<presets::Failure>(&imported)) return flash_import_failure(failure->message);
    flash_preset(messages::fill(messages::IMPORTED, std::get<std::string>(imported)));
}

void PresetSession::import_parsed(presets::Result<::ondrel::library::Library> parsed) {
    if (const auto* failure = std::get_if<presets::Failure>(&parsed)) return flash_import_failure(failure->message);
    auto& lib = std::get<::ondrel::library::Library>(parsed);
    if (parts_.app) {
        if (const auto refusal = ::ondrel::library::check_library(lib, *parts_.app))
            return flash_import_failure(*refusal);
    }
    // The application check comes before the store check, so an incompatible library reports that
    // even with no store.
    if (!parts_.store) return flash_import_failure(messages::NO_USER_PRESETS);
    import_library(std::move(lib));
}

// A file read and parsed in steps (a library can be 64 MB), then imported as its text is.
void PresetSession::import_file(Sound& sound, const std::string& path, std::string_view shown) {
    if (work_) return flash_import_failure(messages::BUSY_WORKING);
    using Read = presets::Result<::ondrel::library::LibraryFile>;
    // A failed read is reported through import_parsed. A file holding one preset's text is loaded
    // into the sound; a library is checked and imported.
    const auto read = [](Read outcome, PresetSession& session, Sound& sound) {
        if (auto* failure = std::get_if<presets::Failure>(&outcome)) return session.import_parsed(std::move(*failure));
        auto& content = std::get<::ondrel::library::LibraryFile>(outcome).content;
        if (auto* text = std::get_if<std::string>(&content)) return session.import_preset_and_flash(sound, *text);
        session.import_parsed(std::move(std::get<::ondrel::library::Library>(content)));
    };
    // Regular files under the size cap only; a link the user dropped or picked is followed.
    const auto make = [path, shown = std::string(shown)] {
        return ::ondrel::library::read_library_job(AT_FDCWD, path, true, shown);
    };
    // Read where the store's disk calls are made.
    const auto lane = store_lane();
    // With a lane the read runs on the store's thread; without a store it runs here.
    auto job = lane ? lane->job<Read>([make](const presets::PresetStore&) { return make(); }) : make();
    if (auto outcome = done_now(*job, step_budget_)) return read(std::move(*outcome), *this, sound);
    // Kept to ask, once the read has ended, whether it was cancelled.
    const auto* reading = job.get();
    start_work(PresetWork::of(std::move(job), messages::READING_FILE, file_name(path),
                              [read, reading](Read outcome, PresetSession& session, Sound& sound) {
                                  // A stop says so in its own words, not as a failure.
                                  if (reading->cancelled()) return session.flash_preset(messages::READ_CANCELLED);
                                  read(std::move(outcome), session, sound);
                              }));
}

bool PresetSession::import_drop(Sound& sound, const ondrel_core::input::DropPayload& drop) {
    const auto* files = std::get_if<std::vector<std::string>>(&drop.data);
    if (files == nullptr) {
        // The exchange busy with another call skips this drop rather than waiting.
        auto io = io_.try_borrow_mut();
        return io && **io && (**io)->import_dropped(drop);
    }
    bool taken = false;
    for (const auto& path : *files) {
        if (!presets::is_import_file(file_name(path))) continue;
        taken = true;
        // Each file starts its own work, so of two dropped files, when the first doesn't finish
        // within one budget the second is refused as busy. taken still counts it.
        import_file(sound, path, path);
    }
    return taken;
}

// ---- long changes in steps

bool PresetSession::start_work(PresetWork work) {
    // Only one piece of work at a time; a second is refused with false.
    if (work_) return false;
    work_ = std::move(work);
    // Clears any outcome left by an earlier stop, and the progress notice shows at once.
    left_.reset();
    flash_preset(work_->notice());
    return true;
}

void PresetSession::step_work(Sound& sound) {
    if (!work_) return;
    // Each step is capped by the session's budget; an unfinished step refreshes the progress
    // notice.
    if (!work_->step(step_budget_)) return flash_preset(work_->notice());
    end_work(sound);
}

void PresetSession::end_work(Sound& sound) {
    // Moved out before its end runs, so that end's callback sees no work and may start new work.
    PresetWork ended = std::move(*work_);
    work_.reset();
    // The progress goes; the outcome takes its place.
    notice_.reset();
    ended.end(*this, sound);
    keep_outcome();
}

void PresetSession::cancel_work() {
    if (work_) work_->cancel();
}

void PresetSession::stop_work(Sound& sound) {
    // A cancelled job ends at its next step; the whole budget covers one that could not stop.
    while (work_) {
        work_->cancel();
        // One on the store thread stops there, unwaited for: the next editor takes its outcome.
        if (work_->elsewhere && !work_->step(presets::Budget::whole())) {
            stopped_elsewhere_ = true;
            return;
        }
        // Work run here is stepped until it ends, with no time cap.
        while (!work_->step(presets::Budget::whole())) {
        }
        // While stopping_ is up, work_said keeps the outcome in left_ instead of flashing it.
        stopping_ = true;
        end_work(sound);
        stopping_ = false;
        // One that says so in the preset field (an import) is kept alike.
        if (!left_) left_ = notice_;
    }
}

void PresetSession::settle_stopped(Sound& sound) {
    // Runs only if a stop was left on the store thread; the flag is cleared in any case, and the
    // work is ended only if one whole step now finishes it.
    if (!std::exchange(stopped_elsewhere_, false) || !work_ || !work_->step(presets::Budget::whole())) return;
    stopping_ = true;
    end_work(sound);
    stopping_ = false;
    if (!left_) left_ = notice_;
}

void PresetSession::work_said(std::string_view outcome, bool browser_open) {
    // While stopping, the outcome is kept in left_; otherwise, with the browser closed, it becomes
    // the notice.
    if (stopping_) left_ = std::string(outcome);
    // No browser shows it: the preset field does, as it showed the progress.
    else if (!browser_open) flash_preset(outcome);
}

// ---- random sounds

void PresetSession::mix_random_state(double tick_ms) {
    // The session's word, the bit pattern of the tick time as a double and a system entropy word
    // are XORed, then put through one generator step.
    const std::uint64_t mixed = rng_ ^ std::bit_cast<std::uint64_t>(tick_ms) ^ entropy_word();
    ::ondrel::random::Rng g(mixed);
    rng_ = g.next();
}

void PresetSession::randomise_preset(Sound& sound) {
    // A zero word is taken to mean the generator was never mixed.
    if (rng_ == 0) {
        // No tick has mixed the generator yet: without this every run would start alike.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        mix_random_state(std::chrono::duration<double, std::milli>(now).count());
    }
    ::ondrel::random::Rng g(rng_);
    // The session's word advances before the seed is drawn, so the next call starts from a
    // different word.
    rng_ = g.next();
    ::ondrel::random::Seed seed = ::ondrel::random::Seed::draw(g);
    if (const auto& kind = parts_.random_kind) {
        // When the drawn seed's kind matches the last one, a coin flip (below 0.5) redraws once;
        // the second seed is kept whatever its kind.
        if (last_kind_ && *last_kind_ == kind(seed.value) && g.next_f32() < 0.5f)
            seed = ::ondrel::random::Seed::draw(g);
        last_kind_ = kind(seed.value);
    }
    randomise_preset_seeded(sound, seed);
}

void PresetSession::randomise_preset_seeded(Sound& sound, ::ondrel::random::Seed seed) {
    // Every random choice below comes from this generator, so the same seed with the same current
    // values and randomiser gives the same patch.
    auto g = seed.rng();
    const auto specs = sound.specs();
    presets::RandomPatch patch;
    std::string comment;
    if (parts_.randomiser) {
        const std::vector<float> current(sound.values().begin(), sound.values().end());
        patch = parts_.randomiser(g, current, defaults(sound));
        // The comment carries the seed's text, with the patch's title when the randomiser gave
        // one.
        comment = patch.title ? messages::fill(messages::RANDOM_COMMENT, *patch.title, seed.text())
                              : messages::fill(messages::RANDOM_PLAIN_COMMENT, seed.text());
    } else {
        patch.values = ::ondrel::random::uniform(g, specs);
        patch.name = std::string(messages::RANDOM_NAME);
        comment = messages::fill(messages::RANDOM_PLAIN_COMMENT, seed.text());
    }
    Preset preset;
    preset.name = patch.name;
    // Values pair with specs by index; extra patch values are dropped and a short patch leaves the
    // last specs out of the preset.
    const std::size_t n = std::min(specs.size(), patch.values.size());
    for (std::size_t i = 0; i < n; ++i) preset.values.emplace_back(specs[i].id, patch.values[i]);
    preset.comment = std::move(comment);
    load_preset(sound, preset);
    place_.reset();
    // Set after load_preset, which resets category_; in the uniform branch it is whatever
    // RandomPatch default-constructs.
    category_ = patch.category;
}

}  // namespace ondrel::editor
