// The instrument through its VST3 face: the same module, loaded with dlopen and driven through the
// VST3 interfaces, agrees with its CLAP face.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/heap_calls.h"
#include "platform/vst3/text.h"
#include "platform/vst3/uuid.h"
#include "qel7d/version.h"
#include "testkit-plugin/child.h"
#include "testkit-plugin/hostile_hosts.h"
#include "testkit-plugin/module_fixtures.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

namespace {

using namespace vst3_face;

struct Vst3Module : testkit::Vst3ModuleTest {
    Vst3Module() : Vst3ModuleTest("QEL7D_MODULE", "labs.korvane.qel7d") {}
};

TEST_F(Vst3Module, FactoryListsTheInstrument) {
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Korvane Labs");
    ASSERT_EQ(factory->countClasses(), 1);
    IPluginFactory2* f2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::IID.data(), reinterpret_cast<void**>(&f2)), kResultOk);
    PClassInfo2 ci{};
    ASSERT_EQ(f2->getClassInfo2(0, &ci), kResultOk);
    // UUID version 5 of the CLAP id in the DNS name space, as any other implementation computes it.
    EXPECT_EQ(uuid_text(Iid::from(ci.cid)), "53a7219c-36ed-5d1e-9a54-3c150fb084dd");
    EXPECT_STREQ(ci.name, "qel-7d");
    EXPECT_STREQ(ci.subCategories, "Instrument|Synth");
    EXPECT_STREQ(ci.version, qel7d::VERSION);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    f2->release();
}

TEST_F(Vst3Module, NotesAndParameterChangesMakeFiniteStereo) {
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        auto& p = make();
        ASSERT_EQ(p.setup(rate, 512), kResultOk);
        ASSERT_EQ(p.activate(true), kResultOk);
        p.events.note_on(0, 0, 60, 0.9f);
        p.events.note_on(0, 0, 64, 0.9f);
        p.changes.add(19, 100, p.controller->plainParamToNormalized(19, 2000.0));
        float peak_l = 0.0f, peak_r = 0.0f;
        bool finite = true;
        for (int b = 0; b < 20; ++b) {
            ASSERT_EQ(p.process(512), kResultOk);
            for (float x : p.out[0]) {
                finite = finite && std::isfinite(x);
                peak_l = std::max(peak_l, std::fabs(x));
            }
            for (float x : p.out[1]) {
                finite = finite && std::isfinite(x);
                peak_r = std::max(peak_r, std::fabs(x));
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak_l, 0.01f);
        EXPECT_GT(peak_r, 0.01f);
        EXPECT_NEAR(p.controller->getParamNormalized(19), p.controller->plainParamToNormalized(19, 2000.0), 1e-6);
        ASSERT_EQ(p.activate(false), kResultOk);
        plug.reset();
    }
}

TEST_F(Vst3Module, SetupRefusesRatesTheInstrumentCannotRun) {
    struct Case {
        double rate;
        tresult expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1234.5678, kResultFalse}, {7999.0, kResultFalse}, {768001.0, kResultFalse},     {1e9, kResultFalse},
        {inf, kResultFalse},       {-inf, kResultFalse},   {std::nan(""), kResultFalse}, {0.0, kResultFalse},
        {-48000.0, kResultFalse},  {8000.0, kResultOk},    {96000.0, kResultOk},         {768000.0, kResultOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto& p = make();
        EXPECT_EQ(p.setup(c.rate, 256), c.expected);
        if (c.expected == kResultOk) {
            ASSERT_EQ(p.activate(true), kResultOk);
            ASSERT_EQ(p.process(256), kResultOk);
            ASSERT_EQ(p.activate(false), kResultOk);
        }
        plug.reset();
    }
}

// The refusal is logged under the call the host made: setupProcessing, not an activation it never asked for.
TEST_F(Vst3Module, ARefusedSetupIsLoggedAsSetupProcessing) {
    auto& p = make();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(p.setup(1234.5678, 256), kResultFalse);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("labs.korvane.qel7d: setupProcessing: sample rate refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("activate:"), std::string::npos) << log;
    ASSERT_EQ(p.setup(48000.0, 256), kResultOk);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(p.activate(true), kResultOk);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Vst3Module, DenseAutomationArrivesWhole) {
    std::vector<ParamID> ids;
    for (ParamID id = 0; id < 50; ++id) ids.push_back(id);
    for (const int32 spread : {512, 0}) {
        SCOPED_TRACE(spread);
        auto& p = make();
        ASSERT_EQ(p.setup(48000.0, 512), kResultOk);
        ASSERT_EQ(p.activate(true), kResultOk);
        vst3_host::GeneratedChanges changes(ids, 2000, spread);  // 100,000 changes
        p.other_changes = &changes;
        p.events.note_on(0, 0, 60, 0.9f);
        ASSERT_EQ(p.process(512), kResultOk);
        p.other_changes = nullptr;
        for (const ParamID id : ids) {
            SCOPED_TRACE(id);
            const double last = vst3_host::GeneratedChanges::value_of(id, 1999);
            const double plain = p.controller->normalizedParamToPlain(id, last);
            EXPECT_NEAR(p.controller->getParamNormalized(id),
                        p.controller->plainParamToNormalized(id, static_cast<float>(plain)), 1e-6);
        }
        for (const float x : p.out[0]) ASSERT_TRUE(std::isfinite(x));
        ASSERT_EQ(p.activate(false), kResultOk);
        plug.reset();
    }
}

TEST_F(Vst3Module, StateIsTheClapStateAndTextsAgree) {
    auto& p = make();
    ASSERT_EQ(p.setup(48000.0, 256), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    p.changes.add(19, 0, p.controller->plainParamToNormalized(19, 555.0));
    ASSERT_EQ(p.process(256), kResultOk);
    const auto vst3_state = p.state();

    // The CLAP face of the same module, given the same value, saves the same bytes.
    test_host::Module clap_module(path);
    test_host::TestHost host;
    test_host::PluginInstance clap(clap_module, host);
    ASSERT_TRUE(clap.load_state(vst3_state));
    EXPECT_EQ(clap.param_value(19), static_cast<double>(static_cast<float>(555.0)));
    EXPECT_EQ(clap.save_state(), vst3_state);

    // Texts and normalisation both ways agree with the CLAP face.
    for (const ParamID id : {19u, 1u, 51u, 379u, 165u}) {
        SCOPED_TRACE(id);
        String128 text{};
        const double n = p.controller->getParamNormalized(id);
        ASSERT_EQ(p.controller->getParamStringByValue(id, n, text), kResultOk);
        const double plain = p.controller->normalizedParamToPlain(id, n);
        EXPECT_EQ(from_utf16(text, 128), clap.value_to_text(id, plain));
        ParamValue back = -1;
        ASSERT_EQ(p.controller->getParamValueByString(id, text, back), kResultOk);
        EXPECT_NEAR(back, n, 1e-6);
    }

    auto& q = make();
    ASSERT_EQ(q.load(vst3_state), kResultOk);
    EXPECT_EQ(q.state(), vst3_state);
}

// A host that loads presets and hears notices under one lock hears of the loaded values at the
// next tick of its run loop, after the load has returned, and reads them back then and right
// after the load. A notice from inside the load would never return (the child is killed).
TEST_F(Vst3Module, APresetLoadReachesALockingHostAfterTheLoad) {
    const auto end = testkit::run_in_child([&] {
        vst3_host::RunLoop loop;
        vst3_host::HostApplication with_loop(&loop);
        auto& p = make(&with_loop);
        vst3_host::LockingHost host;
        host.controller = p.controller;
        host.watched = {19};
        ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
        ASSERT_EQ(p.setup(48000.0, 256), kResultOk);
        ASSERT_EQ(p.activate(true), kResultOk);
        const ParamValue cutoff = p.controller->plainParamToNormalized(19, 555.0);
        p.changes.add(19, 0, cutoff);
        ASSERT_EQ(p.process(256), kResultOk);
        const auto saved = p.state();
        p.changes.add(19, 0, p.controller->plainParamToNormalized(19, 5000.0));
        ASSERT_EQ(p.process(256), kResultOk);
        loop.fire();
        const auto before = host.notices().size();

        ASSERT_EQ(host.load_preset(p, saved), kResultOk);
        EXPECT_NEAR(p.controller->getParamNormalized(19), cutoff, 1e-6);
        EXPECT_EQ(host.notices().size(), before) << "not before the loop's next tick";
        loop.fire();
        const auto got = host.notices();
        ASSERT_EQ(got.size(), before + 1);
        EXPECT_EQ(got.back().flags, kParamValuesChanged);
        ASSERT_EQ(got.back().values.size(), 1u);
        EXPECT_NEAR(got.back().values[0], cutoff, 1e-6);
        ASSERT_EQ(p.activate(false), kResultOk);
        plug.reset();
    });
    EXPECT_EQ(end, testkit::ChildEnd::Passed);
}

// Hosts move an instance between audio threads; the first blocks on each new one, notes and
// automation included, make no heap call, not even for a thread-local the loader would allocate.
TEST_F(Vst3Module, NewAudioThreadsProcessWithoutHeapCalls) {
    if (!base::testing::heap_calls_counted()) GTEST_SKIP() << "heap calls are not counted in this build";
    auto& p = make();
    ASSERT_EQ(p.setup(48000.0, 256), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    for (int thread = 0; thread < 2; ++thread) {
        std::size_t heap_calls = ~std::size_t{0};
        std::thread audio([&] {
            heap_calls = base::testing::heap_calls_in([&] {
                p.events.note_on(0, 0, 60, 0.9f);
                p.changes.add(19, 10, p.controller->plainParamToNormalized(19, 1500.0));
                for (int b = 0; b < 4; ++b) p.process(256);
                p.events.note_off(0, 0, 60);
                p.process(256);
            });
        });
        audio.join();
        EXPECT_EQ(heap_calls, 0u) << "audio thread " << thread;
    }
    ASSERT_EQ(p.activate(false), kResultOk);
}

// One size rule under both faces: CLAP adjust_size and VST3 checkSizeConstraint answer the largest
// zoom step that fits the size offered, the smallest when none does, at the host's factor.
TEST_F(Vst3Module, BothFacesAnswerASizeWithTheLargestStepThatFits) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    struct Case {
        double scale;
        Size offered, answer;
    };
    const Case cases[] = {
        {1.0, {1600, 856}, {1325, 733}},    // the nearest step, 1590 x 879, is taller than offered
        {1.0, {1000, 560}, {795, 440}},     // the nearest, 1060 x 586, is larger
        {1.0, {1590, 879}, {1590, 879}},    // a step
        {1.0, {1590, 878}, {1325, 733}},    // a pixel short of one
        {1.0, {2120, 600}, {1060, 586}},    // wide and low: the height decides
        {1.0, {5000, 5000}, {2120, 1172}},  // beyond the largest step
        {1.0, {0, 0}, {795, 440}},          // nothing fits: the smallest step
        {2.0, {2000, 1100}, {1590, 879}},   // the host's pixels at factor 2
        {2.0, {1000, 500}, {1590, 879}},
    };
    test_host::Module clap_module(path);
    test_host::TestHost host;
    test_host::PluginInstance clap(clap_module, host);
    const auto* gui = clap.extension<clap_abi::clap_plugin_gui>(clap_abi::CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    IPlugView* view = make().controller->createView("editor");
    ASSERT_NE(view, nullptr);
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)),
              kResultOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offered.first << " x " << c.offered.second << " at " << c.scale);
        ASSERT_TRUE(gui->set_scale(clap.plugin(), c.scale));
        Size clap_answer = c.offered;
        ASSERT_TRUE(gui->adjust_size(clap.plugin(), &clap_answer.first, &clap_answer.second));
        EXPECT_EQ(clap_answer, c.answer);
        ASSERT_EQ(scale->setContentScaleFactor(static_cast<float>(c.scale)), kResultOk);
        ViewRect r{10, 20, 10 + static_cast<int32>(c.offered.first), 20 + static_cast<int32>(c.offered.second)};
        ASSERT_EQ(view->checkSizeConstraint(&r), kResultTrue);
        EXPECT_EQ((Size{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)}),
                  c.answer);
        EXPECT_EQ((std::pair{r.left, r.top}), (std::pair<int32, int32>{10, 20}));
    }
    scale->release();
    view->release();
}

}  // namespace
