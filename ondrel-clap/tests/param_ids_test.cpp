/*
 * Checks ParamIds::make against three table shapes. The first is the test kit's table, whose ids
 * equal their indexes. The second has sparse ids stored out of order. The last are tables that
 * must be refused for a missing or a shared id, and those tests check the exact message text. Ids
 * outside the table must look up to no value.
 */
#include "ondrel-clap/param_ids.h"

#include <gtest/gtest.h>

#include <array>

#include "testkit/params.h"

namespace {

using namespace ondrel_model::param;
using ondrel_clap::params::ParamIds;

TEST(ParamIds, DenseTableIsTheIdentity) {
    auto made = ParamIds::make(testkit::PARAMS);
    ASSERT_TRUE(std::holds_alternative<ParamIds>(made));
    const auto& ids = std::get<ParamIds>(made);
    EXPECT_EQ(ids.size(), testkit::PARAM_COUNT);
    for (std::uint32_t i = 0; i < testkit::PARAM_COUNT; ++i) EXPECT_EQ(ids.index(i), i);
    // PARAM_COUNT is one past the last id, so this lookup must miss.
    EXPECT_FALSE(ids.index(testkit::PARAM_COUNT).has_value());
    EXPECT_FALSE(ids.index(NO_ID).has_value());
}

TEST(ParamIds, SparseIdsAreFoundByBinarySearch) {
    const std::array<ParamSpec, 3> table{continuous("A", 0, 1, 0, Taper::linear(), "", 2).with_id(900),
                                         continuous("B", 0, 1, 0, Taper::linear(), "", 2).with_id(7),
                                         toggle("C", false).with_id(42)};
    // The ids 900, 7 and 42 sit out of order in the table; after the sort, lookups must still
    // return their table positions 0, 1 and 2.
    const auto ids = std::get<ParamIds>(ParamIds::make(table));
    EXPECT_EQ(ids.index(900), 0u);
    EXPECT_EQ(ids.index(7), 1u);
    EXPECT_EQ(ids.index(42), 2u);
    EXPECT_FALSE(ids.index(8).has_value());
}

TEST(ParamIds, BrokenTablesAreDescribed) {
    // The second spec gets no with_id, so the message must name index 1 and its name.
    const std::array<ParamSpec, 2> missing{toggle("Ok", false).with_id(1), toggle("Nameless", false)};
    EXPECT_EQ(std::get<std::string>(ParamIds::make(missing)),
              "param 1 (\"Nameless\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save "
              "automation and projects against it");
    const std::array<ParamSpec, 3> shared{toggle("A", false).with_id(5), toggle("B", false).with_id(2),
                                          toggle("C", false).with_id(5)};
    const std::string text = std::get<std::string>(ParamIds::make(shared));
    // Order among equal ids is not defined, so either name may come first.
    EXPECT_TRUE(text == "params \"A\" and \"C\" share id 5. Param ids must be unique" ||
                text == "params \"C\" and \"A\" share id 5. Param ids must be unique")
        << text;
}

}  // namespace
