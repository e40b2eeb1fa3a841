// Every font of the corpus documents with a classic cross-reference table is
// made and asked for every one-byte code, without a fault or a leak.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/font_fixtures.h"
#include "fontmatch/pd_font_select.h"
#include "fonts/pd_font.h"

using namespace fontfix;

// Opens the corpus files through the font scan and asks the fonts found for their metrics and, for
// codes 0 to 255, for advance, box and outline. No values are compared: the checks cover the
// return codes, the object kind and the folder of the matched file.
TEST(FontCorpus, EveryFontAnswersEveryCode)
{
    std::vector<std::string> files = classicCorpusFiles("");
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    if (!installedFonts())
        GTEST_SKIP() << "no usable installed TrueType font";
    for (const std::string& strFile : files) {
        PD_DOC doc;
        if (!openFontScan(doc, strFile))
            continue; // documents the reader refuses are other tests' business
        // A document may have no scan list, which counts as no fonts.
        uint32_t nFonts = doc.m_pFontScan ? doc.m_pFontScan->nCount : 0;
        for (uint32_t i = 0; i < nFonts; ++i) {
            CPD_FONT* pFont = static_cast<CPD_FONT*>(doc.m_pFontScan->ppItems[i]);
            ASSERT_EQ(PD_KIND_FONT, pFont->kind()) << strFile;
            PD_ADVANCE metrics;
            pFont->getFontMetrics(&metrics);
            for (int c = 0; c < 256; ++c) {
                uint8_t abCode[PD_MAX_CODE_BYTES] = {uint8_t(c), 0};
                PD_ADVANCE adv;
                PD_GLYPH_BOX box;
                uint32_t nAdvance = pFont->getAdvance(abCode, &adv);
                uint32_t nBox = pFont->getGlyphBox(abCode, &box);
                EXPECT_TRUE(nAdvance == 0 || nAdvance == 8 || nAdvance == 12) << strFile;
                EXPECT_TRUE(nBox == 0 || nBox == 8 || nBox == 12) << strFile;
                // The result is dropped; the call is made to run the outline code on each code.
                pFont->getGlyphOutline(abCode);
            }
            char szPath[PD_FONT_PATH_SIZE];
            pFont->getMatchedFile(szPath, sizeof(szPath));
            // Position 0 means that the path begins with the fonts folder; an empty path fails
            // here.
            EXPECT_EQ(0, std::string(szPath).find(fontsDir())) << strFile << ": " << pFont->m_pdfDesc.name.get();
        }
    }
}
