#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ondrel-core/input/input.h"
#include "ondrel-model/preset.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/random/rng.h"

// The editor's preset operations: loading and stepping through presets, saving in place, writing
// and capturing user presets, importing preset and library texts and dropped files, and random
// sounds from 25-bit seeds. Each one changes the state's preset session and leaves a notice or an
// answer; store, parse, version and file errors never stop anything and leave the current sound as
// it was. Main thread only.
namespace ondrel::editor {

// ---- hook-up
// Fills the state's preset hooks with the operations below and the preset field (the browser's
// hook is left to it).
void install_preset_operations(EditorState& state);
void flash_preset(EditorState& state, std::string_view text);
// A store handle shared with the state, and the factory list; none without a user store.
std::optional<std::pair<::ondrel::presets::SharedStore, std::span<const ondrel_model::preset::FactoryPreset>>>
preset_setup(const EditorState& state);

// ---- loading and saving
// The preset named "Init" with every default; afterwards no name, place or comment.
void init_preset(EditorState& state);
// Every factory preset, then every user preset in tree order, wrapping at both ends. A notice when
// nothing was loaded.
std::optional<std::string> step_preset(EditorState& state, bool forward);
ondrel_model::preset::Preset capture_preset(const EditorState& state, std::string name);
// (the current name or "Init", the text of the current sound under that name)
std::pair<std::string, std::string> current_preset_text(const EditorState& state);
// Nothing on success (the preset becomes the current one, unmodified), else the failure text with
// nothing changed.
[[nodiscard]] ::ondrel::presets::Status write_user_preset(EditorState& state, const std::string& name,
                                                          const std::optional<std::string>& folder);
SaveOutcome save_preset_in_place(EditorState& state);
// None without a user store; a failure when the library would be larger than an import takes.
std::optional<::ondrel::presets::Result<::ondrel::library::Exported>> export_library_text(const EditorState& state);

// ---- importing
// The imported preset's name, or why it was refused.
[[nodiscard]] ::ondrel::presets::Result<std::string> import_preset_text(EditorState& state, std::string_view text);
// A preset or a whole library; the outcome becomes the notice.
void import_and_flash(EditorState& state, std::string_view text);
// A file list: every file whose name ends in ".preset" or ".presetbank", read under the size cap.
// Anything else goes to the exchange when one is attached. Whether the drop was taken.
bool import_drop(EditorState& state, const ondrel_core::input::DropPayload& drop);

// ---- random sounds
// A fresh seed from the editor's generator (one redraw when it would repeat the last kind of sound).
void randomise_preset(EditorState& state);
void randomise_preset_seeded(EditorState& state, ::ondrel::random::Seed seed);
// Mixes the editor's generator with the tick time and an entropy word from the system, so random
// sounds differ between runs. The first tick calls it; a random sound asked for before it mixes
// with the clock.
void mix_random_state(EditorState& state, double tick_ms);

}  // namespace ondrel::editor
