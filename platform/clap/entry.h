#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "base/kept.h"
#include "platform/clap/abi.h"

// The module's entry and its plug-in factory, for a product with one plug-in. A product supplies
// its descriptor texts and a create function and exports the entry:
//
//   struct MyProduct {
//       static clap_abi::DescriptorInfo descriptor_info() noexcept;
//       static const clap_abi::clap_plugin* create(const clap_abi::clap_host* host,
//                                                  const clap_abi::clap_plugin_descriptor* desc);
//   };
//   CLAP_ABI_EXPORT_ENTRY(MyProduct)
//
// Entry functions may come from any thread; they serialize on one lock per product.
namespace clap_abi {

// The texts of the descriptor; copied when the entry is built.
struct DescriptorInfo {
    clap_version abi_version = CLAP_VERSION;
    std::string_view id{};
    std::string_view name{};
    std::string_view vendor{};
    std::string_view url{};
    std::string_view manual_url{};
    std::string_view support_url{};
    std::string_view version{};
    std::string_view description{};
    std::span<const std::string_view> features{};
};

// Builds the plug-in for a host; the descriptor is the factory's. May throw: the factory logs the
// failure through the host and answers null.
using CreateFn = const clap_plugin* (*)(const clap_host* host, const clap_plugin_descriptor* desc);

// The state behind one product's entry: not built, or built (factory and descriptor) with a use
// count. The first init, or a get_factory before any init, builds it; later inits count up; the
// deinit that brings the count below 1 frees it, and a later init builds it again. A failure while
// building leaves the holder poisoned: from then on init answers false and get_factory null.
class EntryHolder {
public:
    EntryHolder(DescriptorInfo info, CreateFn create) noexcept;
    ~EntryHolder();
    EntryHolder(const EntryHolder&) = delete;
    EntryHolder& operator=(const EntryHolder&) = delete;

    [[nodiscard]] bool init() noexcept;
    void deinit() noexcept;
    // The factory for exactly "clap.plugin-factory", else null (a null id builds nothing).
    [[nodiscard]] const void* get_factory(const char* factory_id) noexcept;

    // For tests and diagnostics.
    bool built() const noexcept;
    std::uint32_t use_count() const noexcept;

    struct Built;  // factory table and descriptor storage; opaque outside entry.cpp

private:
    bool build_locked();  // true when built; may throw

    DescriptorInfo info_;
    CreateFn create_;
    mutable std::mutex mutex_;
    std::unique_ptr<Built> built_;
    std::uint32_t count_ = 0;
    bool poisoned_ = false;
};

// Entry functions over one static holder per product P (see the top of this file).
template <class P>
struct EntryGlue {
    // Never destroyed: a host may call deinit after the process's exit handlers have run. It lives
    // in the module's data, so unloading the module takes it along, and what it built went at the
    // last deinit.
    static EntryHolder& holder() noexcept {
        static base::Kept<EntryHolder> room;
        static EntryHolder& h = room.make(P::descriptor_info(), &P::create);
        return h;
    }
    static bool init(const char* /*plugin_path: not needed*/) noexcept { return holder().init(); }
    static void deinit() noexcept { holder().deinit(); }
    static const void* get_factory(const char* id) noexcept { return holder().get_factory(id); }

    static constexpr clap_plugin_entry ENTRY{
        .clap_version = CLAP_VERSION, .init = &init, .deinit = &deinit, .get_factory = &get_factory};
};

}  // namespace clap_abi

// Defines the exported symbol `clap_entry` for product P. Use once per module, at global scope.
#define CLAP_ABI_EXPORT_ENTRY(P)                                                                       \
    extern "C" __attribute__((visibility("default"))) const ::clap_abi::clap_plugin_entry clap_entry = \
        ::clap_abi::EntryGlue<P>::ENTRY;
