#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Which threads are inside some kind of call, for every instance of the module, without
// thread-locals: initial-exec ones would take the module's whole TLS segment from the static
// reserve the host may have used up already (the module would then not load), and the C library
// allocates a loaded module's other thread-locals on each thread's first touch, which an audio
// thread must not do. A thread holds a slot while inside and gives it back when it leaves: no
// allocation, lock or system call, a new thread's first call included. A thread asks only about
// its own slots, so others inside never change its answer.
//
// No ceiling: whatever makes the calls that mark holds Room for the threads they can mark at once
// (an instance: the threads inside its own calls), taken on its own thread before any of them; the
// slots beyond a first fixed block come in blocks made there. Blocks are freed only once no room is
// held, when no call that marks or asks can be under way, so a thread walks them without a lock. A
// thread that finds no free slot all the same (a host that runs one instance's audio calls on more
// threads at once than it may) counts every thread as inside until it leaves.
//
// A slot names its thread by the kernel's id for it with its pthread_t, not the pthread_t alone:
// a thread that never gave its slot back (a crash guard's siglongjmp out of a marked call, a raw
// thread exit) leaves it taken, and the C library gives its pthread_t and stack to a later thread,
// which the kernel's id tells apart (it comes back only once the kernel has gone through every id).
// The thread itself still counts as inside until no room is held. A slot is taken from free by a
// compare-exchange and freed only by its holder, and a thread acts only on slots that name it, so a
// slot freed and taken again meanwhile (ABA) changes no one's answer. Not marks on the threads'
// own stacks linked into a list: a jump past one leaves a link into stack memory that is reused or
// unmapped, which other threads walking the list would follow.
namespace vst3_face {

class ThreadMarks {
public:
    static constexpr std::size_t BLOCK = 64;  // slots per block; the first is static
    static constexpr std::size_t SPARE = 16;  // slots beyond the room promised

    constexpr ThreadMarks() noexcept = default;
    ThreadMarks(const ThreadMarks&) = delete;
    ThreadMarks& operator=(const ThreadMarks&) = delete;

    // Room for `threads` more threads inside at once while it lives. Not on an audio thread: it may
    // allocate and takes a lock.
    class Room {
    public:
        Room(ThreadMarks& marks, std::size_t threads);
        ~Room();
        Room(const Room&) = delete;
        Room& operator=(const Room&) = delete;

    private:
        ThreadMarks& marks_;
        const std::size_t threads_;
    };

    // Marks the calling thread while it lives.
    class Mark {
    public:
        explicit Mark(ThreadMarks& marks) noexcept;
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        ThreadMarks& marks_;
        std::atomic<std::uint64_t>* slot_ = nullptr;  // none: counted as beyond every slot
    };

    // The calling thread holds a mark (or some thread found no slot).
    bool here() const noexcept;

    std::size_t slots() const noexcept;  // for tests: free or taken, first block included

private:
    struct Block {
        std::array<std::atomic<std::uint64_t>, BLOCK> threads{};  // 0: free
        std::atomic<Block*> next{nullptr};
    };

    void make_room(std::size_t threads);
    void give_room(std::size_t threads) noexcept;

    Block first_;
    std::atomic<std::size_t> used_{0};  // slots a thread may hold lie below this index
    std::atomic<std::size_t> taken_{0};
    std::atomic<std::size_t> beyond_{0};
    std::mutex room_mutex_;
    std::size_t room_ = 0;  // under room_mutex_, as are the blocks' count and links
    std::size_t blocks_ = 1;
};

}  // namespace vst3_face
