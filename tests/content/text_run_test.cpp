// The text run's code cursor, values and glyph boxes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "content/pd_text_run.h"
#include "fonts/pd_cid_cmap.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_enc_cmap.h"
#include "fonts/pd_encoding.h"
#include "objects/pd_byte_source.h"

namespace {

// A font that only has an encoding (and maybe a ToUnicode map): enough for
// the run's cursor and values.
class EncodingOnlyFont : public CPD_FONT {
public:
    explicit EncodingOnlyFont(std::unique_ptr<PD_ENCODING> pEncoding) : CPD_FONT(PD_FONTKIND_OTHER)
    {
        m_pdfDesc.setEncoding(std::move(pEncoding));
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
    EncodingOnlyFont font(std::make_unique<PD_ENC_IDENTITY>());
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
    EncodingOnlyFont font(std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_STANDARD));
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
    // The encoding's own texts (names of two units) come after the map's
    // entries, from the memo as well as the first time.
    const char* names[256] = {};
    names['A'] = "f_l";
    names['B'] = "B";
    names['C'] = "f_f";
    EncodingOnlyFont font(std::make_unique<PD_ENC_GLYPHS>(names));
    font.m_pToUnicode = std::make_unique<PD_TOUNICODE_MAP>();
    const uint16_t fi[2] = {'f', 'i'};
    ASSERT_TRUE(font.m_pToUnicode->addMapping('A', fi, 2));
    PD_TEXT_RUN run;
    run.m_pFont = &font;
    const uint8_t ab[3] = {'A', 'B', 'C'};
    for (int nRound = 0; nRound < 2; ++nRound) {
        run.setString(ab, 3);
        const uint16_t* pValues = nullptr;
        ASSERT_EQ(run.valuesOf(0, &pValues), 2u);
        EXPECT_EQ(pValues[0], 'f');
        EXPECT_EQ(pValues[1], 'i');
        ASSERT_EQ(run.valuesOf(1, &pValues), 1u);
        EXPECT_EQ(pValues[0], 'B');
        ASSERT_EQ(run.valuesOf(2, &pValues), 2u);
        EXPECT_EQ(pValues[0], 'f');
        EXPECT_EQ(pValues[1], 'f');
    }
}

TEST(TextRun, StringsOfAnyLengthAreCopiedWithTwoZeros)
{
    EncodingOnlyFont font(std::make_unique<PD_ENC_IDENTITY>());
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

// Single bytes up to 0x7F, two-byte codes from 0x80, four-byte codes from 0xD8.
std::unique_ptr<PD_ENC_CMAP> mixedLengths()
{
    std::string strText = "3 begincodespacerange\n<00> <7F>\n<8000> <D7FF>\n<D8000000> <D8FFFFFF>\n"
                          "endcodespacerange\n1 begincidrange\n<00> <7F> 0\nendcidrange\n";
    auto pCMap = std::make_shared<PD_CID_CMAP>();
    readCidCMap(new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size())), pCMap.get(), nullptr);
    pCMap->finish();
    return std::make_unique<PD_ENC_CMAP>(pCMap);
}

TEST(TextRun, CodesOfSeveralLengths)
{
    EncodingOnlyFont font(mixedLengths());
    PD_TEXT_RUN run;
    run.m_pFont = &font;
    const uint8_t ab[9] = {'A', 0x80, 0x01, 0xD8, 0x00, 0x00, 0x41, 0x27, 0x90};
    run.setString(ab, 9);
    // The last code is cut short by the end of the string.
    EXPECT_EQ(codesOf(run), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(run.codeAt(0), 0x41u);
    EXPECT_EQ(run.codeAt(1), 0x8001u);
    EXPECT_EQ(run.codeAt(2), 0xD8000041u);
    EXPECT_EQ(run.codeAt(3), 0x27u);
    EXPECT_EQ(run.codeAt(4), 0x90u);
    EXPECT_EQ(run.fallbackOf(3), 0x0027); // a single byte falls back on WinAnsi
    EXPECT_EQ(run.fallbackOf(1), 0x8001); // a longer code on itself
    EXPECT_EQ(run.fallbackOf(2), 0);      // unless it is beyond 16 bits
    const uint16_t* pValues = nullptr;
    ASSERT_EQ(run.valuesOf(1, &pValues), 1u);
    EXPECT_EQ(pValues[0], 0x8001);
    EXPECT_EQ(run.valuesOf(2, &pValues), 1u);
    EXPECT_EQ(pValues[0], 0);
    // Codes of several lengths are not kept in the memo.
    EXPECT_EQ(run.memo(), nullptr);
}

// A font that measures every code as base + code / 1000 and counts how often
// it is asked.
class CountingFont : public CPD_FONT {
public:
    CountingFont(std::unique_ptr<PD_ENCODING> pEncoding, double dBase) : CPD_FONT(PD_FONTKIND_TYPE1), m_dBase(dBase)
    {
        m_pdfDesc.setEncoding(std::move(pEncoding));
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
    CountingFont fontA(std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_WINANSI), 1.0);
    CountingFont fontB(std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_WINANSI), 2.0);
    fontB.m_pToUnicode = std::make_unique<PD_TOUNICODE_MAP>();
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
    CountingFont wide(std::make_unique<PD_ENC_IDENTITY>(), 0.0);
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

// A font that gives its own letter boxes, code / 1000 wide, and counts the
// questions.
class BoxFont : public CPD_FONT {
public:
    BoxFont() : CPD_FONT(PD_FONTKIND_TYPE1) { m_pdfDesc.setEncoding(std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_WINANSI)); }
    uint32_t getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut) override
    {
        ++m_nAsked;
        *pOut = PD_GLYPH_BOX{0.0, 1.0, codeOf(pCode) / 1000.0, 1.0};
        return PD_GLYPH_OK;
    }
    int m_nAsked = 0;
};

// A font with an outline and nothing else: the quadratic from (0, 0) over
// (0.5, 1) to (1, 0), whose curve peaks at 0.5.
class OutlineFont : public CPD_FONT {
public:
    OutlineFont() : CPD_FONT(PD_FONTKIND_TYPE3)
    {
        m_pdfDesc.setEncoding(std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_WINANSI));
        m_outline.reserve(3, 1);
        const double adPoints[6] = {0, 0, 0.5, 1, 1, 0};
        std::memcpy(m_outline.points.get(), adPoints, sizeof adPoints);
        const uint8_t abTags[3] = {1, 0, 1};
        std::memcpy(m_outline.tags.get(), abTags, sizeof abTags);
        m_outline.contourEnds[0] = 2;
    }
    PD_GLYPH_OUTLINE* getGlyphOutline(const uint8_t*) override { return &m_outline; }
};

// The run takes each font's own letter box, asking once per code; a font
// that only has outlines has them measured, one without either has none.
TEST(TextRun, GlyphBoxesAreTheFontsLetterBoxes)
{
    PD_TEXT_RUN run;
    const uint8_t ab[3] = {'A', 'B', 'A'};

    BoxFont boxes;
    run.m_pFont = &boxes;
    run.setString(ab, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run.glyphBox(i), uint32_t(PD_GLYPH_OK)) << i;
        EXPECT_DOUBLE_EQ(run.m_box.width, ab[i] / 1000.0) << i;
    }
    EXPECT_EQ(boxes.m_nAsked, 2);

    OutlineFont outlines;
    run.m_pFont = &outlines;
    run.setString(ab, 1);
    ASSERT_EQ(run.glyphBox(0), uint32_t(PD_GLYPH_OK));
    EXPECT_NEAR(run.m_box.top, 0.5, 1e-9); // the curve, not its control point
    EXPECT_NEAR(run.m_box.width, 1.0, 1e-9);

    EncodingOnlyFont none(std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_WINANSI));
    run.m_pFont = &none;
    run.setString(ab, 1);
    EXPECT_EQ(run.glyphBox(0), uint32_t(PD_TEXT_RUN::BOX_NO_OUTLINE));
    EXPECT_EQ(run.m_box.width, 0.0);
    EXPECT_EQ(run.m_box.height, 0.0);
}

} // namespace
