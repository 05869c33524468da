#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/shared.h"
#include "ondrel-core/input/input.h"
#include "ondrel-model/param.h"
#include "ondrel-model/preset.h"
#include "ondrel/editor/preset_work.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/place.h"
#include "ondrel/presets/preset_io.h"
#include "ondrel/presets/preset_store.h"
#include "ondrel/presets/random/rng.h"
#include "ondrel/presets/random_patch.h"
#include "ondrel/presets/store_picture.h"

// The editor's preset session: the current preset (name, comment, category, place, modified mark),
// the notice the preset field shows, the user store with the factory list, the preset exchange and
// the randomiser; and the operations on them: loading and stepping through presets, saving in place,
// writing and capturing user presets, importing preset and library texts and dropped files, and
// random sounds from 25-bit seeds. Its fields change only through these methods; the sound it loads
// and captures is handed to each operation, so the session keeps no reference to its owner. Store,
// parse, version and file errors never stop anything: they leave a notice or an answer and the
// current sound as it was. The operations the preset field starts show their outcome as the notice
// themselves; the ones a panel builds on return it for the panel to show. Main thread only.
namespace ondrel::editor {

using SharedPresetStore = base::Shared<std::unique_ptr<presets::PresetStore>>;

// Outcome of saving the current preset where it came from.
namespace save {
struct Saved {};
struct NeedsSaveAs {};
struct Failed {
    std::string message;
};
// A save that may not replace found a preset of that name there: nothing was written.
struct Exists {};
}  // namespace save
using SaveOutcome = std::variant<save::Saved, save::NeedsSaveAs, save::Failed, save::Exists>;

using Factory = std::span<const ondrel_model::preset::FactoryPreset>;
// (generator, current values, default values) → a random sound.
using Randomiser = std::function<presets::RandomPatch(random::Rng&, std::span<const float>, std::span<const float>)>;
// seed → the kind of sound it makes.
using RandomKind = std::function<unsigned(std::uint32_t)>;

// The sound a session loads presets into and captures them from: the editor state's parameters.
class Sound {
public:
    virtual ondrel_model::param::ParamTable specs() const = 0;
    virtual std::span<const float> values() const = 0;
    // A preset load: earlier edits go out first, then a marker and one undo group of origin Ui; the
    // host sees ordinary gestures.
    virtual void load_values(std::span<const float> values) = 0;

protected:
    ~Sound() = default;
};

// What a session is built from. Any part may be missing: no store, no user presets; no app, no
// product or version written or checked; no randomiser, uniform random values.
struct Parts {
    SharedPresetStore store{};
    Factory factory{};
    std::optional<ondrel_model::preset::AppVersion> app{};
    Randomiser randomiser{};
    RandomKind random_kind{};
};

// Why a listed preset was not loaded.
struct NotLoaded {
    std::string message;
    bool gone = false;  // it has left the store, so the list that offered it is out of date
};

class PresetSession {
public:
    explicit PresetSession(Parts parts = {});

    // ---- what the editor shows and saves
    const std::optional<std::string>& name() const noexcept { return name_; }  // none after an init
    const std::optional<std::string>& notice() const noexcept { return notice_; }
    bool modified() const noexcept { return modified_; }  // edited since the last load or save
    const std::optional<std::string>& comment() const noexcept { return comment_; }
    const std::optional<std::string>& category() const noexcept { return category_; }  // of a random sound
    const std::optional<presets::Place>& place() const noexcept { return place_; }
    const SharedPresetStore& store() const noexcept { return parts_.store; }  // empty: none
    Factory factory() const noexcept { return parts_.factory; }
    const presets::SharedPresetIo& io() const noexcept { return io_; }  // empty: none attached
    const std::optional<ondrel_model::preset::AppVersion>& app() const noexcept { return parts_.app; }
    const Randomiser& randomiser() const noexcept { return parts_.randomiser; }
    const RandomKind& random_kind() const noexcept { return parts_.random_kind; }
    std::optional<unsigned> last_kind() const noexcept { return last_kind_; }
    std::uint64_t rng() const noexcept { return rng_; }
    bool loading() const noexcept { return loading_; }  // a preset load is in progress

    // ---- the exchange
    // The exchange talks through the editor window, so it comes and goes with the window.
    void attach_exchange(presets::SharedPresetIo io) { io_ = std::move(io); }
    void detach_exchange() { io_ = {}; }

    // ---- the current preset
    void set_preset_name(std::optional<std::string> name) { name_ = std::move(name); }
    void set_preset_place(std::optional<presets::Place> place) { place_ = std::move(place); }
    // A value change outside a load: the preset is modified.
    void mark_modified() noexcept {
        if (loading_) return;
        modified_ = true;
        ++edits_;
    }
    // The notice shown in the preset field for 1.5 s.
    void flash_preset(std::string_view text) {
        notice_ = std::string(text);
        outcome_.reset();
    }
    // What an import, an export or another long change said as the notice when it ended: the
    // browser's status line keeps it until the next action. None once another notice came.
    const std::optional<std::string>& outcome() const noexcept { return outcome_; }
    // The notice, as such an outcome (nothing while a change still runs).
    void keep_outcome() {
        if (!work_) outcome_ = notice_;
    }
    // Drops the notice when it is still `shown`: a newer one keeps its time.
    void expire_notice(std::string_view shown);
    // A store handle over the shared store, and the factory list; none without a user store.
    std::optional<std::pair<presets::SharedStore, Factory>> preset_setup() const;

    // ---- the UI pairs the instance saves with the project
    void write_ui(std::vector<std::pair<std::string, std::string>>& pairs) const;
    void clear_identity();
    // False when the key is not the session's.
    bool restore_ui(std::string_view key, const std::string& value);

    // ---- loading and saving
    // One undo group; the preset becomes the current one, unmodified, with its comment.
    void load_preset(Sound& sound, const ondrel_model::preset::Preset& preset);
    // The preset named "Init" with every default; afterwards no name, place or comment.
    void init_preset(Sound& sound);
    // A preset of the factory list or the user store, by place and name: it becomes the current one,
    // then `then` hears why not, if it was not. A user preset is read on the store thread where the
    // store has one: applied at the tick that finds it read, after the loads and saves asked before.
    using Loaded = std::function<void(std::optional<NotLoaded>, PresetSession&, Sound&)>;
    void load_listed(Sound& sound, const presets::Place& place, const std::string& name, Loaded then);
    // Every factory preset, then every user preset in tree order, wrapping at both ends. A notice
    // when nothing was loaded.
    void step_preset(Sound& sound, bool forward);
    ondrel_model::preset::Preset capture_preset(const Sound& sound, std::string name) const;
    // (the current name or "Init", the text of the current sound under that name)
    std::pair<std::string, std::string> current_preset_text(const Sound& sound) const;
    // Writes the current sound as `name` in `folder` where the store makes its disk calls; `then`
    // hears Saved (the preset is then the current one, unmodified) or Failed, with nothing changed:
    // at once where it was made here (true), else at the tick that finds it ended, after the loads
    // and saves asked before (false). Only Replace::Yes (a confirmed save) takes the place of a
    // preset already there; with Replace::No one there is left as it is and `then` hears Exists.
    using Wrote = std::function<void(SaveOutcome, PresetSession&)>;
    bool write_user_preset(const Sound& sound, const std::string& name, const std::optional<std::string>& folder,
                           presets::Replace replace, Wrote then);
    // Saves where the preset came from and shows the outcome; NeedsSaveAs, with nothing shown, when
    // it has no user place to be saved in. Where the store has a thread the save is made there and
    // its outcome shown at the tick that finds it: Saved here then means handed over.
    [[nodiscard]] SaveOutcome save_preset_in_place(const Sound& sound);
    // A change made in one store call (a rename, move or delete of one preset, a new folder and the
    // name typed for it), `change(store)` made where the store makes its disk calls: `then` hears
    // its outcome at once where it was made here (true), else at the tick that finds it ended,
    // after the loads and saves asked before (false).
    using Changed = std::function<void(presets::Status, PresetSession&)>;
    bool change_preset(std::function<presets::Status(presets::PresetStore&)> change, Changed then);
    // Applies the loads and saves the store thread has ended, in the order they were asked for;
    // the arrows that waited for them are carried out then.
    void step_pending(Sound& sound);
    bool pending() const noexcept { return !pending_.empty(); }
    // Shows a save's outcome as the notice: "Saved “name”" or the failure text (nothing for the others).
    void show(const SaveOutcome& outcome);
    // The export of every user preset in steps, with the store handle the job reads through; none
    // without a user store. It fails when the library would be larger than an import takes.
    using ExportJob = presets::BoxedJob<presets::Result<::ondrel::library::Exported>>;
    std::optional<std::pair<ExportJob, std::shared_ptr<presets::SharedStore>>> export_library_job(
        const Sound& sound) const;
    // An export's text going into the file the user chose (`file`: its name), written in steps;
    // "Exported “file”" or why not once it ends. Refused, with the file as it was, while another
    // change is under way.
    void write_export(std::string file, std::shared_ptr<presets::Job<presets::Status>> write);

    // ---- importing
    // The imported preset's name, or why it was refused.
    [[nodiscard]] presets::Result<std::string> import_preset_text(Sound& sound, std::string_view text);
    // A preset or a whole library; the outcome becomes the notice.
    void import_and_flash(Sound& sound, std::string_view text);
    // A preset or library file, read and parsed in steps under the size cap, then imported as
    // `import_and_flash` imports its text; `shown` names the file in failures.
    void import_file(Sound& sound, const std::string& path, std::string_view shown);
    // A file list: every file whose name ends in ".preset" or ".presetbank", as `import_file`.
    // Anything else goes to the exchange when one is attached. Whether the drop was taken.
    bool import_drop(Sound& sound, const ondrel_core::input::DropPayload& drop);

    // ---- the picture of the user store that clicks read (store_picture.h); none without a store
    const presets::StorePicture* picture() const noexcept { return picture_ ? &*picture_ : nullptr; }
    bool picture_reading() const noexcept { return picture_ && picture_->reading(); }
    // Whether the picture is true to the store now: looks at the store and reads what changed for
    // a short step. A click that needs the picture and finds it is not waits for the editor's timer.
    bool look_at_store();
    // As `look_at_store`, saying "Reading the presets…" in the preset field when the click waits.
    bool picture_ready();
    // One step of the picture's reading on the editor's timer, looking at the store again a while
    // after the last look; once nothing is being read, the arrows that waited are carried out. A
    // tick that stepped long work has spent most of its budget: the picture then reads a little.
    void step_picture(Sound& sound, bool after_work = false);

    // ---- long changes in steps (one at a time)
    // Takes a change whose first step has run; false, with nothing started, while another runs.
    bool start_work(PresetWork work);
    bool working() const noexcept { return work_.has_value(); }
    // One step within the step budget; the notice shows how far the change is, and once it ends,
    // its outcome (as the change made in one call shows it).
    void step_work(Sound& sound);
    // Asks the change to stop at the boundary it is at: the next step ends it.
    void cancel_work();
    // Ends the change at its boundary now (the editor closes); one on the store thread ends there
    // at its next step. What it said once stopped is kept as `left` for the next editor.
    void stop_work(Sound& sound);
    // A change the last editor's closing stopped on the store thread: ended there meanwhile, its
    // outcome becomes `left`; still stopping, it goes on as any change under way.
    void settle_stopped(Sound& sound);
    // An ended change's outcome, as the browser's status line shows it: kept as `left` when the
    // editor's closing stopped the change; shown in the preset field when the browser is closed.
    void work_said(std::string_view outcome, bool browser_open);
    // What a change the editor's closing stopped said, until the browser shows it or another change
    // begins: the next editor flashes it in the preset field when it opens.
    const std::optional<std::string>& left() const noexcept { return left_; }
    std::optional<std::string> take_left() noexcept { return std::exchange(left_, std::nullopt); }
    // What one step may do: the editor's tick budget; tests set one item a step.
    presets::Budget step_budget() const noexcept { return step_budget_; }
    void set_step_budget(presets::Budget budget) noexcept { step_budget_ = budget; }

    // ---- random sounds
    // A fresh seed from the editor's generator (one redraw when it would repeat the last kind).
    void randomise_preset(Sound& sound);
    void randomise_preset_seeded(Sound& sound, ::ondrel::random::Seed seed);
    // Mixes the editor's generator with the tick time and an entropy word from the system, so
    // random sounds differ between runs. The first tick calls it; a random sound asked for before
    // it mixes with the clock.
    void mix_random_state(double tick_ms);
    // Restarts the generator from a known state, for repeatable sequences.
    void set_rng(std::uint64_t state) noexcept { rng_ = state; }

private:
    void flash_import_failure(std::string_view why);
    void import_preset_and_flash(Sound& sound, std::string_view text);
    // A parsed library, checked and imported in steps.
    void import_parsed(presets::Result<::ondrel::library::Library> parsed);
    void import_library(::ondrel::library::Library library);
    // Hands the ended change its outcome; the progress goes and the outcome takes its place.
    void end_work(Sound& sound);
    presets::Budget picture_budget(bool after_work = false) const;
    // Where the store's disk calls are made; none: here.
    std::shared_ptr<presets::Lane> store_lane() const;
    // The preset saved under `name` in `folder` is the current one, unmodified unless edited since
    // the sound was taken for it (`edits`: the count of edits then).
    void saved_as(const std::string& name, const std::optional<std::string>& folder, std::uint64_t edits);
    // The next or previous preset from the picture.
    void step_pictured(Sound& sound, bool forward);
    // The arrows that waited, while nothing they step from is still to come.
    void carry_out_waiting(Sound& sound);
    // A listed preset's text read (none: why not, and whether it has gone), made the current one.
    std::optional<NotLoaded> apply_listed(Sound& sound, const presets::Place& place, const std::string& name,
                                          std::optional<std::string> text, std::optional<std::string> why);
    // One call of the user store, `call(store)`, made where the store makes its disk calls, then
    // `apply(outcome, session, sound)`: at once when it was made here (true), else at the tick that
    // finds it ended, after the calls asked before (false).
    template <class T, class Call, class Apply>
    bool call_store(Call call, Sound* sound, Apply apply);

    Parts parts_;
    std::optional<std::string> name_;
    std::optional<std::string> notice_;
    std::optional<std::string> outcome_;
    bool modified_ = false;
    std::uint64_t edits_ = 0;  // edits made since the instance began, so a save ending later knows its sound
    std::optional<std::string> comment_;
    std::optional<std::string> category_;
    std::optional<presets::Place> place_;
    presets::SharedPresetIo io_;
    std::optional<unsigned> last_kind_;
    std::uint64_t rng_ = 0;  // mixed once with the first tick's time, advanced by every draw
    bool loading_ = false;
    std::optional<PresetWork> work_;  // after parts_: a job refers to the store
    bool stopping_ = false;           // stop_work is ending the change
    bool stopped_elsewhere_ = false;  // stop_work left it stopping on the store thread
    std::optional<std::string> left_;
    presets::Budget step_budget_ = presets::Budget::tick();
    std::optional<presets::StorePicture> picture_;
    std::vector<bool> waiting_steps_;  // arrows (true: forward) pressed while the picture was read
    struct Pending {
        std::function<bool()> ended;
        std::function<void(PresetSession&, Sound&)> apply;
    };
    std::deque<Pending> pending_;  // one-call changes under way on the store thread, in order
    std::chrono::steady_clock::time_point looked_{};
};

}  // namespace ondrel::editor
