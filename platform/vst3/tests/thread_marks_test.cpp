#include "platform/vst3/thread_marks.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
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

// More threads inside than the table holds: every thread counts as inside until they leave.
TEST(ThreadMarks, AFullTableCountsEveryThreadAsInside) {
    ThreadMarks marks;
    const std::size_t inside = ThreadMarks::SLOTS + 2;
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
    EXPECT_TRUE(marks.here());
    leave.count_down();
    for (auto& t : threads) t.join();
    EXPECT_EQ(saw, std::vector<char>(inside, 1));
    EXPECT_FALSE(marks.here());
    const ThreadMarks::Mark again(marks);  // the slots are free again
    EXPECT_TRUE(marks.here());
}

}  // namespace
}  // namespace vst3_face
