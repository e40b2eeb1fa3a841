// Measuring a glyph outline by flattening its curves.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fonts/pd_outline_box.h"

namespace {

// An outline built from points and tags; contour ends as given.
struct Outline {
    PD_GLYPH_OUTLINE outline;
    Outline(const std::vector<double>& xy, const std::vector<uint8_t>& tags, const std::vector<uint16_t>& ends)
    {
        outline.reserve(int16_t(tags.size()), int16_t(ends.size()));
        if (!tags.empty()) {
            std::memcpy(outline.points.get(), xy.data(), xy.size() * sizeof(double));
            std::memcpy(outline.tags.get(), tags.data(), tags.size());
        }
        if (!ends.empty())
            std::memcpy(outline.contourEnds.get(), ends.data(), ends.size() * sizeof(uint16_t));
    }
};

void expectBox(const PD_GLYPH_BOX& box, double left, double bottom, double right, double top)
{
    EXPECT_NEAR(box.left, left, 1e-9);
    EXPECT_NEAR(box.top, top, 1e-9);
    EXPECT_NEAR(box.width, right - left, 1e-9);
    EXPECT_NEAR(box.height, top - bottom, 1e-9);
}

TEST(OutlineBox, LinesGiveTheirCorners)
{
    Outline o({0.1, -0.2, 0.1, 0.7, 0.6, 0.7, 0.6, -0.2}, {1, 1, 1, 1}, {3});
    expectBox(measureOutline(o.outline), 0.1, -0.2, 0.6, 0.7);
}

TEST(OutlineBox, QuadraticCurveReachesBeyondItsEnds)
{
    // From (0, 0) over the control (0.5, 1) to (1, 0): the curve peaks at 0.5,
    // which the flattening meets at t = 1/2 (6 steps here).
    Outline o({0, 0, 0.5, 1, 1, 0}, {1, 0, 1}, {2});
    expectBox(measureOutline(o.outline), 0, 0, 1, 0.5);
}

TEST(OutlineBox, CubicCurveStaysInsideItsControlPolygon)
{
    Outline o({0, 0, 0, 1, 1, 1, 1, 0}, {1, 2, 2, 1}, {3});
    PD_GLYPH_BOX box = measureOutline(o.outline);
    EXPECT_NEAR(box.left, 0, 1e-9);
    EXPECT_NEAR(box.width, 1, 1e-9);
    EXPECT_GT(box.top, 0.7); // the true peak is 0.75
    EXPECT_LE(box.top, 0.75 + 1e-9);
}

TEST(OutlineBox, ImpliedPointsAndClosingSegment)
{
    // Two quadratic controls in a row stand for one curve through their
    // middle; the closing segment runs back to the first point.
    Outline o({0, 0, 0.2, 0.8, 0.8, 0.8, 1, 0}, {1, 0, 0, 1}, {3});
    PD_GLYPH_BOX box = measureOutline(o.outline);
    EXPECT_NEAR(box.left, 0, 1e-9);
    EXPECT_NEAR(box.width, 1, 1e-9);
    EXPECT_GT(box.top, 0.3);
    EXPECT_LT(box.top, 0.8);
}

TEST(OutlineBox, DegenerateOutlinesGiveTheZeroBox)
{
    struct Case {
        const char* szName;
        std::vector<double> xy;
        std::vector<uint8_t> tags;
        std::vector<uint16_t> ends;
    } cases[] = {
        {"no points", {}, {}, {}},
        {"one point", {0.5, 0.5}, {1}, {0}},
        {"six pending points", {0, 0, .1, .1, .2, .2, .3, .3, .4, .4, .5, .5, .6, .6, 1, 0},
         {1, 0, 0, 0, 0, 0, 0, 1}, {7}},
        {"contour end past the points", {0, 0, 1, 1}, {1, 1}, {9}},
    };
    for (const Case& c : cases) {
        Outline o(c.xy, c.tags, c.ends);
        PD_GLYPH_BOX box = measureOutline(o.outline);
        EXPECT_EQ(box.left, 0) << c.szName;
        EXPECT_EQ(box.width, 0) << c.szName;
        EXPECT_EQ(box.height, 0) << c.szName;
        EXPECT_EQ(box.top, 0) << c.szName;
    }
}

TEST(OutlineBox, OutlineWithoutContoursIsOneOpenChain)
{
    // Not closed: the last point does not lead back to the first.
    Outline o({0, 0, 1, 0, 1, 1}, {1, 1, 1}, {});
    o.outline.nContours = 0;
    expectBox(measureOutline(o.outline), 0, 0, 1, 1);
}

TEST(OutlineBox, UnknownTagsAreSkipped)
{
    Outline o({0, 0, 5, 5, 1, 1}, {1, 7, 1}, {2});
    expectBox(measureOutline(o.outline), 0, 0, 1, 1);
}

} // namespace
