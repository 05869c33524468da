#pragma once
#include <stdexcept>
#include <string>

#include "platform/clap/abi.h"

// A CLAP module loaded the way a host does: dlopen, the exported `clap_entry`, a version check,
// init with the module's path, and the plug-in factory. Unloading calls deinit, then dlclose.
namespace test_host {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Module {
public:
    // Throws HostError with a text of messages.h.
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap_abi::clap_plugin_entry& entry() const noexcept { return *entry_; }
    const clap_abi::clap_plugin_factory& factory() const noexcept { return *factory_; }
    const std::string& path() const noexcept { return path_; }
    // The id of the factory's first plug-in ("" when there is none).
    std::string first_plugin_id() const;

private:
    std::string path_;
    void* handle_ = nullptr;
    const clap_abi::clap_plugin_entry* entry_ = nullptr;
    const clap_abi::clap_plugin_factory* factory_ = nullptr;
};

}  // namespace test_host
