#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/testing/process_group.h"
#include "base/testing/threads.h"
#include "tools/test-reaper/reaper.h"

// Reading processes from /proc, where any of them may end, or be inside execve, while it is read.
namespace {

using base::testing::Processes;

// Processes as a test lays them out: each file answers its reads in turn, the last one again and
// again; a file not given reads as gone.
class Laid : public Processes {
public:
    Laid& with(const std::string& pid, const char* file, std::vector<std::optional<std::string>> reads) {
        files_[{pid, file}] = {std::move(reads), 0};
        return *this;
    }
    // A process with the given parent, state and flags in its stat, its program loaded or not
    // (inside execve).
    Laid& process(const std::string& pid, const std::string& parent, char state = 'S', unsigned flags = 0,
                  bool loaded = true) {
        std::string others;
        for (int i = 0; i < 41; ++i) others += " 0";
        // The end of the environment comes last but one; a started stack alone is no loaded program.
        others.replace(18 * 2, 2, " 140737488347136");
        return with(pid, "stat",
                    {pid + " (x) " + state + " " + parent + " 1 0 0 -1 " + std::to_string(flags) + others +
                     (loaded ? " 140737488347200" : " 0") + " 0\n"});
    }
    int reads(const std::string& pid, const char* file) const { return files_.at({pid, file}).second; }

    std::vector<std::string> numbers(const std::string& under = {}) const override {
        const std::string prefix = under.empty() ? "" : under + "/";
        std::vector<std::string> out;
        for (const auto& [key, file] : files_) {
            const std::string rest = key.first.substr(std::min(prefix.size(), key.first.size()));
            if (key.second == "stat" && key.first.rfind(prefix, 0) == 0 && rest.find('/') == std::string::npos)
                out.push_back(rest);
        }
        return out;
    }
    std::optional<std::string> read(const std::string& pid, const char* file) const override {
        const auto it = files_.find({pid, file});
        if (it == files_.end()) return std::nullopt;
        auto& [reads, n] = it->second;
        return reads[static_cast<std::size_t>(std::min<int>(n++, static_cast<int>(reads.size()) - 1))];
    }

private:
    mutable std::map<std::pair<std::string, std::string>, std::pair<std::vector<std::optional<std::string>>, int>>
        files_;
};

const std::string NO_ARGUMENTS;
constexpr unsigned EXITING = 0x4, KERNEL_THREAD = 0x200000;

// A command line as /proc gives it: each argument ended by a NUL.
std::string arguments(std::initializer_list<std::string_view> each) {
    std::string out;
    for (const auto a : each) (out += a) += '\0';
    return out;
}

// One caught inside execve, between its new name and its arguments, is read again until it has
// them; one that has none to come is named at once by its short name; one gone is none.
TEST(Processes, AreNamedByTheirWholeCommandLineElseTheirShortName) {
    const std::string ARGS = arguments({"sleep", "600"});
    const struct {
        const char* what;
        char state;
        unsigned flags;
        bool loaded;
        std::vector<std::optional<std::string>> cmdline;
        std::optional<std::string> comm;
        std::optional<std::string> name;
        int cmdline_reads;
    } cases[] = {
        {"inside execve", 'R', 0, false, {NO_ARGUMENTS, NO_ARGUMENTS, ARGS}, "sleep\n", "sleep 600", 3},
        {"running", 'S', 0, true, {ARGS}, "sleep\n", "sleep 600", 1},
        {"loaded without arguments", 'S', 0, true, {NO_ARGUMENTS}, "sleep\n", "[sleep]", 1},
        {"kernel thread", 'I', KERNEL_THREAD, false, {NO_ARGUMENTS}, "kworker/0:1\n", "[kworker/0:1]", 1},
        {"zombie", 'Z', 0, false, {NO_ARGUMENTS}, "sleep\n", "[sleep]", 1},
        {"ending", 'R', EXITING, true, {NO_ARGUMENTS}, "sleep\n", "[sleep]", 1},
        {"gone after its stat", 'R', 0, true, {std::nullopt}, std::nullopt, std::nullopt, 1},
        {"gone inside execve", 'R', 0, false, {NO_ARGUMENTS, std::nullopt}, std::nullopt, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Laid laid;
        laid.process("7", "1", c.state, c.flags, c.loaded).with("7", "cmdline", c.cmdline).with("7", "comm", {c.comm});
        EXPECT_EQ(base::testing::process_name("7", laid), c.name);
        EXPECT_EQ(laid.reads("7", "cmdline"), c.cmdline_reads);
    }
}

// The processes below one: a zombie is left out but not the children a pass read before it ended,
// and so is one that ends between the pass that finds it and its naming; one caught inside execve
// is named by its arguments.
TEST(Processes, BelowOneAreTheLiveOnesNamedByWhatTheyHave) {
    Laid laid;
    laid.process("1", "0").with("1", "cmdline", {arguments({"init"})});
    laid.process("20", "1", 'R', 0, false).with("20", "cmdline", {NO_ARGUMENTS, arguments({"sleep", "600"})});
    laid.process("21", "1", 'Z').with("21", "cmdline", {NO_ARGUMENTS}).with("21", "comm", {"sh\n"});
    // Read while 21 was still its parent.
    laid.process("25", "21").with("25", "cmdline", {arguments({"sleep", "601"})});
    // Ends once its stat is read.
    laid.process("22", "1");
    laid.process("30", "20", 'T').with("30", "cmdline", {arguments({"sh", "-c", "x"})});
    laid.process("40", "9").with("40", "cmdline", {arguments({"other"})});
    const auto below = test_reaper::descendants(1, laid);
    ASSERT_EQ(below.size(), 3U);
    EXPECT_EQ(below[0].pid, 20);
    EXPECT_EQ(below[0].command, "sleep 600");
    EXPECT_EQ(below[1].pid, 30);
    EXPECT_EQ(below[1].command, "sh -c x");
    EXPECT_EQ(below[2].pid, 25);
    EXPECT_EQ(below[2].command, "sleep 601");
}

// A running process reads as such; the files of one that ends between their opening and their
// reading read as gone, as does the process itself afterwards, rather than throwing.
TEST(Processes, OneThatEndsWhileReadReadsAsGone) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) ::pause();
    }
    const std::string pid = std::to_string(child);
    std::vector<int> fds;
    for (const char* file : {"stat", "cmdline", "comm"})
        fds.push_back(::open(("/proc/" + pid + "/" + file).c_str(), O_RDONLY | O_CLOEXEC));
    const auto stat = base::testing::process_stat(pid);
    ASSERT_TRUE(stat);
    EXPECT_TRUE(stat->live && stat->loaded && !stat->ending && !stat->kernel);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    for (const int fd : fds) {
        ASSERT_GE(fd, 0);
        EXPECT_EQ(base::testing::read_rest(fd), std::nullopt);
        ::close(fd);
    }
    EXPECT_FALSE(base::testing::process_stat(pid).has_value());
    EXPECT_EQ(base::testing::process_name(pid), std::nullopt);
}

// A thread that has begun to exit is not counted, though the kernel still lists it: a join
// returns before the kernel is done with its thread.
TEST(Processes, AThreadThatHasBegunToExitIsNotCounted) {
    Laid laid;
    laid.process("self/task/10", "1").process("self/task/11", "1", 'R', EXITING).process("self/task/12", "1", 'Z');
    laid.process("10", "1");  // the process itself, whose threads these are
    EXPECT_EQ(base::testing::thread_count(laid), 1U);
}

}  // namespace
