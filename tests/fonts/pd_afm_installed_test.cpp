// A Type 1 font served by an installed program that has an AFM file beside
// it: the AFM widths and vertical extents take precedence over the program's.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include "fonts/pd_font_type1.h"
#include "fonts/type1_fixtures.h"
#include "support/pd_env_scope.h"
#include "support/pd_temp_dir.h"

namespace fs = std::filesystem;
using namespace fontfix;

namespace {

// An AFM for LiberationSans-Regular that lists A and B but not C.
const char* const AFM_TEXT = "StartFontMetrics 4.1\n"
                             "FontName LiberationSans\n"
                             "StartCharMetrics 2\n"
                             "C 65 ; WX 700 ; N A ; B 10 -20 650 720 ;\n"
                             "C 66 ; WX 640 ; N B ; B 70 -5 600 710 ;\n"
                             "EndCharMetrics\n"
                             "EndFontMetrics\n";

// Makes a temporary folder with a copy of LiberationSans-Regular.ttf and an AFM file of the same
// base name, and has the installed fonts read from there. The tests can then tell AFM values from
// the program's own, because the AFM numbers are made up.
class InstalledAfmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strTtf = std::string(liberationDir()) + "LiberationSans-Regular.ttf";
        if (!fileExists(strTtf))
            GTEST_SKIP() << "Liberation fonts are not installed";
        // Fonts loaded by an earlier test have to go before the list is built again from the new
        // folder.
        freeSysFonts();
        ASSERT_TRUE(m_dir.ok());
        fs::copy_file(strTtf, m_dir.file("LiberationSans-Regular.ttf"));
        m_dir.write("LiberationSans-Regular.afm", AFM_TEXT);
        // The variable must be set before initSysFonts runs, and both files must be in the folder
        // by then. The scope object is a member so that the setting lasts through the test body.
        m_pFontsDir = std::make_unique<PD_ENV_SCOPE>("VELMOR_FONTS_DIR", m_dir.path().c_str());
        ASSERT_TRUE(initSysFonts());
    }
    void TearDown() override
    {
        // This also runs after SetUp has skipped; the scope pointer is still null then and reset
        // does nothing.
        freeSysFonts();
        m_pFontsDir.reset();
    }

    // Declared before the scope object and so destroyed after it.
    PD_TEMP_DIR m_dir{"velmor-type1"};
    std::unique_ptr<PD_ENV_SCOPE> m_pFontsDir;
};

} // namespace

TEST_F(InstalledAfmTest, AfmWidthsAndVerticalBoxesTakePrecedence)
{
    // A descriptor whose only program is a FontFile2 stream: this class does
    // not consult it, so the installed program serves the font.
    FontDoc doc("/F1 10 0 R");
    doc.writer().addObject(10, "<< /Type /Font /Subtype /Type1 /BaseFont /LiberationSans /FontDescriptor 11 0 R >>");
    doc.writer().addObject(11, "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 12 0 R >>");
    doc.writer().addStream(12, "", "not a program");
    ASSERT_TRUE(doc.open());
    ASSERT_EQ(1u, doc.fontCount());
    CPD_FONT* pBase = doc.font(0);
    ASSERT_EQ(PD_FONTKIND_TYPE1, pBase->m_nKind);
    CPD_FONT_TYPE1* pFont = static_cast<CPD_FONT_TYPE1*>(pBase);
    EXPECT_EQ(0, pFont->m_bEmbedded);
    EXPECT_EQ(m_dir.file("LiberationSans-Regular.ttf"), pFont->m_szProgram);
    EXPECT_EQ(std::string(pFont->m_szProgram), pFont->m_useDesc.path.get());
    ASSERT_NE(nullptr, pFont->m_pAfmWidths);
    EXPECT_DOUBLE_EQ(1.0, pFont->m_useDesc.scaleX);

    // Expected values are the AFM numbers divided by 1000. The box of A is 10 -20 650 720, so its
    // height is (-20 - 720) / 1000 = -0.740 and its bottom -0.020.
    struct Case
    {
        uint8_t bCode;
        double dAdvance;
        double dHeight; // lly - ury
        double dBottom; // lly
    } cases[] = {
        {'A', 0.700, -0.740, -0.020},
        {'B', 0.640, -0.715, -0.005},
        {'C', 0.0, 0.0, 0.0}, // not in the AFM file
    };
    FT_Face face = pFont->getFace();
    double dUnits = face->units_per_EM;
    for (const Case& c : cases) {
        uint8_t abCode[2] = {c.bCode, 0};
        PD_ADVANCE adv;
        ASSERT_EQ(0u, pFont->getAdvance(abCode, &adv));
        EXPECT_NEAR(c.dAdvance, adv.dx, 1e-9) << c.bCode;
        PD_GLYPH_BOX box;
        ASSERT_EQ(0u, pFont->getGlyphBox(abCode, &box));
        EXPECT_NEAR(c.dHeight, box.height, 1e-9) << c.bCode;
        EXPECT_NEAR(c.dBottom, box.top, 1e-9) << c.bCode;
        // The horizontal extent stays the program's own.
        uint32_t dwGlyph;
        ASSERT_EQ(0u, pFont->getGlyphIndex(abCode, &dwGlyph));
        // C has a glyph in the program as well, so its zeros above come from the missing AFM entry
        // and not from a missing glyph.
        ASSERT_NE(0u, dwGlyph);
        // Without scaling FreeType answers in font units, hence the division by units_per_EM
        // below.
        FT_Load_Glyph(face, dwGlyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        FT_BBox bbox;
        FT_Outline_Get_BBox(&face->glyph->outline, &bbox);
        EXPECT_NEAR(bbox.xMin / dUnits, box.left, 1e-9) << c.bCode;
        EXPECT_NEAR((bbox.xMax - bbox.xMin) / dUnits, box.width, 1e-9) << c.bCode;
    }
}

TEST_F(InstalledAfmTest, WidthsStillComeFirst)
{
    FontDoc doc("/F1 10 0 R");
    doc.writer().addObject(10, "<< /Type /Font /Subtype /Type1 /BaseFont /LiberationSans /FirstChar 65 "
                               "/LastChar 66 /Widths [555 444] /FontDescriptor 11 0 R >>");
    doc.writer().addObject(11, "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 12 0 R >>");
    doc.writer().addStream(12, "", "not a program");
    ASSERT_TRUE(doc.open());
    ASSERT_EQ(1u, doc.fontCount());
    CPD_FONT_TYPE1* pFont = static_cast<CPD_FONT_TYPE1*>(doc.font(0));
    ASSERT_EQ(PD_FONTKIND_TYPE1, pFont->m_nKind);
    uint8_t abCode[2] = {'B', 0};
    PD_ADVANCE adv;
    ASSERT_EQ(0u, pFont->getAdvance(abCode, &adv));
    // B is code 66, so its width is Widths[66 - 65] = 444, although the AFM file says 640.
    EXPECT_DOUBLE_EQ(0.444, adv.dx);
    // Outside the Widths the AFM width applies, scaled like the program's.
    abCode[0] = 'C';
    ASSERT_EQ(0u, pFont->getAdvance(abCode, &adv));
    // Code 67 lies past LastChar and the AFM file has no C, which leaves 0 and not the program's
    // advance.
    EXPECT_DOUBLE_EQ(0.0, adv.dx);
}
