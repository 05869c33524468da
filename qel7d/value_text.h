#pragma once
#include <span>
#include <string>
#include <string_view>

#include "qel7d/ids.h"

// The words of a control's tip: the engine's value text for most parameters, with three cases of
// the instrument's own (a glide over a stack of unison voices, a pan position, a cutoff tuned to
// notes). Reads only the stored values (plain units, indexed by parameter id); main thread.
namespace qel7d::controls {

// "C-1" … "G9" for MIDI notes 0 to 127, sharps only; note 60 is "C4". The labels of "Split Point".
std::span<const std::string_view> note_names();

// The value text of parameter `id` for the stored values. Stops when `values` does not reach `id`.
std::string display_text(std::span<const float> values, ParamIndex id);

// The glide of a stack for t = time × factor (32-bit product): "{} ms (stack)" below 0.1 s with
// the shortest text of t × 1000, else t with two decimals and " s (stack)".
std::string stacked_glide_label(float time, float factor);
// "C" when |pan| × 100 rounds to 0 (or is NaN), else "L" or "R" and that whole number.
std::string pan_label(float pan);
// The note nearest to `hz`, clamped to C0…C4 (notes 12 to 60); a NaN gives C0.
std::string_view tuned_note(float hz);

}  // namespace qel7d::controls
