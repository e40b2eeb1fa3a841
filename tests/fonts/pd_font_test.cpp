// The font factory, the font base and the TrueType class, on fixture
// documents with fonts embedded from the installed Liberation fonts and with
// non-embedded standard fonts matched to the installed fonts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include "content/pd_page_resources.h"
#include "doc/pd_page_tree.h"
#include "filters/pd_stream.h"
#include "fonts/composite_fixtures.h"
#include "fonts/font_fixtures.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_font.h"
#include "fontmatch/pd_font_names.h"
#include "fonts/pd_font_truetype.h"
#include "host/moska/moska.h"
#include "support/pd_temp_dir.h"

using namespace fontfix;

namespace {

// Writes small PDF documents around a font, opens them through FontDoc and checks the font objects
// that come out: which program serves them, how codes reach glyphs, and which advances, boxes and
// outlines they give. Many expected values come from FreeTypeFace, which opens the installed file
// directly. Two global environments note the first temporary file names in globals before the
// tests start, because the name counters belong to the process and later fonts move them on. A
// temporary program file lasts as long as its font, so tests copy its name before they close the
// document.
std::string tempDir()
{
    char sz[PD_PATH_BUFFER_SIZE];
    EXPECT_EQ(0u, MskGetTempFilePath(sz, sizeof(sz)));
    std::string s(sz);
    // Keeps the folder with its slash, so that a file name can be appended directly: "/a/b.tmp"
    // gives "/a/".
    return s.substr(0, s.rfind('/') + 1);
}

// An embedded TrueType font: font 10, descriptor 11, program 12.
void addEmbeddedFont(PD_PDF_WRITER& w, const std::string& strProgram, const std::string& strExtra = "",
                     const char* szBaseFont = "ABCDEF+LiberationSans", int nFlags = 32)
{
    // The extra text goes into the font dictionary as it stands, after BaseFont and
    // FontDescriptor; callers use it for Encoding, Widths or ToUnicode.
    w.addObject(10, std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + szBaseFont +
                        " /FontDescriptor 11 0 R " + strExtra + " >>");
    // The default flags value 32 is the nonsymbolic bit; the test of symbolic fonts passes 4
    // instead.
    w.addObject(11, std::string("<< /Type /FontDescriptor /FontName /") + szBaseFont +
                        " /Flags " + std::to_string(nFlags) + " /FontFile2 12 0 R >>");
    w.addStream(12, "", strProgram);
}

// What the first embedded font of this process was called, seen before any test.
struct FirstTempFile
{
    // The defaults are the values that fail the test: an empty name, no file while open, a file
    // left after closing. If the environment returns early, it cannot look like a success.
    std::string strName;
    bool bExistedWhileOpen = false;
    bool bExistsAfterClose = true;
};
FirstTempFile g_firstTemp;

// Opens and closes one embedded font ahead of the tests. It has to be an environment and not a
// test, since the order or filter of the tests could let another font take the first .ttf number.
class FirstTempFileEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!installedFonts())
            return;
        FontDoc doc("/F1 10 0 R");
        addEmbeddedFont(doc.writer(), liberation("LiberationSans-Regular.ttf"));
        if (!doc.open() || doc.fontCount() != 1)
            return;
        CPD_FONT_TRUETYPE* pFont = static_cast<CPD_FONT_TRUETYPE*>(doc.font(0));
        // The name is copied into a string because closing the document destroys the font that
        // holds it.
        g_firstTemp.strName = pFont->m_szTemp;
        g_firstTemp.bExistedWhileOpen = fileExists(g_firstTemp.strName);
        doc.close();
        g_firstTemp.bExistsAfterClose = fileExists(g_firstTemp.strName);
    }
};
::testing::Environment* const g_pEnv = ::testing::AddGlobalTestEnvironment(new FirstTempFileEnvironment);

// Skips the tests built on it when the installed fonts they need are missing; a skip in SetUp
// keeps the test body from running.
class FontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!installedFonts())
            GTEST_SKIP() << "no usable installed TrueType font";
        // A usable font for substitution is not enough: this file also supplies the program that
        // tests embed and the values they expect.
        if (!fileExists(std::string(liberationDir()) + "LiberationSans-Regular.ttf"))
            GTEST_SKIP() << "Liberation fonts are not installed";
    }
};

// FreeType's own view of an installed Liberation font, to compare with.
class FreeTypeFace
{
public:
    // Leaves the face null when the file does not open. The measuring methods use the face without
    // looking, so the path must name a font that FreeType can open.
    explicit FreeTypeFace(const std::string& strPath)
    {
        FT_Init_FreeType(&m_lib);
        if (FT_New_Face(m_lib, strPath.c_str(), 0, &m_face) != 0)
            m_face = nullptr;
    }
    ~FreeTypeFace()
    {
        // The face is released before the library, because closing the library destroys the faces
        // it still holds.
        if (m_face)
            FT_Done_Face(m_face);
        FT_Done_FreeType(m_lib);
    }
    // Gives the advance as a fraction of the em: 1024 units in a font of 2048 units per em give
    // 0.5. Hinting and scaling are off, so no rounding to pixels gets into the expected value.
    double advance(FT_ULong wChar) const
    {
        FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
        FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, wChar), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        return double(m_face->glyph->metrics.horiAdvance) / m_face->units_per_EM;
    }
    // Returns font units, which callers divide by unitsPerEm. The box is the exact one of the
    // curves and not that of their control points, which may lie outside the glyph.
    FT_BBox box(FT_ULong wChar) const
    {
        FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
        FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, wChar), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        FT_BBox bbox;
        FT_Outline_Get_BBox(&m_face->glyph->outline, &bbox);
        return bbox;
    }
    // Gives 0, the missing glyph, for a character that the Unicode map does not have.
    FT_UInt index(FT_ULong wChar) const
    {
        FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
        return FT_Get_Char_Index(m_face, wChar);
    }
    double unitsPerEm() const { return m_face->units_per_EM; }
    double maxAdvance() const { return double(m_face->max_advance_width) / m_face->units_per_EM; }

private:
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
};

// Turns one byte into the zero-padded code buffer that the font methods take. The buffer is static
// and shared, so the pointer is good only until the next call; two results must not be held at the
// same time.
const uint8_t* code(uint8_t b)
{
    static uint8_t ab[2];
    ab[0] = b;
    ab[1] = 0;
    return ab;
}

} // namespace

TEST_F(FontTest, FirstTemporaryFileOfTheProcessIsNumbered11111111AndDeletedWithItsFont)
{
    EXPECT_EQ(tempDir() + "temp11111111.ttf", g_firstTemp.strName);
    EXPECT_TRUE(g_firstTemp.bExistedWhileOpen);
    EXPECT_FALSE(g_firstTemp.bExistsAfterClose);
}

// The names made before any test runs: font classes of later tests use these
// counters too.
struct FirstTempNames
{
    std::string strCt2First, strCt2Second, strCt0, strPfb;
};
FirstTempNames g_firstNames;

// Draws names straight from makeTempFontName, without making a font. The ct2 counter is used twice
// to see it step by one, the other two once to see that they do not share its numbers.
class FirstTempNamesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char sz[PD_PATH_BUFFER_SIZE];
        makeTempFontName(PD_TEMP_CT2, sz);
        g_firstNames.strCt2First = sz;
        makeTempFontName(PD_TEMP_CT2, sz);
        g_firstNames.strCt2Second = sz;
        makeTempFontName(PD_TEMP_CT0, sz);
        g_firstNames.strCt0 = sz;
        makeTempFontName(PD_TEMP_PFB, sz);
        g_firstNames.strPfb = sz;
    }
};
::testing::Environment* const g_pNamesEnv = ::testing::AddGlobalTestEnvironment(new FirstTempNamesEnvironment);

TEST(FontTempNames, EachExtensionCountsOnItsOwnFrom11111111)
{
    // The fixture environments make no file of these extensions, so the names
    // above were the first use of each counter in the process.
    std::string strDir = tempDir();
    EXPECT_EQ(strDir + "temp11111111.ct2", g_firstNames.strCt2First);
    EXPECT_EQ(strDir + "temp11111112.ct2", g_firstNames.strCt2Second);
    EXPECT_EQ(strDir + "temp11111111.ct0", g_firstNames.strCt0);
    EXPECT_EQ(strDir + "temp11111111.pfb", g_firstNames.strPfb);
}

TEST_F(FontTest, WriteFontProgramMakesOnlyNewFiles)
{
    PD_TEMP_DIR dir("velmor-program");
    ASSERT_TRUE(dir.ok());
    // The content is 3000 bytes and a 4-byte tail, so a copy that loses its last piece shows in
    // the comparison.
    std::string strData = dir.write("program-data.bin", std::string(3000, 'x') + "tail");
    CPD_DICT* pDict = new CPD_DICT;
    // Length has to agree with the data file: 3000 + 4 = 3004.
    pDict->insertKey("Length", new CPD_INT(3004));
    CPD_STREAM stream(pDict, strData.c_str(), 0, nullptr);

    std::string strFresh = dir.file("fresh-program.ttf");
    EXPECT_TRUE(writeFontProgram(&stream, strFresh.c_str(), false));
    EXPECT_EQ(std::string(3000, 'x') + "tail", readWhole(strFresh)) << "every chunk, the short last one too";

    // An existing file, and a link pointing anywhere, are left alone.
    std::string strExisting = dir.write("already-there.ttf", "keep");
    EXPECT_FALSE(writeFontProgram(&stream, strExisting.c_str(), false));
    EXPECT_EQ("keep", readWhole(strExisting));
    std::string strLink = dir.file("link-program.ttf");
    std::string strTarget = dir.file("link-target.ttf");
    // The link dangles, as its target was never made. A writer that followed it would create the
    // target, which is why the target is checked as well as the return value.
    ASSERT_EQ(0, symlink(strTarget.c_str(), strLink.c_str()));
    EXPECT_FALSE(writeFontProgram(&stream, strLink.c_str(), false));
    EXPECT_FALSE(fileExists(strTarget));
}

TEST_F(FontTest, DictionariesThatAreNoFontMakeNoFont)
{
    // In turn: no Type at all, a Type naming something else, and a Type that is a string where a
    // name is needed.
    const char* aszFonts[] = {
        "<< /Subtype /TrueType /BaseFont /Arial >>",
        "<< /Type /FontDescriptor /Subtype /TrueType /BaseFont /Arial >>",
        "<< /Type (Font) /Subtype /TrueType /BaseFont /Arial >>",
    };
    for (const char* szFont : aszFonts) {
        FontDoc doc("/F1 10 0 R");
        doc.writer().addObject(10, szFont);
        ASSERT_TRUE(doc.open()) << szFont;
        EXPECT_EQ(0u, doc.fontCount()) << szFont;
        CPD_NAME name("F1");
        // The lookup through the page must agree with the scan and give null, not a half-made
        // font.
        EXPECT_EQ(nullptr, CPD_PAGE_RESOURCES::getFont(doc.page(), &name)) << szFont;
    }
}

TEST_F(FontTest, UnknownSubtypesBecomeTrueTypeSubstitutes)
{
    struct Case
    {
        const char* szDict;
        // The kind the dictionary declares, which is kept in m_pdfDesc even though the object made
        // is a TrueType font. A Subtype written as a string counts as OTHER, just like a missing
        // one.
        PdFontKind nDeclared;
    } cases[] = {
        {"<< /Type /Font /Subtype /MMType1 /BaseFont /Foo >>", PD_FONTKIND_MMTYPE1},
        {"<< /Type /Font /Subtype /OpenType /BaseFont /Foo >>", PD_FONTKIND_OTHER},
        {"<< /Type /Font /Subtype (TrueType) /BaseFont /Foo >>", PD_FONTKIND_OTHER},
        {"<< /Type /Font /BaseFont /Foo >>", PD_FONTKIND_OTHER},
    };
    for (const Case& c : cases) {
        FontDoc doc("/F1 10 0 R");
        doc.writer().addObject(10, c.szDict);
        ASSERT_TRUE(doc.open()) << c.szDict;
        ASSERT_EQ(1u, doc.fontCount()) << c.szDict;
        CPD_FONT* pFont = doc.font(0);
        EXPECT_EQ(PD_FONTKIND_TRUETYPE, pFont->m_nKind) << c.szDict;
        EXPECT_EQ(c.nDeclared, pFont->m_pdfDesc.fontKind) << c.szDict;
        EXPECT_STREQ("Foo", pFont->m_pdfDesc.name.get());
        EXPECT_EQ(0u, pFont->m_nProgram) << "no font descriptor";
        ASSERT_NE(nullptr, pFont->m_matchDesc.path.get());
        // Compares only as many characters as the folder has: the match may be any file below the
        // fonts folder, since which one serves "Foo" depends on the machine.
        EXPECT_EQ(0, std::strncmp(pFont->m_matchDesc.path.get(), fontsDir().c_str(), fontsDir().size()));
        // Without an embedded program the description in use points to the same file as the match.
        EXPECT_STREQ(pFont->m_matchDesc.path.get(), pFont->m_useDesc.path.get());
    }
}

TEST_F(FontTest, Type1WithoutProgramIsServedByTheInstalledFont)
{
    FontDoc doc("/F1 10 0 R");
    doc.writer().addObject(10, "<< /Type /Font /Subtype /Type1 /BaseFont /LiberationSerif-Bold "
                               "/FontDescriptor 11 0 R >>");
    // 262178 = 262144 + 32 + 2, the bits for ForceBold, Nonsymbolic and Serif. There is no font
    // file entry, so an installed font has to serve.
    doc.writer().addObject(11, "<< /Type /FontDescriptor /Flags 262178 >>");
    ASSERT_TRUE(doc.open());
    ASSERT_EQ(1u, doc.fontCount());
    CPD_FONT_TRUETYPE* pFont = static_cast<CPD_FONT_TRUETYPE*>(doc.font(0));
    EXPECT_EQ(PD_FONTKIND_TRUETYPE, pFont->m_nKind);
    // The object is a TrueType font, but the description from the document still says Type 1.
    EXPECT_EQ(PD_FONTKIND_TYPE1, pFont->m_pdfDesc.fontKind);
    EXPECT_EQ(PD_ENCKIND_STANDARD, pFont->m_pdfDesc.encodingKind);
    // Code 0x27 tells the tables apart: the standard encoding has the right quote U+2019 there,
    // where ASCII has the straight apostrophe.
    EXPECT_EQ(0x2019, pFont->encoding()->unicodeOf(0x27)) << "the standard table";
    EXPECT_EQ(uint32_t(PD_PROGRAM_NONE), pFont->m_nProgram);
    EXPECT_EQ(0, pFont->m_bEmbedded);
    // Flags: ForceBold and Serif; the name adds bold; the installed match decides.
    std::string strPath = std::string(liberationDir()) + "LiberationSerif-Bold.ttf";
    EXPECT_EQ(strPath, pFont->m_matchDesc.path.get());
    EXPECT_EQ(PD_STYLE_BOLD | PD_STYLE_SERIF, pFont->m_matchDesc.style);
    EXPECT_STREQ("Liberation Serif", pFont->m_matchDesc.name.get());
    FreeTypeFace ft(strPath);
    PD_ADVANCE adv;
    ASSERT_EQ(0u, pFont->getAdvance(code('A'), &adv));
    // Without Widths the advance has to be the installed program's own.
    EXPECT_DOUBLE_EQ(ft.advance('A'), adv.dx);
}

TEST_F(FontTest, EmbeddedProgramServesGlyphsFromItsTemporaryFile)
{
    FontDoc doc("/F1 10 0 R");
    addEmbeddedFont(doc.writer(), liberation("LiberationSans-Regular.ttf"), "/Encoding /WinAnsiEncoding");
    ASSERT_TRUE(doc.open());
    ASSERT_EQ(1u, doc.fontCount());
    CPD_FONT_TRUETYPE* pFont = static_cast<CPD_FONT_TRUETYPE*>(doc.font(0));
    // Copied now, because the name is needed after the document and its font are gone.
    std::string strTemp = pFont->m_szTemp;
    EXPECT_EQ(1, pFont->m_bEmbedded);
    EXPECT_EQ(uint32_t(PD_PROGRAM_EMBEDDED), pFont->m_nProgram);
    EXPECT_EQ(0, pFont->m_bFailed);
    // Two descriptions exist side by side: m_useDesc names the program that glyphs are read from,
    // with the subset prefix kept, and m_matchDesc names the installed font that resembles it.
    EXPECT_STREQ("ABCDEF+LiberationSans", pFont->m_useDesc.name.get());
    EXPECT_EQ(strTemp, pFont->m_useDesc.path.get());
    EXPECT_EQ(0u, strTemp.find(tempDir()));
    EXPECT_TRUE(fileExists(strTemp));
    // The host is told about the installed font, never the temporary file.
    EXPECT_EQ(std::string(liberationDir()) + "LiberationSans-Regular.ttf", pFont->m_matchDesc.path.get());
    // WinAnsi codes reach the program through its Unicode map.
    EXPECT_EQ(PD_ENCKIND_WINANSI, pFont->m_pdfDesc.encodingKind);
    EXPECT_EQ(PD_ENCKIND_UNICODE, pFont->m_useDesc.encodingKind);
    FreeTypeFace ft(std::string(liberationDir()) + "LiberationSans-Regular.ttf");
    uint32_t dwGlyph = 0;
    // The code takes two steps, from 0x80 through WinAnsi to U+20AC and from there through the
    // program's Unicode map to the glyph. Reading 0x80 as a character directly would not find the
    // euro.
    ASSERT_EQ(0u, pFont->getGlyphIndex(code(0x80), &dwGlyph));
    EXPECT_EQ(ft.index(0x20AC), dwGlyph) << "0x80 is the euro sign in WinAnsi";
    ASSERT_EQ(0u, pFont->getGlyphIndex(code('A'), &dwGlyph));
    EXPECT_EQ(ft.index('A'), dwGlyph);

    PD_ADVANCE metrics;
    pFont->getFontMetrics(&metrics);
    // The metrics carry the largest advance of the whole font, in em units.
    EXPECT_DOUBLE_EQ(ft.maxAdvance(), metrics.dx);
    EXPECT_EQ(1.0, metrics.dy);

    doc.close();
    // The file goes with its font; a font that outlived the document would leave it behind.
    EXPECT_FALSE(fileExists(strTemp));
}

TEST_F(FontTest, GlyphBoxesAndOutlinesInEmUnits)
{
    FontDoc doc("/F1 10 0 R");
    addEmbeddedFont(doc.writer(), liberation("LiberationSans-Regular.ttf"), "/Encoding /WinAnsiEncoding");
    ASSERT_TRUE(doc.open());
    CPD_FONT* pFont = doc.font(0);
    ASSERT_NE(nullptr, pFont);
    FreeTypeFace ft(std::string(liberationDir()) + "LiberationSans-Regular.ttf");
    FT_BBox bbox = ft.box('A');
    double dUnits = ft.unitsPerEm();
    for (int nPass = 0; nPass < 2; ++nPass) { // computed, then from the cache
        PD_GLYPH_BOX box;
        ASSERT_EQ(0u, pFont->getGlyphBox(code('A'), &box));
        EXPECT_DOUBLE_EQ(bbox.xMin / dUnits, box.left);
        // Height is bottom minus top and so negative, while the field named top holds the lower
        // edge. A glyph from 0 to 1024 in an em of 2048 units has height -0.5 and top 0.
        EXPECT_DOUBLE_EQ((bbox.yMin - bbox.yMax) / dUnits, box.height);
        EXPECT_DOUBLE_EQ((bbox.xMax - bbox.xMin) / dUnits, box.width);
        EXPECT_DOUBLE_EQ(bbox.yMin / dUnits, box.top);
    }
    // The record belongs to the font and is filled again for the next glyph, so everything about
    // the A has to be checked before the W is asked for.
    PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(code('A'));
    ASSERT_NE(nullptr, pOutline);
    ASSERT_GT(pOutline->nPoints, 3);
    ASSERT_GT(pOutline->nContours, 0);
    // Contour ends are indexes of last points, not counts, so the final one is the number of
    // points less one.
    EXPECT_EQ(pOutline->nPoints - 1, pOutline->contourEnds[pOutline->nContours - 1]);
    double dMinX = 1e9, dMaxY = -1e9;
    for (int i = 0; i < pOutline->nPoints; ++i) {
        // Tag 1 is a point on the outline, 0 a quadratic control and 2 a cubic one.
        EXPECT_LE(pOutline->tags[i], 2);
        // Coordinates lie in pairs, x of point i at 2 * i and y right after it. Points can be
        // compared with the exact box here because the outer edges of an A are straight; a curve's
        // control points may lie beyond the curve.
        dMinX = std::min(dMinX, pOutline->points[2 * i]);
        dMaxY = std::max(dMaxY, pOutline->points[2 * i + 1]);
    }
    EXPECT_DOUBLE_EQ(bbox.xMin / dUnits, dMinX);
    EXPECT_DOUBLE_EQ(bbox.yMax / dUnits, dMaxY);
    // A bigger glyph afterwards reuses and grows the same record.
    EXPECT_EQ(pOutline, pFont->getGlyphOutline(code('W')));
}

TEST_F(FontTest, WidthsGiveAdvancesAndCodesOutsideThemFallBackToTheProgram)
{
    // FirstChar 32 and 95 widths 500, 501, ...: code 65 is Widths[33].
    std::string strWidths = "/FirstChar 32 /LastChar 126 /Widths [";
    // Codes 32 to 126 need 126 - 32 + 1 = 95 entries, one for each.
    for (int i = 0; i < 95; ++i)
        strWidths += std::to_string(500 + i) + " ";
    strWidths += "] /Encoding /WinAnsiEncoding";
    FontDoc doc("/F1 10 0 R");
    addEmbeddedFont(doc.writer(), liberation("LiberationSans-Regular.ttf"), strWidths);
    ASSERT_TRUE(doc.open());
    CPD_FONT* pFont = doc.font(0);
    ASSERT_NE(nullptr, pFont);
    PD_ADVANCE adv;
    ASSERT_EQ(0u, pFont->getAdvance(code(65), &adv));
    // 500 + 33 = 533 thousandths of the em. The program's own width for an A is different, so the
    // value must come from Widths.
    EXPECT_DOUBLE_EQ(0.533, adv.dx);
    ASSERT_EQ(0u, pFont->getAdvance(code(32), &adv));
    EXPECT_DOUBLE_EQ(0.5, adv.dx);
    FreeTypeFace ft(std::string(liberationDir()) + "LiberationSans-Regular.ttf");
    ASSERT_EQ(0u, pFont->getAdvance(code(0xC8), &adv)); // beyond LastChar: E grave from the program
    EXPECT_DOUBLE_EQ(ft.advance(0x00C8), adv.dx);
}

TEST_F(FontTest, RealWidthsKeepTheirFractions)
{
    // Producers write 277.8; cutting it to 277 moves every later letter of a
    // line a little further left. Elements that are no numbers count as 0.
    FontDoc doc("/F1 10 0 R");
    addEmbeddedFont(doc.writer(), liberation("LiberationSans-Regular.ttf"),
                    "/FirstChar 65 /LastChar 69 /Widths [277.8 333.3 -0.5 /X 612] /Encoding /WinAnsiEncoding");
    ASSERT_TRUE(doc.open());
    CPD_FONT* pFont = doc.font(0);
    ASSERT_NE(nullptr, pFont);
    // The name /X counts as 0 but keeps its place, so 612 still belongs to code 69 and does not
    // slide down to 68. The negative width is passed on as it is.
    const double adExpected[] = {0.2778, 0.3333, -0.0005, 0.0, 0.612};
    for (int i = 0; i < 5; ++i) {
        PD_ADVANCE adv;
        ASSERT_EQ(0u, pFont->getAdvance(code(uint8_t(65 + i)), &adv));
        EXPECT_DOUBLE_EQ(adExpected[i], adv.dx) << "code " << 65 + i;
    }
}

TEST_F(FontTest, BaseFontNameInRawUtf8)
{
    // The bytes above 127 once ended the name, and the rest of the font
    // dictionary did not parse: the font was lost with all its letters.
    const char* szName = "ABCDEE+\xE7\xAD\x89\xE7\xBA\xBF,Bold";
    FontDoc doc("/F1 10 0 R");
    addEmbeddedFont(doc.writer(), liberation("LiberationSans-Regular.ttf"), "/Encoding /WinAnsiEncoding", szName);
    ASSERT_TRUE(doc.open());
    CPD_FONT* pFont = doc.fontNamed(szName);
    ASSERT_NE(nullptr, pFont);
    // Encoding stands after BaseFont in the dictionary, so seeing it shows that parsing went on
    // correctly past the name.
    EXPECT_EQ(PD_ENCKIND_WINANSI, pFont->m_pdfDesc.encodingKind);
    EXPECT_EQ(1, pFont->m_bEmbedded);
}

TEST_F(FontTest, CharacterMapChoice)
{
    std::string strSans = liberation("LiberationSans-Regular.ttf");
    // The cases point new directory records at these two subtables of the real font. The (3, 0)
    // cases reuse the Unicode data under a symbol label, so what differs is how the map is
    // announced.
    uint32_t dwUnicode = cmapSubtable(strSans, 3, 1);
    uint32_t dwMac = cmapSubtable(strSans, 1, 0);
    ASSERT_NE(0u, dwUnicode);
    ASSERT_NE(0u, dwMac);
    struct Case
    {
        const char* szName;
        std::vector<CmapRecord> maps;
        const char* szEncoding;
        // nDeclared is the encoding on the document's side, nUsed the one by which the program is
        // read; the two may differ, as WinAnsi codes are turned into Unicode for the program.
        PdEncodingKind nDeclared;
        PdEncodingKind nUsed;
        bool bGlyphs; // codes reach glyphs
    } cases[] = {
        // Without Encoding a program with only a symbol map gives no encoding objects.
        {"symbol map only", {{3, 0, dwUnicode}}, "", PD_ENCKIND_ABSENT, PD_ENCKIND_INVALID, false},
        // Apple Roman first: WinAnsi on both sides, then the Unicode map serves.
        {"Apple Roman first", {{1, 0, dwMac}, {3, 1, dwUnicode}}, "", PD_ENCKIND_WINANSI, PD_ENCKIND_UNICODE, true},
        // A Unicode map first with an Apple Roman one after it: the second one decides.
        {"Unicode then Apple Roman", {{3, 1, dwUnicode}, {1, 0, dwMac}}, "", PD_ENCKIND_WINANSI, PD_ENCKIND_UNICODE,
         true},
        // A Unicode map alone and no Encoding: nothing to read codes with.
        {"Unicode map only", {{3, 1, dwUnicode}}, "", PD_ENCKIND_ABSENT, PD_ENCKIND_INVALID, false},
        {"MacRoman names", {{1, 0, dwMac}, {3, 1, dwUnicode}}, "/Encoding /MacRomanEncoding", PD_ENCKIND_MACROMAN,
         PD_ENCKIND_UNICODE, true},
        // Differences without a base over a symbol program: the symbol table serves.
        {"differences, symbol map", {{3, 0, dwUnicode}}, "/Encoding << /Differences [65 /A] >>", PD_ENCKIND_DICT,
         PD_ENCKIND_SYMBOL, true},
    };
    for (const Case& c : cases) {
        FontDoc doc("/F1 10 0 R");
        addEmbeddedFont(doc.writer(), withCmapRecords(strSans, c.maps), c.szEncoding);
        ASSERT_TRUE(doc.open()) << c.szName;
        CPD_FONT_TRUETYPE* pFont = static_cast<CPD_FONT_TRUETYPE*>(doc.font(0));
        ASSERT_NE(nullptr, pFont) << c.szName;
        // A program with no usable map still opened properly, so it must not count as failed,
        // which would bring in a substitute.
        EXPECT_EQ(0, pFont->m_bFailed) << c.szName;
        EXPECT_EQ(c.nDeclared, pFont->m_pdfDesc.encodingKind) << c.szName;
        EXPECT_EQ(c.nUsed, pFont->m_useDesc.encodingKind) << c.szName;
        uint32_t dwGlyph = 0;
        PD_ADVANCE adv;
        PD_GLYPH_BOX box;
        if (c.bGlyphs) {
            EXPECT_EQ(0u, pFont->getGlyphIndex(code('A'), &dwGlyph)) << c.szName;
            EXPECT_EQ(0u, pFont->getAdvance(code('A'), &adv)) << c.szName;
        } else {
            // With no encoding to read codes by, the calls report 8 and the outline is null; they
            // must not succeed with the missing glyph.
            EXPECT_EQ(8u, pFont->getGlyphIndex(code('A'), &dwGlyph)) << c.szName;
            EXPECT_EQ(8u, pFont->getAdvance(code('A'), &adv)) << c.szName;
            EXPECT_EQ(8u, pFont->getGlyphBox(code('A'), &box)) << c.szName;
            EXPECT_EQ(nullptr, pFont->getGlyphOutline(code('A'))) << c.szName;
        }
    }
}

TEST_F(FontTest, SymbolicFontsWithoutEncodingReadCodesInTheirSymbolMap)
{
    // Subsets number their codes from 1 and keep only a (1,0) or (3,0) map;
    // read through WinAnsi those codes reach the missing glyph.
    using compfix::cmapFormat0;
    using compfix::cmapFormat4;
    std::string strSans = liberation("LiberationSans-Regular.ttf");
    FreeTypeFace ft(std::string(liberationDir()) + "LiberationSans-Regular.ttf");
    uint16_t a = uint16_t(ft.index('A')), b = uint16_t(ft.index('B')), x = uint16_t(ft.index('X'));
    // Format 0 stores a glyph in one byte, so the three indexes must stay below 256 to survive the
    // casts. Zero would mean that the font lacks the letter.
    ASSERT_TRUE(a && b && x && a < 256 && b < 256 && x < 256);
    const int SYMBOLIC = 4, NONSYMBOLIC = 32;
    struct Case
    {
        const char* szName;
        std::vector<compfix::CmapSubtable> maps;
        int nFlags;
        const char* szEncoding;
        uint8_t abCodes[2];
        // The glyph of X serves as a decoy: it sits in the map that must not be read, so a wrong
        // choice shows up as X. Where 0 is expected, code 1 has no character in WinAnsi and ends
        // at the missing glyph.
        uint32_t adwGlyphs[2];
        PdEncodingKind nUsed;
    } cases[] = {
        {"(3,0) from 0xF000", {{3, 0, cmapFormat4({{0xF041, a}, {0xF042, b}})}}, SYMBOLIC, "", {0x41, 0x42}, {a, b},
         PD_ENCKIND_SYMBOL},
        {"(3,0) with the codes themselves", {{3, 0, cmapFormat4({{0x41, a}, {0x42, b}})}}, SYMBOLIC, "", {0x41, 0x42},
         {a, b}, PD_ENCKIND_SYMBOL},
        {"(1,0) with codes from 1", {{1, 0, cmapFormat0({{1, uint8_t(a)}, {2, uint8_t(b)}})}}, SYMBOLIC, "", {1, 2},
         {a, b}, PD_ENCKIND_WINANSI},
        // (3,0) before (1,0), in whichever order the program lists them.
        {"(1,0) and (3,0)",
         {{1, 0, cmapFormat0({{1, uint8_t(x)}, {2, uint8_t(x)}})}, {3, 0, cmapFormat4({{0xF001, a}, {0xF002, b}})}},
         SYMBOLIC, "", {1, 2}, {a, b}, PD_ENCKIND_SYMBOL},
        // Not symbolic, or with an Encoding: the codes go through WinAnsi to
        // the Unicode map FreeType makes from the glyph names, as before.
        {"not symbolic", {{1, 0, cmapFormat0({{1, uint8_t(a)}, {0x41, uint8_t(x)}})}}, NONSYMBOLIC, "", {1, 0x41},
         {0, a}, PD_ENCKIND_UNICODE},
        {"symbolic with Encoding", {{1, 0, cmapFormat0({{1, uint8_t(a)}, {0x41, uint8_t(x)}})}}, SYMBOLIC,
         "/Encoding /WinAnsiEncoding", {1, 0x41}, {0, a}, PD_ENCKIND_UNICODE},
        // A Unicode map of the program's own serves as before.
        {"symbolic with a Unicode map",
         {{1, 0, cmapFormat0({{1, uint8_t(a)}, {0x41, uint8_t(x)}})}, {3, 1, cmapFormat4({{0x41, b}})}}, SYMBOLIC, "",
         {1, 0x41}, {0, b}, PD_ENCKIND_UNICODE},
    };
    for (const Case& c : cases) {
        // Each case gets its own document, because the font reads its character maps when it is
        // made.
        FontDoc doc("/F1 10 0 R");
        addEmbeddedFont(doc.writer(), compfix::withCmapTable(strSans, c.maps), c.szEncoding, "ABCDEF+TestSymbols",
                        c.nFlags);
        ASSERT_TRUE(doc.open()) << c.szName;
        CPD_FONT_TRUETYPE* pFont = static_cast<CPD_FONT_TRUETYPE*>(doc.font(0));
        ASSERT_NE(nullptr, pFont) << c.szName;
        EXPECT_EQ(c.nUsed, pFont->m_useDesc.encodingKind) << c.szName;
        for (int i = 0; i < 2; ++i) {
            // Starts at a value other than 0, so that an expected 0 must really have been written
            // by the call.
            uint32_t dwGlyph = 99;
            EXPECT_EQ(0u, pFont->getGlyphIndex(code(c.abCodes[i]), &dwGlyph)) << c.szName;
            EXPECT_EQ(c.adwGlyphs[i], dwGlyph) << c.szName << " code " << int(c.abCodes[i]);
        }
        // Without ToUnicode the letters take WinAnsi's values, as both
        // extractors read such fonts.
        const PD_ENCODING* pEncoding = pFont->encoding();
        EXPECT_NE(nullptr, pEncoding) << c.szName;
        // The glyph comes from the program's map, but the text value of 0x41 stays A in all cases,
        // even where the glyph drawn is another.
        EXPECT_EQ(0x41, pEncoding ? pEncoding->unicodeOf(0x41) : 0) << c.szName;
    }
}

TEST_F(FontTest, ProgramThatCannotBeOpenedIsRebuiltAsSubstitute)
{
    FontDoc doc("/F1 10 0 R");
    addEmbeddedFont(doc.writer(), "this is no TrueType program", "/Encoding /WinAnsiEncoding");
    char szNext[PD_PATH_BUFFER_SIZE];
    // This call uses up one number N itself. The construction that fails then takes N + 1, and the
    // substitute N + 2.
    makeTempFontName(PD_TEMP_TTF, szNext); // the counter value before the two constructions
    std::string strNext(szNext);
    ASSERT_TRUE(doc.open());
    ASSERT_EQ(1u, doc.fontCount());
    CPD_FONT_TRUETYPE* pFont = static_cast<CPD_FONT_TRUETYPE*>(doc.font(0));
    EXPECT_EQ(PD_FONTKIND_TRUETYPE, pFont->m_nKind);
    // The font still counts as embedded after the rebuild, since the document does carry a
    // program; only the glyph source has changed.
    EXPECT_EQ(1, pFont->m_bEmbedded);
    EXPECT_EQ(uint32_t(PD_PROGRAM_EMBEDDED), pFont->m_nProgram);
    // Glyph data now comes from the installed match.
    EXPECT_STREQ(pFont->m_matchDesc.path.get(), pFont->m_useDesc.path.get());
    EXPECT_STREQ(pFont->m_matchDesc.name.get(), pFont->m_useDesc.name.get());
    EXPECT_NE(nullptr, pFont->getFace());
    PD_ADVANCE adv;
    EXPECT_EQ(0u, pFont->getAdvance(code('A'), &adv));
    EXPECT_GT(adv.dx, 0.0);
    // The failed construction deleted its file at once; the substitute wrote
    // its own under the next number and keeps it until it goes.
    auto numbered = [&](int nDelta) {
        // Searching from the end matters, because the folder's name could contain "temp" too.
        // Adding 4 steps over that word, and stoi stops at the dot: temp11111120.ttf with a delta
        // of 2 gives temp11111122.ttf.
        size_t nPos = strNext.rfind("temp") + 4;
        return strNext.substr(0, nPos) + std::to_string(std::stoi(strNext.substr(nPos)) + nDelta) + ".ttf";
    };
    EXPECT_FALSE(fileExists(numbered(1)));
    EXPECT_EQ(numbered(2), pFont->m_szTemp);
    EXPECT_TRUE(fileExists(numbered(2)));
    doc.close();
    EXPECT_FALSE(fileExists(numbered(2)));
}

TEST_F(FontTest, ReferencedFontIsOneObjectAndDirectFontsTakeTheirDictionarysPlace)
{
    // F1 is a reference to object 10, while F2 is a dictionary written directly into the
    // resources; the two take different ways to their font object.
    FontDoc doc("/F1 10 0 R /F2 << /Type /Font /Subtype /TrueType /BaseFont /Direct >>");
    addEmbeddedFont(doc.writer(), liberation("LiberationSans-Regular.ttf"));
    ASSERT_TRUE(doc.open());
    EXPECT_EQ(2u, doc.fontCount());
    CPD_OBJ* pPage = doc.page();
    CPD_NAME f1("F1"), f2("F2");
    CPD_OBJ* pRef = CPD_PAGE_RESOURCES::getFont(pPage, &f1);
    ASSERT_NE(nullptr, pRef);
    // The lookup hands back the reference itself and not the font, so callers have to resolve it
    // before they use it as one.
    EXPECT_EQ(PD_KIND_REF, pRef->kind());
    // Two lookups must resolve to one object; a second font would write a second temporary file
    // and have caches of its own.
    EXPECT_EQ(pRef->resolve(), CPD_PAGE_RESOURCES::getFont(pPage, &f1)->resolve());
    EXPECT_EQ(doc.fontNamed("ABCDEF+LiberationSans"), pRef->resolve());
    // The font owns the dictionary it replaced in the cache.
    CPD_FONT* pFont = static_cast<CPD_FONT*>(pRef->resolve());
    ASSERT_NE(nullptr, pFont->m_pSourceDict);
    EXPECT_EQ(PD_KIND_DICT, pFont->m_pSourceDict->kind());

    CPD_OBJ* pDirect = CPD_PAGE_RESOURCES::getFont(pPage, &f2);
    ASSERT_NE(nullptr, pDirect);
    // Here there is nothing to resolve: the font has replaced the dictionary in the resources, so
    // a second lookup finds the same pointer and makes no new font.
    EXPECT_EQ(PD_KIND_FONT, pDirect->kind());
    EXPECT_EQ(pDirect, CPD_PAGE_RESOURCES::getFont(pPage, &f2));
    EXPECT_EQ(doc.fontNamed("Direct"), pDirect);
    EXPECT_NE(nullptr, static_cast<CPD_FONT*>(pDirect)->m_pSourceDict);
    // Closing the document releases both (the sanitizer build checks for leaks).
    doc.close();
}

TEST_F(FontTest, ToUnicodeRanges)
{
    FontDoc doc("/F1 10 0 R /F2 20 0 R");
    addEmbeddedFont(doc.writer(), liberation("LiberationSans-Regular.ttf"), "/ToUnicode 13 0 R");
    // The first range counts up from its start, so code 4 gives 0x42. In the array form each code
    // has its own text, which may be longer than one unit. The last range spans six codes but
    // lists two texts, which leaves 0x22 and those after it without an entry.
    doc.writer().addStream(13, "",
                           "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                           "1 begincodespacerange <00> <FF> endcodespacerange\n"
                           "3 beginbfrange\n"
                           "<0003> <0005> <0041>\n"
                           "<0010> <0012> [<0066> <00660069> <0078>]\n"
                           "<0020> <0025> [<0061> <0062>]\n"
                           "endbfrange\n"
                           "1 beginbfchar <0030> <00660069> endbfchar\n"
                           "endcmap end end\n");
    doc.writer().addObject(20, "<< /Type /Font /Subtype /TrueType /BaseFont /NamedMap /ToUnicode /Identity-H >>");
    ASSERT_TRUE(doc.open());
    CPD_FONT* pFont = doc.fontNamed("ABCDEF+LiberationSans");
    ASSERT_NE(nullptr, pFont);
    ASSERT_NE(nullptr, pFont->m_pToUnicode);
    struct Expect
    {
        uint16_t wCode;
        std::u16string strText; // empty: no entry
    } expects[] = {
        {3, u"A"}, {4, u"B"}, {5, u"C"}, {6, u""},
        {0x10, u"f"}, {0x11, u"fi"}, {0x12, u"x"},
        {0x20, u"a"}, {0x21, u"b"}, {0x22, u""},
        {0x30, u"fi"},
    };
    for (const Expect& e : expects) {
        const PD_TOUNICODE_ENTRY* pEntry = pFont->m_pToUnicode->findMapping(e.wCode);
        if (e.strText.empty()) {
            // A code without text must be reported as null, not as an entry of length zero, so
            // that callers can fall back to the encoding.
            EXPECT_EQ(nullptr, pEntry) << e.wCode;
            continue;
        }
        ASSERT_NE(nullptr, pEntry) << e.wCode;
        // The string is built from a pointer and a count, since one code may give several units,
        // as 0x11 gives f and i.
        EXPECT_EQ(e.strText, std::u16string(reinterpret_cast<const char16_t*>(pFont->m_pToUnicode->units(*pEntry)),
                                          pFont->m_pToUnicode->unitCount(*pEntry)))
            << e.wCode;
    }
    CPD_FONT* pNamed = doc.fontNamed("NamedMap");
    ASSERT_NE(nullptr, pNamed);
    // A ToUnicode that is a name and not a stream leaves the font without a map.
    EXPECT_EQ(nullptr, pNamed->m_pToUnicode);
    CPD_NAME name("Identity-H");
    CPD_OBJ* pValue = &name;
    // Reading such a name directly counts as success, although no map is set: true here does not
    // promise that m_pToUnicode can be used.
    EXPECT_TRUE(pNamed->readToUnicode(&pValue));
    EXPECT_EQ(nullptr, pNamed->m_pToUnicode);
}
