#pragma once
#include <cassert>
#include <cstddef>
#include <optional>
#include <utility>

// Single-thread shared ownership with a borrow flag, for the editor's objects on the main thread.
// The count is not atomic: a Shared never crosses threads. try_borrow/try_borrow_mut refuse
// (nothing, never block) while a conflicting borrow is alive, so a re-entrant callback can skip
// its work instead of touching an object that is being changed.
namespace base {

template <class T>
class Shared {
    struct Box {
        template <class... A>
        explicit Box(A&&... a) : value(std::forward<A>(a)...) {}
        T value;
        std::size_t count = 1;
        int borrows = 0;  // >0 shared borrows, -1 one mutable borrow
    };

public:
    class Ref {
    public:
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        Ref(Ref&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        ~Ref() {
            if (box_ != nullptr) --box_->borrows;
        }
        const T& operator*() const noexcept { return box_->value; }
        const T* operator->() const noexcept { return &box_->value; }

    private:
        friend class Shared;
        explicit Ref(Box* b) : box_(b) { ++box_->borrows; }
        Box* box_;
    };

    class RefMut {
    public:
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        RefMut(RefMut&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        ~RefMut() {
            if (box_ != nullptr) box_->borrows = 0;
        }
        T& operator*() const noexcept { return box_->value; }
        T* operator->() const noexcept { return &box_->value; }

    private:
        friend class Shared;
        explicit RefMut(Box* b) : box_(b) { box_->borrows = -1; }
        Box* box_;
    };

    template <class... A>
    static Shared make(A&&... args) {
        Shared s;
        s.box_ = new Box(std::forward<A>(args)...);
        return s;
    }

    Shared() = default;
    Shared(const Shared& o) noexcept : box_(o.box_) {
        if (box_ != nullptr) ++box_->count;
    }
    Shared(Shared&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
    Shared& operator=(Shared o) noexcept {
        std::swap(box_, o.box_);
        return *this;
    }
    ~Shared() { release(); }

    explicit operator bool() const noexcept { return box_ != nullptr; }
    std::size_t use_count() const noexcept { return box_ == nullptr ? 0 : box_->count; }
    bool is_borrowed() const noexcept { return box_ != nullptr && box_->borrows != 0; }
    bool is_borrowed_mut() const noexcept { return box_ != nullptr && box_->borrows < 0; }
    bool same_as(const Shared& o) const noexcept { return box_ == o.box_; }

    // Nothing while a mutable borrow is alive.
    std::optional<Ref> try_borrow() const noexcept {
        if (box_ == nullptr || box_->borrows < 0) return std::nullopt;
        return Ref(box_);
    }
    // Nothing while any borrow is alive.
    std::optional<RefMut> try_borrow_mut() const noexcept {
        if (box_ == nullptr || box_->borrows != 0) return std::nullopt;
        return RefMut(box_);
    }

    void reset() noexcept {
        release();
        box_ = nullptr;
    }

private:
    void release() noexcept {
        if (box_ != nullptr && --box_->count == 0) {
            assert(box_->borrows == 0);
            delete box_;
        }
    }
    Box* box_ = nullptr;
};

}  // namespace base
