// process and flush allocate nothing, with notes, parameter changes and edits flowing, and on a
// thread that has never called into the module before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>

#include "base/testing/alloc_count.h"
#include "base/testing/heap_calls.h"
#include "platform/vst3/tests/fixture.h"

namespace vst3_face {
namespace {

using AllocTest = FaceTest;

TEST_F(AllocTest, ProcessNeverAllocates) {
    auto& p = make();
    ASSERT_EQ(p.setup(48000.0, 256), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    vst3_host::ComponentHandler handler;  // edits flow through the ring while counting
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    ParamID bend = 0;
    ASSERT_EQ(p.midi->getMidiControllerAssignment(0, 0, kPitchBend, bend), kResultTrue);
    p.context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
    p.context.tempo = 128.0;
    ASSERT_EQ(p.process(256), kResultOk);  // the first call starts processing

    // The counter sees what it should.
    ASSERT_EQ(base::testing::allocations_in([] { ::operator delete(::operator new(8)); }), 1u);
    const std::size_t allocations = base::testing::allocations_in([&] {
        for (int block = 0; block < 1000; ++block) {
            const auto key = static_cast<int16>(36 + block % 48);
            p.events.note_on(block % 128, 0, key, 0.7f);
            if (block % 50 == 0) p.events.note_on(5, 0, 127, 1.0f);  // the plug-in reports an edit
            p.events.note_off((block * 7) % 128, 0, static_cast<int16>(36 + (block + 24) % 48));
            p.changes.add(testkit::fake::GAIN, block % 100, 0.3 + 0.001 * (block % 100));
            p.changes.add(testkit::fake::WAVE, 100, (block % 4) / 3.0);
            p.changes.add(bend, 17, (block % 128) / 127.0);
            p.process(128);
            if (block % 250 == 249) p.process(0);  // a parameter flush
        }
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(component().dropped_events(), 0u);
    p.controller->setComponentHandler(nullptr);
}

// The module loaded as hosts load it, with dlopen: the loader allocates a module's thread-local
// storage on each thread's first touch, so nothing on the audio path may touch any.
struct ModuleAllocTest : testkit::Vst3ModuleTest {
    ModuleAllocTest() : Vst3ModuleTest("QEL7D_FAKE_MODULE", testkit::fake::ID) {}
};

TEST_F(ModuleAllocTest, TheFirstProcessOnANewAudioThreadAllocatesNothing) {
    if (!base::testing::heap_calls_counted()) GTEST_SKIP() << "heap calls are not counted in this build";
    // The counter sees what it should.
    ASSERT_EQ(base::testing::heap_calls_in([] {
                  void* volatile block = std::malloc(8);
                  std::free(block);
              }),
              1u);
    auto& p = make();
    ASSERT_EQ(p.setup(48000.0, 256), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    // Hosts move an instance between audio threads: each one's first calls are counted.
    for (int thread = 0; thread < 2; ++thread) {
        std::size_t heap_calls = ~std::size_t{0};
        std::thread audio([&] {
            heap_calls = base::testing::heap_calls_in([&] {
                p.events.note_on(0, 0, 60, 0.5f);
                p.process(256);
                p.process(0);
                p.events.note_off(3, 0, 60);
                p.process(256);
            });
        });
        audio.join();
        EXPECT_EQ(heap_calls, 0u) << "audio thread " << thread;
    }
    p.activate(false);
}

}  // namespace
}  // namespace vst3_face
