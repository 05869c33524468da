/*
 * Loads a CLAP module, checks its entry and version, initialises it with its own path and fetches
 * its plug-in factory. The constructor either completes all of these steps or undoes the ones it
 * did and throws, so a constructed Module can always call deinit and dlclose in its destructor.
 */
#include "tools/test-host/module.h"

#include <dlfcn.h>

#include "tools/test-host/messages.h"

namespace test_host {

using namespace clap_abi;

Module::Module(const std::string& path) : path_(path) {
    // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than on a
    // later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw HostError(std::string(messages::LOAD_FAILED) + (why != nullptr ? why : path));
    }
    // From here on a failure must undo what was done, since the destructor will not run.
    const auto fail = [this](const std::string& text, bool initialised) {
        // deinit is only owed once init has succeeded.
        if (initialised) entry_->deinit();
        dlclose(handle_);
        throw HostError(text);
    };
    entry_ = static_cast<const clap_plugin_entry*>(dlsym(handle_, "clap_entry"));
    if (entry_ == nullptr) fail(messages::NO_ENTRY, false);
    if (!clap_version_is_compatible(entry_->clap_version)) fail(messages::BAD_VERSION, false);
    if (entry_->init == nullptr || !entry_->init(path_.c_str())) fail(messages::INIT_FAILED, false);
    factory_ = static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory_ == nullptr) fail(messages::NO_FACTORY, true);
}

Module::~Module() {
    entry_->deinit();
    dlclose(handle_);
}

std::string Module::first_plugin_id() const {
    if (factory_->get_plugin_count(factory_) == 0) return {};
    const clap_plugin_descriptor* d = factory_->get_plugin_descriptor(factory_, 0);
    return d != nullptr && d->id != nullptr ? d->id : "";
}

}  // namespace test_host
