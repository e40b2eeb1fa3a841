// The composite fonts of the corpus documents with a classic cross-reference
// table: every code of their ToUnicode maps is answered, and fonts with an
// embedded program give real glyph boxes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/font_fixtures.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_font_type0.h"

using namespace fontfix;

TEST(CompositeCorpus, CidFontsAnswerTheirCodesWithBoxes)
{
    std::vector<std::string> files = classicCorpusFiles("CID ");
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    if (!installedFonts())
        GTEST_SKIP() << "no usable installed TrueType font";
    int nEmbeddedWithBoxes = 0;
    for (const std::string& strFile : files) {
        PD_DOC doc;
        if (!openFontScan(doc, strFile))
            continue; // documents the reader refuses are other tests' business
        // A document that opened without a font scan counts as having no fonts.
        uint32_t nFonts = doc.m_pFontScan ? doc.m_pFontScan->nCount : 0;
        for (uint32_t i = 0; i < nFonts; ++i) {
            CPD_FONT* pFont = static_cast<CPD_FONT*>(doc.m_pFontScan->ppItems[i]);
            if (pFont->m_nKind != PD_FONTKIND_TYPE0 || !pFont->m_pToUnicode)
                continue;
            CPD_FONT* pDescendant = static_cast<CPD_FONT_TYPE0*>(pFont)->m_pDescendant.get();
            int nBoxes = 0;
            // Only codes in the ToUnicode map are asked for; a code mapped twice is asked for
            // twice.
            for (uint32_t k = 0; k < pFont->m_pToUnicode->count(); ++k) {
                uint16_t wCode = pFont->m_pToUnicode->at(k)->wCode;
                // The code goes in high byte first, 0x1234 as 12 34, and any remaining bytes are
                // zero.
                uint8_t abCode[PD_MAX_CODE_BYTES] = {uint8_t(wCode >> 8), uint8_t(wCode & 0xFF)};
                PD_ADVANCE adv;
                PD_GLYPH_BOX box;
                uint32_t nAdvance = pFont->getAdvance(abCode, &adv);
                uint32_t nBox = pFont->getGlyphBox(abCode, &box);
                EXPECT_TRUE(nAdvance == 0 || nAdvance == 8 || nAdvance == 12) << strFile;
                EXPECT_TRUE(nBox == 0 || nBox == 8 || nBox == 12) << strFile;
                // A result of 0 without a positive width does not count as a box.
                if (nBox == 0 && box.width > 0)
                    ++nBoxes;
                // The outline is not compared; the call only has to get through for each code.
                pFont->getGlyphOutline(abCode);
            }
            // Boxes are asked of the composite font, but the embedded program belongs to its
            // descendant, which may be null. A font counts once, however many boxes it gave.
            if (pDescendant && pDescendant->m_bEmbedded &&
                (pDescendant->m_nKind == PD_FONTKIND_CIDTYPE0 || pDescendant->m_nKind == PD_FONTKIND_CIDTYPE2) &&
                nBoxes > 0)
                ++nEmbeddedWithBoxes;
        }
    }
    // A floor above zero keeps the test from passing when fonts are skipped or boxes stop coming
    // back.
    EXPECT_GT(nEmbeddedWithBoxes, 20) << "embedded CID programs measure their glyphs";
}
