// A host that scans plug-ins in one process loads and unloads the module again and again: each
// load gives back all it took, through either face, and the module really goes at each dlclose.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "base/sanitizer.h"
#include "base/testing/heap_calls.h"
#include "testkit-plugin/child.h"
#include "testkit-plugin/load_cycles.h"
#include "testkit-plugin/module_path.h"

#if BASE_ADDRESS_SANITIZER
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace {

struct Scan {
    const char* name;
    testkit::LoadCycle cycle;
};

const Scan SCANS[] = {
    {"ClapFace", {.vst3 = false}},
    {"Vst3Face", {.clap = false}},
    {"BothFaces", {}},
    {"BothFacesWithInstances", {.instance = true}},
};

void PrintTo(const Scan& scan, std::ostream* out) { *out << scan.name; }

class ModuleLoads : public ::testing::TestWithParam<Scan> {};

// Blocks not freed, counted block by block: the C library's allocator keeps freed blocks for
// reuse, which its own figures count as in use.
std::size_t heap_in_use() {
    return base::testing::heap_calls_counted() ? base::testing::heap_bytes_in_use() : testkit::heap_in_use();
}

// The heap is counted once the first loads have made what a process makes once (the loader's
// own tables, the C++ runtime's), then again many loads later: a load that kept even one small
// block each time would have added a block per load by then.
TEST_P(ModuleLoads, GiveBackAllTheyTook) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
    const testkit::LoadCycle& cycle = GetParam().cycle;
    constexpr int SETTLE = 10, LOADS = 200;
    for (int i = 0; i < SETTLE; ++i) ASSERT_NO_THROW(testkit::load_cycle(path, cycle));
    ASSERT_FALSE(testkit::mapped(path)) << "dlclose left the module loaded: its loads would not be tested";
    const std::size_t settled = heap_in_use();
    for (int i = 0; i < LOADS; ++i) ASSERT_NO_THROW(testkit::load_cycle(path, cycle));
    const std::size_t after = heap_in_use();
    EXPECT_LT(after, settled + LOADS * 8)
        << "the heap grew from " << settled << " to " << after << " bytes in " << LOADS << " loads";
#if BASE_ADDRESS_SANITIZER
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak report above names what a load kept";
#endif
}

INSTANTIATE_TEST_SUITE_P(Scans, ModuleLoads, ::testing::ValuesIn(SCANS),
                         [](const auto& info) { return std::string(info.param.name); });

// A host that unloads the module without deinit or ModuleExit loses what it never gave back, but
// the unload itself is safe, and so is loading the module again afterwards. In a child, since what
// such a host loses is no leak of the module's.
TEST(ModuleLoadsWithoutExit, UnloadSafelyAndLoadAgain) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
    const auto end = testkit::run_in_child([&] {
        const testkit::LoadCycle without_exit{.instance = true, .leave = false}, with_exit{.instance = true};
        for (int i = 0; i < 3; ++i) ASSERT_NO_THROW(testkit::load_cycle(path, without_exit));
        ASSERT_NO_THROW(testkit::load_cycle(path, with_exit));
        EXPECT_FALSE(testkit::mapped(path));
    });
    EXPECT_EQ(end, testkit::ChildEnd::Passed);
}

}  // namespace
