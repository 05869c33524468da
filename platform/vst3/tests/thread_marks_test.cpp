#include "platform/vst3/thread_marks.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <latch>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace vst3_face {
namespace {

TEST(ThreadMarks, AThreadSeesItsOwnMarksAndNoOneElses) {
    ThreadMarks marks;
    EXPECT_FALSE(marks.here());
    {
        const ThreadMarks::Mark outer(marks);
        {
            const ThreadMarks::Mark nested(marks);
            EXPECT_TRUE(marks.here());
        }
        EXPECT_TRUE(marks.here());
        bool elsewhere = true;
        std::thread([&] { elsewhere = marks.here(); }).join();
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_FALSE(marks.here());
}

// Threads inside at once, each asking about itself while all are marked, and one thread outside.
// Answers what each inside saw and what the outside one saw meanwhile.
std::pair<std::vector<char>, bool> ask_while_inside(ThreadMarks& marks, std::size_t inside) {
    std::latch marked(static_cast<std::ptrdiff_t>(inside)), leave(1);
    std::vector<std::thread> threads;
    std::vector<char> saw(inside, 0);
    for (std::size_t i = 0; i < inside; ++i)
        threads.emplace_back([&, i] {
            const ThreadMarks::Mark mark(marks);
            saw[i] = marks.here();
            marked.count_down();
            leave.wait();
        });
    marked.wait();
    bool outside = true;
    std::thread([&] { outside = marks.here(); }).join();
    leave.count_down();
    for (auto& t : threads) t.join();
    return {saw, outside};
}

// Room made for them tells any number of threads inside at once apart; the blocks it made go
// with the last room.
TEST(ThreadMarks, RoomTellsAnyNumberOfThreadsApart) {
    ThreadMarks marks;
    const std::size_t inside = 3 * ThreadMarks::BLOCK + 5;
    {
        const ThreadMarks::Room first(marks, inside / 2);
        const ThreadMarks::Room second(marks, inside - inside / 2);
        const auto [saw, outside] = ask_while_inside(marks, inside);
        EXPECT_EQ(saw, std::vector<char>(inside, 1));
        EXPECT_FALSE(outside);
        EXPECT_FALSE(marks.here());
    }
    EXPECT_EQ(marks.slots(), ThreadMarks::BLOCK);
    const ThreadMarks::Mark again(marks);
    EXPECT_TRUE(marks.here());
}

// With no room made, more threads than the first block holds: every thread counts as inside
// until they leave.
TEST(ThreadMarks, BeyondTheRoomEveryThreadCountsAsInside) {
    ThreadMarks marks;
    const std::size_t inside = ThreadMarks::BLOCK + 2;
    const auto [saw, outside] = ask_while_inside(marks, inside);
    EXPECT_EQ(saw, std::vector<char>(inside, 1));
    EXPECT_TRUE(outside);
    EXPECT_FALSE(marks.here());
}

// A thread that never gave its mark back (it left by a jump past it, or ended) does not make the
// thread the C library gives its pthread_t and stack next count as inside.
TEST(ThreadMarks, AMarkNeverGivenBackDoesNotMarkTheNextThreadWithItsId) {
    ThreadMarks marks;
    alignas(ThreadMarks::Mark) unsigned char left[sizeof(ThreadMarks::Mark)];
    pthread_t first{};
    std::thread([&] {
        first = pthread_self();
        new (left) ThreadMarks::Mark(marks);  // never destroyed
        EXPECT_TRUE(marks.here());
    }).join();
    pthread_t second{};
    bool inside = true;
    std::thread([&] {
        second = pthread_self();
        inside = marks.here();
    }).join();
    ASSERT_TRUE(pthread_equal(first, second)) << "the C library gave the second thread another id";
    EXPECT_FALSE(inside);
    EXPECT_FALSE(marks.here());
}

}  // namespace
}  // namespace vst3_face
