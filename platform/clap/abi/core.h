#pragma once
#include <cstddef>
#include <cstdint>

// Our declarations of the CLAP 1.2 C ABI. Basic types, sizes and the version every table
// announces.
// Layouts follow the C rules of the x86_64 System V ABI; each header pins with static_asserts
// the records a mistake would silently break, the tests pin the rest. Names keep the C spelling so
// a reader can match them to the public interface one to one.
namespace clap_abi {

// Constants have internal linkage, so the C language linkage of the blocks below touches only
// the function types of the table fields.
extern "C" {

using clap_id = std::uint32_t;
constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;

constexpr std::uint32_t CLAP_NAME_SIZE = 256;   // display names, with the zero byte
constexpr std::uint32_t CLAP_PATH_SIZE = 1024;  // module paths of parameters

// Fixed point time: beats and seconds scaled by 2^31.
using clap_beattime = std::int64_t;
using clap_sectime = std::int64_t;
constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t{1} << 31;
constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t{1} << 31;

struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// The version this system is written against; plug-in descriptors announce it.
constexpr clap_version CLAP_VERSION{1, 2, 2};

struct clap_host;
struct clap_plugin;

}  // extern "C"

// Any 1.x peer speaks this ABI; the 0.x drafts had other layouts.
constexpr bool clap_version_is_compatible(clap_version v) noexcept { return v.major >= 1; }

static_assert(sizeof(void*) == 8, "these declarations describe the 64-bit ABI");

}  // namespace clap_abi
