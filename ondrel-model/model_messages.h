/*
 * Holds the fixed texts of the model's invariant stops, preset parse and compatibility errors,
 * control binding refusals and preset command captions, plus fill for putting arguments into their
 * "{}" slots. Slots are positional, so callers must pass arguments in the order the sentence reads
 * them.
 */
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/args.h>
#include <fmt/format.h>

// Every fixed text of the model, the preset format and the bindings, once. "{}" placeholders are
// filled in order by `fill`.
namespace ondrel_model::messages {

// Invariant stops of the model and the controller.
inline constexpr std::string_view PARAM_INDEX_OUT_OF_RANGE = "param index out of range";
// Stop text for load_values given a list longer than the param table.
inline constexpr std::string_view TOO_MANY_VALUES = "more values than params";
inline constexpr std::string_view CONTROL_ID_OUT_OF_RANGE = "control id out of range";

// Preset text parse errors.
inline constexpr std::string_view PRESET_NO_EQUALS = "line {}: expected `key = value`, found \"{}\"";
// Slots: the line number, the value found after `format =`, and this build's format number.
inline constexpr std::string_view PRESET_BAD_FORMAT =
    "line {}: preset format \"{}\" is not supported (this build reads format {})";
// Slots: the line number and the value text of a p<id> line whose number was refused.
inline constexpr std::string_view PRESET_NOT_A_NUMBER = "line {}: \"{}\" is not a number";
// Slots: the line number and the key; the list names the keys that parse accepts.
inline constexpr std::string_view PRESET_UNKNOWN_KEY =
    "line {}: unknown key \"{}\" (expected `format`, `product`, `version`, `name`, `category`, `author`, "
    "`comment` or `p<id>`)";
// Has no slots; returned when the text has no name line, even if every other line parsed.
inline constexpr std::string_view PRESET_NO_NAME = "no `name = ...` line";

// Preset compatibility.
inline constexpr std::string_view PRESET_OTHER_PRODUCT = "it is a {} preset, not {}";
// Slot: the version text tested, which is "0.1.0" when the preset gives none.
inline constexpr std::string_view PRESET_BAD_VERSION = "its version \u201c{}\u201d isn't major.minor.patch";
// Slots in order: the app's product, the preset's version, the app's version, then the app's major
// and minor numbers.
inline constexpr std::string_view PRESET_OTHER_VERSION = "it was made by {} {}; this is {}, which reads {}.{}.x";

// Binding attach refusals (the editor state prefixes the control's name).
inline constexpr std::string_view BIND_NO_PARAM = "is bound to param {} but the param table has only {} entries";
// Slots follow the sentence: the control's kind, the binding used, what that binding drives, and
// the control's kind again.
inline constexpr std::string_view BIND_WRONG_KIND =
    "is a {} but is bound with {}, which drives {}s. Use the {}'s own binding";
inline constexpr std::string_view BIND_DISCRETE =
    "uses {} on param \"{}\", which is discrete ({}). {} needs a continuous param; use a selector, toggle or "
    "radio control for discrete ones";
inline constexpr std::string_view BIND_NOT_RADIO =
    "is a {} but is bound with ParamRadio, which drives radio buttons (radio.<group>.<position>). Use the {}'s "
    "own binding";
// Slots: the param's name and the radio group's name.
inline constexpr std::string_view BIND_RADIO_NOT_STEPPED =
    "uses ParamRadio on param \"{}\", which is not stepped. Make it ParamSpec::stepped(..) with one label per "
    "button of group \"{}\"";
// Slots: the group's name, its button count, the param's name and its position count.
inline constexpr std::string_view BIND_RADIO_COUNT =
    "is in radio group \"{}\", which has {} buttons, but param \"{}\" has {} positions. Give the param one "
    "label per button";
inline constexpr std::string_view BIND_NOT_TOGGLE_CONTROL =
    "is a {} but is bound with ParamToggle, which drives toggles and buttons. Use the {}'s own binding";
// Slots: the skin's name, its frame count and the number of ways the switch has.
inline constexpr std::string_view BIND_TOGGLE_SKIN =
    "has skin \"{}\" of {} frames, a {}-way switch, but is bound with ParamToggle, which flips between two. "
    "Bind it with ParamSelector to a stepped param";
// Slot: the name of the param that is not a toggle.
inline constexpr std::string_view BIND_NOT_TOGGLE_PARAM =
    "uses ParamToggle on param \"{}\", which is not a toggle. Make it ParamSpec::toggle(..)";
inline constexpr std::string_view BIND_NOT_TAB =
    "is a {} but is bound with TabButton, which drives tabs. Use the {}'s own binding";
inline constexpr std::string_view BIND_NOT_PANEL_CONTROL =
    "is a {} but is bound with PanelButton, which opens a panel from a button or action. Make it "
    "button.<name> or action.<name>";
inline constexpr std::string_view BIND_NOT_DISPLAY =
    "is a {} but is bound with Unbound, which binds only display controls (scope, meter, canvas). Use the "
    "{}'s own binding";
// A ready phrase for filling a kind slot of the binding texts.
inline constexpr std::string_view A_TOGGLE = "a toggle";

// Preset command captions, by command number.
inline constexpr std::string_view PRESET_COMMAND_CAPTIONS[] = {"Save preset",
                                                               "Save preset as\u2026",
                                                               "Init: every control to its default",
                                                               "Random: a new sound from scratch",
                                                               "Previous preset",
                                                               "Next preset",
                                                               "Browse presets"};

// Replaces each "{}" of the template, in order, with the next argument; surplus "{}" stay.
inline std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    // Each argument is pushed in order, so the nth "{}" receives the nth argument.
    for (const std::string_view a : args) store.push_back(a);
    // fmt reads every other brace in the template as format syntax as well.
    return fmt::vformat(tmpl, store);
}

}  // namespace ondrel_model::messages
