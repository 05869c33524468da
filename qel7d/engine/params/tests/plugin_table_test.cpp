// The plug-in's parameter table mirrors the engine's: ids 0-184 map one to one onto engine
// parameters, and the route and setup ids default to the default patch.
#include <gtest/gtest.h>

#include <string>

#include "qel7d/engine/params/matrix.h"
#include "qel7d/engine/params/params.h"
#include "qel7d/params.h"

namespace qel7d_engine::params {
namespace {

using ondrel_model::param::ParamKind;
using ondrel_model::param::Taper;

// Plug-in names carry a layer prefix. Ids below PATCH_COUNT get "L1 ", the ids after them up to
// FIRST_GLOBAL_CLAP_ID get "L2 ", and globals get none. The checks depend on that order of the id
// ranges.
std::string prefix_of(std::size_t clap) {
    if (clap < PATCH_COUNT) return "L1 ";
    if (clap < FIRST_GLOBAL_CLAP_ID) return "L2 ";
    return "";
}

// Every engine-mapped plug-in id must resolve to an engine parameter and match its descriptor in
// name, range, default, unit, labels and taper.
TEST(PluginTableTest, EngineMappedIdsMirrorTheEngineTable) {
    for (std::size_t clap = 0; clap < ENGINE_CLAP_ID_END; ++clap) {
        const auto& spec = qel7d::PARAMS[clap];
        const ParamId id = param_id_of_clap(clap);
        ASSERT_FALSE(id.is_none()) << clap;
        const ParamDesc& d = desc(id);
        SCOPED_TRACE(testing::Message() << "plug-in id " << clap << " \"" << spec.name << "\", engine " << d.name);

        EXPECT_EQ(spec.name, prefix_of(clap) + std::string(d.label));

        // Slot depth parameters take their default from slot_depth_default, not from the
        // descriptor. The descriptor's own default for them must then be 0.
        const auto slot = id.slot_depth_index();
        const float engine_default = slot ? slot_depth_default(*slot) : d.default_value;
        if (slot) {
            EXPECT_EQ(d.default_value, 0.0f);
        }

        switch (d.kind.tag) {
            case DescTag::Linear:
            case DescTag::Exp:
            case DescTag::BipolarExp:
                ASSERT_TRUE(spec.kind.is_continuous());
                EXPECT_EQ(spec.min, d.min);
                EXPECT_EQ(spec.max, d.max);
                EXPECT_EQ(spec.default_value, engine_default);
                EXPECT_EQ(spec.unit, d.unit);
                break;
            case DescTag::Integer: {
                // A stepped parameter whose label index is shifted by the engine minimum; its
                // labels are the engine's value texts.
                ASSERT_TRUE(spec.kind.is_stepped());
                // The plug-in range always starts at 0. An engine range of -2 to 2, for example,
                // becomes 0 to 4 with five labels, and label k is the engine's text for
                // qel_value(clap, k).
                EXPECT_EQ(spec.min, 0.0f);
                EXPECT_EQ(spec.max, d.max - d.min);
                EXPECT_EQ(qel_value(clap, spec.default_value), d.default_value);
                ASSERT_EQ(spec.kind.labels.size(), static_cast<std::size_t>(d.max - d.min) + 1);
                for (std::size_t k = 0; k < spec.kind.labels.size(); ++k)
                    EXPECT_EQ(spec.kind.labels[k], d.display(qel_value(clap, static_cast<float>(k))));
                break;
            }
            // Toggles share the engine range and default, and their texts are compared only at 0
            // and 1.
            case DescTag::Toggle:
                ASSERT_TRUE(spec.kind.is_toggle());
                EXPECT_EQ(spec.min, d.min);
                EXPECT_EQ(spec.max, d.max);
                EXPECT_EQ(spec.default_value, d.default_value);
                EXPECT_EQ(spec.format(1.0f), d.display(1.0f));
                EXPECT_EQ(spec.format(0.0f), d.display(0.0f));
                break;
            // Choices keep the engine's own range and default, and the label lists must match
            // element by element.
            case DescTag::Choice:
                ASSERT_TRUE(spec.kind.is_stepped());
                EXPECT_EQ(spec.min, d.min);
                EXPECT_EQ(spec.max, d.max);
                EXPECT_EQ(spec.default_value, d.default_value);
                ASSERT_EQ(spec.kind.labels.size(), d.kind.names.size());
                for (std::size_t k = 0; k < d.kind.names.size(); ++k) EXPECT_EQ(spec.kind.labels[k], d.kind.names[k]);
                break;
        }

        // The taper mids agree where the engine has one.
        switch (d.kind.tag) {
            case DescTag::Exp: EXPECT_EQ(spec.taper, Taper::exp(d.kind.mid)); break;
            case DescTag::BipolarExp: EXPECT_EQ(spec.taper, Taper::bipolar_exp(d.kind.mid)); break;
            // Kinds without an engine mid may only carry a linear or bipolar taper, never an exp
            // one.
            default: EXPECT_TRUE(spec.taper.kind == Taper::Kind::Linear || spec.taper.kind == Taper::Kind::Bipolar);
        }
    }
}

// The route and setup ids run from FIRST_ROUTE_CLAP_ID through the last setup field. Each must
// resolve to a patch-state field whose default equals the plug-in default, and qel_value must pass
// its values through unchanged (5 stays 5).
TEST(PluginTableTest, RouteAndSetupDefaultsAreTheDefaultPatch) {
    for (std::size_t clap = FIRST_ROUTE_CLAP_ID; clap < FIRST_SETUP_CLAP_ID + SETUP_FIELD_COUNT; ++clap) {
        const auto ref = patch_state_ref(clap);
        ASSERT_TRUE(ref) << clap;
        EXPECT_EQ(qel7d::PARAMS[clap].default_value, patch_state_default(*ref)) << qel7d::PARAMS[clap].name;
        EXPECT_EQ(qel_value(clap, 5.0f), 5.0f);
    }
    // From ARP_FIRST to the end of the table, no id resolves to patch state.
    for (std::size_t clap = qel7d::ARP_FIRST; clap < qel7d::PARAM_COUNT; ++clap) EXPECT_FALSE(patch_state_ref(clap));
}

TEST(PluginTableTest, RouteLabelsAreTheMatrixNames) {
    const auto expect_labels = [](std::size_t clap, std::span<const std::string_view> names) {
        const auto labels = qel7d::PARAMS[clap].kind.labels;
        ASSERT_EQ(labels.size(), names.size()) << clap;
        for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(labels[k], names[k]) << clap;
    };
    // Each layer has 16 route slots. Fields 1 and 4 list the sources, field 2 the destinations,
    // and fields 3 and 5 the curves.
    for (std::uint32_t layer = 0; layer < LAYER_COUNT; ++layer) {
        for (std::uint32_t slot = 0; slot < 16; ++slot) {
            expect_labels(qel7d::route_param_id(layer, slot, 1), matrix::SOURCE_LABELS);
            expect_labels(qel7d::route_param_id(layer, slot, 2), matrix::DEST_LABELS);
            expect_labels(qel7d::route_param_id(layer, slot, 3), matrix::CURVE_NAMES);
            expect_labels(qel7d::route_param_id(layer, slot, 4), matrix::SOURCE_LABELS);
            expect_labels(qel7d::route_param_id(layer, slot, 5), matrix::CURVE_NAMES);
        }
    }
}

}  // namespace
}  // namespace qel7d_engine::params
