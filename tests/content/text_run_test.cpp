// The text run's code cursor and values, and the outline measuring.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "content/pd_outline_box.h"
#include "content/pd_text_run.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_encoding.h"

namespace {

// A font that only has an encoding (and maybe a ToUnicode map): enough for
// the run's cursor and values.
class EncodingOnlyFont : public CPD_FONT {
public:
    explicit EncodingOnlyFont(PD_ENCODING* pEncoding) : CPD_FONT(PD_FONTKIND_OTHER)
    {
        m_pdfDesc.setEncoding(pEncoding);
    }
};

std::vector<int32_t> codesOf(PD_TEXT_RUN& run)
{
    std::vector<int32_t> codes;
    for (int32_t i = run.nextCode(); i >= 0; i = run.nextCode())
        codes.push_back(i);
    return codes;
}

TEST(TextRun, TwoByteCodesPairATrailingByteWithZero)
{
    EncodingOnlyFont font(new PD_ENC_IDENTITY);
    PD_TEXT_RUN run;
    run.m_pFont = &font;
    const uint8_t ab[3] = {0x00, 0x41, 0x42};
    run.setString(ab, 3);
    EXPECT_EQ(codesOf(run), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(run.codeAt(0), 0x0041u);
    EXPECT_EQ(run.codeAt(1), 0x4200u);
    const uint16_t* pValues = nullptr;
    ASSERT_EQ(run.valuesOf(1, &pValues), 1u);
    EXPECT_EQ(pValues[0], 0x4200);
    EXPECT_EQ(run.fallbackOf(0), 0x0041); // two-byte fonts fall back on the code itself
}

TEST(TextRun, OneByteCodesAndTheirFallback)
{
    EncodingOnlyFont font(new PD_ENC_NAMED(PD_BUILTIN_STANDARD));
    PD_TEXT_RUN run;
    run.m_pFont = &font;
    const uint8_t ab[3] = {'A', 0x27, 0x80};
    run.setString(ab, 3);
    EXPECT_EQ(codesOf(run), (std::vector<int32_t>{0, 1, 2}));
    const uint16_t* pValues = nullptr;
    ASSERT_EQ(run.valuesOf(1, &pValues), 1u);
    EXPECT_EQ(pValues[0], 0x2019); // Standard quoteright
    EXPECT_EQ(run.fallbackOf(1), 0x0027); // WinAnsi quotesingle
    EXPECT_EQ(run.fallbackOf(2), 0x20AC); // WinAnsi Euro
}

TEST(TextRun, CursorNeedsAFontWithAnEncoding)
{
    PD_TEXT_RUN run;
    const uint8_t a = 'A';
    run.setString(&a, 1);
    EXPECT_EQ(run.nextCode(), -2);
    EncodingOnlyFont font(nullptr);
    run.m_pFont = &font;
    EXPECT_EQ(run.nextCode(), -3);
    const uint16_t* pValues = nullptr;
    EXPECT_EQ(run.valuesOf(0, &pValues), 0u);
    EXPECT_EQ(run.fallbackOf(0), 'A');
}

TEST(TextRun, ToUnicodeEntriesComeBeforeTheEncoding)
{
    EncodingOnlyFont font(new PD_ENC_NAMED(PD_BUILTIN_WINANSI));
    font.m_pToUnicode = new PD_TOUNICODE_MAP();
    const uint16_t fi[2] = {'f', 'i'};
    ASSERT_TRUE(font.m_pToUnicode->addMapping('A', fi, 2));
    PD_TEXT_RUN run;
    run.m_pFont = &font;
    const uint8_t ab[2] = {'A', 'B'};
    run.setString(ab, 2);
    const uint16_t* pValues = nullptr;
    ASSERT_EQ(run.valuesOf(0, &pValues), 2u);
    EXPECT_EQ(pValues[0], 'f');
    EXPECT_EQ(pValues[1], 'i');
    ASSERT_EQ(run.valuesOf(1, &pValues), 1u);
    EXPECT_EQ(pValues[0], 'B');
}

TEST(TextRun, StringsOfAnyLengthAreCopiedWithTwoZeros)
{
    EncodingOnlyFont font(new PD_ENC_IDENTITY);
    PD_TEXT_RUN run;
    run.m_pFont = &font;
    std::vector<uint8_t> big(1000, 0x41);
    run.setString(big.data(), 1000);
    EXPECT_EQ(codesOf(run).size(), 500u);
    run.setString(big.data(), 1); // a shorter string in the same buffer
    ASSERT_EQ(codesOf(run).size(), 1u);
    EXPECT_EQ(run.codeAt(0), 0x4100u);
    run.setString(nullptr, 0);
    EXPECT_TRUE(codesOf(run).empty());
}

// A font that measures every code as base + code / 1000 and counts how often
// it is asked.
class CountingFont : public CPD_FONT {
public:
    CountingFont(PD_ENCODING* pEncoding, double dBase) : CPD_FONT(PD_FONTKIND_TYPE1), m_dBase(dBase)
    {
        m_pdfDesc.setEncoding(pEncoding);
    }
    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override
    {
        ++m_nAsked;
        pOut->dx = m_dBase + codeOf(pCode) / 1000.0;
        pOut->dy = -m_dBase;
        return PD_GLYPH_OK;
    }
    int m_nAsked = 0;

private:
    double m_dBase;
};

// The run keeps each font's answers per code: a font is asked once per code,
// and neither another font nor another code sharing the slot ever answers.
TEST(TextRun, RemembersAnswersPerFontAndCode)
{
    CountingFont fontA(new PD_ENC_NAMED(PD_BUILTIN_WINANSI), 1.0);
    CountingFont fontB(new PD_ENC_NAMED(PD_BUILTIN_WINANSI), 2.0);
    fontB.m_pToUnicode = new PD_TOUNICODE_MAP();
    const uint16_t fi[2] = {'f', 'i'};
    ASSERT_TRUE(fontB.m_pToUnicode->addMapping('A', fi, 2));
    PD_TEXT_RUN run;
    const uint8_t ab[2] = {'A', 'B'};
    for (int nRound = 0; nRound < 3; ++nRound) {
        for (CountingFont* pFont : {&fontA, &fontB}) {
            run.m_pFont = pFont;
            run.setString(ab, 2);
            double dBase = pFont == &fontA ? 1.0 : 2.0;
            EXPECT_DOUBLE_EQ(run.advanceOf(0).dx, dBase + 0.065);
            EXPECT_DOUBLE_EQ(run.advanceOf(1).dx, dBase + 0.066);
            EXPECT_DOUBLE_EQ(run.advanceOf(1).dy, -dBase);
            const uint16_t* pValues = nullptr;
            uint32_t n = run.valuesOf(0, &pValues);
            if (pFont == &fontB) {
                ASSERT_EQ(n, 2u);
                EXPECT_EQ(pValues[0], 'f');
                EXPECT_EQ(pValues[1], 'i');
            } else {
                ASSERT_EQ(n, 1u);
                EXPECT_EQ(pValues[0], 'A');
            }
            ASSERT_EQ(run.valuesOf(1, &pValues), 1u);
            EXPECT_EQ(pValues[0], 'B');
        }
    }
    EXPECT_EQ(fontA.m_nAsked, 2);
    EXPECT_EQ(fontB.m_nAsked, 2);

    // Two-byte codes 0x0102 and 0x0201 share a slot: each still gets its own.
    CountingFont wide(new PD_ENC_IDENTITY, 0.0);
    run.m_pFont = &wide;
    const uint8_t abWide[6] = {0x01, 0x02, 0x02, 0x01, 0x01, 0x02};
    run.setString(abWide, 6);
    for (int i = 0; i < 3; ++i) {
        uint32_t dwCode = i == 1 ? 0x0201 : 0x0102;
        EXPECT_DOUBLE_EQ(run.advanceOf(i).dx, dwCode / 1000.0) << i;
        const uint16_t* pValues = nullptr;
        ASSERT_EQ(run.valuesOf(i, &pValues), 1u);
        EXPECT_EQ(pValues[0], dwCode) << i;
    }
    EXPECT_EQ(wide.m_nAsked, 3);
}

// An outline built from points and tags; contour ends as given.
struct Outline {
    PD_GLYPH_OUTLINE outline;
    Outline(const std::vector<double>& xy, const std::vector<uint8_t>& tags, const std::vector<uint16_t>& ends)
    {
        outline.reserve(int16_t(tags.size()), int16_t(ends.size()));
        if (!tags.empty()) {
            std::memcpy(outline.points, xy.data(), xy.size() * sizeof(double));
            std::memcpy(outline.tags, tags.data(), tags.size());
        }
        if (!ends.empty())
            std::memcpy(outline.contourEnds, ends.data(), ends.size() * sizeof(uint16_t));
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
