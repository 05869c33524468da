#pragma once
#include <string>

#include "base/invariant.h"

namespace base::testing {

// The message of the invariant `fn` stops on, or "no stop" when it runs through.
template <class Fn>
std::string stop_message(Fn&& fn) {
    try {
        fn();
    } catch (const base::Invariant& e) {
        return e.what();
    }
    return "no stop";
}

}  // namespace base::testing
