// Fonts that give back their faces and glyph caches between pages: read again,
// they give the same letters, boxes and advances as fonts that kept them.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

#include "doc/pd_doc.h"
#include "fonts/font_fixtures.h"
#include "fonts/pd_font_freetype.h"
#include "fonts/pd_font_type0.h"

using namespace fontfix;

namespace {

// Four pages: an embedded TrueType program (read from a temporary file), an
// installed program standing for Times-Roman (read from a shared mapping),
// and a composite font whose CID descendant is served by an installed program.
std::string threeFontsDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
    for (int i = 0; i < 4; ++i)
        w.addObject(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 7 0 R /Contents " +
                               std::to_string(20 + i) + " 0 R >>");
    w.addObject(7, "<< /Font << /F1 8 0 R /F2 9 0 R /F3 10 0 R >> >>");
    w.addObject(8, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 32 "
                   "/LastChar 126 /Encoding /WinAnsiEncoding /FontDescriptor 11 0 R >>");
    w.addObject(11, "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 "
                    "/FontBBox [-200 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 "
                    "/StemV 80 /FontFile2 12 0 R >>");
    w.addStream(12, "", liberation("LiberationSans-Regular.ttf"));
    w.addObject(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    w.addObject(10, "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
                    "/DescendantFonts [13 0 R] >>");
    w.addObject(13, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Arial "
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                    "/FontDescriptor 14 0 R /DW 600 >>");
    w.addObject(14, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [0 -200 1000 900] "
                    "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>");
    w.addStream(20, "", "BT /F1 12 Tf 72 700 Td (Hello, Wg!) Tj ET BT /F2 11 Tf 72 650 Td (Times fjord) Tj ET");
    w.addStream(21, "", "BT /F2 11 Tf 72 700 Td (Roman Qy) Tj ET");
    w.addStream(22, "", "BT /F1 14 Tf 72 700 Td (Again @{}) Tj ET BT /F3 10 Tf 72 650 Td <002400250026> Tj ET");
    w.addStream(23, "", "BT /F3 10 Tf 72 700 Td <0044> Tj ET BT /F2 9 Tf 72 600 Td (last) Tj ET "
                        "BT /F1 9 Tf 72 500 Td (page) Tj ET");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

struct OpenDoc {
    explicit OpenDoc(const std::string& strBytes) : file(strBytes), doc(new PD_DOC)
    {
        nRead = doc->StartRead(file.path());
    }
    PD_TEMP_PDF file;
    std::unique_ptr<PD_DOC> doc;
    int32_t nRead;
};

// Every letter of the pages in an order that comes back to each font after
// pages without it.
std::string lettersOfThePages(PD_DOC& doc)
{
    std::string str;
    for (uint32_t nPage : {0, 1, 2, 3, 1, 0, 2, 3}) {
        EXPECT_TRUE(doc.processPage(nPage));
        str += "page " + std::to_string(nPage) + ":";
        for (uint32_t i = 0; i < doc.m_pPageLetters->count(); ++i) {
            const PD_LETTER& l = (*doc.m_pPageLetters)[i];
            str += " " + std::to_string(l.wUnicode) + "@" + std::to_string(l.wLeft) + "," + std::to_string(l.wTop) +
                   "," + std::to_string(l.wWidth) + "x" + std::to_string(l.wHeight) + "/f" +
                   std::to_string(l.dwFontIndex);
        }
        str += "\n";
    }
    return str;
}

// The fonts of the font scan that read their programs with FreeType, the
// descendant of a composite font in its place.
std::vector<CPD_FONT_FREETYPE*> freeTypeFonts(PD_DOC& doc)
{
    std::vector<CPD_FONT_FREETYPE*> fonts;
    for (uint32_t i = 0; i < doc.m_pFontScan->nCount; ++i) {
        CPD_OBJ* pObj = doc.m_pFontScan->ppItems[i];
        if (pObj->kind() != PD_KIND_FONT)
            continue;
        CPD_FONT* pFont = static_cast<CPD_FONT*>(pObj);
        if (CPD_FONT_TYPE0* pType0 = dynamic_cast<CPD_FONT_TYPE0*>(pFont))
            pFont = pType0->m_pDescendant.get();
        if (CPD_FONT_FREETYPE* pFreeType = dynamic_cast<CPD_FONT_FREETYPE*>(pFont))
            fonts.push_back(pFreeType);
    }
    return fonts;
}

// The advances and boxes of codes 0..255 (two bytes each for a CID font).
std::string metricsOf(CPD_FONT_FREETYPE* pFont, bool bTwoBytes)
{
    std::string str;
    for (uint32_t c = 0; c < 256; ++c) {
        uint8_t abCode[2] = {bTwoBytes ? uint8_t(0) : uint8_t(c), uint8_t(c)};
        PD_ADVANCE adv{0.0, 0.0};
        PD_GLYPH_BOX box{0.0, 0.0, 0.0, 0.0};
        uint32_t dwAdvance = pFont->getAdvance(abCode, &adv);
        uint32_t dwBox = pFont->getGlyphBox(abCode, &box);
        str += std::to_string(dwAdvance) + " " + std::to_string(adv.dx) + " " + std::to_string(adv.dy) + " " +
               std::to_string(dwBox) + " " + std::to_string(box.left) + " " + std::to_string(box.height) + " " +
               std::to_string(box.width) + " " + std::to_string(box.top) + "\n";
    }
    return str;
}

} // namespace

TEST(FontRelease, FacesGivenBackComeBackWithTheSameLettersBoxesAndMaps)
{
    if (!installedFonts() || !fileExists(std::string(liberationDir()) + "LiberationSans-Regular.ttf"))
        GTEST_SKIP() << "Liberation fonts are not installed";
    OpenDoc kept(threeFontsDocument());
    OpenDoc released(threeFontsDocument());
    ASSERT_EQ(PD_DOC::READ_OK, kept.nRead);
    ASSERT_EQ(PD_DOC::READ_OK, released.nRead);
    kept.doc->setFontRelease(1000, 1000); // whatever the build gives back
    released.doc->setFontRelease(0, 0);   // everything, after every page
    kept.doc->buildFontScan();
    released.doc->buildFontScan();

    std::vector<CPD_FONT_FREETYPE*> keptFonts = freeTypeFonts(*kept.doc);
    std::vector<CPD_FONT_FREETYPE*> releasedFonts = freeTypeFonts(*released.doc);
    ASSERT_EQ(3u, keptFonts.size());
    ASSERT_EQ(keptFonts.size(), releasedFonts.size());
    // Released once already by the font scan's pages.
    for (CPD_FONT_FREETYPE* pFont : releasedFonts)
        EXPECT_TRUE(pFont->faceReleased());

    std::string strKept = lettersOfThePages(*kept.doc);
    EXPECT_EQ(strKept, lettersOfThePages(*released.doc));
    EXPECT_NE(std::string::npos, strKept.find(" 72@")) << "the H of page 1 made a letter: " << strKept;

    for (size_t i = 0; i < keptFonts.size(); ++i) {
        CPD_FONT_FREETYPE* pKept = keptFonts[i];
        CPD_FONT_FREETYPE* pReleased = releasedFonts[i];
        EXPECT_FALSE(pKept->faceReleased());
        ASSERT_TRUE(pReleased->faceReleased()) << "font " << i;
        FT_Face keptFace = pKept->getFace();
        FT_Face reopened = pReleased->getFace();
        ASSERT_NE(nullptr, reopened) << "font " << i;
        EXPECT_FALSE(pReleased->faceReleased());
        EXPECT_EQ(keptFace->num_glyphs, reopened->num_glyphs);
        ASSERT_NE(nullptr, keptFace->charmap);
        ASSERT_NE(nullptr, reopened->charmap);
        EXPECT_EQ(FT_Get_Charmap_Index(keptFace->charmap), FT_Get_Charmap_Index(reopened->charmap)) << "font " << i;

        // Every code measured after one more release: the caches filled again.
        bool bCid = pKept->m_nKind == PD_FONTKIND_CIDTYPE0;
        pReleased->releaseRebuildable();
        EXPECT_EQ(metricsOf(pKept, bCid), metricsOf(pReleased, bCid)) << "font " << i;

        // A map other than the one FreeType selects on opening comes back too.
        FT_Face face = pReleased->getFace();
        ASSERT_EQ(0, FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN)) << "font " << i;
        int nSelected = FT_Get_Charmap_Index(face->charmap);
        pReleased->releaseRebuildable();
        ASSERT_TRUE(pReleased->faceReleased());
        EXPECT_EQ(nSelected, FT_Get_Charmap_Index(pReleased->getFace()->charmap)) << "font " << i;
    }
}
