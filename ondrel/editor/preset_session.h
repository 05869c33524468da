#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant.h"
#include "base/shared.h"
#include "ondrel-core/input/input.h"
#include "ondrel-model/preset.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/place.h"
#include "ondrel/presets/preset_io.h"
#include "ondrel/presets/preset_store.h"
#include "ondrel/presets/random/rng.h"
#include "ondrel/presets/random_patch.h"

// The editor's preset session: the current preset (name, comment, category, place, modified mark),
// the notice the preset field shows, the user store with the factory list, the preset exchange and
// the randomiser; and the operations on them: loading and stepping through presets, saving in place,
// writing and capturing user presets, importing preset and library texts and dropped files, and
// random sounds from 25-bit seeds. Its fields change only through these methods. Store, parse,
// version and file errors never stop anything: they leave a notice or an answer and the current
// sound as it was. Main thread only.
namespace ondrel::editor {

class EditorState;

using SharedPresetStore = base::Shared<std::unique_ptr<::ondrel::presets::PresetStore>>;

// Outcome of saving the current preset where it came from.
namespace save {
struct Saved {};
struct NeedsSaveAs {};
struct Failed {
    std::string message;
};
}  // namespace save
using SaveOutcome = std::variant<save::Saved, save::NeedsSaveAs, save::Failed>;

namespace presets {

using ::ondrel::browser::Place;
using Factory = std::span<const ondrel_model::preset::FactoryPreset>;
// (generator, current values, default values) → a random sound.
using Randomiser = std::function<RandomPatch(random::Rng&, std::span<const float>, std::span<const float>)>;
// seed → the kind of sound it makes.
using RandomKind = std::function<unsigned(std::uint32_t)>;

class PresetSession {
public:
    explicit PresetSession(SharedPresetStore store = {}, Factory factory = {}, Randomiser randomiser = {},
                           RandomKind random_kind = {});

    // ---- what the editor shows and saves
    const std::optional<std::string>& name() const noexcept { return name_; }  // none after an init
    const std::optional<std::string>& notice() const noexcept { return notice_; }
    bool modified() const noexcept { return modified_; }  // edited since the last load or save
    const std::optional<std::string>& comment() const noexcept { return comment_; }
    const std::optional<std::string>& category() const noexcept { return category_; }  // of a random sound
    const std::optional<Place>& place() const noexcept { return place_; }
    const SharedPresetStore& store() const noexcept { return store_; }  // empty: none
    Factory factory() const noexcept { return factory_; }
    const ::ondrel::presets::SharedPresetIo& io() const noexcept { return io_; }  // empty: none attached
    const std::optional<ondrel_model::preset::AppVersion>& app() const noexcept { return app_; }
    const Randomiser& randomiser() const noexcept { return randomiser_; }
    const RandomKind& random_kind() const noexcept { return random_kind_; }
    std::optional<unsigned> last_kind() const noexcept { return last_kind_; }
    std::uint64_t rng() const noexcept { return rng_; }
    bool loading() const noexcept { return loading_; }  // a preset load is in progress

    // ---- hook-up
    void set_presets(SharedPresetStore store, Factory factory);
    void set_preset_io(::ondrel::presets::SharedPresetIo io) { io_ = std::move(io); }
    void set_randomiser(Randomiser randomiser) { randomiser_ = std::move(randomiser); }
    void set_random_kind(RandomKind random_kind) { random_kind_ = std::move(random_kind); }
    void set_app(std::optional<ondrel_model::preset::AppVersion> app) { app_ = std::move(app); }
    void set_preset_name(std::optional<std::string> name) { name_ = std::move(name); }
    void set_preset_place(std::optional<Place> place) { place_ = std::move(place); }
    // The notice shown in the preset field for 1.5 s.
    void flash_preset(std::string_view text) { notice_ = std::string(text); }
    // Drops the notice when it is still `shown`: a newer one keeps its time.
    void expire_notice(std::string_view shown);
    // A store handle over the shared store, and the factory list; none without a user store.
    std::optional<std::pair<::ondrel::presets::SharedStore, Factory>> preset_setup() const;

    // ---- loading and saving
    // One undo group; the preset becomes the current one, unmodified, with its comment.
    void load_preset(const ondrel_model::preset::Preset& preset);
    // The preset named "Init" with every default; afterwards no name, place or comment.
    void init_preset();
    // Every factory preset, then every user preset in tree order, wrapping at both ends. A notice
    // when nothing was loaded.
    std::optional<std::string> step_preset(bool forward);
    ondrel_model::preset::Preset capture_preset(std::string name) const;
    // (the current name or "Init", the text of the current sound under that name)
    std::pair<std::string, std::string> current_preset_text() const;
    // Nothing on success (the preset becomes the current one, unmodified), else the failure text
    // with nothing changed. Only Replace::Yes (a confirmed save) takes the place of a preset
    // already there; with Replace::No one that appeared meanwhile fails with the already-exists
    // message.
    [[nodiscard]] ::ondrel::presets::Status write_user_preset(
        const std::string& name, const std::optional<std::string>& folder,
        ::ondrel::presets::Replace replace = ::ondrel::presets::Replace::Yes);
    SaveOutcome save_preset_in_place();
    // Shows a save's outcome as the notice: "Saved “name”" or the failure text. True when the
    // preset has no user place to be saved in and needs Save As.
    bool apply(const SaveOutcome& outcome);
    // None without a user store; a failure when the library would be larger than an import takes.
    std::optional<::ondrel::presets::Result<::ondrel::library::Exported>> export_library_text() const;

    // ---- importing
    // The imported preset's name, or why it was refused.
    [[nodiscard]] ::ondrel::presets::Result<std::string> import_preset_text(std::string_view text);
    // A preset or a whole library; the outcome becomes the notice.
    void import_and_flash(std::string_view text);
    // A file list: every file whose name ends in ".preset" or ".presetbank", read under the size
    // cap. Anything else goes to the exchange when one is attached. Whether the drop was taken.
    bool import_drop(const ondrel_core::input::DropPayload& drop);

    // ---- random sounds
    // A fresh seed from the editor's generator (one redraw when it would repeat the last kind).
    void randomise_preset();
    void randomise_preset_seeded(::ondrel::random::Seed seed);
    // Mixes the editor's generator with the tick time and an entropy word from the system, so
    // random sounds differ between runs. The first tick calls it; a random sound asked for before
    // it mixes with the clock.
    void mix_random_state(double tick_ms);
    // Restarts the generator from a known state, for repeatable sequences.
    void set_rng(std::uint64_t state) noexcept { rng_ = state; }

private:
    friend class ::ondrel::editor::EditorState;

    // The editor state owning this session; it binds itself at every mutable access, so the
    // session follows the state when that is moved.
    EditorState& sound() const;
    // For the state: a value change outside a load, and the preset's part of the UI pairs.
    void mark_modified() noexcept {
        if (!loading_) modified_ = true;
    }
    void write_ui(std::vector<std::pair<std::string, std::string>>& pairs) const;
    void clear_identity();
    // False when the key is not the session's.
    bool restore_ui(std::string_view key, const std::string& value);
    void flash_import_failure(std::string_view why);

    mutable EditorState* sound_ = nullptr;
    std::optional<std::string> name_;
    std::optional<std::string> notice_;
    bool modified_ = false;
    std::optional<std::string> comment_;
    std::optional<std::string> category_;
    std::optional<Place> place_;
    SharedPresetStore store_;
    Factory factory_{};
    ::ondrel::presets::SharedPresetIo io_;
    std::optional<ondrel_model::preset::AppVersion> app_;
    Randomiser randomiser_;
    RandomKind random_kind_;
    std::optional<unsigned> last_kind_;
    std::uint64_t rng_ = 0;  // mixed once with the first tick's time, advanced by every draw
    bool loading_ = false;
};

}  // namespace presets

}  // namespace ondrel::editor
