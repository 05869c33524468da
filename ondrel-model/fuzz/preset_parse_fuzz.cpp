// Preset text is outside input (user files, imports, drops): parse must never crash, and whatever
// it accepts must survive writing and reading back unchanged.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/floats.h"
#include "ondrel-model/preset.h"
#include "testkit/params.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

using base::same_bits;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ondrel_model::preset;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PresetParse parsed = parse(text);
    const auto* p = std::get_if<Preset>(&parsed);
    if (p == nullptr) return 0;

    const auto& specs = testkit::PARAMS;
    const auto values = p->values_for(specs);
    if (values.size() != specs.size()) fail();
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!same_bits(values[i], specs[i].clamp(values[i]))) fail();

    const AppVersion app{"qel-7d", "0.1.4"};
    (void)app.accepts(p->product, p->version);

    const PresetParse again = parse(p->to_text(specs));
    const auto* q = std::get_if<Preset>(&again);
    if (q == nullptr) fail();
    if (q->name != one_line(p->name) || q->values.size() != p->values.size()) fail();
    for (std::size_t i = 0; i < p->values.size(); ++i) {
        if (q->values[i].first != p->values[i].first) fail();
        if (!same_bits(q->values[i].second, p->values[i].second)) fail();
    }
    auto folded = [](const std::optional<std::string>& s) -> std::optional<std::string> {
        if (!s) return std::nullopt;
        std::string f = one_line(*s);
        if (f.empty()) return std::nullopt;
        return f;
    };
    if (q->product != folded(p->product) || q->version != folded(p->version) || q->category != folded(p->category) ||
        q->author != folded(p->author) || q->comment != folded(p->comment))
        fail();
    return 0;
}
