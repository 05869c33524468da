#pragma once
#include <optional>
#include <string>
#include <variant>

// Where a preset shown in the editor comes from.
namespace ondrel::presets {

struct FactoryPlace {
    std::string category;  // the factory preset's category, its folder in the browser
    bool operator==(const FactoryPlace&) const = default;
};

struct UserPlace {
    std::optional<std::string> folder;  // none: the root ("Uncategorised" in the browser)
    bool operator==(const UserPlace&) const = default;
};

using Place = std::variant<FactoryPlace, UserPlace>;

}  // namespace ondrel::presets
