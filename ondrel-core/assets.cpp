/*
 * Keeps one registry per thread, reached only through registry(). It holds the wanted names in
 * order with a set to skip repeats, the delivered bytes by name, and a generation counter that
 * each put advances. get hands out the stored shared pointer, so a later put under the same name
 * leaves earlier holders their old bytes.
 */
#include "ondrel-core/assets.h"

#include <map>
#include <set>

namespace ondrel_core::assets {

namespace {

struct Registry {
    std::vector<std::string> wanted;
    // std::less<> lets contains and find take a string_view without building a std::string.
    std::set<std::string, std::less<>> wanted_set;
    std::map<std::string, Bytes, std::less<>> assets;
    std::uint64_t generation = 0;
};

Registry& registry() {
    thread_local Registry r;
    return r;
}

}  // namespace

void want(std::string_view name) {
    Registry& r = registry();
    if (r.wanted_set.contains(name)) return;
    r.wanted_set.emplace(name);
    r.wanted.emplace_back(name);
}

std::optional<Bytes> get(std::string_view name) {
    Registry& r = registry();
    const auto it = r.assets.find(name);
    if (it == r.assets.end()) return std::nullopt;
    return it->second;
}

std::uint64_t generation() noexcept { return registry().generation; }

void put(std::string_view name, std::vector<std::uint8_t> bytes) {
    Registry& r = registry();
    r.assets.insert_or_assign(std::string(name), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    ++r.generation;
}

const std::vector<std::string>& wanted() { return registry().wanted; }

}  // namespace ondrel_core::assets
