/*
 * Builds small PDF files in memory with missing or damaged cross-reference data and checks that
 * objects and trailers are still recovered by scanning the bytes. PD_PDF_WRITER lays out the file
 * and remembers the offsets, and OPENED_FILE opens the result and gives access to its cache. Tests
 * call readCrossReferences, which gives 0 on success and 1 on failure, before they look up nodes,
 * objects or trailers. The FindObjectHeader tests call the rebuilder's search directly, without
 * that step.
 */
#include <gtest/gtest.h>

#include <string>

#include "file_fixture.h"

namespace {

TEST(Rebuild, FileWithoutStartxrefOpensWithEveryObjectLoaded)
{
    PD_PDF_WRITER w = onePageDocument();
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(6, f.cache().checkHeader());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    for (uint32_t n = 1; n <= 3; ++n) {
        PD_CACHE_NODE* pNode = f.cache().findNode(n, 0);
        ASSERT_NE(nullptr, pNode) << n;
        EXPECT_EQ(PD_CACHE_NODE::STATE_LOADED, pNode->bState) << n;
        // Comparing with the writer's own record shows that the node points at the object's real
        // position, not merely that a node exists.
        EXPECT_EQ(w.offsetOf(n), pNode->nOffset) << n;
    }
    CPD_DICT* pTrailer = f.cache().newestTrailer();
    ASSERT_NE(nullptr, pTrailer);
    EXPECT_EQ(PD_KIND_DICT, getAs<CPD_DICT>(pTrailer->getKey("Root"))->kind());
}

TEST(Rebuild, NoXrefTablesAtAll)
{
    PD_PDF_WRITER w = onePageDocument();
    w.setWriteXref(false);
    // With its tables switched off the writer adds no trailer either, so this raw one is the only
    // source of Root.
    w.addRaw("trailer\n<< /Root 1 0 R >>\n");
    w.setWriteStartxref(false);
    w.setWriteEof(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_EQ(1, getInt(getAs<CPD_DICT>(f.get(2))->getKey("Count")));
}

// The file has two parts, each with a trailer naming a Root. The later part must win twice: its
// trailer heads the list, and its copy of object 4 replaces the older one.
TEST(Rebuild, LaterTrailerWithRootComesFirstAndLaterCopyIsLoaded)
{
    PD_PDF_WRITER w = onePageDocument();
    w.addObject(4, "(old)");
    w.beginUpdate();
    w.addObject(4, "(new)");
    w.setTrailer("/Root 1 0 R /Marker 2");
    w.setWriteEof(false); // forces the rebuild
    OPENED_FILE f(w.build());
    ASSERT_EQ(7, f.cache().checkHeader());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    ASSERT_EQ(2u, f.cache().trailers().count());
    EXPECT_TRUE(f.cache().newestTrailer()->hasKey("Marker"));
    EXPECT_STREQ("new", getAs<CPD_STRING>(f.get(4))->text());
    EXPECT_EQ(w.offsetOf(4), f.cache().findNode(4, 0)->nOffset);
}

TEST(Rebuild, TrailersWithoutRootGoSecond)
{
    PD_PDF_WRITER w = onePageDocument();
    w.setWriteXref(false);
    w.addRaw("trailer\n<< /Size 1 >>\n");
    w.addRaw("trailer\n<< /Root 1 0 R >>\n");
    w.addRaw("trailer\n<< /Size 3 >>\n");
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    CPD_TRAILER_LIST& trailers = f.cache().trailers();
    ASSERT_EQ(3u, trailers.count());
    // In the file the order is Size 1, Root, Size 3. The list must read Root, Size 3, Size 1: the
    // trailer with Root leads, and of the others the later one comes first.
    EXPECT_TRUE(getAs<CPD_DICT>(trailers.at(0))->hasKey("Root"));
    EXPECT_EQ(3, getInt(getAs<CPD_DICT>(trailers.at(1))->getKey("Size")));
    EXPECT_EQ(1, getInt(getAs<CPD_DICT>(trailers.at(2))->getKey("Size")));
}

// Success here doesn't promise a Root: a trailer without one is kept when nothing better exists,
// so a caller has to check for the entry itself.
TEST(Rebuild, OnlyTrailerWithoutRootStillSucceeds)
{
    PD_PDF_WRITER w = onePageDocument();
    w.setTrailer("/Info 1 0 R");
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    ASSERT_NE(nullptr, f.cache().newestTrailer());
    EXPECT_FALSE(f.cache().newestTrailer()->hasKey("Root"));
}

TEST(Rebuild, WrongStreamLengthStillFindsTheObjectsAfterIt)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog >>");
    // The data is 26 bytes long but 3 are declared. Its unclosed array and dictionary marks would
    // swallow object 3 if the scan went on parsing from the declared end.
    w.addStream(2, "", "some (data) with 1 2 [3 <<", 3);
    w.addObject(3, "(after the stream)");
    w.setTrailer("/Root 1 0 R");
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_STREQ("after the stream", getAs<CPD_STRING>(f.get(3))->text());
    EXPECT_NE(nullptr, f.cache().newestTrailer());
}

TEST(Rebuild, StreamLengthBeyondTheFileIsSurvived)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog >>");
    // The declared length is only 15 below the largest signed 32-bit value, so adding it to a file
    // offset in that type would overflow.
    w.addStream(2, "", "data", 0x7FFFFFF0);
    w.setTrailer("/Root 1 0 R");
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    int nResult = f.cache().readCrossReferences();
    // Either result is accepted; what counts is that the call returns and that object 1, ahead of
    // the bad stream, can still be read.
    EXPECT_TRUE(nResult == 0 || nResult == 1);
    EXPECT_EQ(PD_KIND_DICT, f.get(1)->kind());
}

TEST(Rebuild, ObjectWithoutEndobjDoesNotHideTheNextOne)
{
    PD_PDF_WRITER w;
    w.setWriteXref(false);
    // Written as raw bytes because object 1 must lack its endobj; the header of object 2 follows
    // its value directly.
    w.addRaw("1 0 obj\n(one)\n2 0 obj\n(two)\nendobj\ntrailer\n<< /Root 1 0 R >>\n");
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_STREQ("one", getAs<CPD_STRING>(f.get(1))->text());
    EXPECT_STREQ("two", getAs<CPD_STRING>(f.get(2))->text());
}

TEST(Rebuild, EmptyFileFails)
{
    OPENED_FILE f("");
    EXPECT_FALSE(f.cache().rebuildXref());
    EXPECT_EQ(1, f.cache().readCrossReferences());
}

TEST(Rebuild, WhiteSpaceOrGarbageFails)
{
    const std::string cases[] = {
        std::string(5000, ' '),
        "%PDF-1.4\n" + std::string(3000, '\n'),
        "%PDF-1.4\n1 0 obj (never closed",
        "%PDF-1.4\ntrailer << /Root 1 0 R",
    };
    for (const std::string& s : cases) {
        // Neither accepted result is the starting value -1, so the outcome must come from the call
        // or from the handler below.
        OPENED_FILE f(s);
        int nResult = -1;
        try {
            nResult = f.cache().readCrossReferences();
        } catch (int) {
            nResult = -2; // a trailer that does not parse is reported to the caller
        }
        EXPECT_TRUE(nResult == 1 || nResult == -2) << s.substr(0, 30);
    }
}

TEST(FindObjectHeader, AnyWhiteByteSeparatesButObjNeedsWhiteBefore)
{
    std::string strBytes = "%PDF-1.4\n%comment line\n12\r\n0 obj (a) endobj 13 0obj (b) endobj";
    OPENED_FILE f(strBytes);
    // A hit returns the offset of the object number, here 23, after a 9-byte header line and a
    // 14-byte comment line. CR LF between the two numbers counts as white space.
    EXPECT_EQ(strBytes.find("12"), f.cache().rebuilder().findObjectHeader(12, 0, 0));
    // The size of the file means not found. "0obj" has no white space before the keyword, so this
    // is no header.
    EXPECT_EQ(strBytes.size(), f.cache().rebuilder().findObjectHeader(13, 0, 0));
    EXPECT_EQ(strBytes.size(), f.cache().rebuilder().findObjectHeader(12, 1, 0));
    // The search starts at offset 30, inside the "obj" of the only matching header, and must not
    // look back.
    EXPECT_EQ(strBytes.size(), f.cache().rebuilder().findObjectHeader(12, 0, 30));
}

TEST(FindObjectHeader, TooCloseToTheStartIsSkipped)
{
    std::string strBytes = "1 0 obj (a) endobj";
    // The header sits at offset 0, where a real file has its "%PDF-" line.
    OPENED_FILE f(strBytes);
    EXPECT_EQ(strBytes.size(), f.cache().rebuilder().findObjectHeader(1, 0, 0));
}

} // namespace

namespace {

TEST(Rebuild, BlankedLastTableOfAnUpdateStillFindsEveryObject)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Count 1 >>");
    w.setTrailer("/Root 1 0 R");
    w.beginUpdate();
    w.addObject(2, "<< /Type /Pages /Count 23 >>");
    w.addObject(3, "(added)");
    w.setTrailer("/Root 1 0 R");
    std::string strBytes = w.build();
    // The newer table is overwritten with spaces; its trailer stays. The older
    // part's "startxref" in the middle must not pass for a table.
    size_t nFrom = w.xrefOffset(1), nTo = w.trailerOffset(1);
    // Spaces of equal length keep all later offsets valid, so the final startxref still leads to
    // the place where the table was.
    strBytes.replace(nFrom, nTo - nFrom, std::string(nTo - nFrom, ' '));
    OPENED_FILE f(strBytes);
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_EQ(23, getInt(getAs<CPD_DICT>(f.get(2))->getKey("Count")));
    EXPECT_STREQ("added", getAs<CPD_STRING>(f.get(3))->text());
    // Both parts were given the same trailer text. Prev is added by the writer to the update
    // alone, so it shows which trailer came first in the list.
    EXPECT_TRUE(f.cache().newestTrailer()->hasKey("Prev"));
}

} // namespace
