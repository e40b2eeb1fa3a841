// Composite fonts: the Type0 font and its code reading, the CIDFontType2 glyf
// reader (against FreeType on an installed font, and on hand-made and damaged
// programs), and the CIDFontType0 class with a CID-keyed program made here.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/composite_fixtures.h"
#include "doc/pd_matched_file.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_font_cidtype0.h"
#include "fonts/pd_font_cidtype2.h"
#include "fonts/pd_font_type0.h"
#include "host/moska/moska.h"

using namespace fontfix;
using namespace compfix;

namespace {

// The tests build a small PDF document around one or two composite fonts, open it, fetch a font by
// its name and feed it raw code bytes, then compare widths, boxes and outlines with figures worked
// out by hand or measured by FreeType. Calls go to the Type0 font, and the class of its descendant
// shows in what comes back. The fixture holds the one open document, so objects have to be written
// before it is opened, and font pointers are good only until it is closed or replaced. Expected
// distances are in em: 500 units of a 1000-unit font are 0.5.
const char* const TYPE0_NAME = "ABCDEF+LiberationSans";

// Shared ground for the Type0, CIDFontType2 and CIDFontType0 tests. It owns the document and lends
// out plain pointers to fonts inside it. A test that loops over cases calls open() once per case,
// which replaces the document, so a pointer from the previous round must not be used again.
class CompositeTest : public ::testing::Test
{
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running. The condition therefore
    // covers each test of this fixture and of the class derived from it, including those that use
    // only hand-made programs.
    void SetUp() override
    {
        if (!installedFonts())
            GTEST_SKIP() << "no usable installed TrueType font";
        m_strLiberation = liberation("LiberationSans-Regular.ttf");
        if (m_strLiberation.empty())
            GTEST_SKIP() << "no Liberation Sans";
    }

    // Opens a document whose only font is the composite font of spec.
    CPD_FONT_TYPE0* open(const CompositeSpec& spec, const std::string& strMore = "")
    {
        // The resource entry names object 10 because addComposite() puts the Type0 font there. The
        // two numbers have to change together, or the document has no such font.
        m_pDoc.reset(new FontDoc("/F1 10 0 R"));
        addComposite(m_pDoc->writer(), spec);
        // Extra objects are raw PDF text and need numbers outside 10 to 14, which addComposite()
        // uses. They have to go in before the document is opened.
        if (!strMore.empty())
            m_pDoc->writer().addRaw(strMore);
        if (!m_pDoc->open())
            return nullptr;
        // This is the same choice of name that addComposite() makes for the BaseFont of object 10:
        // the descendant's name stands in when the spec gives the Type0 font none of its own.
        CPD_FONT* pFont =
            m_pDoc->fontNamed((spec.strType0Name.empty() ? spec.strBaseFont : spec.strType0Name).c_str());
        // The kind is compared first because the static_cast below checks nothing. A null result
        // means that the document did not open, the font was not found or it is of another kind.
        if (!pFont || pFont->m_nKind != PD_FONTKIND_TYPE0)
            return nullptr;
        return static_cast<CPD_FONT_TYPE0*>(pFont);
    }

    // The spec's defaults already describe a CIDFontType2 font with its program under FontFile2.
    // Setting strProgram is what makes addComposite() write stream 13 and the descriptor's
    // reference to it.
    CompositeSpec liberationSpec() const
    {
        CompositeSpec spec;
        spec.strProgram = m_strLiberation;
        return spec;
    }

    // Accepts null, so the result of open() can be passed straight in. One ASSERT_NE on the answer
    // then covers a document that failed to open, an absent descendant and a descendant of another
    // kind.
    CPD_FONT_CIDTYPE2* cidType2(CPD_FONT_TYPE0* pFont)
    {
        if (!pFont || !pFont->m_pDescendant || pFont->m_pDescendant->m_nKind != PD_FONTKIND_CIDTYPE2)
            return nullptr;
        return static_cast<CPD_FONT_CIDTYPE2*>(pFont->m_pDescendant.get());
    }

    // The bytes of the installed font file, read again for each test by SetUp and embedded as a
    // program by liberationSpec().
    std::string m_strLiberation;
    std::unique_ptr<FontDoc> m_pDoc;
};

// A character code as the two bytes a PDF string holds, high byte first: Code(0x4E2D) gives 4E 2D.
// Bits above the low 16 are dropped, so 0xFFFF is the highest code it can carry. Fonts are handed
// the array itself, so the object has to live through the call.
struct Code
{
    uint8_t ab[2];
    explicit Code(uint32_t c) : ab{uint8_t(c >> 8), uint8_t(c & 0xFF)} {}
};

// Bounds in em. It serves both for measured outlines and for the expected values in the tables.
struct BoundingBox
{
    double minX, minY, maxX, maxY;
};

// Takes the box of the listed points, off-curve control points included, which can be larger than
// the box of the drawn curve. Points lie as x, y pairs, so point i is at 2i and 2i+1. The start
// values are inverted so that the first point replaces all four; an outline with no points would
// return them unchanged. The pointer must not be null.
BoundingBox boundsOf(const PD_GLYPH_OUTLINE* p)
{
    BoundingBox b{1e9, 1e9, -1e9, -1e9};
    for (int i = 0; i < p->nPoints; ++i) {
        b.minX = std::min(b.minX, p->points[2 * i]);
        b.maxX = std::max(b.maxX, p->points[2 * i]);
        b.minY = std::min(b.minY, p->points[2 * i + 1]);
        b.maxY = std::max(b.maxY, p->points[2 * i + 1]);
    }
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// Type0 code reading and descendant

TEST_F(CompositeTest, EncodingEntryDecidesTheCodeReading)
{
    // Predefined CMaps other than the identity are read in cmap_resource_test.
    struct Case
    {
        const char* szEntry;
        // A named CMap, known or not, is expected to give the same kind as a missing entry. Only
        // the byte count tells them apart: 2 for a name, 1 for no entry at all.
        PdEncodingKind nKind;
        uint32_t nBytes; // 0: no encoding object
    } cases[] = {
        {"/Encoding /Identity-H", PD_ENCKIND_ABSENT, 2},
        {"/Encoding /Identity-V", PD_ENCKIND_ABSENT, 2},
        {"/Encoding /NoSuchCMap-H", PD_ENCKIND_ABSENT, 2},
        {"", PD_ENCKIND_ABSENT, 1},
        {"/Encoding << /Type /Encoding >>", PD_ENCKIND_DICT, 2},
        // A CMap stream without code space ranges falls back on the identity.
        {"/Encoding 15 0 R", PD_ENCKIND_INVALID, 2},
        {"/Encoding 5", PD_ENCKIND_INVALID, 0},
    };
    for (const Case& c : cases) {
        CompositeSpec spec = liberationSpec();
        spec.strType0Extra = c.szEntry;
        // Object 15 goes into the document of every row, though only the row with "15 0 R" refers
        // to it, which keeps the loop free of special cases.
        CPD_FONT_TYPE0* pFont = open(spec, "15 0 obj\n<< /Length 7 >>\nstream\nbegincmap\nendstream\nendobj\n");
        ASSERT_NE(nullptr, pFont) << c.szEntry;
        EXPECT_EQ(c.nKind, pFont->m_pdfDesc.encodingKind) << c.szEntry;
        EXPECT_EQ(c.nKind, pFont->m_useDesc.encodingKind) << c.szEntry;
        if (c.nBytes == 0) {
            EXPECT_EQ(nullptr, pFont->encoding()) << c.szEntry;
        } else {
            ASSERT_NE(nullptr, pFont->encoding()) << c.szEntry;
            EXPECT_EQ(c.nBytes, pFont->encoding()->bytesPerCode()) << c.szEntry;
            // Names of CMaps read like the identity: the code is passed on unchanged.
            if (c.nBytes == 2) {
                // The two bytes differ and neither is zero, so a swapped or lost byte would change
                // the result.
                EXPECT_EQ(0x4E2Du, pFont->encoding()->unicodeOf(0x4E2D)) << c.szEntry;
            }
        }
        // The declared description keeps the subset prefix in the name and has no path, since a
        // file is attached only to the used and matched descriptions.
        EXPECT_STREQ(TYPE0_NAME, pFont->m_pdfDesc.name.get());
        EXPECT_EQ(nullptr, pFont->m_pdfDesc.path.get());
        ASSERT_NE(nullptr, cidType2(pFont)) << c.szEntry;
    }
}

// With no Encoding entry the Type0 font reads one byte per code, while its descendant works with
// two-byte CIDs. The test checks that the single byte is widened on the way: byte 65 has to arrive
// as CID 65.
TEST_F(CompositeTest, OneByteCodesReachTheDescendantAsCids)
{
    CompositeSpec spec = liberationSpec();
    spec.strType0Extra = "";
    // Only CID 65 is 250 wide, and all others fall to 1000. An advance of 0.25 therefore proves
    // that the right CID arrived, where a wrong one would give 1.0.
    spec.strDescendantExtra = "/W [65 [250]] /DW 1000";
    CPD_FONT_TYPE0* pFont = open(spec);
    ASSERT_NE(nullptr, pFont);
    // A lone byte at the end of a string: the descendant must not read past it.
    std::unique_ptr<uint8_t[]> pCode(new uint8_t[1]);
    // The buffer is a heap block of exactly one byte, so a read of a second byte leaves the
    // allocation and a memory checker can report it. A two-byte Code object would hide such a
    // read.
    pCode[0] = 65;
    PD_ADVANCE adv;
    EXPECT_EQ(0u, pFont->getAdvance(pCode.get(), &adv));
    EXPECT_DOUBLE_EQ(0.25, adv.dx);
    PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(pCode.get());
    ASSERT_NE(nullptr, pOutline);
    EXPECT_GT(pOutline->nPoints, 0);
}

// The map hangs on the Type0 dictionary as stream 14, and the test expects it to be kept by the
// Type0 object alone. It covers both ways of writing a mapping, the single pair and the range.
TEST_F(CompositeTest, FontOwnToUnicodeMapIsRead)
{
    CompositeSpec spec = liberationSpec();
    spec.strToUnicode = "1 beginbfchar\n<0024> <0041>\nendbfchar\n1 beginbfrange\n<0044> <0046> <0061>\nendbfrange\n";
    CPD_FONT_TYPE0* pFont = open(spec);
    ASSERT_NE(nullptr, pFont);
    ASSERT_NE(nullptr, pFont->m_pToUnicode);
    const PD_TOUNICODE_ENTRY* pEntry = pFont->m_pToUnicode->findMapping(0x24);
    ASSERT_NE(nullptr, pEntry);
    EXPECT_EQ(0x41, pFont->m_pToUnicode->units(*pEntry)[0]);
    // The range maps 0x44..0x46 from 0x61 upwards, so its last code, 0x46, is two steps in and
    // gives 0x61 + 2 = 0x63. Testing the end of the range catches both a missing step and a limit
    // that is one short.
    pEntry = pFont->m_pToUnicode->findMapping(0x46);
    ASSERT_NE(nullptr, pEntry);
    EXPECT_EQ(0x63, pFont->m_pToUnicode->units(*pEntry)[0]);
    // The descendant reads no ToUnicode of its own.
    EXPECT_EQ(nullptr, pFont->m_pDescendant->m_pToUnicode);
}

// A Type0 font must still load when no descendant can be made, and then has to answer each call in
// a defined way: status 8 with zeroed output for advance and box, and null for the outline.
TEST_F(CompositeTest, FontWithoutUsableDescendantAnswersNoGlyph)
{
    // The rows are a missing array, a null element, an element that is a number, a reference to
    // the font dictionary where an array is required, and a CIDFontType0 descendant whose program
    // is plain text.
    const char* cases[] = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /NoKids /Encoding /Identity-H >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /NoKids /Encoding /Identity-H /DescendantFonts [null] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /NoKids /Encoding /Identity-H /DescendantFonts [5] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /NoKids /Encoding /Identity-H /DescendantFonts 11 0 R >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /NoKids /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
        "/Subtype /CIDFontType0 /FontDescriptor << /FontFile3 12 0 R >> >>] >>",
    };
    for (const char* szFont : cases) {
        // The document is put together by hand because addComposite() always writes a well-formed
        // DescendantFonts array. Objects 11 and 12 are there in each round, whether the row refers
        // to them or not.
        m_pDoc.reset(new FontDoc("/F1 10 0 R"));
        m_pDoc->writer().addObject(10, szFont);
        m_pDoc->writer().addObject(11, "<< /Type /Font /Subtype /CIDFontType2 >>");
        m_pDoc->writer().addStream(12, "", "not a font program at all");
        ASSERT_TRUE(m_pDoc->open());
        CPD_FONT* pFont = m_pDoc->fontNamed("NoKids");
        ASSERT_NE(nullptr, pFont) << szFont;
        ASSERT_EQ(PD_FONTKIND_TYPE0, pFont->m_nKind);
        EXPECT_EQ(nullptr, static_cast<CPD_FONT_TYPE0*>(pFont)->m_pDescendant) << szFont;
        Code code(0x41);
        // The outputs start with non-zero values, here and in the calls below, so that a method
        // which fails without clearing them is caught.
        PD_ADVANCE adv{5, 5};
        EXPECT_EQ(8u, pFont->getAdvance(code.ab, &adv));
        EXPECT_EQ(0.0, adv.dx);
        EXPECT_EQ(0.0, adv.dy);
        PD_GLYPH_BOX box{1, 1, 1, 1};
        EXPECT_EQ(8u, pFont->getGlyphBox(code.ab, &box));
        EXPECT_EQ(0.0, box.width);
        EXPECT_EQ(nullptr, pFont->getGlyphOutline(code.ab));
        PD_ADVANCE metrics{5, 5};
        pFont->getFontMetrics(&metrics);
        EXPECT_EQ(0.0, metrics.dx);
        char szPath[PD_FONT_PATH_SIZE] = "x";
        // Unlike the advance and box calls, this one is expected to return 0 even without a
        // descendant. An empty path is how it says that there is no file, so the buffer starts as
        // "x" to show that it was written.
        EXPECT_EQ(0u, pFont->getMatchedFile(szPath, sizeof(szPath)));
        EXPECT_STREQ("", szPath);
    }
}

// The descendant here is a valid font object, but not a CID font. The glyph calls of the Type0
// font must refuse it with status 8 or null, while the advance is still passed on.
TEST_F(CompositeTest, DescendantsOfOtherKindsAnswerNoGlyphAtTheEntryPoints)
{
    // A simple TrueType font as descendant, and a Type0 font naming itself.
    m_pDoc.reset(new FontDoc("/F1 10 0 R /F2 20 0 R"));
    PD_PDF_WRITER& w = m_pDoc->writer();
    w.addObject(10, "<< /Type /Font /Subtype /Type0 /BaseFont /Simple /Encoding /Identity-H /DescendantFonts [11 0 R] >>");
    w.addObject(11, "<< /Type /Font /Subtype /TrueType /BaseFont /Simple /FontDescriptor 12 0 R >>");
    w.addObject(12, "<< /Type /FontDescriptor /Flags 32 /FontFile2 13 0 R >>");
    w.addStream(13, "", m_strLiberation);
    // The font lists itself as its descendant. Loading has to end after one level: the outer font
    // gets a Type0 descendant, and that one has none, which the last two checks confirm.
    w.addObject(20, "<< /Type /Font /Subtype /Type0 /BaseFont /Itself /Encoding /Identity-H /DescendantFonts [20 0 R] >>");
    ASSERT_TRUE(m_pDoc->open());
    for (const char* szName : {"Simple", "Itself"}) {
        CPD_FONT* pFont = m_pDoc->fontNamed(szName);
        ASSERT_NE(nullptr, pFont) << szName;
        CPD_FONT* pDescendant = static_cast<CPD_FONT_TYPE0*>(pFont)->m_pDescendant.get();
        ASSERT_NE(nullptr, pDescendant) << szName;
        Code code(0x0024);
        PD_GLYPH_BOX box{1, 1, 1, 1};
        EXPECT_EQ(8u, pFont->getGlyphBox(code.ab, &box)) << szName;
        EXPECT_EQ(0.0, box.width);
        EXPECT_EQ(nullptr, pFont->getGlyphOutline(code.ab)) << szName;
    }
    // The simple descendant still answers the forwarded operations itself.
    CPD_FONT* pSimple = m_pDoc->fontNamed("Simple");
    PD_ADVANCE adv;
    // The bytes are 41 00. Both calls get the same pointer, so the test only asks that the
    // forwarded answer equals the direct one, whatever width the font has for that code.
    Code code(0x4100);
    pSimple->getAdvance(code.ab, &adv);
    PD_ADVANCE direct;
    static_cast<CPD_FONT_TYPE0*>(pSimple)->m_pDescendant->getAdvance(code.ab, &direct);
    EXPECT_EQ(direct.dx, adv.dx);
    // The font that names itself got a descendant without one in turn.
    CPD_FONT_TYPE0* pItself = static_cast<CPD_FONT_TYPE0*>(m_pDoc->fontNamed("Itself"));
    ASSERT_EQ(PD_FONTKIND_TYPE0, pItself->m_pDescendant->m_nKind);
    EXPECT_EQ(nullptr, static_cast<CPD_FONT_TYPE0*>(pItself->m_pDescendant.get())->m_pDescendant);
}

// Checks that questions about program, descriptions and files put to the Type0 font are answered
// with the descendant's data, and that the temporary file of the embedded program lasts as long as
// the document is open.
TEST_F(CompositeTest, ForwardedDescriptionsProgramAndMatchedFile)
{
    CompositeSpec spec = liberationSpec();
    spec.strBaseFont = "ABCDEF+LiberationSans";
    CPD_FONT_TYPE0* pFont = open(spec);
    ASSERT_NE(nullptr, pFont);
    CPD_FONT_CIDTYPE2* pCid = cidType2(pFont);
    ASSERT_NE(nullptr, pCid);

    EXPECT_EQ(1u, pCid->m_bEmbedded);
    EXPECT_EQ(uint32_t(PD_PROGRAM_EMBEDDED), pCid->m_nProgram);
    // Starts at 7 so that a call which leaves the variable alone cannot pass.
    uint32_t dwState = 7;
    pFont->getProgramState(&dwState);
    EXPECT_EQ(uint32_t(PD_PROGRAM_EMBEDDED), dwState);

    PD_FONT_DESC *pDeclared, *pUsed, *pMatched;
    // The pointers must be the addresses of the descendant's own members. They are borrowed, not
    // copies, and end with the font.
    pFont->getDescs(&pDeclared, &pUsed, &pMatched);
    EXPECT_EQ(&pCid->m_pdfDesc, pDeclared);
    EXPECT_EQ(&pCid->m_useDesc, pUsed);
    EXPECT_EQ(&pCid->m_matchDesc, pMatched);
    EXPECT_EQ(PD_FONTKIND_CIDTYPE2, pUsed->fontKind);
    // Used and matched descriptions part ways for an embedded program: the used one points to the
    // temporary copy, while the matched one still names the installed font found for it.
    EXPECT_STREQ(pCid->m_szTemp, pUsed->path.get());
    EXPECT_EQ(PD_FONTKIND_CIDTYPE2, pDeclared->fontKind);
    EXPECT_EQ(PD_FONTKIND_TRUETYPE, pMatched->fontKind);
    ASSERT_NE(nullptr, pMatched->path.get());
    // A position of 0 means that the path starts with the fonts directory, not merely that it
    // contains it.
    EXPECT_EQ(0u, std::string(pMatched->path.get()).find(fontsDir()));
    EXPECT_NE(std::string::npos, std::string(pMatched->path.get()).find("LiberationSans"));

    PD_FONT_DESC declared, used;
    uint8_t bEmbedded = 0;
    EXPECT_TRUE(pFont->getDescriptions(&declared, &used, &bEmbedded));
    EXPECT_EQ(1, bEmbedded);
    EXPECT_STREQ(pCid->m_szTemp, used.path.get());

    char szPath[PD_FONT_PATH_SIZE];
    EXPECT_EQ(0u, pFont->getMatchedFile(szPath, sizeof(szPath)));
    EXPECT_STREQ(pMatched->path.get(), szPath);

    // The name is copied into a string because close() takes the font away, and pCid with it. The
    // file can then still be looked for afterwards.
    std::string strTemp = pCid->m_szTemp;
    EXPECT_NE(std::string::npos, strTemp.find(".ct2"));
    EXPECT_TRUE(fileExists(strTemp));
    m_pDoc->close();
    EXPECT_FALSE(fileExists(strTemp)) << "the descendant's program goes with the Type0 font";
}

// The lookup by document and name sees only fonts the document itself lists. A descendant is
// reached through its Type0 font, so asking for it by its own name must find nothing.
TEST_F(CompositeTest, MatchedFileIsFoundByTheType0FontsOwnName)
{
    CompositeSpec spec = liberationSpec();
    // The Type0 font's name differs from its descendant's, as most producers write it.
    spec.strType0Name = "ABCDEF+LiberationSans-Identity-H";
    m_pDoc.reset(new FontDoc("/F1 10 0 R"));
    addComposite(m_pDoc->writer(), spec);
    ASSERT_TRUE(m_pDoc->open());
    char szPath[PD_FONT_PATH_SIZE];
    double sx = 0, sy = 0;
    uint32_t dwState = 9;
    getMatchedFontFile(m_pDoc->doc(), "ABCDEF+LiberationSans-Identity-H", szPath, sizeof(szPath), &sx, &sy, &dwState);
    EXPECT_NE(std::string::npos, std::string(szPath).find("LiberationSans")) << szPath;
    EXPECT_EQ(1u, dwState);
    EXPECT_EQ(1.0, sx);
    EXPECT_EQ(1.0, sy);
    // The buffer still holds the path of the first lookup, so an empty string here shows that a
    // failed lookup clears it.
    getMatchedFontFile(m_pDoc->doc(), "ABCDEF+LiberationSans", szPath, sizeof(szPath), &sx, &sy, &dwState);
    EXPECT_STREQ("", szPath) << "the descendant is no font of the document";
}

// ---------------------------------------------------------------------------
// CIDFontType2

TEST_F(CompositeTest, CidWidthsFromWAndDW)
{
    struct Case
    {
        const char* szEntries;
        // Pairs of a CID and its advance in em, a thousandth of the W value. In the second row the
        // list starts at CID -5, so its first five widths fall below zero and CID 0 gets the
        // sixth, 6, or 0.006. CID 65529 in that row shows another rule: with W present but no DW,
        // a CID outside W has width 0 and not 1000. In the third row the list after /X lands on
        // CID 3 again and replaces 100 by 200.
        std::vector<std::pair<uint32_t, double>> expected;
    } cases[] = {
        {"/W [1 [500 600] 10 20 700] /DW 1000",
         {{0, 1.0}, {1, 0.5}, {2, 0.6}, {3, 1.0}, {9, 1.0}, {10, 0.7}, {15, 0.7}, {20, 0.7}, {21, 1.0}, {65535, 1.0}}},
        // Ranges beyond the CID space and below it are cut to it.
        {"/W [65530 70000 300 -5 [1 2 3 4 5 6 7 8]]",
         {{65529, 0.0}, {65530, 0.3}, {65535, 0.3}, {0, 0.006}, {1, 0.007}, {2, 0.008}, {3, 0.0}}},
        // A missing first keeps the previous one.
        {"/W [3 [100] /X [200] 40 41 250] /DW 5", {{3, 0.2}, {4, 0.005}, {40, 0.25}, {41, 0.25}, {42, 0.005}}},
        // Real widths and a real DW keep their fractions, in both forms.
        {"/W [40 41 250.7 50 [277.8 333.3]] /DW 5.5",
         {{39, 0.0055}, {40, 0.2507}, {41, 0.2507}, {50, 0.2778}, {51, 0.3333}, {52, 0.0055}, {65535, 0.0055}}},
    };
    for (const Case& c : cases) {
        CompositeSpec spec = liberationSpec();
        spec.strDescendantExtra = c.szEntries;
        CPD_FONT_TYPE0* pFont = open(spec);
        ASSERT_NE(nullptr, cidType2(pFont)) << c.szEntries;
        for (const auto& e : c.expected) {
            Code code(e.first);
            PD_ADVANCE adv{9, 9};
            EXPECT_EQ(0u, pFont->getAdvance(code.ab, &adv));
            EXPECT_DOUBLE_EQ(e.second, adv.dx) << c.szEntries << " CID " << e.first;
            EXPECT_EQ(0.0, adv.dy);
        }
    }
}

// Without a CIDToGIDMap the CID is the glyph number itself. The loop therefore walks through the
// font by glyph number and sets the reader's outlines beside those FreeType gives for the same
// file.
TEST_F(CompositeTest, CodeIsTheGlyphIndexAndOutlinesMatchFreeType)
{
    CPD_FONT_TYPE0* pFont = open(liberationSpec());
    CPD_FONT_CIDTYPE2* pCid = cidType2(pFont);
    ASSERT_NE(nullptr, pCid);
    EXPECT_EQ(2048, pCid->m_nUnitsPerEm);

    FT_Library library = pdFreeTypeLibrary();
    ASSERT_NE(nullptr, library);
    FT_Face face = nullptr;
    ASSERT_EQ(0, FT_New_Face(library, (std::string(liberationDir()) + "LiberationSans-Regular.ttf").c_str(), 0, &face));
    // FreeType is asked for unscaled outlines, so its coordinates are font units, and the reader's
    // are in em. In this font of 2048 units per em, 1024 becomes 0.5.
    double dUnits = face->units_per_EM;

    int nCompared = 0, nComposites = 0;
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
        ASSERT_EQ(0, FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP));
        const FT_Outline& ft = face->glyph->outline;
        Code code{uint32_t(g)};
        PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(code.ab);
        // A glyph with no points, such as a space, is reported as null and not as an outline with
        // zero points.
        if (ft.n_points == 0) {
            EXPECT_EQ(nullptr, pOutline) << "glyph " << g << " has no outline";
            continue;
        }
        ASSERT_NE(nullptr, pOutline) << "glyph " << g;
        // The outline returned is a member of the descendant, so the next call for a glyph
        // overwrites it. A caller that needs two outlines at once has to copy the first.
        EXPECT_EQ(&pCid->m_glyph, pOutline);
        ASSERT_EQ(ft.n_points, pOutline->nPoints) << "glyph " << g;
        ASSERT_EQ(ft.n_contours, pOutline->nContours) << "glyph " << g;
        if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) == 0 &&
            face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE)
            ++nComposites;
        for (int i = 0; i < ft.n_contours; ++i)
            EXPECT_EQ(ft.contours[i], pOutline->contourEnds[i]) << "glyph " << g;
        for (int i = 0; i < ft.n_points; ++i) {
            // FreeType rounds scaled components to whole units.
            EXPECT_NEAR(ft.points[i].x / dUnits, pOutline->points[2 * i], 1.01 / dUnits) << "glyph " << g;
            EXPECT_NEAR(ft.points[i].y / dUnits, pOutline->points[2 * i + 1], 1.01 / dUnits) << "glyph " << g;
            // Both kinds of off-curve point count as 0, since the reader's tag only says whether a
            // point lies on the curve.
            EXPECT_EQ(FT_CURVE_TAG(ft.tags[i]) == FT_CURVE_TAG_ON ? 1 : 0, pOutline->tags[i]) << "glyph " << g;
        }
        ++nCompared;
    }
    // A lower limit on the count, so that the loop cannot pass by skipping nearly everything.
    EXPECT_GT(nCompared, 1000);
    EXPECT_GT(nComposites, 10) << "the font's accented letters are composites";

    // Code 0x0041 is glyph 65, whatever character that glyph draws.
    ASSERT_EQ(0, FT_Load_Glyph(face, 65, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP));
    Code code(0x0041);
    PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(code.ab);
    ASSERT_NE(nullptr, pOutline);
    ASSERT_EQ(face->glyph->outline.n_points, pOutline->nPoints);
    EXPECT_DOUBLE_EQ(face->glyph->outline.points[0].x / dUnits, pOutline->points[0]);
    FT_Done_Face(face);
}

TEST_F(CompositeTest, HandMadeGlyphsSimpleAndComposite)
{
    // The position in this list is the glyph number that components and codes refer to. In glyph 4
    // the second component has no ARGS_XY, so its arguments are point numbers: its point 0 (100,
    // 0) is laid on point 2 (600, 700) of what is already there. That shifts it by (500, 700), and
    // together the two squares span x 100..1100 and y 0..1400. Glyph 7 asks for point 9 when only
    // four exist.
    std::vector<std::string> glyphs = {
        squareGlyph(),                                                             // 0
        squareGlyph(),                                                             // 1
        compositeGlyph({{ARGS_XY | HAVE_SCALE, 1, 0, 0, {-1.0}}}),                 // 2 half turn
        compositeGlyph({{ARGS_XY, 3, 0, 0, {}}}),                                  // 3 includes itself
        compositeGlyph({{ARGS_XY, 1, 0, 0, {}}, {0, 1, 2, 0, {}}}),               // 4 point matching
        compositeGlyph({{ARGS_XY | HAVE_XY_SCALE, 1, 10, 20, {0.5, 1.5}}}),       // 5 x and y scales
        compositeGlyph({{ARGS_XY | HAVE_2X2, 1, 0, 0, {0.0, 1.0, -1.0, 0.0}}}),   // 6 quarter turn
        compositeGlyph({{ARGS_XY, 1, 0, 0, {}}, {0, 1, 9, 0, {}}}),               // 7 no such point
        compositeGlyph({{ARGS_XY, 12, 0, 0, {}}}),                                 // 8 loop through 12
        std::string(),                                                             // 9 empty
        compositeGlyph({{ARGS_XY, 4000, 0, 0, {}}}),                               // 10 no such glyph
        compositeGlyph({{ARGS_XY, 5, 0, 0, {}}, {ARGS_XY, 2, 1000, 0, {}}}),       // 11 nested
        compositeGlyph({{ARGS_XY, 8, 0, 0, {}}}),                                  // 12 loop through 8
        compositeGlyph({{ARGS_XY | HAVE_XY_SCALE, 1, 0, 0, {-1.0, 1.0}}}),        // 13 mirrored
    };
    CompositeSpec spec;
    spec.strProgram = trueTypeProgram(glyphs);
    CPD_FONT_TYPE0* pFont = open(spec);
    CPD_FONT_CIDTYPE2* pCid = cidType2(pFont);
    ASSERT_NE(nullptr, pCid);
    EXPECT_EQ(1000, pCid->m_nUnitsPerEm);
    // The head table built for the test spans x -100..900 and y -200..800, so both sides are 1000
    // units. Divided by 1000 units per em, that is the 1.0 expected of the metrics below.
    EXPECT_EQ(1000, pCid->m_nBoxWidth);
    EXPECT_EQ(1000, pCid->m_nBoxHeight);
    EXPECT_EQ(14, pCid->m_nHMetrics);
    PD_ADVANCE metrics;
    pFont->getFontMetrics(&metrics);
    EXPECT_DOUBLE_EQ(1.0, metrics.dx);
    EXPECT_EQ(1.0, metrics.dy);

    // Rows with bOk false leave the other columns unread. Glyph 5, for example, scales the square
    // by 0.5 and 1.5 and moves it by (10, 20): x becomes 60..310 and y 20..1070. Glyph 11 joins
    // that to the half-turned square moved by 1000, x 400..900 and y -700..0, for a total of
    // 60..900 and -700..1070.
    struct Case
    {
        uint32_t dwGlyph;
        bool bOk;
        int nPoints, nContours;
        BoundingBox box;
    } cases[] = {
        {1, true, 4, 1, {0.1, 0.0, 0.6, 0.7}},
        {2, true, 4, 1, {-0.6, -0.7, -0.1, 0.0}},
        {3, false, 0, 0, {}},
        {4, true, 8, 2, {0.1, 0.0, 1.1, 1.4}},
        {5, true, 4, 1, {0.06, 0.02, 0.31, 1.07}},
        {6, true, 4, 1, {-0.7, 0.1, 0.0, 0.6}},
        {7, false, 0, 0, {}},
        {8, false, 0, 0, {}},
        {9, false, 0, 0, {}},
        {10, false, 0, 0, {}},
        {11, true, 8, 2, {0.06, -0.7, 0.9, 1.07}},
        {12, false, 0, 0, {}},
        {13, true, 4, 1, {-0.6, 0.0, -0.1, 0.7}},
        {14, false, 0, 0, {}}, // beyond loca
        {0xFFFF, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        Code code(c.dwGlyph);
        PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(code.ab);
        PD_GLYPH_BOX box{9, 9, 9, 9};
        // A glyph that cannot be drawn still gives status 0 with an all-zero box. Status 8 is kept
        // for a Type0 font with no usable descendant, as tested further up.
        EXPECT_EQ(0u, pFont->getGlyphBox(code.ab, &box)) << "glyph " << c.dwGlyph;
        if (!c.bOk) {
            EXPECT_EQ(nullptr, pOutline) << "glyph " << c.dwGlyph;
            EXPECT_EQ(0.0, box.left);
            EXPECT_EQ(0.0, box.height);
            EXPECT_EQ(0.0, box.width);
            EXPECT_EQ(0.0, box.top);
            continue;
        }
        ASSERT_NE(nullptr, pOutline) << "glyph " << c.dwGlyph;
        EXPECT_EQ(c.nPoints, pOutline->nPoints) << "glyph " << c.dwGlyph;
        ASSERT_EQ(c.nContours, pOutline->nContours) << "glyph " << c.dwGlyph;
        // contourEnds holds the index of each contour's last point, so the final entry has to be
        // one less than the number of points.
        EXPECT_EQ(c.nPoints - 1, pOutline->contourEnds[c.nContours - 1]);
        BoundingBox b = boundsOf(pOutline);
        EXPECT_NEAR(c.box.minX, b.minX, 1e-9) << "glyph " << c.dwGlyph;
        EXPECT_NEAR(c.box.minY, b.minY, 1e-9) << "glyph " << c.dwGlyph;
        EXPECT_NEAR(c.box.maxX, b.maxX, 1e-9) << "glyph " << c.dwGlyph;
        EXPECT_NEAR(c.box.maxY, b.maxY, 1e-9) << "glyph " << c.dwGlyph;
        // The box: left, bottom - top, width, bottom.
        EXPECT_NEAR(c.box.minX, box.left, 1e-9);
        // Bottom minus top makes the height negative: for the plain square 0.0 - 0.7 = -0.7.
        EXPECT_NEAR(c.box.minY - c.box.maxY, box.height, 1e-9);
        EXPECT_NEAR(c.box.maxX - c.box.minX, box.width, 1e-9);
        EXPECT_NEAR(c.box.minY, box.top, 1e-9);
    }
    // The square spans x 100..600: width 500 units, 0.5 em.
    Code square(1);
    PD_GLYPH_BOX box;
    pFont->getGlyphBox(square.ab, &box);
    EXPECT_DOUBLE_EQ(0.5, box.width);
    // Letters of the composite font take that box; the descendant shown
    // without it measures its outline: the same corners, given as left,
    // height, width, top.
    PD_GLYPH_BOX letter{9, 9, 9, 9}, own{9, 9, 9, 9};
    ASSERT_EQ(0u, pFont->getLetterBox(square.ab, &letter));
    EXPECT_EQ(box.left, letter.left);
    EXPECT_EQ(box.height, letter.height);
    EXPECT_EQ(box.width, letter.width);
    EXPECT_EQ(box.top, letter.top);
    // The same square is described in two ways. Through the Type0 font the height is -0.7 and top
    // holds the lower edge, 0.0; from the descendant itself the height is 0.7 and top holds the
    // upper edge, 0.7. Code that uses letter boxes must know which of the two it asked.
    ASSERT_EQ(0u, pCid->getLetterBox(square.ab, &own));
    EXPECT_NEAR(0.1, own.left, 1e-9);
    EXPECT_NEAR(0.7, own.height, 1e-9);
    EXPECT_NEAR(0.5, own.width, 1e-9);
    EXPECT_NEAR(0.7, own.top, 1e-9);
    // The mirrored square runs the other way round.
    Code mirrored(13);
    PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(mirrored.ab);
    ASSERT_NE(nullptr, pOutline);
    // points[0] and points[2] are the x of the first and second point. The square runs from 100 to
    // 600 and its mirror image from -100 to -600: the reader keeps the stored order of points and
    // does not turn the contour round again.
    EXPECT_DOUBLE_EQ(-0.1, pOutline->points[0]);
    EXPECT_DOUBLE_EQ(-0.6, pOutline->points[2]);
}

TEST_F(CompositeTest, AdvanceWithoutWidthsIsTheDefaultWidth)
{
    // Without W every CID, with or without a glyph, advances by DW, or by
    // 1000 without DW; never by the size of its glyph's box.
    struct Case
    {
        const char* szEntries;
        double dAdvance;
    } cases[] = {{"", 1.0}, {"/DW 525", 0.525}, {"/DW 525.5", 0.5255}};
    for (const Case& c : cases) {
        CompositeSpec spec;
        // Three glyphs with 16-bit loca entries: two squares and an empty one. A square takes 34
        // bytes, so glyph 1 starts at byte 34 and its entry holds 17. A reader that forgot to
        // double the entry would start in the middle of glyph 0.
        spec.strProgram = trueTypeProgram({squareGlyph(), squareGlyph(), std::string()}, false);
        spec.strDescendantExtra = c.szEntries;
        CPD_FONT_TYPE0* pFont = open(spec);
        CPD_FONT_CIDTYPE2* pCid = cidType2(pFont);
        ASSERT_NE(nullptr, pCid);
        EXPECT_EQ(0, pCid->m_nLocFormat);
        // DW alone does not count as having widths: the flag stands for W only.
        EXPECT_FALSE(pCid->m_cidWidths.bPresent);
        // A glyph with an outline, one without, and a number past the end of the font. All three
        // must advance alike; taking the square's box instead would give 0.5.
        Code square(1), empty(2), outside(3);
        for (Code* p : {&square, &empty, &outside}) {
            PD_ADVANCE adv{9, 9};
            EXPECT_EQ(0u, pFont->getAdvance(p->ab, &adv));
            EXPECT_DOUBLE_EQ(c.dAdvance, adv.dx) << c.szEntries;
            EXPECT_EQ(0.0, adv.dy);
        }
        // The 16-bit loca counts words.
        PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(square.ab);
        ASSERT_NE(nullptr, pOutline);
        EXPECT_EQ(4, pOutline->nPoints);
    }
}

// The spec's empty strProgram leaves out stream 13 and the descriptor's reference to it. Widths
// come from the PDF dictionary and still work, whereas glyphs need an embedded program.
TEST_F(CompositeTest, FontWithoutProgramHasWidthsButNoGlyphs)
{
    CompositeSpec spec;
    spec.strDescendantExtra = "/W [36 [600]] /DW 900";
    CPD_FONT_TYPE0* pFont = open(spec);
    CPD_FONT_CIDTYPE2* pCid = cidType2(pFont);
    ASSERT_NE(nullptr, pCid);
    EXPECT_EQ(0, pCid->m_bEmbedded);
    EXPECT_EQ(uint32_t(PD_PROGRAM_NONE), pCid->m_nProgram);
    EXPECT_EQ(PD_FONTKIND_TRUETYPE, pCid->m_useDesc.fontKind);
    ASSERT_NE(nullptr, pCid->m_useDesc.path.get());
    // With nothing embedded, the used description falls back on the matched installed font. Its
    // path is reported all the same, though the outline and box calls below give no glyph.
    EXPECT_STREQ(pCid->m_matchDesc.path.get(), pCid->m_useDesc.path.get());
    Code code(36), other(37);
    PD_ADVANCE adv;
    pFont->getAdvance(code.ab, &adv);
    EXPECT_DOUBLE_EQ(0.6, adv.dx);
    pFont->getAdvance(other.ab, &adv);
    EXPECT_DOUBLE_EQ(0.9, adv.dx);
    EXPECT_EQ(nullptr, pFont->getGlyphOutline(code.ab));
    PD_GLYPH_BOX box{1, 1, 1, 1};
    EXPECT_EQ(0u, pFont->getGlyphBox(code.ab, &box));
    EXPECT_EQ(0.0, box.width);
    PD_ADVANCE metrics;
    pFont->getFontMetrics(&metrics);
    EXPECT_EQ(0.0, metrics.dx);
    EXPECT_EQ(1.0, metrics.dy);
}

// Takes one good program and breaks a single thing in each copy. The font must still load and give
// advances, and whatever outlines it does return must hold finite numbers.
TEST_F(CompositeTest, DamagedProgramsGiveFailedGlyphsOnly)
{
    std::string good = trueTypeProgram({squareGlyph(), squareGlyph(),
                                        compositeGlyph({{ARGS_XY, 1, 0, 0, {}}, {ARGS_XY, 1, 5, 5, {}}})});
    // Returns the position of the table's 16-byte directory record, not of its data. Within the
    // record the data offset is at +8 and the length at +12. The bound of 4 is the number of
    // tables trueTypeProgram() writes.
    auto tableAt = [&](const std::string& font, const char* szTag) -> size_t {
        for (size_t i = 0; i < 4; ++i)
            if (font.compare(12 + 16 * i, 4, szTag) == 0)
                return 12 + 16 * i;
        return 0;
    };
    // Writes a 32-bit value with the high byte first. The font is taken by value, so "good" stays
    // whole for the next case.
    auto setField = [](std::string font, size_t nAt, uint32_t v) {
        font[nAt] = char(v >> 24);
        font[nAt + 1] = char(v >> 16);
        font[nAt + 2] = char(v >> 8);
        font[nAt + 3] = char(v);
        return font;
    };
    size_t nGlyf = tableAt(good, "glyf"), nLoca = tableAt(good, "loca"), nHead = tableAt(good, "head");
    uint32_t nGlyfOffset = be32(good, nGlyf + 8);
    uint32_t nLocaOffset = be32(good, nLoca + 8);
    std::string manyTables = good;
    // Changes only the high byte of the table count: 4 becomes 0xFF04, far more records than the
    // data can hold.
    manyTables[4] = char(0xFF);
    std::string noTables = good;
    noTables[4] = noTables[5] = 0;
    std::string badEnds = good;
    // The square's contour end read as 0xFFFF points.
    badEnds[nGlyfOffset + 10] = badEnds[nGlyfOffset + 11] = char(0xFF);
    // The third 32-bit loca entry is both the end of glyph 1 and the start of glyph 2, so this one
    // change disturbs two glyphs.
    std::string hugeGlyph = setField(good, nLocaOffset + 8, 0x7FFFFFF0);
    std::string backwards = setField(good, nLocaOffset + 4, 0x40);

    struct Case
    {
        const char* szName;
        std::string strProgram;
    } cases[] = {
        {"cut in the glyphs", good.substr(0, nGlyfOffset + 30)},
        {"cut in the directory", good.substr(0, 40)},
        {"glyf past the end", setField(good, nGlyf + 12, 0x10000000)},
        {"loca past the end", setField(good, nLoca + 8, 0x7FFFFF00)},
        {"head past the end", setField(good, nHead + 8, 0xFFFFFF00)},
        {"many tables", manyTables},
        {"no tables", noTables},
        {"contour end beyond the data", badEnds},
        {"glyph end far outside glyf", hugeGlyph},
        {"glyph end before its start", backwards},
        {"not a font", std::string(300, 'x')},
        {"eleven bytes", std::string(11, '\0')},
    };
    for (const Case& c : cases) {
        CompositeSpec spec;
        spec.strProgram = c.strProgram;
        CPD_FONT_TYPE0* pFont = open(spec);
        // The descendant has to exist even for 300 letters x, because a CIDFontType2 font outlives
        // a program it cannot read. A CIDFontType0 font does not, as its own test shows.
        ASSERT_NE(nullptr, cidType2(pFont)) << c.szName;
        // The program has glyphs 0 to 2, so 3 and 4 also cover codes past its end.
        for (uint32_t g = 0; g < 5; ++g) {
            Code code(g);
            PD_ADVANCE adv;
            EXPECT_EQ(0u, pFont->getAdvance(code.ab, &adv)) << c.szName;
            EXPECT_TRUE(std::isfinite(adv.dx) && std::isfinite(adv.dy)) << c.szName;
            PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(code.ab);
            for (int i = 0; pOutline && i < pOutline->nPoints; ++i)
                EXPECT_TRUE(std::isfinite(pOutline->points[2 * i])) << c.szName;
            PD_GLYPH_BOX box;
            EXPECT_EQ(0u, pFont->getGlyphBox(code.ab, &box)) << c.szName;
        }
        PD_ADVANCE metrics;
        pFont->getFontMetrics(&metrics);
        EXPECT_TRUE(std::isfinite(metrics.dx)) << c.szName;
    }
}

// ---------------------------------------------------------------------------
// CIDFontType0

class CidType0Test : public CompositeTest
{
protected:
    // The counterpart of cidType2() for the other class, with the same handling of null.
    CPD_FONT_CIDTYPE0* cidType0(CPD_FONT_TYPE0* pFont)
    {
        if (!pFont || !pFont->m_pDescendant || pFont->m_pDescendant->m_nKind != PD_FONTKIND_CIDTYPE0)
            return nullptr;
        return static_cast<CPD_FONT_CIDTYPE0*>(pFont->m_pDescendant.get());
    }

    CompositeSpec cffSpec(const std::string& strW = "") const
    {
        CompositeSpec spec;
        spec.strSubtype = "CIDFontType0";
        spec.strBaseFont = "GHIJKL+TestCID";
        spec.strFontFileKey = "FontFile3";
        // The list gives the CIDs of glyphs 1 to 4: glyph 1 has CID 5, glyph 2 CID 3, glyph 3 CID
        // 5 again and glyph 4 CID 40. The test of the charset counts on the repeated 5.
        spec.strProgram = cidKeyedCff({5, 3, 5, 40});
        spec.strDescendantExtra = strW;
        return spec;
    }
};

// In a CID-keyed program the CID is not the glyph number but is looked up in the charset. The
// lookup is checked twice: by the index returned, and by the position of the rectangle actually
// drawn.
TEST_F(CidType0Test, CidsFindGlyphsThroughTheCharset)
{
    CPD_FONT_TYPE0* pFont = open(cffSpec());
    CPD_FONT_CIDTYPE0* pCid = cidType0(pFont);
    ASSERT_NE(nullptr, pCid);
    struct Case
    {
        uint32_t dwCid;
        uint32_t dwGlyph;
    } cases[] = {
        {5, 3},  // present twice: the higher glyph (see below for its outline)
        {3, 2},
        {40, 4},
        {7, 0},  // absent
        {0, 0},
        {0xFFFF, 0},
    };
    for (const Case& c : cases) {
        Code code(c.dwCid);
        uint32_t dwGlyph = 99;
        EXPECT_EQ(0u, pCid->getGlyphIndex(code.ab, &dwGlyph));
        EXPECT_EQ(c.dwGlyph, dwGlyph) << "CID " << c.dwCid;
        // FreeType loads the glyphs of a bare CID-keyed program by CID and
        // picks the lower of two glyphs of one CID itself.
        if (c.dwCid == 5)
            continue;
        // Each glyph's rectangle starts at a tenth of an em per glyph number.
        PD_GLYPH_BOX box{9, 9, 9, 9};
        ASSERT_EQ(0u, pFont->getGlyphBox(code.ab, &box)) << "CID " << c.dwCid;
        // cffRectangle() draws glyph g from x = 100g to 100g + 50. CID 3 is glyph 2, so its box
        // has to begin at 0.2 and be 0.05 wide; the left edge alone tells which glyph was loaded.
        EXPECT_NEAR(0.1 * c.dwGlyph, box.left, 1e-9) << "CID " << c.dwCid;
        EXPECT_NEAR(0.05, box.width, 1e-9);
        EXPECT_NEAR(-0.7, box.height, 1e-9);
        EXPECT_NEAR(0.0, box.top, 1e-9);
        PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(code.ab);
        ASSERT_NE(nullptr, pOutline);
        EXPECT_EQ(&pCid->m_outline, pOutline);
        ASSERT_EQ(4, pOutline->nPoints);
        EXPECT_NEAR(0.1 * c.dwGlyph, boundsOf(pOutline).minX, 1e-9);
        // Without W the advance is the program's.
        PD_ADVANCE adv;
        EXPECT_EQ(0u, pFont->getAdvance(code.ab, &adv));
        // The charstrings carry the width 600 and the private dictionary adds a nominal width of
        // 0, which gives 0.6 em for each glyph.
        EXPECT_NEAR(0.6, adv.dx, 1e-9);
    }
}

TEST_F(CidType0Test, WidthsComeFromWWhateverTheProgramSays)
{
    struct Case
    {
        const char* szW;
        // The program's own width is 600 for each glyph, so none of these values can come from it.
        // CID 100 lies outside W: it gets 0 in the first row, which has no DW, and 2.5 thousandths
        // in the second.
        std::vector<std::pair<uint32_t, double>> expected;
    } cases[] = {
        // CID 7 and CID 0 share glyph 0 but not their widths.
        {"/W [0 [1000] 1 99 500]", {{0, 1.0}, {1, 0.5}, {5, 0.5}, {7, 0.5}, {99, 0.5}, {100, 0.0}}},
        {"/W [0 [1000.5] 1 99 500.25] /DW 2.5", {{0, 1.0005}, {1, 0.50025}, {99, 0.50025}, {100, 0.0025}}},
    };
    for (const Case& c : cases) {
        CPD_FONT_TYPE0* pFont = open(cffSpec(c.szW));
        ASSERT_NE(nullptr, cidType0(pFont)) << c.szW;
        for (const auto& e : c.expected) {
            Code code(e.first);
            PD_ADVANCE adv;
            EXPECT_EQ(0u, pFont->getAdvance(code.ab, &adv));
            EXPECT_DOUBLE_EQ(e.second, adv.dx) << c.szW << " CID " << e.first;
        }
    }
}

// The program is written to a temporary file which serves as both the used path and the path
// opened. The test follows that file from its creation to its removal when the document closes.
TEST_F(CidType0Test, EmbeddedProgramIsATemporaryFileOfTheFont)
{
    CPD_FONT_TYPE0* pFont = open(cffSpec());
    CPD_FONT_CIDTYPE0* pCid = cidType0(pFont);
    ASSERT_NE(nullptr, pCid);
    EXPECT_EQ(uint32_t(PD_PROGRAM_EMBEDDED), pCid->m_nProgram);
    EXPECT_EQ(PD_FONTKIND_CIDTYPE0, pCid->m_useDesc.fontKind);
    EXPECT_EQ(PD_FONTKIND_CIDTYPE0, pCid->m_pdfDesc.fontKind);
    EXPECT_EQ(PD_FONTKIND_TRUETYPE, pCid->m_matchDesc.fontKind);
    EXPECT_STREQ(pCid->m_szTemp, pCid->m_useDesc.path.get());
    EXPECT_STREQ(pCid->m_szTemp, pCid->m_szProgram);
    // Copied before close(), after which pCid may no longer be read.
    std::string strTemp = pCid->m_szTemp;
    EXPECT_NE(std::string::npos, strTemp.find(".ct0"));
    EXPECT_TRUE(fileExists(strTemp));
    PD_ADVANCE metrics;
    pFont->getFontMetrics(&metrics);
    EXPECT_EQ(1.0, metrics.dy);
    m_pDoc->close();
    EXPECT_FALSE(fileExists(strTemp));
}

TEST_F(CidType0Test, WithoutFontFile3TheMatchedInstalledFontServes)
{
    CompositeSpec spec = cffSpec("/DW 1000");
    // The program is a good TrueType file but sits under FontFile2. The test thus shows that this
    // class passes it over because of the key, not because the data is bad.
    spec.strFontFileKey = "FontFile2";
    spec.strProgram = m_strLiberation;
    spec.strBaseFont = "LiberationSans";
    CPD_FONT_TYPE0* pFont = open(spec);
    CPD_FONT_CIDTYPE0* pCid = cidType0(pFont);
    ASSERT_NE(nullptr, pCid);
    EXPECT_EQ(uint32_t(PD_PROGRAM_NONE), pCid->m_nProgram);
    EXPECT_EQ(0, pCid->m_bEmbedded);
    EXPECT_EQ(PD_FONTKIND_TRUETYPE, pCid->m_useDesc.fontKind);
    EXPECT_STREQ(pCid->m_matchDesc.path.get(), pCid->m_szProgram);
    // Here the program path is that of an installed font, so the flag has to say that this object
    // wrote no file of its own.
    EXPECT_EQ(0, pCid->m_bTempWritten);
    // An installed TrueType program has no charset: every CID is glyph 0.
    Code code(0x41);
    uint32_t dwGlyph = 9;
    EXPECT_EQ(0u, pCid->getGlyphIndex(code.ab, &dwGlyph));
    EXPECT_EQ(0u, dwGlyph);
}

// When the program cannot be opened, the whole descendant is dropped and the Type0 font stays
// without one. The temporary file has already been written by then, so it must be removed on this
// path too.
TEST_F(CidType0Test, ProgramThatCannotBeOpenedLeavesNoDescendant)
{
    CompositeSpec spec = cffSpec();
    spec.strProgram = "this is no compact font format program";
    CPD_FONT_TYPE0* pFont = open(spec);
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(nullptr, pFont->m_pDescendant);
    // Its temporary file went with it.
    char sz[PD_PATH_BUFFER_SIZE];
    ASSERT_EQ(0u, MskGetTempFilePath(sz, sizeof(sz)));
    std::string strDir(sz);
    // Cuts the file name off a path made by the host library, which leaves the directory with its
    // closing slash.
    strDir = strDir.substr(0, strDir.rfind('/') + 1);
    for (const auto& entry : std::filesystem::directory_iterator(strDir))
        EXPECT_NE(".ct0", entry.path().extension().string()) << entry.path();
}

// The map is two bytes per CID, high byte first, so CID n is found at byte 2n. Its string needs
// the explicit length of 6, because it starts with a zero byte and would otherwise be empty. CID 3
// would need bytes 6 and 7, and is expected to draw glyph 0.
TEST_F(CompositeTest, CidToGidMapStreamPicksTheGlyphOfEachCid)
{
    // CID 0 -> glyph 0, CID 1 -> glyph 65, CID 2 -> glyph 36; CID 3 lies beyond the map.
    const std::string strMap("\x00\x00\x00\x41\x00\x24", 6);
    m_pDoc.reset(new FontDoc("/F1 10 0 R"));
    CompositeSpec spec = liberationSpec();
    spec.strDescendantExtra = "/CIDToGIDMap 20 0 R";
    addComposite(m_pDoc->writer(), spec);
    // The map has to be in the document before it is opened. The test therefore does the steps of
    // open() itself and adds the stream between them.
    m_pDoc->writer().addStream(20, "", strMap);
    ASSERT_TRUE(m_pDoc->open());
    CPD_FONT* pFont = m_pDoc->fontNamed(spec.strBaseFont.c_str());
    ASSERT_NE(nullptr, pFont);
    ASSERT_EQ(PD_FONTKIND_TYPE0, pFont->m_nKind);
    ASSERT_NE(nullptr, cidType2(static_cast<CPD_FONT_TYPE0*>(pFont)));

    FT_Library library = pdFreeTypeLibrary();
    FT_Face face = nullptr;
    ASSERT_EQ(0, FT_New_Face(library, (std::string(liberationDir()) + "LiberationSans-Regular.ttf").c_str(), 0, &face));
    // Loads the glyph into the face's single slot and returns its point count. The comparison of
    // the first point below reads that slot again, so this has to be called for the same glyph
    // just before. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    auto pointsOfGlyph = [&](FT_UInt g) {
        EXPECT_EQ(0, FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP));
        return int(face->glyph->outline.n_points);
    };
    struct Case { uint32_t dwCid; FT_UInt nGlyph; } cases[] = {{1, 65}, {2, 36}, {3, 0}, {0, 0}};
    for (const Case& c : cases) {
        Code code(c.dwCid);
        PD_GLYPH_OUTLINE* pOutline = static_cast<CPD_FONT_TYPE0*>(pFont)->getGlyphOutline(code.ab);
        int nPoints = pointsOfGlyph(c.nGlyph);
        if (nPoints == 0) {
            EXPECT_EQ(nullptr, pOutline) << "CID " << c.dwCid;
            continue;
        }
        ASSERT_NE(nullptr, pOutline) << "CID " << c.dwCid;
        EXPECT_EQ(nPoints, pOutline->nPoints) << "CID " << c.dwCid;
        EXPECT_DOUBLE_EQ(face->glyph->outline.points[0].x / double(face->units_per_EM), pOutline->points[0])
            << "CID " << c.dwCid;
    }
    FT_Done_Face(face);
}
