#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/testing/process_group.h"

// What the test launcher needs of Linux's process tree: the processes below one, and ending them.
namespace test_reaper {

struct Process {
    pid_t pid = 0;
    std::string command;  // its command line, or its name in brackets when it has none
};

// The live processes below `root` (zombies left out, as are those that end while read), read
// from /proc or what stands in for it.
std::vector<Process> descendants(pid_t root, const base::testing::Processes& processes = base::testing::this_machine());

// Kills every process below this one and reaps those that come to it (this process being their
// child subreaper), until none is left; answers each one found, once, but for those already
// ending when found, which were not left running.
std::vector<Process> end_descendants();

// The name a test is known by from its command line: the gtest filter one ctest test runs, else
// the whole command.
std::string test_name(const std::vector<std::string>& command);

}  // namespace test_reaper
