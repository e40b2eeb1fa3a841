// Files built to exhaust time or memory: each must finish with its ordinary
// answer (letters, a status), never crash, hang or grow without bound. They
// go through the exported functions, the way a host meets them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "fonts/composite_fixtures.h"
#include "support/pd_deflate.h"
#include "support/pd_trace_capture.h"
#include "support/pd_pdf_writer.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"

namespace {

struct PageResult
{
    PdStatus status = 0xDEAD;
    std::vector<PD_LETTER> letters;
    std::string text; // the letters' Unicode values below 0x80, as characters
};

struct Environment : ::testing::Environment
{
    void SetUp() override { PdInit(); }
    void TearDown() override { PdQuit(); }
};
const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// Opens the file, reads the letters of page 0 and closes it again.
PageResult lettersOfFirstPage(const std::string& strBytes, PdStatus* pOpenStatus = nullptr)
{
    PD_TEMP_PDF file(strBytes);
    PageResult r;
    PdHandle hDoc = 0;
    PdStatus openStatus = PdOpen(file.path(), &hDoc);
    if (pOpenStatus)
        *pOpenStatus = openStatus;
    if (openStatus != PD_STATUS_OK) {
        r.status = openStatus;
        return r;
    }
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    r.status = PdGetLetters(hDoc, 0, &pLetters, &dwCount);
    if (r.status == PD_STATUS_OK && pLetters) {
        r.letters.assign(pLetters, pLetters + dwCount);
        for (const PD_LETTER& l : r.letters)
            r.text += l.wUnicode < 0x80 ? char(l.wUnicode) : '?';
    }
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t dwFonts = 0;
    uint8_t bUndecodable = 0;
    if (PdGetFonts(hDoc, &pFonts, &dwFonts, &bUndecodable) == PD_STATUS_OK && pFonts)
        KlvFree(pFonts);
    EXPECT_EQ(PD_STATUS_OK, PdClose(hDoc));
    return r;
}

// One page with the standard font Helvetica as F1 (objects 1 to 4, content 5)
// and whatever else the case adds: more fonts, other resources, another
// Contents value.
PD_PDF_WRITER onePage(const std::string& strFonts = "/F1 4 0 R", const std::string& strResources = "",
                      const std::string& strContents = "5 0 R")
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + strFonts +
                       " >> " + strResources + " >> /Contents " + strContents + " >>");
    w.addObject(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.setTrailer("/Root 1 0 R");
    return w;
}

std::string withContent(const std::string& strContent, const std::string& strFilter = "")
{
    PD_PDF_WRITER w = onePage();
    if (strFilter.empty())
        w.addStream(5, "", strContent);
    else
        w.addStream(5, "/Filter /" + strFilter, deflated(strContent));
    return w.build();
}

} // namespace

TEST(HostileInput, FlateStreamThatExpandsAThousandfold)
{
    // 8 MB of white space from about 8 KB of deflate data, between two letters.
    std::string strContent = "BT /F1 12 Tf 72 720 Td (A) Tj" + std::string(8u << 20, ' ') + "(B) Tj ET\n";
    std::string strPacked = deflated(strContent);
    ASSERT_LT(strPacked.size() * 1000, strContent.size());
    PD_PDF_WRITER w = onePage();
    w.addStream(5, "/Filter /FlateDecode", strPacked);
    PageResult r = lettersOfFirstPage(w.build());
    EXPECT_EQ(PD_STATUS_OK, r.status);
    EXPECT_EQ("AB", r.text);
}

// A gigabyte of white space between "A" and "B" shown with F1, in three
// nested Flate layers: 7 KB in the file.
std::string nestedFlateBomb()
{
    return deflated(deflated(deflatedZeros(1ull << 30, "BT /F1 12 Tf 72 720 Td (A) Tj ET",
                                           "BT /F1 12 Tf 72 600 Td (B) Tj ET")));
}

const char* const NESTED_FLATE = "/Filter [/FlateDecode /FlateDecode /FlateDecode]";

// A page's streams and forms decode to at most 512 MiB between them: the
// content ends there, with the letters before it and a trace line. What was
// decoded within the budget still counts (the page's own content after the
// form that spent it was read before the form ran).
TEST(HostileInput, DecompressionBombsEndThePageContent)
{
    const std::string strBomb = nestedFlateBomb();
    struct {
        const char* szName;
        std::string strResources, strContents, strContent;
        bool bForm; // the bomb is object 6, a form; else the content 5 itself
        const char* szText;
    } cases[] = {
        {"the page's content", "", "5 0 R", "", false, "A"},
        {"the same stream four times in Contents", "", "[5 0 R 5 0 R 5 0 R 5 0 R]", "", false, "A"},
        {"an array left open across the bomb", "", "5 0 R", "[", false, "A"},
        {"a form painted four times", "/XObject << /Fm 6 0 R >>", "5 0 R",
         "BT /F1 12 Tf 72 700 Td (P) Tj ET /Fm Do /Fm Do /Fm Do /Fm Do BT /F1 12 Tf 72 500 Td (Q) Tj ET", true,
         "PAQ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        PD_PDF_WRITER w = onePage("/F1 4 0 R", c.strResources, c.strContents);
        if (c.bForm) {
            w.addStream(5, "", c.strContent);
            w.addStream(6, std::string("/Type /XObject /Subtype /Form /BBox [0 0 612 792] ") + NESTED_FLATE, strBomb);
        } else if (!c.strContent.empty()) {
            // The parser reads to the end of the data for the operand, then
            // steps back to where it began: nothing is left to decode again.
            w.addStream(5, NESTED_FLATE,
                        deflated(deflated(deflatedZeros(1ull << 30, "BT /F1 12 Tf 72 720 Td (A) Tj ET " + c.strContent,
                                                        "] pop BT /F1 12 Tf 72 600 Td (B) Tj ET"))));
        } else {
            w.addStream(5, NESTED_FLATE, strBomb);
        }
        PageResult r;
        std::string strTrace = traceOf([&] { r = lettersOfFirstPage(w.build()); });
        EXPECT_EQ(PD_STATUS_OK, r.status);
        EXPECT_EQ(c.szText, r.text);
        EXPECT_NE(std::string::npos, strTrace.find("content decoded past 536870912 bytes: the page ends there"))
            << strTrace;
    }
}

// Beside the page's content, a ToUnicode map and the glyph procedures of a
// Type 3 font have limits of their own (16 MiB and 64 MiB): what lies
// beyond is never read.
TEST(HostileInput, DecompressionBombsInFontsAreCut)
{
    {
        // Past 16 MiB of white space the map would make the A a B.
        PD_PDF_WRITER w = onePage("/F1 6 0 R");
        w.addStream(5, "", "BT /F1 12 Tf 72 720 Td (A) Tj ET");
        w.addObject(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>");
        w.addStream(7, "/Filter /FlateDecode",
                    deflatedZeros((16u << 20) + 1, "/CIDInit /ProcSet findresource begin begincmap ",
                                  " 1 beginbfchar <41> <0042> endbfchar endcmap end"));
        PageResult r = lettersOfFirstPage(w.build());
        EXPECT_EQ(PD_STATUS_OK, r.status);
        EXPECT_EQ("A", r.text);
    }
    {
        // The procedure draws its box 0..500, then past 64 MiB of white space
        // a line that would make it reach 1000 high.
        std::string strType3 = "/Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] "
                               "/FirstChar 65 /LastChar 65 /Widths [1000] /Encoding << /Differences [65 /A] >> ";
        PD_PDF_WRITER w = onePage("/F3 6 0 R");
        w.addStream(5, "", "BT /F3 100 Tf 72 600 Td (A) Tj ET");
        w.addObject(6, "<< " + strType3 + "/CharProcs << /A 7 0 R >> >>");
        w.addStream(7, "/Filter /FlateDecode",
                    deflatedZeros(64u << 20, "1000 0 d0 0 0 m 500 500 l S ", " 0 0 m 500 1000 l S"));
        PageResult r;
        std::string strTrace = traceOf([&] { r = lettersOfFirstPage(w.build()); });
        EXPECT_EQ(PD_STATUS_OK, r.status);
        ASSERT_EQ("A", r.text);
        // 50 points high at 100 points and 300 dpi.
        EXPECT_NEAR(208, int(r.letters[0].wHeight), 3);
        EXPECT_NE(std::string::npos, strTrace.find("Type 3 glyph procedures decoded past 67108864 bytes")) << strTrace;
    }
}

TEST(HostileInput, PageTreeCountOfTwoToTheThirtyFirst)
{
    // The count does not fit the signed total: no pages.
    PD_PDF_WRITER w = onePage();
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 2147483648 >>");
    w.addStream(5, "", "BT /F1 12 Tf 72 720 Td (A) Tj ET\n");
    std::string strFile = w.build();
    PD_TEMP_PDF file(strFile);
    uint32_t dwPages = 0xDEADBEEF;
    PdStatus status = PdGetPageCount(file.path(), &dwPages);
    EXPECT_EQ(PD_STATUS_OK, status);
    EXPECT_EQ(0u, dwPages);
    PdStatus openStatus = 0;
    PageResult r = lettersOfFirstPage(strFile, &openStatus);
    EXPECT_EQ(PD_STATUS_OK, openStatus);
    EXPECT_TRUE(r.letters.empty());
}

TEST(HostileInput, CidWidthsNamingHugeCids)
{
    using namespace compfix;
    // Codes 1 and 2 are glyphs of a small program; W names CIDs near 2^31 and
    // a range that would cover two thousand million entries.
    const char* aWidths[] = {
        "/W [2147483648 [500]]",
        "/W [2147483647 [500 600]]",
        "/W [0 2147483647 500]",
        "/W [1 [700] 4294967295 4294967296 300]",
    };
    for (const char* szW : aWidths) {
        SCOPED_TRACE(szW);
        PD_PDF_WRITER w = onePage("/F1 4 0 R /F2 10 0 R");
        CompositeSpec spec;
        spec.strProgram = trueTypeProgram({squareGlyph(), squareGlyph(), squareGlyph()});
        spec.strDescendantExtra = szW;
        addComposite(w, spec);
        w.addStream(5, "", "BT /F2 12 Tf 72 720 Td <00010002> Tj /F1 12 Tf (AB) Tj ET\n");
        PageResult r = lettersOfFirstPage(w.build());
        EXPECT_EQ(PD_STATUS_OK, r.status);
        ASSERT_GE(r.letters.size(), 2u);
        EXPECT_EQ("AB", r.text.substr(r.text.size() - 2));
    }
}

TEST(HostileInput, WidthsArrayOfAMillionEntries)
{
    std::string strWidths;
    strWidths.reserve(4u << 20);
    for (int i = 0; i < 1000000; ++i)
        strWidths += "600 ";
    const char* aRanges[] = {"/FirstChar 0 /LastChar 999999", "/FirstChar 2147483647 /LastChar 0"};
    for (const char* szRange : aRanges) {
        SCOPED_TRACE(szRange);
        PD_PDF_WRITER w = onePage();
        w.addObject(4, std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica ") + szRange +
                           " /Widths [" + strWidths + "] >>");
        w.addStream(5, "", "BT /F1 12 Tf 72 720 Td (AB) Tj ET\n");
        PageResult r = lettersOfFirstPage(w.build());
        EXPECT_EQ(PD_STATUS_OK, r.status);
        EXPECT_EQ("AB", r.text);
    }
}

TEST(HostileInput, AMillionSavesWithoutRestore)
{
    std::string strContent = "BT /F1 12 Tf 72 720 Td (A) Tj ET\n";
    strContent.reserve(2u << 20);
    for (int i = 0; i < 1000000; ++i)
        strContent += "q\n";
    strContent += "BT /F1 12 Tf 72 700 Td (B) Tj ET\n";
    PageResult r = lettersOfFirstPage(withContent(strContent, "FlateDecode"));
    EXPECT_EQ(PD_STATUS_OK, r.status);
    EXPECT_EQ("AB", r.text);
}

TEST(HostileInput, TenMegabyteStringShownWithTj)
{
    // Spaces make no letters of their own: the answer stays small however
    // long the string, and the letters around it still come.
    std::string strContent =
        "BT /F1 12 Tf 72 720 Td (A) Tj (" + std::string(10u << 20, ' ') + ") Tj 0 -20 Td (B) Tj ET\n";
    {
        PageResult r = lettersOfFirstPage(withContent(strContent, "FlateDecode"));
        EXPECT_EQ(PD_STATUS_OK, r.status);
        EXPECT_EQ("AB", r.text);
    }
    // A long string of letters at a size that keeps them all on the page: one
    // letter per glyph, every one of them.
    std::string strLetters;
    strLetters.reserve(1u << 18);
    for (size_t i = 0; i < (1u << 18); ++i)
        strLetters += char('a' + i % 26);
    PageResult r =
        lettersOfFirstPage(withContent("BT /F1 0.00005 Tf 10 400 Td (" + strLetters + ") Tj ET\n", "FlateDecode"));
    EXPECT_EQ(PD_STATUS_OK, r.status);
    EXPECT_EQ(strLetters.size(), r.letters.size());
    EXPECT_EQ(strLetters.substr(0, 52), r.text.substr(0, 52));
}

TEST(HostileInput, DictionariesNestedAHundredThousandDeep)
{
    std::string strDeep;
    for (int i = 0; i < 100000; ++i)
        strDeep += "<< /A ";
    std::string strClose;
    for (int i = 0; i < 100000; ++i)
        strClose += ">> ";
    std::string strArrays = std::string(100000, '[') + std::string(100000, ']');
    auto pageWith = [](const std::string& strExtra) {
        PD_PDF_WRITER w = onePage();
        w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                       "/Contents 5 0 R " +
                           strExtra + " >>");
        w.addStream(5, "", "BT /F1 12 Tf 72 720 Td (AB) Tj ET\n");
        return w.build();
    };
    auto trailerWith = [](const std::string& strExtra) {
        PD_PDF_WRITER w = onePage();
        w.addStream(5, "", "BT /F1 12 Tf 72 720 Td (AB) Tj ET\n");
        w.setTrailer("/Root 1 0 R " + strExtra);
        return w.build();
    };
    // Nesting that deep is malformed: the object holding it cannot be read
    // (a page that cannot be read fails the document), content passes over
    // the operand (strings and comments inside it hide their brackets) unless
    // it never closes, and a trailer that cannot be read is rebuilt by
    // scanning.
    std::string strMixed;
    for (int i = 0; i < 1000; ++i)
        strMixed += "[<< /K (]>>) /H <5D3E> %]]\n";
    for (int i = 0; i < 1000; ++i)
        strMixed += ">>]";
    struct Case
    {
        const char* szWhere;
        std::string strFile;
        PdStatus openStatus;
        const char* szText;
    } cases[] = {
        {"dictionaries in the page dictionary", pageWith("/Deep " + strDeep + strClose), 524, ""},
        {"arrays in the page dictionary", pageWith("/Deep " + strArrays), 524, ""},
        {"dictionaries as content operands",
         withContent("BT /F1 12 Tf 72 720 Td (A) Tj " + strDeep + strClose + " (B) Tj ET\n"), 0, "AB"},
        {"arrays as content operands", withContent("BT /F1 12 Tf 72 720 Td (A) Tj " + strArrays + " (B) Tj ET\n"), 0,
         "AB"},
        {"arrays as the operand of TJ", withContent("BT /F1 12 Tf 72 720 Td (A) Tj " + strArrays + " TJ (B) Tj ET\n"),
         0, "AB"},
        {"strings and comments in deep content operands",
         withContent("BT /F1 12 Tf 72 720 Td (A) Tj " + strMixed + " (B) Tj ET\n"), 0, "AB"},
        {"deep content operand that never closes",
         withContent("BT /F1 12 Tf 72 720 Td (A) Tj " + std::string(100000, '[') + " (B) Tj ET\n"), 0, "A"},
        {"unclosed dictionaries in the trailer", trailerWith("/Deep " + strDeep), 524, ""},
        {"nesting just within the limit", pageWith("/Deep " + std::string(200, '[') + std::string(200, ']')), 0, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhere);
        PdStatus openStatus = 0xDEAD;
        PageResult r = lettersOfFirstPage(c.strFile, &openStatus);
        EXPECT_EQ(c.openStatus, openStatus);
        if (openStatus == 0) {
            EXPECT_EQ(PD_STATUS_OK, r.status);
            EXPECT_EQ(c.szText, r.text);
        }
    }
}

TEST(HostileInput, PrevChainThatLoops)
{
    // Offsets go in as ten-digit placeholders first, so that putting in the
    // real values moves nothing.
    auto patch = [](std::string& strFile, const std::string& strMark, uint64_t nValue) {
        size_t nAt = strFile.find(strMark);
        ASSERT_NE(std::string::npos, nAt) << strMark;
        std::string strValue = std::to_string(nValue);
        strFile.replace(nAt, strMark.size(), std::string(strMark.size() - strValue.size(), '0') + strValue);
    };
    for (bool bTwoSections : {false, true}) {
        SCOPED_TRACE(bTwoSections ? "two sections naming each other" : "a section naming itself");
        PD_PDF_WRITER w = onePage();
        w.addStream(5, "", "BT /F1 12 Tf 72 720 Td (AB) Tj ET\n");
        w.setAutoEntries(false);
        w.setTrailer("/Size 6 /Root 1 0 R /Prev 1111111111");
        if (bTwoSections) {
            w.beginUpdate();
            w.addObject(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
            w.setTrailer("/Size 6 /Root 1 0 R /Prev 2222222222");
        }
        std::string strFile = w.build();
        patch(strFile, "1111111111", w.xrefOffset(bTwoSections ? 1 : 0));
        if (bTwoSections)
            patch(strFile, "2222222222", w.xrefOffset(0));
        PdStatus openStatus = 0;
        PageResult r = lettersOfFirstPage(strFile, &openStatus);
        EXPECT_EQ(PD_STATUS_OK, openStatus);
        EXPECT_EQ(PD_STATUS_OK, r.status);
        EXPECT_EQ("AB", r.text);
    }
}

// A damaged file (no cross-reference table) in which a string between the
// objects never closes: the repair scan tries an object at every byte after a
// failed one, and every '(' of the unclosed run once meant another read to the
// end of the file (21 s for these 120 KB). The objects before and after it are
// still found.
TEST(HostileInput, UnclosedStringsInADamagedFile)
{
    std::string strRun;
    for (int i = 0; i < 40000; ++i)
        strRun += i % 3 == 0 ? "((" : i % 3 == 1 ? "x)" : "\\(";
    std::string strFile = "%PDF-1.4\n"
                          "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                          "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                          "/Resources << /Font << /F1 4 0 R >> >> >> endobj\n"
                          "(never closed, between the objects " +
                          strRun +
                          "\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                          "4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
                          "5 0 obj << /Length 34 >> stream\nBT /F1 12 Tf 72 720 Td (AB) Tj ET\nendstream endobj\n"
                          "trailer << /Root 1 0 R >>\n%%EOF\n";
    PdStatus openStatus = 0;
    PageResult r = lettersOfFirstPage(strFile, &openStatus);
    EXPECT_EQ(PD_STATUS_OK, openStatus);
    EXPECT_EQ(PD_STATUS_OK, r.status);
    EXPECT_EQ("AB", r.text);
}

TEST(HostileInput, CompositeGlyphThatContainsItself)
{
    using namespace compfix;
    std::vector<std::string> glyphs = {
        squareGlyph(),
        compositeGlyph({{ARGS_XY, 1, 0, 0, {}}}),                            // 1 includes itself
        compositeGlyph({{ARGS_XY, 3, 0, 0, {}}}),                            // 2 through 3
        compositeGlyph({{ARGS_XY, 2, 0, 0, {}}, {ARGS_XY, 2, 10, 0, {}}}),   // 3 back to 2, twice
        squareGlyph(),                                                       // 4 a good one
    };
    PD_PDF_WRITER w = onePage("/F1 4 0 R /F2 10 0 R");
    CompositeSpec spec;
    spec.strProgram = trueTypeProgram(glyphs);
    addComposite(w, spec);
    w.addStream(5, "", "BT /F2 12 Tf 72 720 Td <0001000200030004> Tj /F1 12 Tf (AB) Tj ET\n");
    PageResult r = lettersOfFirstPage(w.build());
    EXPECT_EQ(PD_STATUS_OK, r.status);
    ASSERT_GE(r.text.size(), 2u);
    EXPECT_EQ("AB", r.text.substr(r.text.size() - 2));
}

TEST(HostileInput, TrueTypeProgramWhoseLocaPointsPastTheFile)
{
    using namespace compfix;
    std::string strGood = trueTypeProgram({squareGlyph(), squareGlyph(), squareGlyph()});
    // The loca table is the fourth table of the directory; its entries are 32-bit.
    size_t nLoca = 12 + 16 * 3;
    uint32_t nLocaAt = (uint32_t(uint8_t(strGood[nLoca + 8])) << 24) | (uint32_t(uint8_t(strGood[nLoca + 9])) << 16) |
                       (uint32_t(uint8_t(strGood[nLoca + 10])) << 8) | uint8_t(strGood[nLoca + 11]);
    ASSERT_EQ(0, strGood.compare(nLoca, 4, "loca"));
    for (uint32_t nValue : {0x7FFFFF00u, 0xFFFFFFF0u, 0x00100000u}) {
        SCOPED_TRACE(nValue);
        std::string strBad = strGood;
        for (int e = 2; e <= 3; ++e)
            for (int k = 0; k < 4; ++k)
                strBad[nLocaAt + 4 * e + k] = char((nValue >> (24 - 8 * k)) & 0xFF);
        PD_PDF_WRITER w = onePage("/F1 4 0 R /F2 10 0 R");
        CompositeSpec spec;
        spec.strProgram = strBad;
        addComposite(w, spec);
        w.addStream(5, "", "BT /F2 12 Tf 72 720 Td <000100020003> Tj /F1 12 Tf (AB) Tj ET\n");
        PageResult r = lettersOfFirstPage(w.build());
        EXPECT_EQ(PD_STATUS_OK, r.status);
        ASSERT_GE(r.text.size(), 2u);
        EXPECT_EQ("AB", r.text.substr(r.text.size() - 2));
    }
}

namespace {

// One page whose content is a Flate stream, with an array object beside it;
// *pnTrailerEnd: where the trailer dictionary ends.
std::string robustnessFile(size_t* pnTrailerEnd)
{
    PD_PDF_WRITER w = onePage();
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                   "/Contents 5 0 R /Annots 6 0 R >>");
    w.addStream(5, "/Filter /FlateDecode", deflated("BT /F1 12 Tf 72 720 Td (AB) Tj ET\n"));
    w.addObject(6, "[4 0 R 1 0 R (s) <41> /N 1.5 true null]");
    std::string strFile = w.build();
    *pnTrailerEnd = strFile.find(">>", w.trailerOffset(0)) + 2;
    return strFile;
}

// After whatever came before, the library still opens a good file and gives
// its letters.
void expectTheLibraryStillWorks(const std::string& strGood)
{
    PdStatus openStatus = 0xDEAD;
    PageResult r = lettersOfFirstPage(strGood, &openStatus);
    EXPECT_EQ(PD_STATUS_OK, openStatus);
    EXPECT_EQ(PD_STATUS_OK, r.status);
    EXPECT_EQ("AB", r.text);
}

} // namespace

// Every cut of a small file: without its whole header it is no PDF, without
// its trailer (no Root) it cannot be repaired, and once the trailer is there
// the repair scan finds every object and the page gives its letters.
TEST(Robustness, TruncatedFilesNeverCrash)
{
    size_t nTrailerEnd = 0;
    const std::string strFull = robustnessFile(&nTrailerEnd);
    ASSERT_LT(nTrailerEnd, strFull.size());
    for (size_t n = 0; n <= strFull.size(); ++n) {
        SCOPED_TRACE(n);
        PdStatus openStatus = 0xDEAD;
        PageResult r = lettersOfFirstPage(strFull.substr(0, n), &openStatus);
        if (n < nTrailerEnd) {
            EXPECT_EQ(PD_STATUS_FAILED, openStatus);
            EXPECT_EQ(n < 5 ? PD_REASON_NOT_PDF : PD_REASON_DAMAGED, PdGetLastReason());
        } else {
            EXPECT_EQ(PD_STATUS_OK, openStatus);
            EXPECT_EQ(PD_STATUS_OK, r.status);
            EXPECT_EQ("AB", r.text);
        }
    }
    expectTheLibraryStillWorks(strFull);
}

// Bytes of the file replaced by PDF punctuation: each file opens or fails
// with 524 (with a reason), an open one gives letters whose fonts are among
// its fonts or fails with 524, and the library goes on working.
TEST(Robustness, RandomBytesNeverCrash)
{
    size_t nTrailerEnd = 0;
    const std::string strFull = robustnessFile(&nTrailerEnd);
    std::mt19937 rng(1234);
    uint32_t nOpened = 0, nRefused = 0;
    for (int round = 0; round < 200; ++round) {
        std::string s = strFull;
        int nFlips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < nFlips; ++i)
            s[rng() % s.size()] = static_cast<char>("0 Rob<>[]()/%\nxref"[rng() % 18]);
        SCOPED_TRACE(round);
        PD_TEMP_PDF file(s);
        PdHandle hDoc = 0;
        PdStatus openStatus = PdOpen(file.path(), &hDoc);
        if (openStatus != PD_STATUS_OK) {
            EXPECT_EQ(PD_STATUS_FAILED, openStatus);
            EXPECT_NE(PD_REASON_NONE, PdGetLastReason());
            EXPECT_EQ(0u, hDoc);
            ++nRefused;
            continue;
        }
        ++nOpened;
        PD_LETTER* pLetters = nullptr;
        uint32_t dwLetters = 0;
        PdStatus status = PdGetLetters(hDoc, 0, &pLetters, &dwLetters);
        EXPECT_TRUE(status == PD_STATUS_OK || status == PD_STATUS_FAILED) << status;
        std::vector<PD_LETTER> letters;
        if (status == PD_STATUS_OK && pLetters)
            letters.assign(pLetters, pLetters + dwLetters);
        PD_FONT_INFO* pFonts = nullptr;
        uint32_t dwFonts = 0;
        uint8_t bUndecodable = 0;
        EXPECT_EQ(PD_STATUS_OK, PdGetFonts(hDoc, &pFonts, &dwFonts, &bUndecodable));
        KlvFree(pFonts);
        for (const PD_LETTER& l : letters) {
            uint32_t dwFont = l.dwFontIndex; // a packed field: no reference to it
            EXPECT_LT(dwFont, dwFonts);
        }
        EXPECT_EQ(PD_STATUS_OK, PdClose(hDoc));
        expectTheLibraryStillWorks(strFull);
    }
    // The flips make both kinds of file.
    EXPECT_GT(nOpened, 20u);
    EXPECT_GT(nRefused, 20u);
    expectTheLibraryStillWorks(strFull);
}
