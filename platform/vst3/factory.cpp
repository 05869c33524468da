/*
 * Builds the VST3 factory's class list once from the CLAP factory's descriptors and answers the
 * host's class queries from that list. Instances are made only while the CLAP factory is attached.
 * The factory's life is counted in `refs_`, where each host reference adds two and the module's
 * hold is the low bit, so `release` and `let_go_by_module` each end the factory only when the
 * other side has already let go.
 */
#include "platform/vst3/factory.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "platform/clap/strings.h"
#include "platform/vst3/component.h"
#include "platform/vst3/counted.h"
#include "platform/vst3/text.h"
#include "platform/vst3/uuid.h"

namespace vst3_face {
namespace {

// The VST3 SDK version the records are laid out for.
constexpr const char SDK_VERSION[] = "VST 3.7.7";

// A null list, or one whose first entry is null, holds no feature.
bool has(const char* const* features, std::string_view f) {
    for (const char* const* p = features; p != nullptr && *p != nullptr; ++p)
        if (f == *p) return true;
    return false;
}

}  // namespace

std::string sub_categories(const char* const* features) {
    // Example: {"instrument", "drum", "drum-machine"} gives "Instrument|Drum", since the second
    // "Drum" is already there.
    std::string out = has(features, "instrument") ? "Instrument" : "Fx";
    struct Word {
        const char* feature;
        const char* category;
    };
    static constexpr Word WORDS[] = {
        {"synthesizer", "Synth"}, {"sampler", "Sampler"}, {"drum", "Drum"},           {"drum-machine", "Drum"},
        {"analyzer", "Analyzer"}, {"delay", "Delay"},     {"reverb", "Reverb"},       {"distortion", "Distortion"},
        {"filter", "Filter"},     {"equalizer", "EQ"},    {"compressor", "Dynamics"}, {"limiter", "Dynamics"},
    };
    for (const Word& w : WORDS) {
        if (!has(features, w.feature)) continue;
        const std::string word = std::string("|") + w.category;
        if (out.find(word) == std::string::npos) out += word;
    }
    return out;
}

Factory::Factory(const clap_abi::clap_plugin_factory* clap) : clap_(clap) {
    // With no usable CLAP factory the class list stays empty, so `countClasses` answers 0.
    if (clap == nullptr || clap->get_plugin_count == nullptr || clap->get_plugin_descriptor == nullptr) return;
    const std::uint32_t n = clap->get_plugin_count(clap);
    for (std::uint32_t i = 0; i < n; ++i) {
        const clap_abi::clap_plugin_descriptor* d = clap->get_plugin_descriptor(clap, i);
        // A descriptor without an id cannot give a class id, so it gets no class; null text fields
        // become empty strings.
        if (d == nullptr || d->id == nullptr) continue;
        auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        classes_.push_back(Class{uuid_v5(UUID_DNS_NAMESPACE, d->id), d->id, text(d->name), text(d->vendor),
                                 text(d->url), text(d->version), sub_categories(d->features)});
    }
}

tresult Factory::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    // All four interfaces answer with the same object, seen as `IPluginFactory3`, and each answer
    // counts one host reference for the caller.
    if (FUnknown::IID.matches(iid) || IPluginFactory::IID.matches(iid) || IPluginFactory2::IID.matches(iid) ||
        IPluginFactory3::IID.matches(iid)) {
        *obj = static_cast<IPluginFactory3*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// Example: with only the module's hold, `refs_` is 1; `fetch_add` returns 1, `refs_` becomes 3,
// and the answer is one host reference.
uint32 Factory::addRef() { return (refs_.fetch_add(2) >> 1) + 1; }

uint32 Factory::release() {
    uint32 r = refs_.load();
    do {
        // With no host reference left, an extra release changes nothing and cannot clear the
        // module's hold.
        if (r < 2) return 0;
    } while (!refs_.compare_exchange_weak(r, r - 2));
    // Only when the count was exactly 2 (one host reference, no module hold) does this release end
    // the factory; from 3 it drops to 1 and the module still holds it.
    if (r == 2) delete this;
    return (r - 2) >> 1;
}

void Factory::let_go_by_module() noexcept {
    // Deletes only if no host reference remains; otherwise the last host `release` deletes it.
    if (refs_.fetch_and(~uint32{1}) == 1) delete this;
}

tresult Factory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    // The factory's vendor and url are the first class's; with no class they stay zeroed.
    if (!classes_.empty()) {
        write_utf8(classes_[0].vendor, info->vendor, sizeof info->vendor);
        write_utf8(classes_[0].url, info->url, sizeof info->url);
    }
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 Factory::countClasses() { return static_cast<int32>(classes_.size()); }

namespace {

// A text field of a class record, in the field's own encoding, cut to its size.
template <std::size_t N>
void put(std::string_view text, char8 (&field)[N]) noexcept {
    write_utf8(text, field, N);
}
template <std::size_t N>
void put(std::string_view text, char16 (&field)[N]) noexcept {
    write_utf16(text, field, N);
}

// The three class records share their first fields; the two later ones add the same tail.
template <class Info>
tresult fill_class(const std::vector<Factory::Class>& classes, int32 index, Info* info) noexcept {
    // A null record or an index outside the list leaves the record untouched.
    if (info == nullptr || index < 0 || index >= static_cast<int32>(classes.size())) return kInvalidArgument;
    const Factory::Class& c = classes[static_cast<std::size_t>(index)];
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, c.cid.bytes.data(), 16);
    info->cardinality = kManyInstances;
    put(kVstAudioEffectClass, info->category);
    put(c.name, info->name);
    // Only `PClassInfo2` and `PClassInfoW` have this tail; a plain `PClassInfo` gets only id,
    // cardinality, category and name.
    if constexpr (requires { info->subCategories; }) {
        info->classFlags = 0;  // one object is component and controller: not distributable
        put(c.sub_categories, info->subCategories);
        put(c.vendor, info->vendor);
        put(c.version, info->version);
        put(SDK_VERSION, info->sdkVersion);
    }
    return kResultOk;
}

}  // namespace

tresult Factory::getClassInfo(int32 index, PClassInfo* info) { return fill_class(classes_, index, info); }
tresult Factory::getClassInfo2(int32 index, PClassInfo2* info) { return fill_class(classes_, index, info); }
tresult Factory::getClassInfoUnicode(int32 index, PClassInfoW* info) { return fill_class(classes_, index, info); }

tresult Factory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // After `detach` the CLAP factory is null, and no instance is made.
    const clap_abi::clap_plugin_factory* clap = clap_.load();
    if (clap == nullptr) return kNotInitialized;
    for (const Class& c : classes_) {
        if (!c.cid.matches(cid)) continue;
        try {
            // The answer holds the only reference, or none.
            const auto component = Counted<Component>::adopt(new Component(clap, c.plugin_id));
            return component->queryInterface(iid, obj);
        } catch (const std::exception&) {
            // A failure while constructing the component leaves `obj` null.
            return kOutOfMemory;
        }
    }
    // No class matches the requested id.
    return kInvalidArgument;
}

tresult Factory::setHostContext(FUnknown*) { return kResultOk; }

}  // namespace vst3_face
