/*
 * Declares the C-layout tables that a CLAP host and a plug-in exchange: the host's callback table,
 * the plug-in descriptor, the plug-in's callback table, the plug-in factory and the module entry.
 * The host reads the exported entry, asks its get_factory for CLAP_PLUGIN_FACTORY_ID, lists
 * descriptors through the factory and creates a plug-in, then drives that plug-in through its
 * function table. Every host, plug-in and factory function takes its own table as the first
 * argument, so the callee finds its state through host_data or plugin_data.
 */
#pragma once
#include <cstdint>

#include "platform/clap/abi/process.h"

// Our declarations of the CLAP 1.2 C ABI. The host and plug-in tables, the descriptor, the
// plug-in factory and the module entry.
namespace clap_abi {

extern "C" {

struct clap_host {
    clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

struct clap_plugin_descriptor {
    clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated array
};

struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

// get_factory matches this id exactly; EntryHolder answers null for any other id.
constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory, std::uint32_t index);
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// The module exports one of these under the symbol name "clap_entry".
struct clap_plugin_entry {
    clap_version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

}  // extern "C"

// These sizes pin the layout for a 64-bit target, where the version header takes 16 bytes before
// the first pointer. clap_plugin is 12 pointers (12 × 8 = 96), clap_host is 16 + 9 × 8 = 88, and
// the entry is 16 + 3 × 8 = 40. Adding or reordering a field that changes a size breaks the build
// instead of the ABI.
static_assert(sizeof(clap_plugin) == 96);
static_assert(sizeof(clap_host) == 88);
static_assert(sizeof(clap_plugin_entry) == 40);

}  // namespace clap_abi
