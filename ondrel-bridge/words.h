#pragma once
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Blocks of atomic 32-bit words shared between the audio thread and the editor's thread.
//
// `SharedWords` is the checked interface the editor side reads through: every operation takes a
// word index that must lie inside the block (outside it stops with WORD_OUTSIDE), is one atomic
// operation per word (compare-and-swap loop for `fetch_max`), and never blocks. Orders: loads are
// acquire, stores release, read-modify-writes acq_rel, so any single word can publish what its
// writer wrote before it. The audio side does not use this interface: it writes through
// `AtomicWords::word`, unchecked and with the orders each writer documents.
namespace ondrel_bridge::words {

// Result of `compare_exchange`: success and the previous word, or failure and the word found.
struct Exchange {
    bool ok = false;
    std::uint32_t previous = 0;
    friend bool operator==(const Exchange&, const Exchange&) = default;
};

class SharedWords {
public:
    virtual ~SharedWords() = default;

    virtual std::size_t len() const noexcept = 0;
    virtual std::uint32_t load(std::size_t index) const = 0;
    virtual void store(std::size_t index, std::uint32_t value) = 0;
    virtual std::uint32_t swap(std::size_t index, std::uint32_t value) = 0;
    virtual std::uint32_t fetch_or(std::size_t index, std::uint32_t value) = 0;
    virtual std::uint32_t fetch_add(std::size_t index, std::uint32_t value) = 0;  // wraps at 2^32
    virtual Exchange compare_exchange(std::size_t index, std::uint32_t expected, std::uint32_t desired) = 0;
    virtual bool is_empty() const noexcept { return len() == 0; }
    // Keeps the larger of the word and `value` compared as unsigned numbers; returns the previous word.
    virtual std::uint32_t fetch_max(std::size_t index, std::uint32_t value) = 0;
    // Copies dest.size() consecutive words from `index` on; the whole run must lie inside.
    virtual void load_range(std::size_t index, std::span<std::uint32_t> dest) const = 0;
};

// A plain run of atomic words, all zero at creation (any thread; allocates once). Its size never
// changes.
class AtomicWords final : public SharedWords {
public:
    explicit AtomicWords(std::size_t count);

    // ---- SharedWords
    std::size_t len() const noexcept override { return count_; }
    std::uint32_t load(std::size_t index) const override;
    void store(std::size_t index, std::uint32_t value) override;
    std::uint32_t swap(std::size_t index, std::uint32_t value) override;
    std::uint32_t fetch_or(std::size_t index, std::uint32_t value) override;
    std::uint32_t fetch_add(std::size_t index, std::uint32_t value) override;
    Exchange compare_exchange(std::size_t index, std::uint32_t expected, std::uint32_t desired) override;
    std::uint32_t fetch_max(std::size_t index, std::uint32_t value) override;
    void load_range(std::size_t index, std::span<std::uint32_t> dest) const override;

    // Unchecked access for writers whose indices are in range by construction (the audio side).
    std::atomic<std::uint32_t>& word(std::size_t index) noexcept {
        assert(index < count_);
        return words_[index];
    }

private:
    void check(std::size_t index, std::size_t count = 1) const;

    std::size_t count_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> words_;
};

// Atomic unsigned maximum with the given order on success; returns the previous word. Shared by
// the checked interface and the audio-side writers.
inline std::uint32_t atomic_fetch_max(std::atomic<std::uint32_t>& w, std::uint32_t value,
                                      std::memory_order order) noexcept {
    std::uint32_t seen = w.load(std::memory_order_relaxed);
    while (seen < value && !w.compare_exchange_weak(seen, value, order, std::memory_order_relaxed)) {
    }
    return seen;
}

// A reference-counted handle to one `AtomicWords` block, for sharing it across threads: every copy
// reads and writes the same words.
class SharedBlock final : public SharedWords {
public:
    explicit SharedBlock(std::size_t count) : block_(std::make_shared<AtomicWords>(count)) {}

    // ---- SharedWords
    std::size_t len() const noexcept override { return block_->len(); }
    std::uint32_t load(std::size_t index) const override { return block_->load(index); }
    void store(std::size_t index, std::uint32_t value) override { block_->store(index, value); }
    std::uint32_t swap(std::size_t index, std::uint32_t value) override { return block_->swap(index, value); }
    std::uint32_t fetch_or(std::size_t index, std::uint32_t value) override { return block_->fetch_or(index, value); }
    std::uint32_t fetch_add(std::size_t index, std::uint32_t value) override { return block_->fetch_add(index, value); }
    Exchange compare_exchange(std::size_t index, std::uint32_t expected, std::uint32_t desired) override {
        return block_->compare_exchange(index, expected, desired);
    }
    std::uint32_t fetch_max(std::size_t index, std::uint32_t value) override { return block_->fetch_max(index, value); }
    void load_range(std::size_t index, std::span<std::uint32_t> dest) const override {
        block_->load_range(index, dest);
    }

    AtomicWords& words() const noexcept { return *block_; }
    long use_count() const noexcept { return block_.use_count(); }

private:
    std::shared_ptr<AtomicWords> block_;
};

}  // namespace ondrel_bridge::words
