#pragma once
#include <memory>
#include <type_traits>
#include <utility>

// A non-owning reference to a callable: two words, no allocation, safe on the audio thread. The
// callable must outlive the FnRef (pass lambdas straight into the call that uses them).
namespace base {

template <class Sig>
class FnRef;

template <class R, class... A>
class FnRef<R(A...)> {
public:
    // clang-format off
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, A...>)
    FnRef(F&& f) noexcept  // NOLINT(google-explicit-constructor)
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}
    // clang-format on

    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

private:
    void* obj_;
    R (*call_)(void*, A...);
};

}  // namespace base
