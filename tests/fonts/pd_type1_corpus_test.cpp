// The Type 1 fonts of the corpus documents with a classic cross-reference
// table: every embedded program opens, and the codes the document gives a
// width find a real glyph of the program.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "filters/pd_stream.h"
#include "fonts/font_fixtures.h"
#include "fonts/pd_font_type1.h"

using namespace fontfix;

namespace {

bool hasEmbeddedType1Program(CPD_DICT* pDict)
{
    CPD_NAME* pSubtype = tryAs<CPD_NAME>(pDict->getKey("Subtype"));
    if (!pSubtype || !pSubtype->equalsText("Type1") || pSubtype->length() != 5)
        return false;
    CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
    if (!pDesc)
        return false;
    CPD_OBJ* pProgram = pDesc->getKey("FontFile");
    if (!pProgram)
        pProgram = pDesc->getKey("FontFile3");
    return tryAs<CPD_STREAM>(pProgram) != nullptr;
}

} // namespace

TEST(Type1Corpus, EmbeddedProgramsOpenAndWidthCodesFindGlyphs)
{
    std::vector<std::string> files = classicCorpusFiles("Type 1");
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    if (!installedFonts())
        GTEST_SKIP() << "no usable installed TrueType font";
    uint32_t nFonts = 0;
    for (const std::string& strFile : files) {
        PD_DOC doc;
        if (!openFontScan(doc, strFile))
            continue; // documents the reader refuses are other tests' business
        uint32_t nScanned = doc.m_pFontScan ? doc.m_pFontScan->nCount : 0;
        for (uint32_t k = 0; k < nScanned; ++k) {
            CPD_FONT* pFont = static_cast<CPD_FONT*>(doc.m_pFontScan->ppItems[k]);
            CPD_DICT* pDict = tryAs<CPD_DICT>(pFont->m_pSourceDict.get());
            if (!pDict || !hasEmbeddedType1Program(pDict))
                continue;
            const char* szName = pFont->m_pdfDesc.name.get();
            // Not replaced by the substitute: FreeType opened the program.
            ASSERT_EQ(PD_FONTKIND_TYPE1, pFont->m_nKind) << strFile << " " << szName;
            CPD_FONT_TYPE1& font = *static_cast<CPD_FONT_TYPE1*>(pFont);
            ++nFonts;
            // FreeType's own answer for each code the program can serve: the
            // glyph of the code's Differences name, else the glyph its
            // Unicode map gives the code's Unicode value.
            FT_Face face = font.getFace();
            FT_CharMap pUsed = face->charmap;
            FT_CharMap pUnicode = nullptr;
            for (int m = 0; m < face->num_charmaps; ++m)
                if (face->charmaps[m]->encoding == FT_ENCODING_UNICODE && !pUnicode)
                    pUnicode = face->charmaps[m];
            PD_ENCODING* pEncoding = font.m_pdfDesc.encoding.get();
            uint32_t nServed = 0, nFound = 0, nByName = 0, nNameWrong = 0;
            std::set<uint32_t> glyphs;
            for (int c = 0; c < 256 && pEncoding; ++c) {
                uint8_t abCode[2] = {uint8_t(c), 0};
                uint32_t dwGlyph = 0;
                ASSERT_EQ(0u, font.getGlyphIndex(abCode, &dwGlyph)) << strFile << " " << szName;
                const char* szGlyph = pEncoding->glyphNameOf(uint32_t(c));
                FT_UInt nByNameGlyph = szGlyph ? FT_Get_Name_Index(face, const_cast<char*>(szGlyph)) : 0;
                FT_UInt nExpected = nByNameGlyph;
                if (!nExpected && pUnicode && pEncoding->unicodeOf(uint32_t(c))) {
                    FT_Set_Charmap(face, pUnicode);
                    nExpected = FT_Get_Char_Index(face, pEncoding->unicodeOf(uint32_t(c)));
                    FT_Set_Charmap(face, pUsed);
                }
                if (nByNameGlyph) {
                    ++nByName;
                    nNameWrong += dwGlyph != nByNameGlyph;
                }
                // The first code of each glyph fixes its advance: the Widths value.
                int32_t i = c - font.m_nFirstChar;
                PD_ADVANCE adv;
                EXPECT_EQ(0u, font.getAdvance(abCode, &adv));
                if (glyphs.insert(dwGlyph).second && font.m_pWidths && i >= 0 && i < font.m_nWidths) {
                    EXPECT_DOUBLE_EQ(font.m_pWidths[i] * 0.001, adv.dx) << strFile << " " << szName << " " << c;
                }
                // Only the codes the document gives a width can be shown.
                bool bWidth = !font.m_pWidths || (i >= 0 && i < font.m_nWidths && font.m_pWidths[i] != 0);
                if (!nExpected || !bWidth)
                    continue;
                ++nServed;
                nFound += dwGlyph != 0;
                if (!dwGlyph && std::getenv("VELMOR_TYPE1_VERBOSE")) {
                    char szProgram[64] = "";
                    FT_Get_Glyph_Name(face, nExpected, szProgram, sizeof(szProgram));
                    std::printf("  code %d unicode %04X: FreeType %u %s\n", c, pEncoding->unicodeOf(uint32_t(c)),
                                nExpected, szProgram);
                }
            }
            EXPECT_EQ(0u, nNameWrong) << strFile << " " << szName;
            EXPECT_GE(nFound, nServed * 95 / 100) << strFile << " " << szName << ": " << nFound << " of " << nServed;
            if (std::getenv("VELMOR_TYPE1_VERBOSE"))
                std::printf("%s %s kind %u/%u maps %d: %u of %u, %u by name\n", strFile.c_str(), szName,
                            unsigned(font.m_pdfDesc.encodingKind), unsigned(font.m_useDesc.encodingKind),
                            face->num_charmaps, nFound, nServed, nByName);
        }
    }
    EXPECT_GT(nFonts, 0u);
}
