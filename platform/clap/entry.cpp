/*
 * Implements the single-plug-in entry. EntryHolder keeps, under its mutex, an optional Built
 * record that owns copies of the descriptor texts, the null-terminated feature array, the
 * descriptor pointing into them and the factory table. init and get_factory build the record on
 * demand, init counts uses, and deinit frees the record when the count falls below 2. A throw
 * while building poisons the holder for good. The factory callbacks are plain functions that find
 * their Built again by casting the table pointer back to its enclosing FactoryRecord.
 */
#include "platform/clap/entry.h"

#include <string>
#include <vector>

#include "platform/clap/guard.h"
#include "platform/clap/strings.h"

namespace clap_abi {

// The factory table comes first in a standard-layout record so the host's factory pointer leads
// back to the built entry.
struct FactoryRecord {
    clap_plugin_factory table;
    // The constructor sets this to the owning Built. built_of reads it through the table pointer,
    // which works only because table is the first member.
    const EntryHolder::Built* built;
};

struct EntryHolder::Built {
    Built(const DescriptorInfo& info, CreateFn create_fn);

    FactoryRecord factory;
    CreateFn create;
    std::string id, name, vendor, url, manual_url, support_url, version, description;
    std::vector<std::string> feature_texts;
    std::vector<const char*> features;  // null-terminated
    // This points into this record's own strings and feature array, so a Built must stay where it
    // was constructed; EntryHolder keeps it behind a unique_ptr.
    clap_plugin_descriptor descriptor;
};

namespace {

// The factory offers exactly one plug-in, at index 0.
std::uint32_t factory_count(const clap_plugin_factory* /*factory*/) { return 1; }

const EntryHolder::Built* built_of(const clap_plugin_factory* factory) noexcept {
    if (factory == nullptr) return nullptr;
    return reinterpret_cast<const FactoryRecord*>(factory)->built;
}

const clap_plugin_descriptor* factory_descriptor(const clap_plugin_factory* factory, std::uint32_t index) {
    const auto* built = built_of(factory);
    // Any index other than 0 answers null.
    return built != nullptr && index == 0 ? &built->descriptor : nullptr;
}

const clap_plugin* factory_create(const clap_plugin_factory* factory, const clap_host* host, const char* plugin_id) {
    const auto* built = built_of(factory);
    // A null host, a version that clap_version_is_compatible rejects, or an id other than the
    // descriptor's yields null without calling create.
    if (built == nullptr || host == nullptr || !clap_version_is_compatible(host->clap_version) ||
        !id_equals(plugin_id, built->id)) {
        return nullptr;
    }
    // create may throw; guarded logs the failure under "factory.create_plugin" and answers null.
    return guarded(host, "factory.create_plugin", static_cast<const clap_plugin*>(nullptr),
                   [&] { return built->create(host, &built->descriptor); });
}

}  // namespace

EntryHolder::Built::Built(const DescriptorInfo& info, CreateFn create_fn)
    : factory{.table = {.get_plugin_count = &factory_count,
                        .get_plugin_descriptor = &factory_descriptor,
                        .create_plugin = &factory_create},
              .built = this},
      create(create_fn),
      id(info.id),
      name(info.name),
      vendor(info.vendor),
      url(info.url),
      manual_url(info.manual_url),
      support_url(info.support_url),
      version(info.version),
      description(info.description) {
    // All texts are copied before any c_str is taken. Growing the vector after that could move the
    // strings and leave the pointers in features dangling.
    feature_texts.assign(info.features.begin(), info.features.end());
    for (const std::string& f : feature_texts) features.push_back(f.c_str());
    // The trailing null ends the array that the descriptor's features field points to.
    features.push_back(nullptr);
    descriptor = {.clap_version = info.abi_version,
                  .id = id.c_str(),
                  .name = name.c_str(),
                  .vendor = vendor.c_str(),
                  .url = url.c_str(),
                  .manual_url = manual_url.c_str(),
                  .support_url = support_url.c_str(),
                  .version = version.c_str(),
                  .description = description.c_str(),
                  .features = features.data()};
}

EntryHolder::EntryHolder(DescriptorInfo info, CreateFn create) noexcept : info_(info), create_(create) {}

EntryHolder::~EntryHolder() = default;

bool EntryHolder::build_locked() {
    // Once poisoned, the holder never tries to build again.
    if (poisoned_) return false;
    try {
        if (!built_) {
            built_ = std::make_unique<Built>(info_, create_);
            // The build itself counts as the first use, whether init or get_factory triggered it.
            count_ = 1;
        }
        return true;
    } catch (...) {
        // The failure is marked before rethrowing, so init and get_factory refuse from then on;
        // both callers catch the rethrow.
        poisoned_ = true;
        throw;
    }
}

bool EntryHolder::init() noexcept {
    try {
        std::lock_guard lock(mutex_);
        if (poisoned_) return false;
        if (built_) {
            // The count saturates at UINT32_MAX instead of wrapping to 0, which would free the
            // record too early.
            if (count_ != UINT32_MAX) ++count_;
            return true;
        }
        return build_locked();
    } catch (...) {
        return false;
    }
}

void EntryHolder::deinit() noexcept {
    try {
        std::lock_guard lock(mutex_);
        if (poisoned_ || !built_) return;
        // Example: after two inits the count is 2. The first deinit drops it to 1, and the second
        // frees Built and resets the count to 0.
        if (count_ < 2) {
            built_.reset();
            count_ = 0;
        } else {
            --count_;
        }
    } catch (...) {
    }
}

const void* EntryHolder::get_factory(const char* factory_id) noexcept {
    if (factory_id == nullptr) return nullptr;
    try {
        std::lock_guard lock(mutex_);
        // This builds on demand, so a host that asks for the factory before init still gets one.
        if (!build_locked()) return nullptr;
        if (!id_equals(factory_id, CLAP_PLUGIN_FACTORY_ID)) return nullptr;
        return &built_->factory.table;
    } catch (...) {
        return nullptr;
    }
}

bool EntryHolder::built() const noexcept {
    try {
        std::lock_guard lock(mutex_);
        return built_ != nullptr;
    } catch (...) {
        return false;
    }
}

std::uint32_t EntryHolder::use_count() const noexcept {
    try {
        std::lock_guard lock(mutex_);
        return count_;
    } catch (...) {
        return 0;
    }
}

}  // namespace clap_abi
