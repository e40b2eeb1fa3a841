// The glyph-procedure interpreter: path points mapped by the font matrix,
// d0 and d1, curves as points, inline images as their unit square placed by
// the CTM, and the bounds that keep a hostile procedure finite.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "content/pd_glyph_handler.h"
#include "fonts/pd_font.h"
#include "objects/pd_parser.h"

namespace {

typedef std::vector<std::pair<double, double>> Points;

// One procedure run over text, with the handler kept for its results.
struct ProcRun
{
    std::string strContent;
    PD_GLYPH_OUTLINE outline;
    CPD_GLYPH_HANDLER handler;

    ProcRun(const std::string& strProc, const PD_MATRIX& fontMatrix)
        : strContent(strProc),
          handler(new CPD_MEMORY_SOURCE(strContent.data(), static_cast<uint32_t>(strContent.size())), fontMatrix)
    {
        EXPECT_EQ(&outline, handler.run(&outline));
    }

    Points points() const
    {
        Points v;
        for (int i = 0; i < outline.nPoints; ++i)
            v.emplace_back(outline.points[2 * i], outline.points[2 * i + 1]);
        return v;
    }
};

PD_MATRIX matrix(double a, double b, double c, double d, double e, double f)
{
    double ad[6] = {a, b, c, d, e, f};
    return PD_MATRIX::fromSix(ad);
}

const PD_MATRIX kThousandth = matrix(0.001, 0, 0, 0.001, 0, 0);
const PD_MATRIX kIdentity = matrix(1, 0, 0, 1, 0, 0);

void expectPoints(const Points& expected, const Points& actual, const std::string& strWhat)
{
    ASSERT_EQ(expected.size(), actual.size()) << strWhat;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(expected[i].first, actual[i].first, 1e-12) << strWhat << " point " << i;
        EXPECT_NEAR(expected[i].second, actual[i].second, 1e-12) << strWhat << " point " << i;
    }
}

TEST(GlyphHandler, D0SquareGivesFourMappedPointsOnTheCurve)
{
    ProcRun run("0 0 d0 0 0 m 500 0 l 500 700 l h f", kThousandth);
    expectPoints({{0, 0}, {0.5, 0}, {0.5, 0.7}, {0, 0}}, run.points(), "square");
    for (int i = 0; i < run.outline.nPoints; ++i)
        EXPECT_EQ(1, run.outline.tags[i]);
    EXPECT_EQ(0, run.outline.nContours);
    ASSERT_NE(nullptr, run.outline.contourEnds);
    EXPECT_EQ(0, run.outline.contourEnds[0]);
    EXPECT_EQ(0.0, run.handler.m_dWidthY);
    for (double d : run.handler.m_charBox)
        EXPECT_EQ(0.0, d);
}

TEST(GlyphHandler, D0RecordsWidthAsBox)
{
    ProcRun run("600 20 d0", kThousandth);
    EXPECT_EQ(20.0, run.handler.m_dWidthY);
    EXPECT_EQ(0.0, run.handler.m_charBox[0]);
    EXPECT_EQ(0.0, run.handler.m_charBox[1]);
    EXPECT_EQ(600.0, run.handler.m_charBox[2]);
    EXPECT_EQ(20.0, run.handler.m_charBox[3]);
}

TEST(GlyphHandler, D1RecordsWidthYAndDeclaredBox)
{
    ProcRun run("1000 0 0 0 750 750 d1", kThousandth);
    EXPECT_EQ(0.0, run.handler.m_dWidthY);
    EXPECT_EQ(0.0, run.handler.m_charBox[0]);
    EXPECT_EQ(0.0, run.handler.m_charBox[1]);
    EXPECT_EQ(750.0, run.handler.m_charBox[2]);
    EXPECT_EQ(750.0, run.handler.m_charBox[3]);
    EXPECT_EQ(0, run.outline.nPoints);
    ASSERT_NE(nullptr, run.outline.contourEnds);
}

TEST(GlyphHandler, LastD1Wins)
{
    ProcRun run("10 1 0 0 5 5 d1 20 2 -1 -2 8 9 d1", kIdentity);
    EXPECT_EQ(2.0, run.handler.m_dWidthY);
    EXPECT_EQ(-1.0, run.handler.m_charBox[0]);
    EXPECT_EQ(-2.0, run.handler.m_charBox[1]);
    EXPECT_EQ(8.0, run.handler.m_charBox[2]);
    EXPECT_EQ(9.0, run.handler.m_charBox[3]);
}

TEST(GlyphHandler, ProcedureWithoutD0OrD1HasNoContourEnds)
{
    ProcRun run("0 0 m 10 10 l S", kIdentity);
    EXPECT_EQ(2, run.outline.nPoints);
    EXPECT_EQ(nullptr, run.outline.contourEnds);
    EXPECT_EQ(0.0, run.handler.m_dWidthY);
}

TEST(GlyphHandler, PathOperatorsAppendTheirPoints)
{
    struct Case
    {
        const char* szProc;
        Points expected;
    };
    const Case cases[] = {
        {"0 0 m 100 100 200 100 300 0 c", {{0, 0}, {100, 100}, {200, 100}, {300, 0}}},
        // v repeats the current point as its first control point.
        {"10 10 m 20 30 40 50 v", {{10, 10}, {10, 10}, {20, 30}, {40, 50}}},
        // y repeats the end point as its second control point: the point that
        // was last before the operator, not the new end.
        {"10 10 m 20 30 40 50 y", {{10, 10}, {20, 30}, {10, 10}, {40, 50}}},
        {"10 10 100 100 re f", {}},
        {"10 10 100 100 re 5 5 m", {{5, 5}}},
        // Every closing operator returns to the start of the current subpath.
        {"1 2 m 3 4 l h 5 6 m 7 8 l s 9 9 m b 4 4 m b*", {{1, 2}, {3, 4}, {1, 2}, {5, 6}, {7, 8}, {5, 6},
                                                         {9, 9}, {9, 9}, {4, 4}, {4, 4}}},
        // Painting, colour, clipping and text add nothing.
        {"1 0 0 rg 0 0 m 5 5 l f S B n W n BT /F1 12 Tf (ab) Tj [(c) 5 (d)] TJ ET /Fm1 Do 7 7 l",
         {{0, 0}, {5, 5}, {7, 7}}},
    };
    for (const Case& c : cases) {
        ProcRun run(c.szProc, kIdentity);
        expectPoints(c.expected, run.points(), c.szProc);
    }
}

TEST(GlyphHandler, FontMatrixMapsEveryPoint)
{
    // x' = x*a + y*c + e, y' = x*b + y*d + f.
    ProcRun run("10 20 m 30 40 l h", matrix(2, 0.5, -1, 3, 100, 200));
    expectPoints({{100 + 20 - 20, 200 + 5 + 60}, {100 + 60 - 40, 200 + 15 + 120}, {100, 265}}, run.points(),
                 "mapped");
}

TEST(GlyphHandler, CtmPlacesOnlyInlineImages)
{
    // The unit square of the image, through cm and then the font matrix; the
    // path point after Q is not moved by the CTM at all.
    ProcRun run("39.21 0 3 -1 36 58 d1 q 32 0 0 59 3 -1 cm BI /W 2 /H 2 /IM true /BPC 1 ID \x80\x40 EI Q "
                "2 0 0 2 0 0 cm 10 10 m",
                matrix(0.01, 0, 0, 0.01, 0, 0));
    expectPoints({{0.03, -0.01}, {0.03, 0.58}, {0.35, 0.58}, {0.35, -0.01}, {0.03, -0.01}, {0.1, 0.1}},
                 run.points(), "image");
}

TEST(GlyphHandler, SaveAndRestoreOfTheCtm)
{
    const std::string strImage = "BI /W 1 /H 1 /BPC 1 ID \x01 EI ";
    // Restored to the identity; a Q with nothing saved keeps the current CTM.
    ProcRun restored("q 5 0 0 5 0 0 cm Q " + strImage + "Q Q 2 0 0 2 1 1 cm " + strImage, kIdentity);
    expectPoints({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}},
                 restored.points(), "restored");
    // cm concatenates in front of the current CTM.
    ProcRun nested("1 0 0 1 10 0 cm 2 0 0 2 0 0 cm " + strImage, kIdentity);
    expectPoints({{10, 0}, {10, 2}, {12, 2}, {12, 0}, {10, 0}}, nested.points(), "nested");
}

TEST(GlyphHandler, ErrorKeepsThePointsSoFar)
{
    ProcRun run("0 0 m 1 1 l ) 2 2 l", kIdentity);
    expectPoints({{0, 0}, {1, 1}}, run.points(), "stopped");
}

TEST(GlyphHandler, PointsAreBoundedByTheOutlineCount)
{
    std::string strProc = "0 0 m ";
    for (int i = 0; i < 40000; ++i)
        strProc += "1 1 l ";
    strProc += "0 0 d0";
    ProcRun run(strProc, kIdentity);
    EXPECT_EQ(32767, run.outline.nPoints);
    // The procedure ended at the full outline: the d0 after it was not read.
    EXPECT_EQ(nullptr, run.outline.contourEnds);
}

TEST(GlyphHandler, RunEmptiesTheRecordFirst)
{
    std::string strFirst = "0 0 m 1 1 l 2 2 l";
    std::string strSecond = "5 5 m";
    PD_GLYPH_OUTLINE outline;
    {
        CPD_GLYPH_HANDLER h(new CPD_MEMORY_SOURCE(strFirst.data(), uint32_t(strFirst.size())), kIdentity);
        h.run(&outline);
    }
    outline.flags = 7;
    CPD_GLYPH_HANDLER h(new CPD_MEMORY_SOURCE(strSecond.data(), uint32_t(strSecond.size())), kIdentity);
    h.run(&outline);
    ASSERT_EQ(1, outline.nPoints);
    EXPECT_EQ(5.0, outline.points[0]);
    EXPECT_EQ(0, outline.flags);
}

} // namespace
