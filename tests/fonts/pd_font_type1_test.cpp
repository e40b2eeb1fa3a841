// Type 1 fonts on fixture documents: embedded Type 1 and compact-font-format
// programs from the installed URW fonts, hand-built compact-font-format
// programs without character maps, and installed programs with an AFM file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_FONT_FORMATS_H

#include "fonts/pd_font_type1.h"
#include "host/moska/moska.h"
#include "fonts/type1_fixtures.h"

using namespace fontfix;
using namespace t1fix;

namespace {

// Gives the raw bytes of an installed program, which the tests embed unchanged as stream 12 under
// the FontFile key.
std::string urwType1(const char* szName)
{
    return readWhole(std::string(urwType1Dir()) + szName + ".t1");
}

// Takes the compact-font-format table out of the OpenType wrapper, because a FontFile3 stream of
// subtype Type1C holds the bare table and not a whole OpenType file.
std::string urwCff(const char* szName)
{
    return cffTable(readWhole(std::string(urwOpenTypeDir()) + szName + ".otf"));
}

// A document whose font 10 is a Type 1 font with descriptor 11 and program 12.
class Type1Doc
{
public:
    // Only collects objects; the file is built and written in open(). strFontEntries is pasted
    // into the font dictionary as PDF source, strProgramKey decides whether the descriptor refers
    // to the program as FontFile or FontFile3, and strProgramEntries goes into the stream's own
    // dictionary.
    Type1Doc(const std::string& strFontEntries, const std::string& strProgramKey, const std::string& strProgram,
             const std::string& strProgramEntries = "", const char* szBaseFont = "ABCDEF+NimbusSans-Regular")
    {
        m_writer.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        m_writer.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        m_writer.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                              "/Resources << /Font << /F1 10 0 R >> >> >>");
        m_writer.addObject(10, std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + szBaseFont +
                                   " /FontDescriptor 11 0 R " + strFontEntries + " >>");
        m_writer.addObject(11, std::string("<< /Type /FontDescriptor /FontName /") + szBaseFont + " /Flags 32 /" +
                                   strProgramKey + " 12 0 R >>");
        m_writer.addStream(12, strProgramEntries, strProgram);
        m_writer.setTrailer("/Root 1 0 R");
    }

    // Opens the document without its font scan; false when it cannot be read.
    bool open()
    {
        // The temporary file is a member, so that it lives as long as the document that was opened
        // from its path.
        m_pFile.reset(new PD_TEMP_PDF(m_writer.build()));
        m_pDoc.reset(new PD_DOC);
        return m_pDoc->StartRead(m_pFile->path()) == 0;
    }

    // Looks up object 10 and gives null when it has no slot or is not a dictionary. The document
    // must have been opened first, and the pointer is borrowed from it, so it must not be used
    // after close().
    CPD_DICT* fontDict()
    {
        CPD_OBJ** ppSlot = m_pDoc->lookup(10, 0);
        return ppSlot ? tryAs<CPD_DICT>(*ppSlot) : nullptr;
    }

    // The font made by this class itself (not through the factory).
    CPD_FONT_TYPE1* makeFont()
    {
        CPD_DICT* pDict = fontDict();
        if (!pDict)
            return nullptr;
        // This object keeps ownership of the font. A second call destroys the earlier font, so a
        // pointer from the earlier call is then dangling. A program that cannot be opened still
        // gives a font here, with m_bFailed set, so callers check that flag and not just the
        // pointer.
        m_pFont.reset(new CPD_FONT_TYPE1(pDict));
        return m_pFont.get();
    }

    // Goes from the dependent to what it depends on: the font was made from a dictionary inside
    // the document, and the document was read from the file. Resetting an empty pointer does
    // nothing, so this also works when open() was never called or when it runs twice.
    void close()
    {
        m_pFont.reset();
        m_pDoc.reset();
        m_pFile.reset();
    }

    ~Type1Doc() { close(); }

private:
    PD_PDF_WRITER m_writer;
    std::unique_ptr<PD_TEMP_PDF> m_pFile;
    std::unique_ptr<PD_DOC> m_pDoc;
    std::unique_ptr<CPD_FONT_TYPE1> m_pFont;
};

// Asks for a temporary file path and keeps the part up to and including the last slash, so
// "/tmp/abc" gives "/tmp/". Without a slash, rfind gives npos, npos + 1 wraps to 0 and the result
// is empty.
std::string tempDir()
{
    char sz[PD_PATH_BUFFER_SIZE];
    EXPECT_EQ(0u, MskGetTempFilePath(sz, sizeof(sz)));
    std::string s(sz);
    return s.substr(0, s.rfind('/') + 1);
}

// Takes a snapshot of the .pfb names in a directory. A set makes two snapshots comparable whatever
// order the directory is listed in.
std::set<std::string> pfbFilesIn(const std::string& strDir)
{
    std::set<std::string> names;
    std::vector<PD_DIR_ENTRY> entries;
    listDirectory(strDir.c_str(), entries);
    for (const PD_DIR_ENTRY& e : entries) {
        std::string strName = e.strName;
        // The length test must come first: for a name shorter than four characters, size() - 4
        // would wrap and compare() would throw. A file named just ".pfb" is left out too.
        if (strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".pfb") == 0)
            names.insert(strName);
    }
    return names;
}

// Maps one code through the font. The start value 0xFFFFFFFF differs from glyph 0, so a call that
// succeeds without storing a result cannot pass for the missing glyph.
uint32_t glyphOf(CPD_FONT_TYPE1* pFont, uint8_t bCode)
{
    uint8_t abCode[2] = {bCode, 0};
    uint32_t dwGlyph = 0xFFFFFFFF;
    EXPECT_EQ(0u, pFont->getGlyphIndex(abCode, &dwGlyph)) << "code " << int(bCode);
    return dwGlyph;
}

// Gives the expected glyph straight from FreeType, independent of the font class's own mapping.
// FreeType answers 0 for an unknown name, so a comparison with this value means something only if
// the program has the glyph.
uint32_t glyphNamed(CPD_FONT_TYPE1* pFont, const char* szName)
{
    return FT_Get_Name_Index(pFont->getFace(), const_cast<char*>(szName));
}

// Returns the horizontal advance in em units, so a width of 612 comes back as 0.612. The negative
// start value cannot be mistaken for a real advance when the call stores nothing.
double advanceOf(CPD_FONT* pFont, uint8_t bCode)
{
    uint8_t abCode[2] = {bCode, 0};
    PD_ADVANCE adv{-5.0, -5.0};
    EXPECT_EQ(0u, pFont->getAdvance(abCode, &adv)) << "code " << int(bCode);
    return adv.dx;
}

// The program's own advance of a glyph in em units.
double programAdvance(CPD_FONT_TYPE1* pFont, uint32_t dwGlyph)
{
    // Without scaling, horiAdvance is in font units, so dividing by units_per_EM gives em units:
    // 667 / 1000 = 0.667. The load replaces what the face's glyph slot held before.
    FT_Load_Glyph(pFont->getFace(), dwGlyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    return double(pFont->getFace()->glyph->metrics.horiAdvance) / pFont->getFace()->units_per_EM;
}

// Skips the tests on machines without the needed fonts instead of failing them. The URW fonts
// supply the embedded programs, and installed TrueType fonts are needed where a test looks at the
// matched or substituted font. A skip in SetUp() keeps the test body from running.
class Type1Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!installedFonts())
            GTEST_SKIP() << "no usable installed TrueType font";
        if (!haveUrw())
            GTEST_SKIP() << "fonts-urw-base35 is not installed";
    }
};

} // namespace

TEST_F(Type1Test, EmbeddedProgramIsWrittenOpenedAndDeletedWithTheFont)
{
    // Taken before the font exists, so that the comparison at the end shows that no .pfb file was
    // left behind.
    std::set<std::string> before = pfbFilesIn(tempDir());
    // The stated lengths are far smaller than the program. That the face still opens shows that
    // they do not cut the data.
    Type1Doc doc("", "FontFile", urwType1("NimbusSans-Regular"), "/Length1 1 /Length2 1 /Length3 0");
    ASSERT_TRUE(doc.open());
    std::unique_ptr<CPD_FONT> pFont = createFont(doc.fontDict(), PD_FONT_CONTEXT{nullptr, 0});
    ASSERT_NE(nullptr, pFont);
    ASSERT_EQ(PD_FONTKIND_TYPE1, pFont->m_nKind);
    // The cast relies on the kind asserted just before, since the factory can also return a font
    // of another class.
    CPD_FONT_TYPE1* pType1 = static_cast<CPD_FONT_TYPE1*>(pFont.get());
    EXPECT_EQ(1, pFont->m_bEmbedded);
    EXPECT_EQ(uint32_t(PD_PROGRAM_EMBEDDED), pFont->m_nProgram);
    // A copy, because the path is still needed after the font that holds m_szProgram has been
    // destroyed.
    std::string strProgram = pType1->m_szProgram;
    EXPECT_EQ(0u, strProgram.find(tempDir() + "temp"));
    EXPECT_EQ(".pfb", strProgram.substr(strProgram.size() - 4));
    EXPECT_TRUE(fileExists(strProgram));
    // The used description points at the temporary program, while the match description names an
    // installed font below fontsDir().
    EXPECT_EQ(strProgram, pFont->m_useDesc.path.get());
    EXPECT_EQ(PD_FONTKIND_TYPE1, pFont->m_useDesc.fontKind);
    EXPECT_STREQ("ABCDEF+NimbusSans-Regular", pFont->m_useDesc.name.get());
    EXPECT_EQ(0u, std::string(pFont->m_matchDesc.path.get()).find(fontsDir()));
    EXPECT_NE(nullptr, pType1->getFace());
    EXPECT_EQ(nullptr, pType1->m_pAfmWidths); // a fresh temporary file has no AFM beside it
    pFont.reset();
    EXPECT_FALSE(fileExists(strProgram));
    EXPECT_EQ(before, pfbFilesIn(tempDir()));
}

TEST_F(Type1Test, WidthsFromFirstCharThenTheProgram)
{
    // Widths for the codes 32 to 101; code 31 takes B by its Differences name.
    std::string strWidths;
    // Entry i belongs to code 32 + i, so entry 33 is code 65, 'A', and gets 612. The 70 entries
    // end at code 101, which leaves 'g' (103) outside the array.
    for (int i = 0; i < 70; ++i)
        strWidths += i == 33 ? " 612" : " 500";
    Type1Doc doc("/FirstChar 32 /LastChar 101 /Widths [" + strWidths +
                     "] /Encoding << /Differences [31 /B] >>",
                 "FontFile", urwType1("NimbusSans-Regular"));
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    EXPECT_EQ(32, pFont->m_nFirstChar);
    EXPECT_EQ(70, pFont->m_nWidths);
    EXPECT_DOUBLE_EQ(0.612, advanceOf(pFont, 0x41));
    EXPECT_DOUBLE_EQ(0.5, advanceOf(pFont, 0x43));
    // Widths from the program are multiplied by the used description's scaleX; those from the
    // Widths array are expected unscaled, as the exact comparisons above show.
    double sx = pFont->m_useDesc.scaleX;
    // Below FirstChar and beyond the array: the program's width (B 667, g 556).
    EXPECT_NEAR(0.667 * sx, advanceOf(pFont, 31), 1e-9);
    // Code 0x42 shares B with code 31 but keeps its own width, and code 31
    // still has the program's after it.
    EXPECT_DOUBLE_EQ(0.5, advanceOf(pFont, 0x42));
    EXPECT_NEAR(0.667 * sx, advanceOf(pFont, 31), 1e-9);
    EXPECT_NEAR(programAdvance(pFont, glyphNamed(pFont, "g")) * sx, advanceOf(pFont, 'g'), 1e-9);
    EXPECT_NEAR(0.556 * sx, advanceOf(pFont, 'g'), 1e-9);
}

TEST_F(Type1Test, BoxesAndOutlinesComeFromTheProgram)
{
    Type1Doc doc("", "FontFile", urwType1("NimbusSans-Regular"));
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    uint8_t abCode[2] = {'A', 0};
    PD_GLYPH_BOX box;
    ASSERT_EQ(0u, pFont->getGlyphBox(abCode, &box));
    // NimbusSans A: B 17 0 653 729 in a 1000-unit em.
    EXPECT_NEAR(0.017, box.left, 0.002);
    EXPECT_NEAR(-0.729, box.height, 0.002);
    EXPECT_NEAR(0.636, box.width, 0.002);
    EXPECT_NEAR(0.0, box.top, 0.002);
    PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(abCode);
    ASSERT_NE(nullptr, pOutline);
    EXPECT_GT(pOutline->nPoints, 4);
    EXPECT_GE(pOutline->nContours, 2);
    // contourEnds holds the index of the last point of each contour, so the last entry must be the
    // last point of the outline.
    EXPECT_EQ(pOutline->nPoints - 1, pOutline->contourEnds[pOutline->nContours - 1]);
    for (int i = 0; i < pOutline->nPoints; ++i) {
        // Points are stored as x, y pairs in em units. The A starts at x = 0.017 and reaches y =
        // 0.729, so the limits 0 and 0.74 enclose it with a little room.
        EXPECT_GE(pOutline->points[2 * i], 0.0);
        EXPECT_LE(pOutline->points[2 * i + 1], 0.74);
    }
    // 'O' has cubic control points.
    abCode[0] = 'O';
    pOutline = pFont->getGlyphOutline(abCode);
    ASSERT_NE(nullptr, pOutline);
    bool bCubic = false;
    for (int i = 0; i < pOutline->nPoints; ++i)
        bCubic = bCubic || pOutline->tags[i] == FT_CURVE_TAG_CUBIC;
    EXPECT_TRUE(bCubic);
    PD_ADVANCE metrics;
    EXPECT_EQ(0u, pFont->getFontMetrics(&metrics));
    EXPECT_GT(metrics.dx, 0.5);
    EXPECT_DOUBLE_EQ(1.0, metrics.dy);
}

TEST_F(Type1Test, DifferencesNameThatOnlyTheProgramKnows)
{
    // afii61289 is a glyph of the program but not in the glyph list.
    Type1Doc doc("/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /afii61289 /B] >>", "FontFile",
                 urwType1("NimbusSans-Regular"));
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    uint32_t dwPrivate = glyphNamed(pFont, "afii61289");
    // glyphNamed() gives 0 for an unknown name, so without this check the next comparison could
    // pass with both sides at the missing glyph.
    ASSERT_NE(0u, dwPrivate);
    EXPECT_EQ(dwPrivate, glyphOf(pFont, 65));
    // The encoding has no Unicode value for this name, so the glyph can be reached only by looking
    // up the name itself in the program.
    EXPECT_EQ(0u, pFont->m_pdfDesc.encoding->unicodeOf(65));
    EXPECT_STREQ("afii61289", pFont->m_pdfDesc.encoding->glyphNameOf(65));
    EXPECT_EQ(glyphNamed(pFont, "B"), glyphOf(pFont, 66));
    // Codes without a name go through the Unicode map (a base encoding exists).
    EXPECT_EQ(PD_ENCKIND_UNICODE, pFont->m_useDesc.encodingKind);
    EXPECT_EQ(glyphNamed(pFont, "Euro"), glyphOf(pFont, 0x80));
    EXPECT_EQ(glyphNamed(pFont, "C"), glyphOf(pFont, 0x43));
}

TEST_F(Type1Test, PdfDocEncodingTakesTheStandardMapForBothDescriptions)
{
    Type1Doc doc("/Encoding /PDFDocEncoding", "FontFile", urwType1("NimbusSans-Regular"));
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    // The Type 1 driver gives a synthesised Unicode map first, then 'ADOB'.
    ASSERT_EQ(2, pFont->getFace()->num_charmaps);
    ASSERT_EQ(FT_ENCODING_ADOBE_STANDARD, pFont->getFace()->charmaps[1]->encoding);
    EXPECT_EQ(PD_ENCKIND_STANDARD, pFont->m_pdfDesc.encodingKind);
    EXPECT_EQ(PD_ENCKIND_STANDARD, pFont->m_useDesc.encodingKind);
    ASSERT_NE(nullptr, pFont->m_pdfDesc.encoding);
    ASSERT_NE(nullptr, pFont->m_useDesc.encoding);
    // Both descriptions have the same kind of encoding but must not share one object.
    EXPECT_NE(pFont->m_pdfDesc.encoding, pFont->m_useDesc.encoding);
    // Code 0x27 tells the two encodings apart: the standard encoding has quoteright there
    // (U+2019), while PDFDocEncoding has the straight quotesingle. Code 0xAE below does the same
    // with fi.
    EXPECT_EQ(0x2019, pFont->m_pdfDesc.encoding->unicodeOf(0x27));
    EXPECT_EQ(glyphNamed(pFont, "A"), glyphOf(pFont, 0x41));
    EXPECT_EQ(glyphNamed(pFont, "quoteright"), glyphOf(pFont, 0x27));
    EXPECT_EQ(glyphNamed(pFont, "fi"), glyphOf(pFont, 0xAE));
}

TEST_F(Type1Test, EncodingKindsOfTheDeclaredAndUsedDescriptions)
{
    struct Case
    {
        const char* szEntries;
        PdEncodingKind nDeclared;
        PdEncodingKind nUsed;
        uint16_t wUnicodeOf27; // the declared encoding's value of code 0x27
    } cases[] = {
        // No Encoding: differences over nothing, rebased on the program's standard map.
        {"", PD_ENCKIND_ABSENT, PD_ENCKIND_STANDARD, 0x2019},
        {"/Encoding /WinAnsiEncoding", PD_ENCKIND_WINANSI, PD_ENCKIND_UNICODE, 0x0027},
        {"/Encoding /MacRomanEncoding", PD_ENCKIND_MACROMAN, PD_ENCKIND_UNICODE, 0x0027},
        {"/Encoding << /Differences [39 /quotesingle] >>", PD_ENCKIND_DICT, PD_ENCKIND_STANDARD, 0x0027},
        {"/Encoding << /BaseEncoding /StandardEncoding >>", PD_ENCKIND_DICT, PD_ENCKIND_UNICODE, 0x2019},
    };
    // Each row gets its own document and font, so nothing carries over between encodings. In the
    // rows, a named encoding or a BaseEncoding leads to the Unicode map, while its absence leads
    // to the program's standard map. Code 39 in the Differences row is 0x27, so quotesingle there
    // overrides the quoteright of the standard base.
    for (const Case& c : cases) {
        Type1Doc doc(c.szEntries, "FontFile", urwType1("NimbusSans-Regular"));
        ASSERT_TRUE(doc.open());
        CPD_FONT_TYPE1* pFont = doc.makeFont();
        ASSERT_FALSE(pFont->m_bFailed) << c.szEntries;
        EXPECT_EQ(c.nDeclared, pFont->m_pdfDesc.encodingKind) << c.szEntries;
        EXPECT_EQ(c.nUsed, pFont->m_useDesc.encodingKind) << c.szEntries;
        ASSERT_NE(nullptr, pFont->m_pdfDesc.encoding) << c.szEntries;
        EXPECT_EQ(c.wUnicodeOf27, pFont->m_pdfDesc.encoding->unicodeOf(0x27)) << c.szEntries;
        EXPECT_EQ(glyphNamed(pFont, "A"), glyphOf(pFont, 0x41)) << c.szEntries;
    }
}

TEST_F(Type1Test, ProgramWithItsOwnEncodingGivesGlyphNamesEncoding)
{
    // The URW Symbol program has a built-in encoding of its own ('ADBC').
    Type1Doc doc("", "FontFile", urwType1("StandardSymbolsPS"), "", "ABCDEF+StandardSymbolsPS");
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    // Index 1 is the program's own map, after the Unicode map that FreeType builds. A custom map
    // here, instead of the Adobe standard one, is what turns the used kind into
    // PD_ENCKIND_GLYPH_NAMES.
    ASSERT_EQ(FT_ENCODING_ADOBE_CUSTOM, pFont->getFace()->charmaps[1]->encoding);
    EXPECT_EQ(PD_ENCKIND_GLYPH_NAMES, pFont->m_useDesc.encodingKind);
    // Code 0x61 is alpha in the program: the rebased PDF encoding says so too.
    EXPECT_EQ(0x03B1, pFont->m_useDesc.encoding->unicodeOf(0x61));
    EXPECT_EQ(0x03B1, pFont->m_pdfDesc.encoding->unicodeOf(0x61));
    EXPECT_EQ(glyphNamed(pFont, "alpha"), glyphOf(pFont, 0x61));
    EXPECT_EQ(glyphNamed(pFont, "universal"), glyphOf(pFont, 0x22));
}

TEST_F(Type1Test, CompactFontFormatProgramIsWrittenAsPfbAndOpened)
{
    std::string cff = urwCff("NimbusSans-Regular");
    ASSERT_FALSE(cff.empty());
    Type1Doc doc("/Encoding /WinAnsiEncoding", "FontFile3", cff, "/Subtype /Type1C");
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    std::string strProgram = pFont->m_szProgram;
    // The file gets the .pfb ending although its content is compact font format. FreeType
    // recognises a format by content and not by file name, which the next check confirms.
    EXPECT_EQ(".pfb", strProgram.substr(strProgram.size() - 4));
    EXPECT_STREQ("CFF", FT_Get_Font_Format(pFont->getFace()));
    EXPECT_EQ(PD_ENCKIND_UNICODE, pFont->m_useDesc.encodingKind);
    EXPECT_EQ(glyphNamed(pFont, "Euro"), glyphOf(pFont, 0x80));
    // The font has no Widths array, so the advance is the program's 667 units, scaled by scaleX.
    EXPECT_NEAR(0.667 * pFont->m_useDesc.scaleX, advanceOf(pFont, 'A'), 1e-9);
    uint8_t abCode[2] = {'A', 0};
    PD_GLYPH_BOX box;
    ASSERT_EQ(0u, pFont->getGlyphBox(abCode, &box));
    EXPECT_NEAR(-0.729, box.height, 0.002);
}

TEST_F(Type1Test, CompactFontFormatWithoutCharacterMapsUsesStringNumbers)
{
    // Custom glyph names only and the standard encoding: FreeType finds no
    // Unicode value and no encoded code, so the face has no character map.
    CffSpec spec;
    spec.strings = {"zz1", "zz2"};
    // String numbers 0 to 390 are the standard strings of the format, so the first custom string
    // is 391. Glyph 0 is the missing glyph, which makes zz1 glyph 1 and zz2 glyph 2.
    spec.sids = {391, 392};
    // The names stand in the opposite order to the glyphs: code 66 is zz2, string 392, glyph 2,
    // and code 67 is zz1, string 391, glyph 1. A mapping that merely followed the code order would
    // fail.
    Type1Doc doc("/Encoding << /Differences [66 /zz2 67 /zz1] >>", "FontFile3", buildCff(spec), "/Subtype /Type1C",
                 "ABCDEF+Test");
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    ASSERT_EQ(0, pFont->getFace()->num_charmaps);
    EXPECT_EQ(PD_ENCKIND_SID, pFont->m_useDesc.encodingKind);
    ASSERT_NE(nullptr, dynamic_cast<PD_ENC_SID*>(pFont->m_useDesc.encoding.get()));
    ASSERT_NE(nullptr, pFont->m_pSidGlyph);
    // The table is indexed by string number and holds the glyph index.
    EXPECT_EQ(1u, pFont->m_pSidGlyph[391]);
    EXPECT_EQ(2u, pFont->m_pSidGlyph[392]);
    // The Differences names select the glyphs.
    EXPECT_EQ(2u, glyphOf(pFont, 66));
    EXPECT_EQ(1u, glyphOf(pFont, 67));
    // The program's encoding holds none of its glyphs, so the rebased base
    // gives 'A' no value where the standard table would.
    EXPECT_EQ(0u, pFont->m_pdfDesc.encoding->unicodeOf(0x41));
    EXPECT_EQ(0u, glyphOf(pFont, 0x41));
    uint8_t abCode[2] = {66, 0};
    PD_GLYPH_BOX box;
    ASSERT_EQ(0u, pFont->getGlyphBox(abCode, &box));
    EXPECT_NEAR(-0.2, box.height, 1e-9); // glyph 2 is 200 units high
}

TEST_F(Type1Test, CidKeyedProgramFindsGlyphsThroughItsCharset)
{
    // A CID-keyed program has no character map at all; its charset numbers
    // stand for string numbers here (34 is A, 35 is B), and FreeType numbers
    // its glyphs by CID.
    CffSpec spec;
    // The charset is out of order, with B (35) on the first glyph after the missing one and A (34)
    // on the second. A mapping by position would therefore give other numbers than the expected 34
    // and 35.
    spec.sids = {35, 34};
    spec.bCidKeyed = true;
    Type1Doc doc("/Encoding /WinAnsiEncoding", "FontFile3", buildCff(spec), "/Subtype /Type1C", "ABCDEF+Test");
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    ASSERT_EQ(0, pFont->getFace()->num_charmaps);
    EXPECT_EQ(34u, glyphOf(pFont, 'A'));
    EXPECT_EQ(35u, glyphOf(pFont, 'B'));
    // C would be string number 36, which the charset does not contain, so the result is glyph 0
    // with a successful return.
    EXPECT_EQ(0u, glyphOf(pFont, 'C'));
    uint8_t abCode[2] = {'A', 0};
    PD_GLYPH_BOX box;
    ASSERT_EQ(0u, pFont->getGlyphBox(abCode, &box));
    // A height of 200 units belongs to the second glyph, so number 34 really leads to the outline
    // that the charset assigns to A.
    EXPECT_NEAR(-0.2, box.height, 1e-9);
    EXPECT_NEAR(0.4, box.width, 1e-9);
}

TEST_F(Type1Test, ProgramThatCannotBeOpenedGivesTheSubstitute)
{
    std::set<std::string> before = pfbFilesIn(tempDir());
    // 3000 bytes of 'x' are no font program in any format, so the stream can be written to a file
    // but opening the face fails.
    Type1Doc doc("/Encoding /WinAnsiEncoding", "FontFile", std::string(3000, 'x'), "", "Helvetica");
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pOwn = doc.makeFont();
    EXPECT_EQ(1, pOwn->m_bFailed);
    EXPECT_EQ(nullptr, pOwn->getFace());
    EXPECT_EQ(before, pfbFilesIn(tempDir())); // the file went with the failure
    // The factory, unlike makeFont(), does not hand out the failed font but a TrueType substitute.
    // Its PDF description still says Type 1, because that is what the document declares.
    std::unique_ptr<CPD_FONT> pFont = createFont(doc.fontDict(), PD_FONT_CONTEXT{nullptr, 0});
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(PD_FONTKIND_TRUETYPE, pFont->m_nKind);
    EXPECT_EQ(PD_FONTKIND_TYPE1, pFont->m_pdfDesc.fontKind);
    EXPECT_EQ(before, pfbFilesIn(tempDir()));
}

TEST_F(Type1Test, NoEncodingObjectMeansNoGlyph)
{
    Type1Doc doc("/Encoding 5", "FontFile", urwType1("NimbusSans-Regular"));
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    // Neither name nor dictionary: the program's map still names an encoding.
    EXPECT_EQ(PD_ENCKIND_STANDARD, pFont->m_pdfDesc.encodingKind);
    // A font whose declared encoding is gone answers 8 everywhere.
    pFont->m_pdfDesc.setEncoding(nullptr);
    uint8_t abCode[2] = {'A', 0};
    PD_ADVANCE adv;
    PD_GLYPH_BOX box;
    uint32_t dwGlyph;
    // The output variables are uninitialised and must not be read after these calls, since the
    // calls fail. getGlyphOutline() has no status to return and reports the same condition with
    // null.
    EXPECT_EQ(8u, pFont->getGlyphIndex(abCode, &dwGlyph));
    EXPECT_EQ(8u, pFont->getAdvance(abCode, &adv));
    EXPECT_EQ(8u, pFont->getGlyphBox(abCode, &box));
    EXPECT_EQ(nullptr, pFont->getGlyphOutline(abCode));
}

TEST_F(Type1Test, ReadAfmTakesWidthsAndBoxesByGlyphName)
{
    Type1Doc doc("", "FontFile", urwType1("NimbusSans-Regular"));
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    // A file that cannot be opened makes readAfm() return false and leaves the width table
    // unallocated.
    EXPECT_FALSE(pFont->readAfm("/nonexistent/velmor.afm"));
    EXPECT_EQ(nullptr, pFont->m_pAfmWidths);
    ASSERT_TRUE(pFont->readAfm((std::string(urwType1Dir()) + "NimbusSans-Regular.afm").c_str()));
    // The AFM tables are indexed by the program's glyph index, so the name has to be resolved
    // through the face first. The values stay in AFM units: 667, not 0.667.
    uint32_t dwA = glyphNamed(pFont, "A");
    EXPECT_EQ(667, pFont->m_pAfmWidths[dwA]);
    // {llx, lly - ury, urx, lly} of "B 17 0 653 729".
    EXPECT_DOUBLE_EQ(17.0, pFont->m_pAfmBoxes[dwA].v[0]);
    EXPECT_DOUBLE_EQ(-729.0, pFont->m_pAfmBoxes[dwA].v[1]);
    EXPECT_DOUBLE_EQ(653.0, pFont->m_pAfmBoxes[dwA].v[2]);
    EXPECT_DOUBLE_EQ(0.0, pFont->m_pAfmBoxes[dwA].v[3]);
    EXPECT_EQ(556, pFont->m_pAfmWidths[glyphNamed(pFont, "g")]);
}

TEST_F(Type1Test, AfmLinesThatGiveNoRecord)
{
    Type1Doc doc("", "FontFile", urwType1("NimbusSans-Regular"));
    ASSERT_TRUE(doc.open());
    CPD_FONT_TYPE1* pFont = doc.makeFont();
    ASSERT_FALSE(pFont->m_bFailed);
    // A record counts only between StartCharMetrics and EndCharMetrics and only with both a width
    // and a box; C and D each lack one and keep neither. The ligature entry after E's box and the
    // carriage return after G's do no harm. The name of 300 letters must not end up as a record
    // for the glyph F.
    std::string strAfm = "StartFontMetrics 2.0\n"
                         "C 65 ; WX 999 ; N A ; B 1 2 3 4 ;\n" // before the metrics: ignored
                         "StartCharMetrics 6\n"
                         "C 66 ; WX 600 ; N B ; B 10 -20 590 700 ;\n"
                         "C 67 ; WX 610 ; N C ;\n"                       // no box
                         "C 68 ; N D ; B 0 0 500 700 ;\n"                 // no width
                         "C 69 ; WX 620 ; N E ; B 10 0 500 700 ; L E F ;\n"
                         "C 70 ; WX 630 ; N " + std::string(300, 'F') + " ; B 0 0 1 1 ;\n"
                         "C 71 ; WX 640 ; N G ; B 5 -5 600 705 ;\r\n"
                         "EndCharMetrics\n"
                         "C 72 ; WX 650 ; N H ; B 0 0 1 1 ;\n";          // after the metrics
    PD_TEMP_PDF file(strAfm, ".afm");
    ASSERT_TRUE(pFont->readAfm(file.path()));
    struct Case
    {
        const char* szGlyph;
        uint16_t wWidth;
        // The lower edge of the box, the second number after B in the file and element 3 of the
        // stored box.
        double dBottom;
    } cases[] = {{"A", 0, 0}, {"B", 600, -20}, {"C", 0, 0}, {"D", 0, 0},
                 {"E", 620, 0}, {"F", 0, 0},   {"G", 640, -5}, {"H", 0, 0}};
    for (const Case& c : cases) {
        uint32_t g = glyphNamed(pFont, c.szGlyph);
        // Glyphs without a record are expected to read as zero width and a zero box, so the tables
        // must be cleared when they are allocated.
        EXPECT_EQ(c.wWidth, pFont->m_pAfmWidths[g]) << c.szGlyph;
        EXPECT_DOUBLE_EQ(c.dBottom, pFont->m_pAfmBoxes[g].v[3]) << c.szGlyph;
    }
    // Element 1 is the lower edge minus the upper one: -20 - 700 = -720. A negative lower edge,
    // which the NimbusSans A does not have, makes the box taller than its upper edge alone.
    EXPECT_DOUBLE_EQ(-720.0, pFont->m_pAfmBoxes[glyphNamed(pFont, "B")].v[1]);
}
