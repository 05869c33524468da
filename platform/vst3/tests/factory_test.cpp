/*
 * Checks the VST3 factory built over the fake instrument's CLAP entry: sub-category strings from
 * CLAP features, factory and class info from the descriptor, instance creation for its one class,
 * and a loaded module's exports. FactoryTest reuses FaceTest, whose SetUp enters the module and
 * takes the factory. The module test also drives exit and re-entry, checking what an old factory
 * still answers afterwards.
 */
#include "platform/vst3/factory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/vst3/tests/fixture.h"

namespace vst3_face {
namespace {

// Mono and stereo features add nothing. The effect's delay comes before reverb although the
// features list reverb first, so output order is not feature order. An empty list falls back to
// "Fx".
TEST(SubCategoriesTest, FromFeatures) {
    const char* synth[] = {"instrument", "synthesizer", "stereo", nullptr};
    const char* effect[] = {"audio-effect", "reverb", "delay", nullptr};
    const char* none[] = {nullptr};
    EXPECT_EQ(sub_categories(synth), "Instrument|Synth");
    EXPECT_EQ(sub_categories(effect), "Fx|Delay|Reverb");
    EXPECT_EQ(sub_categories(none), "Fx");
}

using FactoryTest = FaceTest;

TEST_F(FactoryTest, ListsOneClassFromTheClapDescriptor) {
    EXPECT_EQ(factory->countClasses(), 1);
    PFactoryInfo fi{};
    ASSERT_EQ(factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Fake Labs");
    EXPECT_STREQ(fi.url, "https://example.invalid/fake");
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);

    void* f3 = nullptr;
    // The IPluginFactory3 face holds its own reference, given back at the end of the test.
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::IID.data(), &f3), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(f3);
    PClassInfo2 ci{};
    ASSERT_EQ(factory3->getClassInfo2(0, &ci), kResultOk);
    EXPECT_EQ(Iid::from(ci.cid), class_id());
    // The class id is a UUID v5 of the CLAP plugin id under the DNS namespace, so it is the same
    // in every build.
    EXPECT_EQ(uuid_text(Iid::from(ci.cid)), uuid_text(uuid_v5(UUID_DNS_NAMESPACE, "test.fake-synth")));
    EXPECT_EQ(ci.cardinality, kManyInstances);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "Fake Synth");
    EXPECT_STREQ(ci.subCategories, "Instrument|Synth");
    EXPECT_STREQ(ci.vendor, "Fake Labs");
    EXPECT_STREQ(ci.version, "1.2.3");
    EXPECT_EQ(ci.classFlags, 0u);

    PClassInfoW wi{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wi), kResultOk);
    EXPECT_EQ(std::u16string(wi.name), u"Fake Synth");
    EXPECT_EQ(std::u16string(wi.version), u"1.2.3");
    // There is one class, so index 1 is out of range.
    EXPECT_EQ(factory3->getClassInfo2(1, &ci), kInvalidArgument);
    factory3->release();
}

TEST_F(FactoryTest, CreatesInstancesOnlyForItsClass) {
    void* obj = nullptr;
    // An id made the same way from another name is not this factory's class, and the out pointer
    // is left null.
    const Iid other = uuid_v5(UUID_DNS_NAMESPACE, "someone.else");
    EXPECT_EQ(factory->createInstance(other.data(), IComponent::IID.data(), &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    // Any face of the one object may be asked for first.
    ASSERT_EQ(factory->createInstance(class_id().data(), IAudioProcessor::IID.data(), &obj), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    void* controller = nullptr;
    EXPECT_EQ(processor->queryInterface(IEditController::IID.data(), &controller), kResultOk);
    void* view = nullptr;
    // The editor is not one of the object's faces; a view comes only from createView.
    EXPECT_EQ(processor->queryInterface(IPlugView::IID.data(), &view), kNoInterface);
    static_cast<IEditController*>(controller)->release();
    // The processor and controller faces share one count: after the controller's release, this
    // release is the last.
    EXPECT_EQ(processor->release(), 0u);
}

TEST(ModuleTest, LoadedModuleExportsTheFaceAndPlays) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_FAKE_MODULE");
    vst3_host::LoadedModule module(path);
    const auto& ex = module.exports();
    ASSERT_NE(ex.get_plugin_factory, nullptr);
    ASSERT_NE(ex.module_entry, nullptr);
    ASSERT_NE(ex.module_exit, nullptr);
    EXPECT_NE(module.symbol("clap_entry"), nullptr);
    EXPECT_EQ(module.symbol("_ZN9vst3_face14plugin_factoryERKN8clap_abi17clap_plugin_entryE"), nullptr)
        << "only the module's exports may be visible";

    // Plays one block of 256 frames at 48 kHz with a full-velocity note 69. The plug-in and host
    // are scoped so both are gone before ModuleExit.
    ASSERT_TRUE(ex.module_entry(nullptr));
    IPluginFactory* f = ex.get_plugin_factory();
    ASSERT_NE(f, nullptr);
    PClassInfo ci{};
    ASSERT_EQ(f->getClassInfo(0, &ci), kResultOk);
    EXPECT_EQ(Iid::from(ci.cid), uuid_v5(UUID_DNS_NAMESPACE, "test.fake-synth"));
    {
        vst3_host::HostApplication app;
        vst3_host::Plug plug(f, Iid::from(ci.cid), &app);
        ASSERT_EQ(plug.setup(48000.0, 256), kResultOk);
        ASSERT_EQ(plug.activate(true), kResultOk);
        plug.events.note_on(0, 0, 69, 1.0f);
        ASSERT_EQ(plug.process(256), kResultOk);
        float peak = 0.0f;
        for (float v : plug.out[0]) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f);
    }
    EXPECT_TRUE(ex.module_exit());
    // A host that still holds the factory after ModuleExit finds it, but makes nothing with it;
    // entering the module again hands out a factory that does. Each ends at its last release,
    // even one too many.
    void* obj = nullptr;
    // After ModuleExit the old factory still lists its class but creates nothing.
    EXPECT_EQ(f->createInstance(ci.cid, IComponent::IID.data(), &obj), kNotInitialized);
    EXPECT_EQ(f->countClasses(), 1);
    ASSERT_TRUE(ex.module_entry(nullptr));
    IPluginFactory* again = ex.get_plugin_factory();
    ASSERT_NE(again, nullptr);
    // Re-entering makes a new factory; the old one stays inert.
    EXPECT_EQ(f->createInstance(ci.cid, IComponent::IID.data(), &obj), kNotInitialized);
    ASSERT_EQ(again->createInstance(ci.cid, IComponent::IID.data(), &obj), kResultOk);
    static_cast<IComponent*>(obj)->release();
    EXPECT_EQ(f->release(), 0u);
    EXPECT_EQ(again->addRef(), 2u);
    EXPECT_EQ(again->release(), 1u);
    EXPECT_EQ(again->release(), 0u);
    // Releases past zero keep returning 0, and the factory still answers because the module holds
    // it until ModuleExit.
    EXPECT_EQ(again->release(), 0u);  // the module still holds it
    EXPECT_EQ(again->countClasses(), 1);
    EXPECT_TRUE(ex.module_exit());
}

}  // namespace
}  // namespace vst3_face
