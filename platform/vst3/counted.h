#pragma once
#include <type_traits>
#include <utility>

// One counted reference to an object of the VST3 kind (addRef and release): taken when made from a
// pointer, let go when the holder ends or is reset. It moves and never copies, so exactly one holder
// lets it go. Every reference the face keeps to a host's object or one of its own is kept this way.
namespace vst3_face {

template <class T>
class Counted {
public:
    Counted() noexcept = default;
    explicit Counted(T* p) noexcept : p_(p) {
        if (p_ != nullptr) p_->addRef();
    }
    // Takes over a reference already counted for the caller, as queryInterface hands one out.
    static Counted adopt(T* p) noexcept {
        Counted c;
        c.p_ = p;
        return c;
    }
    Counted(Counted&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // The same reference, held as a base (an FUnknown to let go later).
    template <class U>
    requires std::is_convertible_v<U*, T*> Counted(Counted<U>&& other)
    noexcept : p_(other.give_up()) {}
    Counted& operator=(Counted&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller, who lets it go; the holder is empty.
    T* give_up() noexcept { return std::exchange(p_, nullptr); }
    // The holder is empty before the object hears its release, which may end it.
    void reset() noexcept {
        if (p_ != nullptr) std::exchange(p_, nullptr)->release();
    }

private:
    T* p_ = nullptr;
};

}  // namespace vst3_face
