/*
 * Drives EntryHolder through the calls a host makes on an entry: init and deinit counting, the
 * factory lookup by id, the single descriptor it serves, and create_plugin with good and bad ids
 * and hosts. Two create functions either record the descriptor they receive or throw. The last
 * test reaches a holder through the exported C table of EntryGlue.
 */
#include <stdexcept>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/clap/entry.h"
#include "platform/clap/tests/fake_host.h"

namespace clap_abi {
namespace {

using testing::LogHost;

constexpr std::string_view FEATURES[] = {"instrument", "synthesizer", "stereo"};

DescriptorInfo info() {
    return {.id = "test.entry", .name = "Entry", .vendor = "Tests", .version = "1.0.0", .features = FEATURES};
}

// Returned by create_ok as the created plugin; the tests compare only the pointer, so its empty
// table is never called.
clap_plugin THE_PLUGIN{};
// Shared by all tests: create_ok overwrites it on every call, so a test reads it right after its
// own create.
const clap_plugin_descriptor* last_desc = nullptr;

const clap_plugin* create_ok(const clap_host*, const clap_plugin_descriptor* desc) {
    last_desc = desc;
    return &THE_PLUGIN;
}

const clap_plugin* create_throws(const clap_host*, const clap_plugin_descriptor*) {
    // This message is what log_failure joins after "factory.create_plugin: " in the failing-create
    // test.
    throw std::runtime_error("no engine");
}

const clap_plugin_factory* factory_of(EntryHolder& h) {
    return static_cast<const clap_plugin_factory*>(h.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

TEST(EntryTest, InitCountsUpAndTheLastDeinitFrees) {
    EntryHolder h(info(), &create_ok);
    EXPECT_FALSE(h.built());
    ASSERT_TRUE(h.init());
    ASSERT_TRUE(h.init());
    EXPECT_EQ(h.use_count(), 2u);
    h.deinit();
    EXPECT_TRUE(h.built());
    EXPECT_EQ(h.use_count(), 1u);
    h.deinit();
    EXPECT_FALSE(h.built());
    h.deinit();  // nothing built: nothing happens
    EXPECT_FALSE(h.built());
    ASSERT_TRUE(h.init());  // builds again
    EXPECT_EQ(h.use_count(), 1u);
}

TEST(EntryTest, GetFactoryBeforeInitBuildsTheEntry) {
    EntryHolder h(info(), &create_ok);
    // A host may ask for the factory before init; the lookup builds the entry and counts as one
    // user, so the later init makes two.
    ASSERT_NE(factory_of(h), nullptr);
    EXPECT_TRUE(h.built());
    EXPECT_EQ(h.use_count(), 1u);
    ASSERT_TRUE(h.init());
    EXPECT_EQ(h.use_count(), 2u);
}

TEST(EntryTest, FactoryAnswersOnlyItsExactId) {
    EntryHolder h(info(), &create_ok);
    const struct {
        const char* id;
        bool answered;
    } cases[] = {{"clap.plugin-factory", true},
                 {"clap.plugin-factory.2", false},
                 {"clap.plugin-factor", false},
                 {"clap.preset-discovery-factory/2", false},
                 {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Longer, shorter and unrelated ids and the empty id all get null: only the exact id
        // answers.
        EXPECT_EQ(h.get_factory(c.id) != nullptr, c.answered);
    }
    EXPECT_EQ(h.get_factory(nullptr), nullptr);
}

TEST(EntryTest, NullIdBuildsNothing) {
    EntryHolder h(info(), &create_ok);
    EXPECT_EQ(h.get_factory(nullptr), nullptr);
    EXPECT_FALSE(h.built());
}

TEST(EntryTest, FactoryServesOneDescriptorCopiedFromTheInfo) {
    EntryHolder h(info(), &create_ok);
    const clap_plugin_factory* f = factory_of(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, "test.entry");
    EXPECT_STREQ(d->name, "Entry");
    EXPECT_STREQ(d->vendor, "Tests");
    EXPECT_STREQ(d->version, "1.0.0");
    // Fields the DescriptorInfo leaves out come back as empty strings rather than null pointers.
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->description, "");
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "synthesizer");
    EXPECT_STREQ(d->features[2], "stereo");
    // The features array ends with a null pointer after the three given names.
    EXPECT_EQ(d->features[3], nullptr);
}

TEST(EntryTest, CreateComparesTheIdAndTheHost) {
    EntryHolder h(info(), &create_ok);
    LogHost host;
    const clap_plugin_factory* f = factory_of(h);
    EXPECT_EQ(f->create_plugin(f, host.host(), "test.entry"), &THE_PLUGIN);
    EXPECT_EQ(last_desc, f->get_plugin_descriptor(f, 0));
    EXPECT_EQ(f->create_plugin(f, host.host(), "test.entr"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.host(), nullptr), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, "test.entry"), nullptr);
    // A copy of the host table with only the version lowered, so the refusal can only come from
    // the version check.
    clap_host old = *host.host();
    old.clap_version = {0, 26, 0};
    EXPECT_EQ(f->create_plugin(f, &old, "test.entry"), nullptr);
}

TEST(EntryTest, FailedCreateIsLoggedAndAnswersNull) {
    EntryHolder h(info(), &create_throws);
    LogHost host;
    const clap_plugin_factory* f = factory_of(h);
    EXPECT_EQ(f->create_plugin(f, host.host(), "test.entry"), nullptr);
    // Exactly one line reaches the host log, in the "<what>: <message>" form of log_failure.
    ASSERT_EQ(host.lines().size(), 1u);
    EXPECT_EQ(host.lines()[0].second, "factory.create_plugin: no engine");
}

// The exported form: the same counting through the C entry table of a product.
struct Product {
    // EntryGlue<Product> calls these two statics; they forward to the same info and create_ok the
    // holder tests use.
    static DescriptorInfo descriptor_info() noexcept { return info(); }
    static const clap_plugin* create(const clap_host* host, const clap_plugin_descriptor* d) {
        return create_ok(host, d);
    }
};

TEST(EntryTest, GlueTableDrivesTheProductHolder) {
    const clap_plugin_entry& e = EntryGlue<Product>::ENTRY;
    EXPECT_EQ(e.clap_version.major, 1u);
    // The path argument is ignored: both a path and null succeed.
    ASSERT_TRUE(e.init("/path/not/used"));
    ASSERT_TRUE(e.init(nullptr));
    EXPECT_NE(e.get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
    EXPECT_EQ(EntryGlue<Product>::holder().use_count(), 2u);
    // The glue's holder is static and lives for the whole process, so two deinits return it to
    // unbuilt for any later test.
    e.deinit();
    e.deinit();
    EXPECT_FALSE(EntryGlue<Product>::holder().built());
}

}  // namespace
}  // namespace clap_abi
