#pragma once
#include "platform/clap/abi.h"
#include "platform/vst3/abi.h"

// The three functions a VST3 module exports, over the module's CLAP entry. A module that exports
// `clap_entry` adds its VST3 face with one line at global scope:
//
//   VST3_FACE_EXPORT(clap_entry)
//
// which defines `GetPluginFactory`, `ModuleEntry` and `ModuleExit` with C linkage and default
// visibility (everything else stays hidden).
namespace vst3_face {

// ModuleEntry: the first call runs the CLAP entry's init with the module's file path; later
// calls count up. False when init refuses.
bool module_entry(const clap_abi::clap_plugin_entry& entry, void* module_handle) noexcept;
// ModuleExit: the call that brings the count to zero runs the CLAP entry's deinit.
bool module_exit(const clap_abi::clap_plugin_entry& entry) noexcept;
// GetPluginFactory: the factory of the module, with a reference for the caller; null when the
// CLAP entry offers no plug-in factory. A host that skipped ModuleEntry gets the entry
// initialised here.
IPluginFactory* plugin_factory(const clap_abi::clap_plugin_entry& entry) noexcept;

}  // namespace vst3_face

#define VST3_FACE_EXPORT(ENTRY)                                                                         \
    extern "C" __attribute__((visibility("default"))) ::vst3_face::IPluginFactory* GetPluginFactory() { \
        return ::vst3_face::plugin_factory(ENTRY);                                                      \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void* handle) {                  \
        return ::vst3_face::module_entry(ENTRY, handle);                                                \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) bool ModuleExit() { return ::vst3_face::module_exit(ENTRY); }
