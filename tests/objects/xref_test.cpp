/*
 * Checks how the object cache finds its way into a PDF: the test of header and tail, the walk over
 * classic tables along their Prev chain, and the rebuild from the objects where that walk fails.
 * The writer builds the files, OPENED_FILE opens them, and the tests look at nodes, trailers and
 * loaded objects. checkHeader has to come before walkXref, since it supplies the start position;
 * readCrossReferences needs no such call before it. Failures show as return codes, as a thrown
 * _PD_ERROR_TAG for damaged sections, or as a thrown int.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "file_fixture.h"

namespace {

TEST(HeaderCheck, ResultCodes)
{
    PD_PDF_WRITER w = onePageDocument();
    std::string strGood = w.build();
    // The codes fall into groups: 1 for bytes that do not start as a PDF, 5 for an empty or blank
    // file, 6 for a missing, zero or numberless startxref, 7 for a missing %%EOF. A leading line
    // break is accepted, a line of text before the header is not.
    struct Case {
        const char* szName;
        std::string strBytes;
        int nCode;
    } cases[] = {
        {"well formed", strGood, 0},
        {"leading line break", "\r\n" + strGood, 0},
        {"not a PDF", "Hello, world\n" + strGood, 1},
        {"too short", "%PD", 1},
        {"empty", "", 5},
        {"white space only", " \r\n\t\n  ", 5},
        {"no startxref", strGood.substr(0, strGood.find("startxref")) + "%%EOF\n", 6},
        {"startxref 0", strGood.substr(0, strGood.find("startxref")) + "startxref\n0\n%%EOF\n", 6},
        {"startxref without number", strGood.substr(0, strGood.find("startxref")) + "startxref\n", 6},
        {"no %%EOF", strGood.substr(0, strGood.find("%%EOF")), 7},
    };
    for (const Case& c : cases) {
        OPENED_FILE f(c.strBytes);
        EXPECT_EQ(c.nCode, f.cache().checkHeader()) << c.szName;
    }
}

TEST(HeaderCheck, TheLaterOfTwoStartxrefWins)
{
    PD_PDF_WRITER w = onePageDocument();
    // This tail lies after the one the writer makes. Its 12345 is taken although no section is
    // there, as checkHeader records the value without following it.
    w.setTrailingBytes("startxref\n12345\n%%EOF\n");
    OPENED_FILE f(w.build());
    EXPECT_EQ(0, f.cache().checkHeader());
    EXPECT_EQ(12345, f.cache().xref().m_nStartXref);
    EXPECT_EQ(12345, f.cache().xref().m_nXrefPos);
}

TEST(XrefSection, TwoSubsectionsRecordTheirNumbers)
{
    PD_PDF_WRITER w;
    w.addObject(1, "(one)");
    w.addObject(2, "(two)");
    w.addObject(10, "(ten)");
    w.addObject(11, "(eleven)");
    w.setTrailer("/Root 1 0 R");
    std::string strBytes = w.build();
    ASSERT_NE(std::string::npos, strBytes.find("\n0 3\n"));
    ASSERT_NE(std::string::npos, strBytes.find("\n10 2\n"));
    OPENED_FILE f(strBytes);
    ASSERT_EQ(0, f.cache().checkHeader());
    f.cache().walkXref();
    PD_OBJ_CACHE& c = f.cache();
    ASSERT_NE(nullptr, c.findNode(0, 65535));
    EXPECT_EQ('f', c.findNode(0, 65535)->bType);
    for (uint32_t n : {1u, 2u, 10u, 11u}) {
        PD_CACHE_NODE* pNode = c.findNode(n, 0);
        ASSERT_NE(nullptr, pNode) << n;
        EXPECT_EQ(w.offsetOf(n), pNode->nOffset) << n;
        EXPECT_EQ('n', pNode->bType);
    }
    EXPECT_EQ(nullptr, c.findNode(3, 0));
    EXPECT_EQ(5u, c.nodeCount());
    EXPECT_EQ("ten", std::string(getAs<CPD_STRING>(f.get(10))->text()));
}

TEST(XrefSection, OneSubsectionPerEntryReadsTheSame)
{
    PD_PDF_WRITER w = onePageDocument();
    w.setOneSubsectionPerEntry(true);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    for (uint32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(w.offsetOf(n), f.cache().findNode(n, 0)->nOffset);
}

TEST(XrefSection, FixedColumnsDecideGenerationAndType)
{
    PD_PDF_WRITER w;
    w.addObject(1, "(a)");
    w.addObject(2, "(b)");
    w.setTrailer("/Root 1 0 R");
    // Offsets are known once the file has been built, so it is built twice. The table follows the
    // objects, so replacing its text does not move them.
    std::string strProbe = w.build();
    // Object 2's line misses the column layout: its generation and type are lost.
    std::string strTable = "xref\n0 3\n0000000000 65535 f \n" +
                           std::string(10 - std::to_string(w.offsetOf(1)).size(), '0') +
                           std::to_string(w.offsetOf(1)) + " 00000 n \n" + std::to_string(w.offsetOf(2)) +
                           " 00003 n\ntrailer\n<< /Size 3 /Root 1 0 R >>\n";
    w.setXrefTextOverride(strTable);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_EQ(nullptr, f.cache().findNode(2, 3));
    // If the offset has two digits, for example, object 2's line is ten characters long, and the
    // generation column, which begins at the twelfth byte, lies past its end. The offset is still
    // read, but the generation becomes 0 instead of 3.
    PD_CACHE_NODE* pNode = f.cache().findNode(2, 0);
    ASSERT_NE(nullptr, pNode);
    EXPECT_EQ(w.offsetOf(2), pNode->nOffset);
    ASSERT_NE(nullptr, f.cache().findNode(1, 0));
}

// Every entry line gives the offset atol and the generation atoi (from the
// twelfth byte, cut to 16 bits) give it, in the usual columns or not.
TEST(XrefSection, EntriesReadAsAtolAndAtoiReadThem)
{
    const char* const aszLines[] = {
        "0000000123 00000 n ", "0000000123 65537 n ", "9999999999 00001 n ", "4294967296 00002 n ",
        "000000012a 00000 n ", "+000000123 00002 n ", "123 00002 n         ", "0000000123 -0002 n ",
        "0000000123 000045 n ", "0000000123 0000x n ", "-000000001 00000 n ",
    };
    for (const char* szLine : aszLines) {
        PD_PDF_WRITER w;
        w.addObject(1, "(a)");
        w.setTrailer("/Root 1 0 R");
        w.setXrefTextOverride(std::string("xref\n0 2\n0000000000 65535 f \n") + szLine +
                              "\ntrailer\n<< /Size 2 /Root 1 0 R >>\n");
        OPENED_FILE f(w.build());
        ASSERT_EQ(0, f.cache().readCrossReferences()) << szLine;
        uint32_t nOffset = static_cast<uint32_t>(std::atol(szLine));
        // Cut to 16 bits, 65537 becomes generation 1 and -0002 becomes 65534. In the line that
        // begins with "123 " the text from the twelfth byte on is blank, which gives 0.
        uint32_t nGen = static_cast<uint32_t>(std::atoi(szLine + 11)) & 0xFFFF;
        PD_CACHE_NODE* pNode = f.cache().findNode(1, nGen);
        ASSERT_NE(nullptr, pNode) << szLine;
        EXPECT_EQ(nOffset, pNode->nOffset) << szLine;
        // The type is whatever byte stands at index 17, even the blank that follows the six-digit
        // generation 000045.
        EXPECT_EQ(static_cast<uint8_t>(szLine[17]), pNode->bType) << szLine;
    }
}

TEST(XrefSection, FreeEntryThrowsOnLookup)
{
    PD_PDF_WRITER w = onePageDocument();
    w.addFreeEntry(4, 1);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    ASSERT_NE(nullptr, f.cache().findNode(4, 1));
    EXPECT_EQ('f', f.cache().findNode(4, 1)->bType);
    // EXPECT_THROW checks the type alone, so the value 0 needs a handler of its own.
    try {
        f.get(4, 1);
        FAIL() << "no exception";
    } catch (int e) {
        EXPECT_EQ(0, e);
    }
    CPD_REF ref(&f.cache(), 4, 1);
    EXPECT_THROW(ref.resolve(), int);
}

TEST(XrefSection, IncrementalUpdateNewestEntryWins)
{
    PD_PDF_WRITER w = onePageDocument();
    w.addObject(4, "(old four)");
    w.addObject(5, "(five)");
    w.beginUpdate();
    w.addObject(4, "(new four)");
    w.setTrailer("/Root 1 0 R /Info 5 0 R");
    std::string strBytes = w.build();
    OPENED_FILE f(strBytes);
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_EQ(2u, f.cache().trailers().count());
    EXPECT_TRUE(f.cache().newestTrailer()->hasKey("Info"));
    EXPECT_EQ(w.offsetOf(4), f.cache().findNode(4, 0)->nOffset);
    // Object 5 is not in the update, so its entry comes from the older section, while 4 keeps the
    // newer one.
    EXPECT_EQ(w.offsetOf(5), f.cache().findNode(5, 0)->nOffset);
    EXPECT_EQ(w.offsetOf(1), f.cache().findNode(1, 0)->nOffset);
    EXPECT_STREQ("new four", getAs<CPD_STRING>(f.get(4))->text());
    EXPECT_STREQ("five", getAs<CPD_STRING>(f.get(5))->text());
    EXPECT_EQ(-1, f.cache().xref().m_nTrailerPos);
}

TEST(XrefSection, PrevChainThatLoopsGoesToReconstruction)
{
    PD_PDF_WRITER w = onePageDocument();
    w.setAutoEntries(false);
    // A first build yields the table's offset. The trailer follows the table, so changing its text
    // does not shift that offset.
    std::string strProbe = w.build();
    // The trailer's Prev names its own section.
    w.setTrailer("/Size 4 /Root 1 0 R /Prev " + std::to_string(w.xrefOffset(0)));
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().checkHeader());
    try {
        f.cache().walkXref();
        FAIL() << "no exception";
    } catch (_PD_ERROR_TAG e) {
        EXPECT_EQ(PD_ERROR_XREF, e);
    }
    ASSERT_EQ(0, f.cache().readCrossReferences());
    ASSERT_NE(nullptr, f.cache().newestTrailer());
    EXPECT_EQ(PD_KIND_DICT, f.get(1)->kind());
}

TEST(XrefSection, CrossReferenceStreamAtStartxrefGoesToReconstruction)
{
    PD_PDF_WRITER w = onePageDocument();
    w.setWriteXref(false);
    // The dictionary has no W, so it can serve neither the walk nor, as the code 1 below shows, as
    // the trailer of a rebuild.
    w.addStream(9, "/Type /XRef /Size 10 /Root 1 0 R", "binary");
    std::string strProbe = w.build();
    // startxref stands behind object 9, so setting its value leaves the offset from the first
    // build valid.
    w.setStartxrefValue(static_cast<int64_t>(w.offsetOf(9)));
    std::string strBytes = w.build();
    {
        OPENED_FILE f(strBytes);
        ASSERT_EQ(0, f.cache().checkHeader());
        EXPECT_THROW(f.cache().walkXref(), _PD_ERROR_TAG);
        // Reconstruction finds the objects but no trailer keyword.
        EXPECT_EQ(1, f.cache().readCrossReferences());
    }
    // With a trailer left in the file (a hybrid), reconstruction succeeds.
    PD_PDF_WRITER h = onePageDocument();
    h.setWriteXref(false);
    h.addStream(9, "/Type /XRef /Size 10 /Root 1 0 R", "binary");
    h.addRaw("trailer\n<< /Size 10 /Root 1 0 R >>\n");
    std::string strProbe2 = h.build();
    h.setStartxrefValue(static_cast<int64_t>(h.offsetOf(9)));
    OPENED_FILE g(h.build());
    ASSERT_EQ(0, g.cache().readCrossReferences());
    ASSERT_NE(nullptr, g.cache().newestTrailer());
    EXPECT_TRUE(g.cache().newestTrailer()->hasKey("Root"));
    EXPECT_EQ(PD_KIND_DICT, g.get(2)->kind());
}

TEST(XrefSection, SectionThatNeverReachesItsTrailerIsDamaged)
{
    PD_PDF_WRITER w = onePageDocument();
    std::string strBytes = w.build();
    strBytes = strBytes.substr(0, strBytes.find("trailer"));
    // The tail is put back with the right offset, so checkHeader passes and the walk starts in the
    // table, then meets startxref where the trailer should follow.
    strBytes += "startxref\n" + std::to_string(w.xrefOffset(0)) + "\n%%EOF\n";
    OPENED_FILE f(strBytes);
    ASSERT_EQ(0, f.cache().checkHeader());
    EXPECT_THROW(f.cache().walkXref(), _PD_ERROR_TAG);
}

TEST(Trailer, NonIntegerPrevIsAnError)
{
    PD_PDF_WRITER w = onePageDocument();
    w.setTrailer("/Root 1 0 R /Prev /Nowhere");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().checkHeader());
    // A Prev of the wrong type comes out as an int, not as the _PD_ERROR_TAG of a damaged section,
    // so a handler for one does not catch the other.
    EXPECT_THROW(f.cache().walkXref(), int);
}

} // namespace
