#pragma once
#include <optional>
#include <string>
#include <vector>

// What a product's randomiser hands the editor for one random sound.
namespace ondrel::presets {

struct RandomPatch {
    std::vector<float> values;            // one per parameter, in table order
    std::string name;                     // the sound's name
    std::optional<std::string> category;  // such as the kind of sound
    std::optional<std::string> title;     // the first part of the comment, before the seed
};

}  // namespace ondrel::presets
