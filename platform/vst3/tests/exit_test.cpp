// A host may still hold the factory when the process's exit handlers run, and release it and
// call ModuleExit only afterwards: nothing it holds may have been freed by then.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testkit-plugin/module_path.h"

namespace {

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModuleExit, TheFactorySurvivesTheExitHandlers) {
    TESTKIT_REQUIRE_MODULE(module, "QEL7D_FAKE_MODULE");
    const std::string holder = std::string(VST3_EXIT_HOLDER) + " " + module;
    ASSERT_EQ(run(holder + " 2>&1"), 0);
    const std::string valgrind = VALGRIND;
    ASSERT_FALSE(valgrind.empty()) << "valgrind is needed (scripts/deps.sh installs it)";
    EXPECT_EQ(run(valgrind + " -q --error-exitcode=99 --leak-check=no " + holder + " 2>&1"), 0);
}

}  // namespace
