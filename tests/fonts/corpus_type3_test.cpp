// Real Type 3 documents of the corpus (bitmap fonts from TeX and Ghostscript,
// outline fonts from a plotting library): every glyph procedure runs, its
// points stay inside the box it declares, the fonts answer as "embended",
// and the letters shown in them land on the page with a size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "doc/pd_doc.h"
#include "fontmatch/pd_font_select.h"
#include "fontmatch/pd_installed_fonts.h"
#include "doc/pd_matched_file.h"
#include "fonts/pd_font_type3.h"

namespace {

struct CorpusFile
{
    const char* szName;
    uint32_t nMinFonts;   // Type 3 fonts reached through the pages' resources
    bool bLettersShown;   // text of the pages is shown in them
};

const CorpusFile kFiles[] = {
    {"pdfjs-SimFang-variant.pdf", 1, true},
    {"pdfminer-matplotlib.pdf", 1, true},
    {"texlive-greek-ancient.pdf", 8, true},
    {"texlive-greek-greektexdoc.pdf", 12, true},
    {"texlive-japanese-eptex_resume.pdf", 9, true},
    {"texlive-chinese-latex-notes-zh-cn.pdf", 2, true},
};

std::string corpusPath(const char* szName)
{
    return std::string(VELMOR_CORPUS_DIR) + "/" + szName;
}

bool exists(const std::string& strPath)
{
    std::FILE* f = std::fopen(strPath.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

CPD_FONT_TYPE3* type3Of(CPD_OBJ* pValue)
{
    CPD_OBJ* pObj = pValue ? pValue->resolve() : nullptr;
    if (!pObj || pObj->kind() != PD_KIND_FONT || static_cast<CPD_FONT*>(pObj)->m_nKind != PD_FONTKIND_TYPE3)
        return nullptr;
    return static_cast<CPD_FONT_TYPE3*>(pObj);
}

class CorpusType3Test : public ::testing::TestWithParam<CorpusFile>
{
protected:
    void SetUp() override
    {
        m_strPath = corpusPath(GetParam().szName);
        if (!exists(m_strPath))
            GTEST_SKIP() << "no corpus file " << m_strPath;
        ASSERT_TRUE(initSysFonts());
        ASSERT_EQ(0, m_doc.StartRead(m_strPath.c_str()));
        m_doc.buildFontScan();
        ASSERT_NE(nullptr, m_doc.m_pFontScan);
    }

    std::string m_strPath;
    PD_DOC m_doc;
};

TEST_P(CorpusType3Test, GlyphPointsStayInsideTheDeclaredBoxes)
{
    PD_FONT_MATCH fallback;
    fallbackInstalledFont(0, &fallback);
    uint32_t nFonts = 0, nDrawn = 0;
    for (uint32_t i = 0; i < m_doc.m_pFontScan->nCount; ++i) {
        CPD_FONT_TYPE3* pFont = type3Of(m_doc.m_pFontScan->ppItems[i]);
        if (!pFont)
            continue;
        ++nFonts;
        EXPECT_STREQ("embended", pFont->m_pdfDesc.name.get());
        EXPECT_STREQ(fallback.szPath, pFont->m_matchDesc.path.get());
        EXPECT_GT(pFont->m_glyphs.size(), 0u);
        // A bitmap is its unit square placed by cm, an outline its points:
        // either lies in the box of d1, give or take a pixel of the bitmap.
        const double dTolerance = 1.5 * std::fabs(pFont->m_fontMatrix.a());
        for (uint32_t g = 0; g < pFont->m_glyphs.size(); ++g) {
            PD_GLYPH_OUTLINE* pOutline = pFont->loadGlyph(g);
            ASSERT_NE(nullptr, pOutline) << pFont->glyphName(g);
            const PD_TYPE3_GLYPH& glyph = pFont->m_glyphs[g];
            const PD_CHAR_METRICS& box = glyph.metrics;
            if (pOutline->nPoints == 0)
                continue;
            ++nDrawn;
            ASSERT_LT(box.llx, box.urx) << pFont->glyphName(g);
            ASSERT_LT(box.lly, box.ury) << pFont->glyphName(g);
            double x0, y0, x1, y1;
            pFont->m_fontMatrix.apply(box.llx, box.lly, &x0, &y0);
            pFont->m_fontMatrix.apply(box.urx, box.ury, &x1, &y1);
            for (int k = 0; k < pOutline->nPoints; ++k) {
                double x = pOutline->points[2 * k], y = pOutline->points[2 * k + 1];
                EXPECT_GE(x, std::min(x0, x1) - dTolerance) << pFont->glyphName(g);
                EXPECT_LE(x, std::max(x0, x1) + dTolerance) << pFont->glyphName(g);
                EXPECT_GE(y, std::min(y0, y1) - dTolerance) << pFont->glyphName(g);
                EXPECT_LE(y, std::max(y0, y1) + dTolerance) << pFont->glyphName(g);
            }
        }
        PD_ADVANCE metrics{0, 0};
        pFont->getFontMetrics(&metrics);
        EXPECT_GT(metrics.dy, 0.0) << "font " << i;
    }
    EXPECT_GE(nFonts, GetParam().nMinFonts);
    EXPECT_GT(nDrawn, 0u);

    char szPath[520];
    getMatchedFontFile(&m_doc, "embended", szPath, sizeof(szPath), nullptr, nullptr, nullptr);
    EXPECT_STREQ(fallback.szPath, szPath);
}

TEST_P(CorpusType3Test, LettersOfType3FontsLandOnThePage)
{
    uint32_t nPages = m_doc.getPageCount();
    uint32_t nType3Letters = 0, nSized = 0;
    for (uint32_t nPage = 0; nPage < nPages; ++nPage) {
        ASSERT_TRUE(m_doc.processPage(nPage)) << "page " << nPage;
        PD_LIST<PD_LETTER>& letters = *m_doc.m_pPageLetters;
        for (uint32_t i = 0; i < letters.count(); ++i) {
            PD_LETTER letter = letters[i];
            uint32_t dwFont = letter.dwFontIndex;
            ASSERT_LT(dwFont, m_doc.m_pFontUsage->count());
            if (!type3Of((*m_doc.m_pFontUsage)[dwFont].pFont))
                continue;
            ++nType3Letters;
            // Within an A3 page at 300 dpi: a box measured from wild points
            // would fall far outside.
            EXPECT_LT(uint32_t(letter.wLeft) + letter.wWidth, 3600u) << "page " << nPage;
            EXPECT_LT(uint32_t(letter.wTop) + letter.wHeight, 5000u) << "page " << nPage;
            if (letter.wWidth > 2 && letter.wHeight > 2)
                ++nSized;
        }
    }
    if (GetParam().bLettersShown) {
        EXPECT_GT(nType3Letters, 0u);
        EXPECT_GT(nSized, 0u);
    }
}

TEST(CorpusType3Pairs, InklessGlyphsSpanTheirAdvanceAndMirroredTextKeepsItsLines)
{
    // Page 1 of the Greek TeX guide: bitmap glyphs set with a text matrix
    // that mirrors y, each glyph an inked one of no advance followed by an
    // inkless one that advances. Every letter has a width, and the page is
    // laid out in lines, not one letter a line.
    std::string strPath = corpusPath("texlive-greek-greektexdoc.pdf");
    if (!exists(strPath))
        GTEST_SKIP() << "no corpus file " << strPath;
    ASSERT_TRUE(initSysFonts());
    PD_DOC doc;
    ASSERT_EQ(0, doc.StartRead(strPath.c_str()));
    ASSERT_TRUE(doc.processPage(0));
    PD_LIST<PD_LETTER>& letters = *doc.m_pPageLetters;
    ASSERT_GT(letters.count(), 3000u);
    uint32_t nLineEnds = 0;
    for (uint32_t i = 0; i < letters.count(); ++i) {
        EXPECT_GE(letters[i].wWidth, 1) << "letter " << i;
        nLineEnds += (letters[i].bFlags & PD_LETTER_LINE_END) ? 1 : 0;
    }
    EXPECT_LT(nLineEnds, letters.count() / 20);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusType3Test, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<CorpusFile>& info) {
                             std::string s = info.param.szName;
                             s = s.substr(0, s.size() - 4);
                             for (char& c : s)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return s;
                         });

} // namespace
