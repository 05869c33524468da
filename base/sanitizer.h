#pragma once

// Which sanitizers this build runs under: g++ says so with macros, clang with features.
#if defined(__has_feature)
#define BASE_HAS_FEATURE(x) __has_feature(x)
#else
#define BASE_HAS_FEATURE(x) 0
#endif

// The address sanitizer, with its leak checker.
#if defined(__SANITIZE_ADDRESS__) || BASE_HAS_FEATURE(address_sanitizer)
#define BASE_ADDRESS_SANITIZER 1
#else
#define BASE_ADDRESS_SANITIZER 0
#endif

// A sanitizer that brings its own allocator, which must see every heap call: address, thread,
// memory, leak, hardware-assisted address. g++ names no macro for the leak sanitizer alone; the
// build defines this one then.
#ifndef BASE_SANITIZER_ALLOCATOR
#if BASE_ADDRESS_SANITIZER || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__) ||                    \
    BASE_HAS_FEATURE(thread_sanitizer) || BASE_HAS_FEATURE(memory_sanitizer) || BASE_HAS_FEATURE(leak_sanitizer) || \
    BASE_HAS_FEATURE(hwaddress_sanitizer)
#define BASE_SANITIZER_ALLOCATOR 1
#else
#define BASE_SANITIZER_ALLOCATOR 0
#endif
#endif
