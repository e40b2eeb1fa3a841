// Type 3 fonts on fixture documents: the declared and matched descriptions,
// advances through the font matrix, the sorted glyph table and the two ways
// a code finds its procedure, the font metrics, and procedures that try to
// reach other glyphs or forms.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <memory>

#include "doc/pd_doc.h"
#include "fontmatch/pd_font_select.h"
#include "fontmatch/pd_installed_fonts.h"
#include "doc/pd_matched_file.h"
#include "filters/pd_stream.h"
#include "fonts/font_fixtures.h"
#include "fonts/pd_font_type3.h"
#include "support/pd_pdf_writer.h"
#include "velmor/velmor.h"

namespace {

// A document whose page uses font 10, a Type 3 font with the given entries
// (FontMatrix, Widths, CharProcs...). Procedures are streams numbered from
// 20; the page's content, when given, is stream 9.
class Type3Doc
{
public:
    explicit Type3Doc(const std::string& strFontEntries, const std::vector<std::string>& procs = {},
                      const std::string& strContent = "")
    {
        m_writer.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        m_writer.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        m_writer.addObject(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ") +
                                  "/Resources << /Font << /F1 10 0 R >> >>" +
                                  (strContent.empty() ? "" : " /Contents 9 0 R") + " >>");
        if (!strContent.empty())
            m_writer.addStream(9, "", strContent);
        m_writer.addObject(10, "<< /Type /Font /Subtype /Type3 " + strFontEntries + " >>");
        uint32_t nNum = 20;
        for (const std::string& strProc : procs)
            m_writer.addStream(nNum++, "", strProc);
        m_writer.setTrailer("/Root 1 0 R");
    }

    PD_PDF_WRITER& writer() { return m_writer; }
    PD_DOC* doc() { return m_pDoc.get(); }

    // Opens the document, scans its fonts and gives the Type 3 font, or null.
    CPD_FONT_TYPE3* type3()
    {
        m_pFile.reset(new PD_TEMP_PDF(m_writer.build()));
        m_pDoc.reset(new PD_DOC);
        if (m_pDoc->StartRead(m_pFile->path()) != 0)
            return nullptr;
        m_pDoc->buildFontScan();
        PD_COUNTED_LIST* pScan = m_pDoc->m_pFontScan.get();
        if (!pScan || pScan->nCount != 1)
            return nullptr;
        CPD_OBJ* pObj = pScan->ppItems[0];
        if (!pObj || pObj->kind() != PD_KIND_FONT || static_cast<CPD_FONT*>(pObj)->m_nKind != PD_FONTKIND_TYPE3)
            return nullptr;
        return static_cast<CPD_FONT_TYPE3*>(pObj);
    }

private:
    PD_PDF_WRITER m_writer;
    std::unique_ptr<PD_TEMP_PDF> m_pFile;
    std::unique_ptr<PD_DOC> m_pDoc;
};

class Type3FontTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(initSysFonts()); }
};

std::string names(const CPD_FONT_TYPE3* pFont)
{
    std::string s;
    for (uint32_t i = 0; i < pFont->m_glyphs.size(); ++i)
        s += (i ? " " : "") + std::string(pFont->glyphName(i));
    return s;
}

TEST_F(Type3FontTest, DeclaredAsEmbendedAndMatchedToTheFallbackFont)
{
    Type3Doc doc("/Encoding << /Differences [65 /A] >> /CharProcs << /A 20 0 R >>", {"0 0 d0"});
    CPD_FONT_TYPE3* pFont = doc.type3();
    ASSERT_NE(nullptr, pFont);
    EXPECT_STREQ("embended", pFont->m_pdfDesc.name.get());
    EXPECT_STREQ("Type 3 Font", pFont->m_pdfDesc.path.get());
    EXPECT_EQ(PD_FONTKIND_TYPE3, pFont->m_pdfDesc.fontKind);
    EXPECT_EQ(PD_ENCKIND_DICT, pFont->m_pdfDesc.encodingKind);
    EXPECT_EQ(0u, pFont->m_pdfDesc.style);
    EXPECT_EQ(uint32_t(PD_PROGRAM_NONE), pFont->m_nProgram);
    EXPECT_EQ(0, pFont->m_bEmbedded);

    PD_FONT_MATCH expected;
    fallbackInstalledFont(0, &expected);
    ASSERT_GE(expected.nIndex, 0);
    for (PD_FONT_DESC* pDesc : {&pFont->m_useDesc, &pFont->m_matchDesc}) {
        EXPECT_STREQ(expected.szFamily, pDesc->name.get());
        EXPECT_STREQ(expected.szPath, pDesc->path.get());
        EXPECT_EQ(PD_FONTKIND_TRUETYPE, pDesc->fontKind);
        EXPECT_EQ(expected.dwStyle, pDesc->style);
        EXPECT_EQ(1.0, pDesc->scaleX);
        EXPECT_EQ(1.0, pDesc->scaleY);
    }
    EXPECT_EQ(PD_ENCKIND_GLYPH_NAMES, pFont->m_useDesc.encodingKind);

    char szPath[PD_MATCHED_PATH_SIZE];
    double sx = 0, sy = 0;
    uint32_t dwState = 99;
    getMatchedFontFile(doc.doc(), "embended", szPath, sizeof(szPath), &sx, &sy, &dwState);
    EXPECT_STREQ(expected.szPath, szPath);
    EXPECT_EQ(uint32_t(PD_PROGRAM_NONE), dwState);
    EXPECT_EQ(1.0, sx);
}

TEST_F(Type3FontTest, EncodingEntrySelectsTheDeclaredEncoding)
{
    struct Case
    {
        const char* szEntry;
        PdEncodingKind nKind;
        bool bObject;
    };
    const Case cases[] = {
        {"", PD_ENCKIND_ABSENT, true},
        {"/Encoding /WinAnsiEncoding", PD_ENCKIND_WINANSI, true},
        {"/Encoding /MacRomanEncoding", PD_ENCKIND_MACROMAN, true},
        {"/Encoding /PDFDocEncoding", PD_ENCKIND_PDFDOC, false},
        {"/Encoding /Custom", PD_ENCKIND_OTHER_NAME, false},
        {"/Encoding 5", PD_ENCKIND_INVALID, false},
    };
    for (const Case& c : cases) {
        Type3Doc doc(c.szEntry);
        CPD_FONT_TYPE3* pFont = doc.type3();
        ASSERT_NE(nullptr, pFont) << c.szEntry;
        EXPECT_EQ(c.nKind, pFont->m_pdfDesc.encodingKind) << c.szEntry;
        EXPECT_EQ(c.bObject, pFont->m_pdfDesc.encoding != nullptr) << c.szEntry;
    }
}

TEST_F(Type3FontTest, AdvanceComesFromWidthsThroughTheMatrix)
{
    struct Case
    {
        const char* szEntries;
        uint8_t bCode;
        uint32_t nStatus;
        double dx;
    };
    const Case cases[] = {
        {"/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 65 /Widths [500]", 65, 0, 0.5},
        // Codes outside the widths advance by nothing.
        {"/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 65 /Widths [500]", 64, 0, 0.0},
        {"/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 65 /Widths [500]", 66, 0, 0.0},
        // A missing or unusable matrix is the usual thousandth.
        {"/FirstChar 65 /Widths [500]", 65, 0, 0.5},
        {"/FontMatrix [1 0 0] /FirstChar 65 /Widths [500]", 65, 0, 0.5},
        // Fractional widths are kept as they are.
        {"/FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 0 /Widths [48.75]", 0, 0, 0.4875},
        {"/FontMatrix [1 0 0 1 0 0] /FirstChar 250 /Widths [1 2 3 4 5 6]", 255, 0, 6.0},
        {"/FontMatrix [0.001 0 0 0.001 0 0]", 65, 10, 0.0},
    };
    for (const Case& c : cases) {
        Type3Doc doc(c.szEntries);
        CPD_FONT_TYPE3* pFont = doc.type3();
        ASSERT_NE(nullptr, pFont) << c.szEntries;
        PD_ADVANCE adv{-1, -1};
        EXPECT_EQ(c.nStatus, pFont->getAdvance(&c.bCode, &adv)) << c.szEntries;
        EXPECT_NEAR(c.dx, adv.dx, 1e-12) << c.szEntries << " code " << int(c.bCode);
        EXPECT_EQ(0.0, adv.dy) << c.szEntries;
    }
}

TEST_F(Type3FontTest, CharProcsAreSortedByUnsignedBytes)
{
    Type3Doc doc("/CharProcs << /b 20 0 R /a 20 0 R /#E9 20 0 R /ab 20 0 R /Z 20 0 R >>", {"0 0 d0"});
    CPD_FONT_TYPE3* pFont = doc.type3();
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ("Z a ab b \xE9", names(pFont));
    for (const char* sz : {"Z", "a", "ab", "b", "\xE9"})
        EXPECT_GE(pFont->findGlyph(reinterpret_cast<const uint8_t*>(sz), uint32_t(std::strlen(sz))), 0) << sz;
    EXPECT_EQ(-1, pFont->findGlyph(reinterpret_cast<const uint8_t*>("aa"), 2));
    // The used encoding lists the sorted names as codes 0, 1, 2...
    ASSERT_NE(nullptr, pFont->m_useDesc.encoding);
    EXPECT_STREQ("a", pFont->m_useDesc.encoding->glyphNameOf(1));
    EXPECT_EQ(uint16_t('b'), pFont->m_useDesc.encoding->unicodeOf(3));
}

TEST_F(Type3FontTest, DifferencesNameFindsTheProcedure)
{
    Type3Doc doc("/Encoding << /Differences [65 /square 66 /missing] >> /CharProcs << /square 20 0 R /C 21 0 R >>",
                 {"500 0 d0 0 0 m 500 0 l 500 700 l h f", "0 0 d0 1 1 m"});
    CPD_FONT_TYPE3* pFont = doc.type3();
    ASSERT_NE(nullptr, pFont);
    const uint8_t bSquare = 65, bMissing = 66, bC = 67;
    PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(&bSquare);
    ASSERT_NE(nullptr, pOutline);
    EXPECT_EQ(4, pOutline->nPoints);
    EXPECT_DOUBLE_EQ(0.7, pOutline->points[5]);
    // Built once, then served from the glyph table.
    EXPECT_EQ(pOutline, pFont->getGlyphOutline(&bSquare));
    // A Differences name that is no CharProcs key has no outline.
    EXPECT_EQ(nullptr, pFont->getGlyphOutline(&bMissing));
    // Without a Differences name the code goes through its character: C.
    PD_GLYPH_OUTLINE* pC = pFont->getGlyphOutline(&bC);
    ASSERT_NE(nullptr, pC);
    EXPECT_EQ(1, pC->nPoints);
}

TEST_F(Type3FontTest, CharacterFindsTheProcedureThroughTheNameList)
{
    // No Encoding: standard codes, matched by character to the sorted names.
    Type3Doc doc("/CharProcs << /B 21 0 R /A 20 0 R /quoteright 22 0 R >>",
                 {"0 0 d0 1 1 m", "0 0 d0 2 2 m 3 3 l", "0 0 d0 4 4 m 4 4 l 4 4 l"});
    CPD_FONT_TYPE3* pFont = doc.type3();
    ASSERT_NE(nullptr, pFont);
    struct Case
    {
        uint8_t bCode;
        int nPoints; // -1: no outline
    };
    const Case cases[] = {{'A', 1}, {'B', 2}, {0x27, 3}, {'C', -1}, {0, -1}};
    for (const Case& c : cases) {
        PD_GLYPH_OUTLINE* p = pFont->getGlyphOutline(&c.bCode);
        if (c.nPoints < 0) {
            EXPECT_EQ(nullptr, p) << int(c.bCode);
        } else {
            ASSERT_NE(nullptr, p) << int(c.bCode);
            EXPECT_EQ(c.nPoints, p->nPoints) << int(c.bCode);
        }
    }
}

// A runner of glyph procedures that draws the same two points for every
// procedure and records what it was asked.
class RecordingRunner : public PD_GLYPH_PROC_RUNNER
{
public:
    void runGlyphProc(CPD_STREAM* pProc, const PD_MATRIX& fontMatrix, CPD_DICT*, PD_DECODE_BUDGET*,
                      PD_GLYPH_OUTLINE* pOutline, PD_CHAR_METRICS* pMetrics) const override
    {
        ++m_nRuns;
        m_pProc = pProc;
        m_fontMatrix = fontMatrix;
        pOutline->reserve(2, 0);
        const double adPoints[4] = {0.1, -0.2, 0.6, 0.7};
        for (int i = 0; i < 4; ++i)
            pOutline->points[i] = adPoints[i];
        pOutline->tags[0] = pOutline->tags[1] = 1;
        *pMetrics = PD_CHAR_METRICS{7, -100, -200, 300, 500};
    }
    mutable int m_nRuns = 0;
    mutable CPD_STREAM* m_pProc = nullptr;
    mutable PD_MATRIX m_fontMatrix = PD_MATRIX::identity();
};

// The font runs its procedures through the runner its context names, once
// per glyph, and measures the outline the runner draws; without a runner no
// glyph has an outline.
TEST_F(Type3FontTest, ProceduresRunThroughTheRunnerOfTheContext)
{
    Type3Doc doc("/FontMatrix [0.002 0 0 0.004 0 0] /CharProcs << /A 20 0 R >>", {"0 0 d0 1 1 m"});
    CPD_FONT_TYPE3* pScanned = doc.type3();
    ASSERT_NE(nullptr, pScanned);
    CPD_DICT* pDict = tryAs<CPD_DICT>(pScanned->m_pSourceDict.get());
    ASSERT_NE(nullptr, pDict);
    CPD_STREAM* pProc = tryAs<CPD_STREAM>(pScanned->glyphProc(0));
    ASSERT_NE(nullptr, pProc);

    RecordingRunner runner;
    std::unique_ptr<CPD_FONT> pFont = createFont(pDict, PD_FONT_CONTEXT{&runner, 0});
    ASSERT_NE(nullptr, pFont);
    const uint8_t bA = 'A';
    PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(&bA);
    ASSERT_NE(nullptr, pOutline);
    EXPECT_EQ(2, pOutline->nPoints);
    EXPECT_EQ(pOutline, pFont->getGlyphOutline(&bA));
    EXPECT_EQ(1, runner.m_nRuns);
    EXPECT_EQ(pProc, runner.m_pProc);
    EXPECT_DOUBLE_EQ(0.002, runner.m_fontMatrix.m[0]);
    EXPECT_DOUBLE_EQ(0.004, runner.m_fontMatrix.m[4]);

    PD_GLYPH_BOX box{1, 1, 1, 1};
    ASSERT_EQ(uint32_t(PD_GLYPH_OK), pFont->getLetterBox(&bA, &box));
    EXPECT_NEAR(0.1, box.left, 1e-12);
    EXPECT_NEAR(0.5, box.width, 1e-12);
    EXPECT_NEAR(0.9, box.height, 1e-12);
    EXPECT_NEAR(0.7, box.top, 1e-12);
    // The program gives no box of its own.
    EXPECT_EQ(uint32_t(PD_GLYPH_NONE), pFont->getGlyphBox(&bA, &box));
    // Without a FontBBox the metrics come from the declared box of d0 or d1.
    PD_ADVANCE metrics;
    pFont->getFontMetrics(&metrics);
    EXPECT_DOUBLE_EQ(400 * 0.002, metrics.dx);
    EXPECT_DOUBLE_EQ(700 * 0.004, metrics.dy);
    EXPECT_EQ(1, runner.m_nRuns);

    std::unique_ptr<CPD_FONT> pNoRunner = createFont(pDict, PD_FONT_CONTEXT{nullptr, 0});
    ASSERT_NE(nullptr, pNoRunner);
    EXPECT_EQ(nullptr, pNoRunner->getGlyphOutline(&bA));
    EXPECT_EQ(uint32_t(PD_GLYPH_NO_OUTLINE), pNoRunner->getLetterBox(&bA, &box));
    EXPECT_EQ(0.0, box.width);
}

TEST_F(Type3FontTest, NoOutlineWithoutAOneByteEncodingOrAProcedure)
{
    const uint8_t bA = 'A';
    Type3Doc noEncoding("/Encoding /Custom /CharProcs << /A 20 0 R >>", {"0 0 d0 1 1 m"});
    CPD_FONT_TYPE3* pFont = noEncoding.type3();
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(nullptr, pFont->getGlyphOutline(&bA));

    Type3Doc notStream("/CharProcs << /A 5 >>");
    pFont = notStream.type3();
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(1u, pFont->m_glyphs.size());
    EXPECT_EQ(nullptr, pFont->getGlyphOutline(&bA));

    Type3Doc noProcs("/FontMatrix [0.001 0 0 0.001 0 0]");
    pFont = noProcs.type3();
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(0u, pFont->m_glyphs.size());
    EXPECT_EQ(nullptr, pFont->m_useDesc.encoding);
    EXPECT_EQ(nullptr, pFont->getGlyphOutline(&bA));
}

TEST_F(Type3FontTest, MetricsFromTheBoxOrTheUnionOfGlyphBoxes)
{
    const std::vector<std::string> procs = {"500 0 0 0 500 700 d1", "400 0 -100 -200 400 600 d1"};
    const std::string strProcs = "/CharProcs << /a 20 0 R /b 21 0 R >> /FontMatrix [0.001 0 0 0.002 0 0] ";
    struct Case
    {
        std::string strEntries;
        double dx;
        double dy;
    };
    const Case cases[] = {
        {strProcs + "/FontBBox [0 -200 1000 800]", 1.0, 2.0},
        // No area: the union of the declared glyph boxes, (-100, -200) to (500, 700).
        {strProcs + "/FontBBox [0 0 0 0]", 0.6, 1.8},
        {strProcs + "/FontBBox [0 0 100 0]", 0.6, 1.8},
        // An inverted box is a placeholder too: no negative heights.
        {strProcs + "/FontBBox [0 0 1 -1]", 0.6, 1.8},
        {strProcs + "/FontBBox [1000 0 0 800]", 0.6, 1.8},
        {strProcs, 0.6, 1.8},
        {strProcs + "/FontBBox [0 0 (x) 5]", 0.6, 1.8},
        {"/FontBBox [0 0 0 0]", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        Type3Doc doc(c.strEntries, procs);
        CPD_FONT_TYPE3* pFont = doc.type3();
        ASSERT_NE(nullptr, pFont) << c.strEntries;
        PD_ADVANCE m{-1, -1};
        EXPECT_EQ(0u, pFont->getFontMetrics(&m));
        EXPECT_NEAR(c.dx, m.dx, 1e-12) << c.strEntries;
        EXPECT_NEAR(c.dy, m.dy, 1e-12) << c.strEntries;
    }
}

TEST_F(Type3FontTest, GlyphTableRecordsTheDeclaredBox)
{
    Type3Doc doc("/CharProcs << /a 20 0 R >>", {"400 30 -100 -200 400 600 d1 0 0 m"});
    CPD_FONT_TYPE3* pFont = doc.type3();
    ASSERT_NE(nullptr, pFont);
    ASSERT_NE(nullptr, pFont->loadGlyph(0));
    const PD_CHAR_METRICS& g = pFont->m_glyphs[0].metrics;
    EXPECT_EQ(30.0, g.wy);
    EXPECT_EQ(-100.0, g.llx);
    EXPECT_EQ(-200.0, g.lly);
    EXPECT_EQ(400.0, g.urx);
    EXPECT_EQ(600.0, g.ury);
    EXPECT_EQ(nullptr, pFont->loadGlyph(1));
}

TEST_F(Type3FontTest, ProceduresDoNotEnterOtherGlyphsAndPaintAFormOnce)
{
    // The procedure shows text in its own font and paints a form that paints
    // the same form: the text is not entered, the form adds its points once
    // (through the font's resources) and the run goes on after it.
    Type3Doc doc("/Resources << /Font << /F1 10 0 R >> /XObject << /X 30 0 R >> >> "
                 "/Encoding << /Differences [65 /A] >> /CharProcs << /A 20 0 R >>",
                 {"0 0 d0 BT /F1 1 Tf (AAAA) Tj ET /X Do 0 0 m 10 10 l"});
    doc.writer().addStream(30, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X 30 0 R >> >>",
                           "/X Do 0 0 m 900 900 l");
    CPD_FONT_TYPE3* pFont = doc.type3();
    ASSERT_NE(nullptr, pFont);
    const uint8_t bA = 'A';
    PD_GLYPH_OUTLINE* p = pFont->getGlyphOutline(&bA);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(4, p->nPoints);
    EXPECT_DOUBLE_EQ(0.9, p->points[2]);
    EXPECT_DOUBLE_EQ(0.01, p->points[6]);
}

TEST_F(Type3FontTest, MatchedFileThroughTheExports)
{
    Type3Doc doc("/Encoding << /Differences [65 /A] >> /CharProcs << /A 20 0 R >>", {"0 0 d0"});
    PD_TEMP_PDF file(doc.writer().build());
    ASSERT_EQ(0u, PdInit());
    PdHandle handle = 0;
    ASSERT_EQ(0u, PdOpen(file.path(), &handle));
    char szPath[PD_MATCHED_PATH_SIZE] = "";
    double sx = 0, sy = 0;
    uint32_t dwState = 0;
    EXPECT_EQ(0u, PdGetMatchedFontFile(handle, "embended", szPath, &sx, &sy, &dwState));
    PD_FONT_MATCH expected;
    fallbackInstalledFont(0, &expected);
    EXPECT_STREQ(expected.szPath, szPath);
    EXPECT_EQ(uint32_t(PD_PROGRAM_NONE), dwState);
    EXPECT_EQ(0u, PdClose(handle));
}

// The letters of the document's page, through the exports.
std::vector<PD_LETTER> pageLetters(Type3Doc& doc)
{
    return fontfix::firstPageLetters(doc.writer().build());
}

TEST_F(Type3FontTest, LetterBoxesComeFromTheGlyphOutline)
{
    // A 500 x 700 square glyph at size 12 from (100, 700): in pixels the box
    // starts at 100 * 300 / 72 and is 0.5 * 12 * 300 / 72 = 25 wide.
    Type3Doc doc("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar 65 /LastChar 65 "
                 "/Widths [600] /Encoding << /Differences [65 /A] >> /CharProcs << /A 20 0 R >>",
                 {"600 0 0 0 500 700 d1 0 0 m 500 0 l 500 700 l 0 700 l h f"},
                 "BT /F1 12 Tf 100 700 Td (AA) Tj ET");
    std::vector<PD_LETTER> letters = pageLetters(doc);
    ASSERT_EQ(2u, letters.size());
    const PD_LETTER* pLetters = letters.data();
    uint16_t wLeft0 = pLetters[0].wLeft, wLeft1 = pLetters[1].wLeft;
    uint16_t wWidth = pLetters[0].wWidth, wHeight = pLetters[0].wHeight, wTop = pLetters[0].wTop;
    uint16_t wCode = pLetters[0].wUnicode;
    EXPECT_EQ(416, wLeft0);
    EXPECT_EQ(25, wWidth);
    // 700 * 0.012 = 8.4 points high: 35 pixels, plus the rounding allowance.
    EXPECT_EQ(36, wHeight);
    EXPECT_EQ(uint16_t((792 - 700 - 8.4) * 300 / 72), wTop);
    // The second glyph starts one advance (0.6 * 12 points) later.
    EXPECT_EQ(uint16_t((100 + 7.2) * 300 / 72), wLeft1);
    EXPECT_EQ(uint16_t('A'), wCode);
}

TEST_F(Type3FontTest, AGlyphThatPaintsNothingSpansItsAdvance)
{
    // The glyph pairs some makers write: "A" inks a 500 x 700 square and does
    // not advance, "s" paints nothing and advances by 600; "r" draws only a
    // rectangle, which gives no point. The inkless letters take their
    // advance along the baseline, one pixel high; "n" has no procedure and
    // keeps the zero box.
    Type3Doc doc("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar 65 /LastChar 68 "
                 "/Widths [0 600 300 600] /Encoding << /Differences [65 /A /s /r /n] >> "
                 "/CharProcs << /A 20 0 R /s 21 0 R /r 22 0 R >>",
                 {"0 0 0 0 500 700 d1 0 0 m 500 0 l 500 700 l 0 700 l h f", "600 0 0 0 0 0 d1",
                  "300 0 d0 0 0 300 300 re f"},
                 "BT /F1 12 Tf 100 700 Td (ABCD) Tj ET");
    std::vector<PD_LETTER> letters = pageLetters(doc);
    ASSERT_EQ(4u, letters.size());
    const PD_LETTER* pLetters = letters.data();
    EXPECT_EQ(25, pLetters[0].wWidth);
    // 0.6 x 12 points = 30 pixels, from where the inked glyph starts.
    EXPECT_EQ(pLetters[0].wLeft, pLetters[1].wLeft);
    EXPECT_EQ(30, pLetters[1].wWidth);
    EXPECT_EQ(1, pLetters[1].wHeight);
    EXPECT_EQ(uint16_t((792 - 700) * 300 / 72), pLetters[1].wTop);
    EXPECT_EQ(15, pLetters[2].wWidth);
    EXPECT_EQ(0, pLetters[3].wWidth);
}

TEST_F(Type3FontTest, RepeatedCodesKeepTheirOwnBoxes)
{
    // A is 500 x 700, B is 200 x 300, C names no procedure (no box): each
    // shown again after the others measures as it did the first time.
    Type3Doc doc("/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar 65 /LastChar 67 "
                 "/Widths [600 600 600] /Encoding << /Differences [65 /A /B /none] >> "
                 "/CharProcs << /A 20 0 R /B 21 0 R >>",
                 {"600 0 0 0 500 700 d1 0 0 m 500 0 l 500 700 l 0 700 l h f",
                  "600 0 0 0 200 300 d1 0 0 m 200 0 l 200 300 l 0 300 l h f"},
                 "BT /F1 12 Tf 100 700 Td (ABCABC) Tj ET");
    std::vector<PD_LETTER> letters = pageLetters(doc);
    ASSERT_EQ(6u, letters.size());
    const PD_LETTER* pLetters = letters.data();
    EXPECT_EQ(25, pLetters[0].wWidth);
    EXPECT_EQ(10, pLetters[1].wWidth);
    EXPECT_LT(pLetters[1].wHeight, pLetters[0].wHeight);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pLetters[i].wWidth, pLetters[i + 3].wWidth) << i;
        EXPECT_EQ(pLetters[i].wHeight, pLetters[i + 3].wHeight) << i;
        EXPECT_EQ(pLetters[i].wTop, pLetters[i + 3].wTop) << i;
        EXPECT_EQ(pLetters[i].nBaseline, pLetters[i + 3].nBaseline) << i;
    }
}

} // namespace
