/*
 * Tests the modulation matrix. RouteList::from_slots turns a slot table into a packed route list,
 * skipping incomplete slots, scaling depth by destination and choosing scale modes. The tests also
 * cover the default patch table, the SVG-style point text that curve_glyph builds for each curve,
 * and the apply_polarity/apply_shape pair behind curve numbers. Each RouteList test builds enabled
 * slots with `slot`, passes arrays or tables to from_slots and checks count, order and route
 * fields.
 */
#include "qel7d/engine/params/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qel7d_engine::matrix {
namespace {

// Only source, destination and depth are set and the slot is enabled; every other field keeps the
// MatrixSlot default.
MatrixSlot slot(SourceId source, DestId dest, float depth) {
    MatrixSlot s;
    s.source = source;
    s.dest = dest;
    s.depth = depth;
    s.enabled = true;
    return s;
}

// A slot makes no route when its depth is zero of either sign, it is disabled, its source or
// destination is None, or it is default-constructed.
TEST(RouteListTest, IncompleteSlotsYieldNoRoute) {
    MatrixSlot off = slot(SourceId::Env1, DestId::Cutoff, 0.5f);
    off.enabled = false;
    const MatrixSlot cases[] = {
        slot(SourceId::Env1, DestId::Cutoff, 0.0f), slot(SourceId::Env1, DestId::Cutoff, -0.0f), off,
        slot(SourceId::None, DestId::Cutoff, 0.5f), slot(SourceId::Env1, DestId::None, 0.5f),    MatrixSlot{},
    };
    for (const MatrixSlot& s : cases) {
        // The case fills every slot of the table, so accepting it would give a count above zero.
        const MatrixTable table = [&] {
            MatrixTable t;
            t.fill(s);
            return t;
        }();
        EXPECT_EQ(RouteList::from_slots(table).count, 0u);
    }
    // Empty input gives an empty list.
    EXPECT_EQ(RouteList::from_slots({}).count, 0u);
}

TEST(RouteListTest, DepthScalingPerDestination) {
    struct Case {
        const char* what;
        DestId dest;
        float depth;
        float route_depth;
    };
    // Expected scaling: pitch is depth cubed times 12, so -0.5 gives -0.125 * 12 = -1.5. Cutoff
    // and cross mod sweep are times 48 (0.5 gives 24), pwm times 0.5, cross mod amount times 4 and
    // LFO 1 rate times 2, while amp and env 2 sustain pass unchanged.
    const Case CASES[] = {
        {"vibrato of the default patch", DestId::Pitch, DEFAULT_VIBRATO_DEPTH, 0.0500029f},
        {"pitch is cubed", DestId::Pitch, -0.5f, -1.5f},
        {"pitch full", DestId::Pitch, 1.0f, 12.0f},
        {"cutoff", DestId::Cutoff, 0.5f, 24.0f},
        {"cross mod sweep", DestId::CrossModSweep, -0.25f, -12.0f},
        {"pwm", DestId::PwmBoth, 1.0f, 0.5f},
        {"cross mod amount", DestId::CrossModAmt, 0.5f, 2.0f},
        {"lfo 1 rate", DestId::Lfo1Rate, 0.5f, 1.0f},
        {"amp", DestId::Amp, -0.3f, -0.3f},
        {"env 2 sustain", DestId::Env2Sustain, 0.7f, 0.7f},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const MatrixSlot s[] = {slot(SourceId::Lfo1, c.dest, c.depth)};
        const RouteList list = RouteList::from_slots(s);
        ASSERT_EQ(list.count, 1u);
        EXPECT_NEAR(list.routes[0].depth, c.route_depth, 1e-6f);
        // Routes store ids one below the enum value; Lfo1 lands as source 2.
        EXPECT_EQ(list.routes[0].dest, static_cast<std::uint8_t>(c.dest) - 1);
        EXPECT_EQ(list.routes[0].source, 2);
    }
    // The vibrato depth cubes to 0.05 semitones exactly as the float arithmetic gives it.
    const float d = DEFAULT_VIBRATO_DEPTH;
    const MatrixSlot s[] = {slot(SourceId::Lfo1, DestId::Pitch, d)};
    // Exact equality requires from_slots to compute d * d * d * 12 in float in this order.
    EXPECT_EQ(RouteList::from_slots(s).routes[0].depth, d * d * d * 12.0f);
}

// NaN is not equal to zero, so the slot counts as complete and its NaN depth is kept.
TEST(RouteListTest, NanDepthPassesThrough) {
    const MatrixSlot s[] = {slot(SourceId::Env1, DestId::Pitch, std::numeric_limits<float>::quiet_NaN())};
    const RouteList list = RouteList::from_slots(s);
    ASSERT_EQ(list.count, 1u);
    EXPECT_TRUE(std::isnan(list.routes[0].depth));
}

TEST(RouteListTest, ScaleModes) {
    struct Case {
        const char* what;
        SourceId scale;
        std::uint8_t polarity;
        std::uint8_t mode;
    };
    // With Lin polarity, Velocity, ModWheel and None keep SCALE_AS_IS while the LFOs, pitch wheel,
    // stack pos and spread get SCALE_HALF_UP. Unipolar also gives SCALE_HALF_UP for LFO 1, and
    // Bipolar and Abs pick their own modes.
    constexpr Case CASES[] = {
        {"velocity, Lin", SourceId::Velocity, POLARITY_AS_IS, SCALE_AS_IS},
        {"LFO 1, Lin", SourceId::Lfo1, POLARITY_AS_IS, SCALE_HALF_UP},
        {"LFO 1, Bipolar", SourceId::Lfo1, POLARITY_BIPOLAR, SCALE_BIPOLAR},
        {"LFO 1, Unipolar", SourceId::Lfo1, POLARITY_UNIPOLAR, SCALE_HALF_UP},
        {"LFO 1, Abs", SourceId::Lfo1, POLARITY_ABSOLUTE, SCALE_ABSOLUTE},
        {"pitch wheel, Lin", SourceId::PitchWheel, POLARITY_AS_IS, SCALE_HALF_UP},
        {"stack pos, Lin", SourceId::StackPos, POLARITY_AS_IS, SCALE_HALF_UP},
        {"spread, Lin", SourceId::Spread, POLARITY_AS_IS, SCALE_HALF_UP},
        {"LFO 2, Lin", SourceId::Lfo2, POLARITY_AS_IS, SCALE_HALF_UP},
        {"mod wheel, Lin", SourceId::ModWheel, POLARITY_AS_IS, SCALE_AS_IS},
        {"none, Lin", SourceId::None, POLARITY_AS_IS, SCALE_AS_IS},
        {"none, Bipolar", SourceId::None, POLARITY_BIPOLAR, SCALE_BIPOLAR},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        MatrixSlot s = slot(SourceId::Env1, DestId::Cutoff, 0.5f);
        s.scale_source = c.scale;
        s.scale_polarity = c.polarity;
        s.scale_shape = SHAPE_LOG;
        s.curve_polarity = POLARITY_UNIPOLAR;
        s.curve_shape = SHAPE_EXP;
        const MatrixSlot one[] = {s};
        const Route r = RouteList::from_slots(one).routes[0];
        EXPECT_EQ(r.scale_mode, c.mode);
        // A None scale source still sets a mode but clears has_scale.
        EXPECT_EQ(r.has_scale, c.scale != SourceId::None);
        // Without a scale source the route holds the NO_SCALE_SOURCE sentinel in place of an
        // index.
        EXPECT_EQ(r.scale_source, c.scale == SourceId::None ? NO_SCALE_SOURCE : static_cast<std::uint8_t>(c.scale) - 1);
        EXPECT_EQ(r.scale_shape, SHAPE_LOG);
        EXPECT_EQ(r.curve_polarity, POLARITY_UNIPOLAR);
        EXPECT_EQ(r.curve_shape, SHAPE_EXP);
    }
}

// Gaps in the table are skipped while slot order is kept; Key becomes source 5, StackPos 11 and
// Pan destination 7.
TEST(RouteListTest, RoutesKeepSlotOrder) {
    MatrixTable t{};
    t[0] = slot(SourceId::Env1, DestId::Amp, 0.1f);
    t[4] = slot(SourceId::Key, DestId::Cutoff, 0.2f);
    t[8] = slot(SourceId::StackPos, DestId::Pan, 0.3f);
    t[9] = slot(SourceId::Velocity, DestId::Resonance, 0.0f);  // no depth: skipped
    const RouteList list = RouteList::from_slots(t);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.routes[0].source, 0);
    EXPECT_EQ(list.routes[1].source, 5);
    EXPECT_EQ(list.routes[2].source, 11);
    EXPECT_EQ(list.routes[2].dest, 7);
    EXPECT_EQ(list.routes[2].depth, 0.3f);
    // Entries past the count keep their default Route value.
    EXPECT_EQ(list.routes[3], Route{});  // untouched past the count
}

TEST(RouteListTest, AllSixteenSlotsAndBeyond) {
    // Each slot's depth (i + 1) / 32 is unique, so a route's depth shows which slot it came from.
    std::vector<MatrixSlot> slots(20, slot(SourceId::Env1, DestId::Amp, 1.0f));
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i].depth = static_cast<float>(i + 1) / 32.0f;
    const RouteList full = RouteList::from_slots(std::span(slots).first(16));
    EXPECT_EQ(full.count, 16u);
    EXPECT_EQ(full.routes[15].depth, 16.0f / 32.0f);
    // More slots than a layer has: the routes past the capacity are dropped, not written.
    const RouteList over = RouteList::from_slots(slots);
    EXPECT_EQ(over.count, ROUTE_CAPACITY);
    EXPECT_EQ(over.routes[15].depth, 16.0f / 32.0f);
}

// The default patch has three slots; its vibrato depth 0.160918 cubed and times 12 gives about
// 0.05 semitones (0.160918^3 is about 0.004167).
TEST(DefaultPatchTest, ThreeRoutes) {
    const MatrixTable t = default_patch();
    EXPECT_EQ(t[0], slot(SourceId::Env2, DestId::Amp, 1.0f));
    EXPECT_EQ(t[1], slot(SourceId::Lfo1, DestId::Pitch, 0.160918f));
    EXPECT_EQ(t[2], slot(SourceId::Spread, DestId::Pan, 1.0f));
    for (std::size_t i = 3; i < SLOT_COUNT; ++i) EXPECT_EQ(t[i], MatrixSlot{}) << i;
    const RouteList list = RouteList::from_slots(t);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.routes[0].dest, static_cast<std::uint8_t>(DestId::Amp) - 1);
    EXPECT_NEAR(list.routes[1].depth, 0.05f, 1e-5f);
}

// The k-th "x,y" pair of a glyph's point text.
std::string point(const CurveGlyph& g, std::size_t k) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < k; ++i) start = g.points.find(' ', start) + 1;
    const std::size_t end = g.points.find(' ', start);
    return g.points.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(CurveGlyphTest, EndsAndBands) {
    struct Case {
        std::uint8_t curve;
        float x_start;
        const char* first;
        const char* mid;
        const char* last;
    };
    // Index 48 is the middle and 96 the last of the drawn points, and y is drawn upside down (100
    // at the bottom). Bipolar curves start at x 50 with width 50. The unipolar curves run y from
    // 50 down to 0, so the middle 0.5 draws at 25 and its exp square 0.25 at 37.5.
    constexpr Case CASES[] = {
        {0, 0.0f, "0.0,100.0", "50.0,50.0", "100.0,0.0"},    // Lin
        {1, 0.0f, "0.0,100.0", "50.0,50.0", "100.0,0.0"},    // Exp
        {2, 0.0f, "0.0,100.0", "50.0,50.0", "100.0,0.0"},    // Log
        {3, 50.0f, "50.0,100.0", "75.0,50.0", "100.0,0.0"},  // Bipolar
        {4, 50.0f, "50.0,100.0", "75.0,50.0", "100.0,0.0"},  // Bipolar Exp
        {6, 0.0f, "0.0,0.0", "50.0,50.0", "100.0,0.0"},      // Abs
        {9, 0.0f, "0.0,50.0", "50.0,25.0", "100.0,0.0"},     // Unipolar
        {10, 0.0f, "0.0,50.0", "50.0,37.5", "100.0,0.0"},    // Unipolar Exp: 0.25 at the middle
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(static_cast<int>(c.curve));
        const CurveGlyph g = curve_glyph(c.curve);
        EXPECT_EQ(g.curve, c.curve);
        EXPECT_EQ(g.x_start, c.x_start);
        // Each glyph ends at x 100, so width and x_start always sum to 100.
        EXPECT_EQ(g.width, 100.0f - c.x_start);
        EXPECT_EQ(point(g, 0), c.first);
        EXPECT_EQ(point(g, 48), c.mid);
        EXPECT_EQ(point(g, 96), c.last);
    }
}

TEST(CurveGlyphTest, PointTextForm) {
    for (const CurveGlyph& g : curve_glyphs()) {
        SCOPED_TRACE(static_cast<int>(g.curve));
        std::size_t spaces = 0;
        for (char ch : g.points) spaces += ch == ' ';
        // GLYPH_POINTS pairs joined by single spaces gives exactly GLYPH_POINTS - 1 spaces and no
        // double space.
        EXPECT_EQ(spaces, GLYPH_POINTS - 1);
        EXPECT_EQ(g.points.find("  "), std::string::npos);
        for (std::size_t k = 0; k < GLYPH_POINTS; ++k) {
            const std::string p = point(g, k);
            const auto comma = p.find(',');
            ASSERT_NE(comma, std::string::npos) << p;
            // One decimal on both halves, never a minus sign (the box is 0..100).
            EXPECT_EQ(p[comma - 2], '.') << p;
            EXPECT_EQ(p[p.size() - 2], '.') << p;
            EXPECT_EQ(p.find('-'), std::string::npos) << p;
        }
    }
    const auto all = curve_glyphs();
    // curve_glyphs lists the glyphs in curve-number order.
    for (std::size_t n = 0; n < CURVE_COUNT; ++n) EXPECT_EQ(all[n].curve, n);
}

// A curve number past the last one draws as Lin but keeps its own number and starts at x 0.
TEST(CurveGlyphTest, OutOfRangeCurveDrawsAsLin) {
    const CurveGlyph lin = curve_glyph(0);
    const CurveGlyph g13 = curve_glyph(13);
    EXPECT_EQ(g13.points, lin.points);
    EXPECT_EQ(g13.x_start, 0.0f);
    EXPECT_EQ(g13.curve, 13);
    EXPECT_EQ(curve_glyph(255).points, lin.points);
    // The first steps of Lin: x moves by 100/96, one decimal rounded from the binary value.
    EXPECT_EQ(lin.points.substr(0, 37), "0.0,100.0 1.0,99.0 2.1,97.9 3.1,96.9 ");
}

TEST(CurvesTest, PolarityAndShape) {
    struct Case {
        std::uint8_t curve;
        float x;
        float y;
    };
    const Case CASES[] = {
        // not constexpr: std::sqrt is not a constant expression in every compiler
        {0, -0.5f, -0.5f},           {1, -0.5f, -0.25f}, {2, 0.25f, 0.5f}, {2, -0.25f, -0.5f}, {3, 0.25f, -0.5f},
        {4, 0.25f, -0.25f},          {5, 1.0f, 1.0f},    {6, -0.5f, 0.5f}, {8, -0.25f, 0.5f},  {9, -1.0f, 0.0f},
        {11, 0.0f, std::sqrt(0.5f)},
    };
    for (const auto& c : CASES) {
        // Curve number is polarity * 3 + shape. For example, curve 11 is polarity 3, which maps
        // -1..1 to 0..1, with shape 2, a sign-keeping square root, so 0 becomes 0.5 and then
        // sqrt(0.5). Curve 4 maps 0.25 to -0.5 and squares it with its sign to -0.25.
        const std::uint8_t polarity = c.curve / 3;
        const std::uint8_t shape = c.curve % 3;
        EXPECT_FLOAT_EQ(apply_shape(shape, apply_polarity(polarity, c.x)), c.y) << CURVE_NAMES[c.curve];
        EXPECT_EQ(curve_of(polarity, shape), c.curve);
    }
}

}  // namespace
}  // namespace qel7d_engine::matrix
