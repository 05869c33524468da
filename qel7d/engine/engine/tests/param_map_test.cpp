/*
 * Checks pure mappings from host parameter values to engine state. apply_route_field writes one
 * field of a MatrixSlot, split_key_of turns a value into a key, and a compile-time factory
 * LayerState carries the default patch and slot depths. Values outside a field's range map to
 * None, to the first curve, or to a clamp.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qel7d/engine/engine/param_map.h"
#include "qel7d/engine/synth/layer_state.h"

namespace {

using namespace qel7d_engine;
using matrix::DestId;
using matrix::MatrixSlot;
using matrix::SourceId;
using params::RouteField;

TEST(ParamMapTest, RouteFieldsStoreInRangeValuesOnly) {
    MatrixSlot s;
    // On is a threshold: 0.5 enables and 0.49 disables.
    bridge::apply_route_field(s, RouteField::On, 0.5f);
    EXPECT_TRUE(s.enabled);
    bridge::apply_route_field(s, RouteField::On, 0.49f);
    EXPECT_FALSE(s.enabled);

    // Index 12 is the last source accepted. 13 falls outside the range and gives None.
    bridge::apply_route_field(s, RouteField::Source, 12.0f);
    EXPECT_EQ(s.source, SourceId::StackPos);
    bridge::apply_route_field(s, RouteField::Source, 13.0f);
    EXPECT_EQ(s.source, SourceId::None);
    // 15.4 rounds to index 15, and 16 is out of range.
    bridge::apply_route_field(s, RouteField::Dest, 15.4f);
    EXPECT_EQ(s.dest, DestId::Env2Sustain);
    bridge::apply_route_field(s, RouteField::Dest, 16.0f);
    EXPECT_EQ(s.dest, DestId::None);
    bridge::apply_route_field(s, RouteField::ScaleBy, 0.5f);  // rounds to 1
    EXPECT_EQ(s.scale_source, SourceId::Env1);
    // A negative index also gives None.
    bridge::apply_route_field(s, RouteField::ScaleBy, -3.0f);
    EXPECT_EQ(s.scale_source, SourceId::None);

    // One curve index carries both polarity and shape. Both examples here fit index = 3 × polarity
    // + shape: 11 gives 3 and 2, and 7 gives 2 and 1.
    bridge::apply_route_field(s, RouteField::Curve, 11.0f);  // "Unipolar Log"
    EXPECT_EQ(s.curve_polarity, 3);
    EXPECT_EQ(s.curve_shape, 2);
    bridge::apply_route_field(s, RouteField::Curve, 12.0f);  // out of range: "Lin"
    EXPECT_EQ(s.curve_polarity, 0);
    EXPECT_EQ(s.curve_shape, 0);
    bridge::apply_route_field(s, RouteField::ScaleCurve, 7.0f);  // "Abs Exp"
    EXPECT_EQ(s.scale_polarity, 2);
    EXPECT_EQ(s.scale_shape, 1);
    bridge::apply_route_field(s, RouteField::ScaleCurve, std::nanf(""));  // NaN reads as 0
    EXPECT_EQ(s.scale_polarity, 0);
    EXPECT_EQ(s.scale_shape, 0);
    EXPECT_FALSE(s.enabled);  // other fields leave On alone
}

TEST(ParamMapTest, SplitKeyIsCappedAt127) {
    EXPECT_EQ(bridge::split_key_of(200.0f), 127);
    // Values round to the nearest key and clamp to 0..127, so 59.5 gives 60 and -4 gives 0.
    EXPECT_EQ(bridge::split_key_of(59.5f), 60);
    EXPECT_EQ(bridge::split_key_of(-4.0f), 0);
    EXPECT_EQ(bridge::split_key_of(1e9f), 127);
}

TEST(LayerStateTest, FactoryDefaultCarriesTheDefaultPatchAndItsDepths) {
    // constexpr requires factory_default to be evaluable at compile time.
    constexpr synth::LayerState s = synth::LayerState::factory_default();
    EXPECT_EQ(s.slots, matrix::default_patch());
    EXPECT_EQ(s.params[params::ParamId::slot_depth(0)], 1.0f);
    // Comparing the bit pattern checks the exact stored float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.params[params::ParamId::slot_depth(1)]), 0x3E24C7B0u);
    EXPECT_EQ(s.params[params::ParamId::slot_depth(2)], 1.0f);
    for (std::size_t i = 3; i < 16; ++i) EXPECT_EQ(s.params[params::ParamId::slot_depth(i)], 0.0f) << i;
    EXPECT_EQ(s.params[params::ParamId::CUTOFF], 1000.0f);
    EXPECT_EQ(s.params[params::ParamId::OSC2_OCTAVE], -1.0f);
}

}  // namespace
