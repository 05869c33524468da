/*
 * Carries out the editor's preset operations directly on an EditorState: stepping through the
 * factory table and the user store, capturing and writing the current sound, importing preset or
 * library text and dropped files, and drawing random sounds. install_preset_operations puts
 * forwarding lambdas into the state's hooks, which is how other code reaches these functions. Each
 * store operation opens a SharedStore from the state's store handle, calls it synchronously, and
 * records the result in the state's preset fields (name, place, modified, notice). Random sounds
 * draw from the state's rng word, which a tick mixes through mix_random_state, or randomise_preset
 * mixes on first use.
 */
#include "ondrel/editor/preset_ops.h"

#include <fcntl.h>
#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <vector>

#include "base/text.h"
#include "ondrel/editor/preset_field.h"
#include "ondrel/messages.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/random_patch.h"

namespace ondrel::editor {

using browser::FactoryPlace;
using browser::Place;
using browser::UserPlace;
using ondrel_model::preset::Preset;
using ::ondrel::presets::PresetPath;
using ::ondrel::presets::SharedStore;

namespace {

// One position in the stepping list. Matching a current preset compares both place and name, so
// two entries with the same name in different categories or folders stay apart.
struct Entry {
    Place place;
    std::string name;
};

// Stepping order: the factory table, then the user store folder by folder.
std::vector<Entry> step_list(const EditorState& state, SharedStore& store) {
    // Built afresh on every step, so presets added or removed in the store since the last step are
    // seen.
    std::vector<Entry> list;
    for (const auto& f : state.presets.factory)
        list.push_back({FactoryPlace{std::string(f.category)}, std::string(f.name)});
    // User presets follow the order store.tree() gives, folder by folder.
    for (const auto& folder : store.tree())
        for (const auto& name : folder.presets) list.push_back({UserPlace{folder.name}, name});
    return list;
}

// A factory entry is looked up by category and name in the state's table and is none if the table
// lacks it; a user entry is read through the store, whose none is passed on.
std::optional<std::string> entry_text(const EditorState& state, SharedStore& store, const Entry& e) {
    if (const auto* f = std::get_if<FactoryPlace>(&e.place)) {
        for (const auto& preset : state.presets.factory)
            if (preset.category == f->category && preset.name == e.name) return std::string(preset.text);
        return std::nullopt;
    }
    return store.read(PresetPath::make(std::get<UserPlace>(e.place).folder, e.name));
}

// A listed file that is there but can't be read says why; only a vanished one has gone.
std::string unread_message(const SharedStore& store, const Entry& e) {
    // Only a user preset can be asked why it is unreadable; any factory entry, and a user file the
    // store gives no reason for, is reported as gone.
    if (const auto* user = std::get_if<UserPlace>(&e.place))
        if (auto why = store.unreadable(PresetPath::make(user->folder, e.name)))
            return messages::fill(messages::NOT_A_PRESET, e.name, *why);
    return messages::fill(messages::PRESET_GONE, e.name);
}

// One default per spec, in the order of specs(), handed to the randomiser beside the current
// values.
std::vector<float> defaults(const EditorState& state) {
    std::vector<float> values;
    for (const auto& spec : state.model().specs()) values.push_back(spec.default_value);
    return values;
}

// The last path component, with malformed UTF-8 shown as U+FFFD.
std::string file_name(std::string_view path) {
    // For "/a/b/x.preset" the name is "x.preset"; a path with no slash is taken whole.
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string out;
    // decode_utf8 advances pos past what it consumes; the loop has no other increment.
    for (std::size_t pos = 0; pos < name.size();) base::append_utf8(out, base::decode_utf8(name, pos));
    return out;
}

// Asks the kernel for 8 random bytes without blocking; on an error or a short read (for example
// before the pool is ready) the steady clock's tick count is used instead.
std::uint64_t entropy_word() {
    std::uint64_t word = 0;
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word))
        word = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return word;
}

}  // namespace

void install_preset_operations(EditorState& state) {
    auto& h = state.hooks;
    // Each hook forwards to the free function of the same name, so callers holding only the state
    // can run these operations.
    h.step_preset = [](EditorState& s, bool forward) { return step_preset(s, forward); };
    h.save_preset_in_place = [](EditorState& s) { return save_preset_in_place(s); };
    h.init_preset = [](EditorState& s) { init_preset(s); };
    h.randomise_preset = [](EditorState& s) { randomise_preset(s); };
    h.import_and_flash = [](EditorState& s, std::string text) { import_and_flash(s, text); };
    h.import_drop = [](EditorState& s, const ondrel_core::input::DropPayload& d) { return import_drop(s, d); };
    // Every call makes a new PresetField; none is shared between callers.
    h.preset_field = [](const EditorState&) -> widget::BoxedEditorWidget {
        return std::make_unique<::ondrel::presets::PresetField>();
    };
}

// Each flash replaces the previous notice, so of several flashes in one call only the last stays
// visible.
void flash_preset(EditorState& state, std::string_view text) { state.presets.notice = std::string(text); }

std::optional<std::pair<SharedStore, std::span<const ondrel_model::preset::FactoryPreset>>> preset_setup(
    const EditorState& state) {
    // Without a user store there is no setup at all; with one, the span views the state's own
    // factory table, so it is valid only while the state is.
    if (!state.presets.store) return std::nullopt;
    return std::pair{SharedStore(state.presets.store), state.presets.factory};
}

// An empty Preset carries no values, so loading it leaves every parameter at what load_preset
// gives for a missing value.
void init_preset(EditorState& state) {
    Preset init;
    init.name = std::string(messages::INIT_NAME);
    state.load_preset(init);
    // With no name or place, saving in place asks for Save As and the next step starts from an end
    // of the list.
    state.presets.name.reset();
    state.presets.place.reset();
}

std::optional<std::string> step_preset(EditorState& state, bool forward) {
    // Without a store, stepping is refused even though factory presets exist.
    if (!state.presets.store) return std::string(messages::NO_PRESETS_YET);
    SharedStore store(state.presets.store);
    const auto list = step_list(state, store);
    if (list.empty()) return std::string(messages::NO_PRESETS_YET);
    const std::size_t n = list.size();
    std::optional<std::size_t> current;
    // The current entry is the first one matching both place and name; with either unset, none is
    // current.
    if (state.presets.place && state.presets.name) {
        for (std::size_t i = 0; i < n && !current; ++i)
            if (list[i].place == *state.presets.place && list[i].name == *state.presets.name) current = i;
    }
    // Adding n before subtracting keeps the unsigned index from wrapping: with n = 5, back from 0
    // gives (0 + 4) % 5 = 4 and forward from 4 gives 0. With no current entry, forward starts at 0
    // and back at n - 1.
    const std::size_t next = current ? (forward ? (*current + 1) % n : (*current + n - 1) % n) : (forward ? 0 : n - 1);
    const Entry& entry = list[next];
    const auto text = entry_text(state, store, entry);
    // A read or parse failure returns before load_preset, so the sound, name and place stay as
    // they were.
    if (!text) return unread_message(store, entry);
    auto parsed = ondrel_model::preset::parse(*text);
    if (const auto* error = std::get_if<ondrel_model::preset::PresetError>(&parsed))
        return messages::fill(messages::PRESET_UNREADABLE, entry.name, error->message);
    auto& preset = std::get<Preset>(parsed);
    // The name comes from the list rather than the file, so the next step can find this entry
    // again by name and place.
    preset.name = entry.name;
    state.load_preset(preset);
    // Set after a successful load only, so the place never points at an entry whose load failed.
    state.presets.place = entry.place;
    return std::nullopt;
}

Preset capture_preset(const EditorState& state, std::string name) {
    // Product and version are filled only when application info is present; the comment is carried
    // from the state.
    Preset p = Preset::capture(std::move(name), state.model().specs(), state.values());
    if (state.presets.app) {
        p.product = state.presets.app->product;
        p.version = state.presets.app->version;
    }
    p.comment = state.presets.comment;
    return p;
}

std::pair<std::string, std::string> current_preset_text(const EditorState& state) {
    // With no current name, "Init" (INIT_NAME) is both the returned name and the name written into
    // the text.
    std::string name = state.presets.name.value_or(std::string(messages::INIT_NAME));
    std::string text = capture_preset(state, name).to_text(state.model().specs());
    return {std::move(name), std::move(text)};
}

::ondrel::presets::Status write_user_preset(EditorState& state, const std::string& name,
                                            const std::optional<std::string>& folder) {
    // The returned status is empty on success and holds the failure text otherwise.
    if (!state.presets.store) return std::string(messages::NO_PRESETS);
    const std::string text = capture_preset(state, name).to_text(state.model().specs());
    SharedStore store(state.presets.store);
    // A failed write returns before name, place and modified change.
    if (auto failure = store.write(PresetPath::make(folder, name), text)) return failure;
    state.presets.name = name;
    state.presets.place = UserPlace{folder};
    // The store now holds exactly what was just captured, so the sound counts as unmodified.
    state.presets.modified = false;
    return std::nullopt;
}

SaveOutcome save_preset_in_place(EditorState& state) {
    const auto& place = state.presets.place;
    // A factory place, no place or no name all need Save As; only a named user preset is written
    // where it came from.
    if (!place || std::holds_alternative<FactoryPlace>(*place) || !state.presets.name) return save::NeedsSaveAs{};
    const auto folder = std::get<UserPlace>(*place).folder;
    if (auto failure = write_user_preset(state, *state.presets.name, folder)) return save::Failed{std::move(*failure)};
    return save::Saved{};
}

std::optional<::ondrel::presets::Result<::ondrel::library::Exported>> export_library_text(const EditorState& state) {
    if (!state.presets.store) return std::nullopt;
    SharedStore store(state.presets.store);
    // Runs synchronously through the store; the result is empty only when there is no store.
    return ::ondrel::library::export_library(store, state.presets.app, state.model().specs());
}

::ondrel::presets::Result<std::string> import_preset_text(EditorState& state, std::string_view text) {
    // A name or text in another encoding would reach file names and the screen.
    if (!base::is_valid_utf8(text)) return ::ondrel::presets::Failure{std::string(messages::NOT_UTF8)};
    // Files are read with a library's cap; one preset keeps its own.
    if (text.size() > ::ondrel::presets::MAX_FILE_BYTES)
        return ::ondrel::presets::Failure{messages::fill(messages::TOO_LARGE, ::ondrel::presets::MAX_FILE_BYTES)};
    // Checks run in order: encoding, size, parse, then the application's product and version; the
    // sound changes only after all of them pass.
    auto parsed = ondrel_model::preset::parse(text);
    if (const auto* error = std::get_if<ondrel_model::preset::PresetError>(&parsed))
        return ::ondrel::presets::Failure{error->message};
    const auto& preset = std::get<Preset>(parsed);
    if (state.presets.app) {
        if (auto refusal = state.presets.app->accepts(preset.product, preset.version))
            return ::ondrel::presets::Failure{std::move(*refusal)};
    }
    state.load_preset(preset);
    // An imported preset belongs to no list, so stepping restarts from an end and saving in place
    // asks for Save As.
    state.presets.place.reset();
    return preset.name;
}

void import_and_flash(EditorState& state, std::string_view text) {
    // A library goes to the store and leaves the current sound alone; a single preset is loaded
    // into the sound instead.
    if (::ondrel::library::is_library(text)) {
        const auto parsed = ::ondrel::library::parse_library(text);
        if (const auto* failure = std::get_if<::ondrel::presets::Failure>(&parsed))
            return flash_preset(state, ::ondrel::presets::import_failed(failure->message));
        const auto& lib = std::get<::ondrel::library::Library>(parsed);
        if (state.presets.app) {
            if (const auto refusal = ::ondrel::library::check_library(lib, *state.presets.app))
                return flash_preset(state, ::ondrel::presets::import_failed(*refusal));
        }
        // The library is parsed and checked before the store is required, so a malformed library
        // reports that first even with no store.
        if (!state.presets.store)
            return flash_preset(state, ::ondrel::presets::import_failed(messages::NO_USER_PRESETS));
        SharedStore store(state.presets.store);
        return flash_preset(state, ::ondrel::library::import_library(store, lib, state.presets.app).summary());
    }
    const auto imported = import_preset_text(state, text);
    if (const auto* failure = std::get_if<::ondrel::presets::Failure>(&imported))
        return flash_preset(state, ::ondrel::presets::import_failed(failure->message));
    flash_preset(state, messages::fill(messages::IMPORTED, std::get<std::string>(imported)));
}

bool import_drop(EditorState& state, const ondrel_core::input::DropPayload& drop) {
    // Anything other than a file list goes to the exchange; the result is false when the exchange
    // is borrowed elsewhere or none is attached.
    const auto* files = std::get_if<std::vector<std::string>>(&drop.data);
    if (files == nullptr) {
        // The exchange busy with another call skips this drop rather than waiting.
        auto io = state.presets.io.try_borrow_mut();
        return io && **io && (**io)->import_dropped(drop);
    }
    bool taken = false;
    for (const auto& path : *files) {
        // The test uses the cleaned last path component; files that don't pass are skipped and
        // don't count toward taken.
        if (!::ondrel::presets::is_import_file(file_name(path))) continue;
        taken = true;
        // Regular files under the size cap only; a link the user dropped is followed.
        auto read = ::ondrel::presets::read_text_at(AT_FDCWD, path, true, path);
        // A file that can't be read is reported and the loop goes on; since each flash replaces
        // the last, after several files only the final outcome stays shown.
        if (const auto* failure = std::get_if<::ondrel::presets::Failure>(&read)) {
            flash_preset(state, ::ondrel::presets::import_failed(failure->message));
            continue;
        }
        import_and_flash(state, std::get<std::string>(read));
    }
    // True once any file passed the name test, even if its read or import failed.
    return taken;
}

void mix_random_state(EditorState& state, double tick_ms) {
    // The generator's word, the bit pattern of the tick time as a double and a system entropy word
    // are XORed, then put through one generator step so the stored word is not the raw XOR.
    const std::uint64_t mixed = state.presets.rng ^ std::bit_cast<std::uint64_t>(tick_ms) ^ entropy_word();
    ::ondrel::random::Rng g(mixed);
    state.presets.rng = g.next();
}

void randomise_preset(EditorState& state) {
    auto& p = state.presets;
    // A zero word is taken to mean the generator was never mixed.
    if (p.rng == 0) {
        // No tick has mixed the generator yet: without this every run would start alike.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        mix_random_state(state, std::chrono::duration<double, std::milli>(now).count());
    }
    ::ondrel::random::Rng g(p.rng);
    // The state's word advances before the seed is drawn, so the next call starts from a different
    // word.
    p.rng = g.next();
    ::ondrel::random::Seed seed = ::ondrel::random::Seed::draw(g);
    if (p.random_kind) {
        // When the drawn seed's kind matches the last one, a coin flip (below 0.5) redraws once;
        // the second seed is kept whatever its kind.
        if (p.last_kind && *p.last_kind == p.random_kind(seed.value) && g.next_f32() < 0.5f)
            seed = ::ondrel::random::Seed::draw(g);
        p.last_kind = p.random_kind(seed.value);
    }
    randomise_preset_seeded(state, seed);
}

void randomise_preset_seeded(EditorState& state, ::ondrel::random::Seed seed) {
    // Every random choice below comes from this generator, so the same seed with the same current
    // values and randomiser gives the same patch.
    auto g = seed.rng();
    const auto specs = state.model().specs();
    RandomPatch patch;
    std::string comment;
    if (state.presets.randomiser) {
        const std::vector<float> current(state.values().begin(), state.values().end());
        patch = state.presets.randomiser(g, current, defaults(state));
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
    // Values pair with specs by index; a patch longer than the specs is cut, and a shorter one
    // leaves the last specs out of the preset.
    const std::size_t n = std::min(specs.size(), patch.values.size());
    for (std::size_t i = 0; i < n; ++i) preset.values.emplace_back(specs[i].id, patch.values[i]);
    preset.comment = std::move(comment);
    state.load_preset(preset);
    state.presets.place.reset();
    // In the uniform branch the patch's category is left as RandomPatch default-constructs it.
    state.presets.category = patch.category;
}

}  // namespace ondrel::editor
