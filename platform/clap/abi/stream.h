#pragma once
#include <cstdint>

#include "platform/clap/abi/core.h"

// Our declarations of the CLAP 1.2 C ABI. Streams of the state calls.
namespace clap_abi {

extern "C" {

// read: bytes read (> 0), 0 at the end of the stream, -1 on error.
struct clap_istream {
    void* ctx;
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

// write: bytes written (>= 0; may be fewer than asked), -1 on error.
struct clap_ostream {
    void* ctx;
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

}  // extern "C"

}  // namespace clap_abi
