// Cross-reference streams, hybrid files, object streams and their
// reconstruction, on files built byte for byte in xref_fixtures.h.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "doc/pd_doc.h"
#include "filters/pd_stream.h"
#include "objects/file_fixture.h"
#include "objects/pd_md5.h"
#include "objects/pd_password.h"
#include "objects/pd_objstm.h"
#include "objects/pd_rc4.h"
#include "objects/pd_security.h"
#include "support/pd_pdf_writer.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"
#include "objects/xref_fixtures.h"

using namespace xref_fixtures;

namespace {

std::string zlibCompress(const std::string& strData)
{
    uLongf nSize = compressBound(uLong(strData.size()));
    std::string out(nSize, '\0');
    // nSize goes in as the capacity, which compressBound sets for the worst case, and comes back
    // as the number of bytes written; the resize below cuts the buffer to that.
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&out[0]), &nSize,
                              reinterpret_cast<const Bytef*>(strData.data()), uLong(strData.size()), 9));
    out.resize(nSize);
    return out;
}

// The text of a string object, or "<kind N>" for anything else.
std::string textOf(CPD_OBJ* pObj)
{
    if (pObj && pObj->kind() == PD_KIND_STRING)
        return static_cast<CPD_STRING*>(pObj)->text();
    return "<kind " + std::to_string(pObj ? pObj->kind() : -1) + ">";
}

std::string getText(OPENED_FILE& f, uint32_t nNum, uint32_t nGen = 0) { return textOf(f.get(nNum, nGen)); }

// True just for a lookup that throws the int 0. Another int gives false like a successful lookup,
// and an exception of another type passes through and fails the test.
bool lookupFails(OPENED_FILE& f, uint32_t nNum, uint32_t nGen = 0)
{
    try {
        f.get(nNum, nGen);
        return false;
    } catch (int e) {
        return e == 0;
    }
}

// Walks the sections as a document does; true when no section needed the
// reconstruction.
bool walks(OPENED_FILE& f)
{
    // checkHeader has to run first, because it finds the startxref value at which walkXref begins.
    if (f.cache().checkHeader() != 0)
        return false;
    try {
        f.cache().walkXref();
        return true;
    } catch (_PD_ERROR_TAG) {
        // Other exception types are not caught here: a Prev that is no integer, for one, throws an
        // int, which would end the calling test.
        return false;
    }
}

// Everything a host sees of a document: page count, every page's letter
// records and the font list.
std::string hostView(const std::string& strBytes)
{
    // Uses the public interface on a file on disk and puts each status and value into one string,
    // so two documents can be compared with a single EXPECT_EQ.
    PD_TEMP_PDF file(strBytes);
    std::string out;
    PdHandle hDoc = 0;
    PdStatus dwStatus = PdOpen(file.path(), &hDoc);
    out += "open " + std::to_string(dwStatus) + "\n";
    if (dwStatus != 0)
        return out;
    uint32_t dwPages = 0;
    PdStatus dwCountStatus = PdGetPageCount(file.path(), &dwPages);
    out += "count " + std::to_string(dwCountStatus) + " " + std::to_string(dwPages) + "\n";
    for (uint32_t p = 0; p < dwPages; ++p) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        PdStatus dwPage = PdGetLetters(hDoc, p, &pLetters, &dwCount);
        out += "page " + std::to_string(dwPage) + " " + std::to_string(dwCount) + "\n";
        for (uint32_t i = 0; i < dwCount; ++i) {
            char szLine[96];
            const PD_LETTER& l = pLetters[i];
            std::snprintf(szLine, sizeof szLine, "%u %u %u %u %d %04x %04x %u %u %u\n", l.wLeft, l.wTop, l.wWidth,
                          l.wHeight, l.nBaseline, l.wCode, l.wUnicode, l.dwFontIndex, l.bFontSize, l.bFlags);
            out += szLine;
        }
    }
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t dwFonts = 0;
    uint8_t bUndecodable = 0;
    PdStatus dwFontStatus = PdGetFonts(hDoc, &pFonts, &dwFonts, &bUndecodable);
    out += "fonts " + std::to_string(dwFontStatus) + " " + std::to_string(dwFonts) + "\n";
    for (uint32_t i = 0; i < dwFonts; ++i)
        out += std::string(pFonts[i].szName) + " " + std::to_string(pFonts[i].dScaleX) + " " +
               std::to_string(pFonts[i].dScaleY) + " " + std::to_string(pFonts[i].dwStyle) + "\n";
    if (pFonts)
        KlvFree(pFonts);
    PdClose(hDoc);
    return out;
}

// The same text document with a classic table and no object streams.
std::string classicTextDocument()
{
    PD_PDF_WRITER w;
    for (const auto& obj : textObjects())
        w.addObject(obj.first, obj.second);
    w.addStream(6, "", textContent());
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

class XrefStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PdInit(); }
};

} // namespace

// Each predictor the rows may carry, with stored and with real zlib data.
TEST_F(XrefStreamTest, StreamOnlyFileOpensLikeItsClassicTwin)
{
    std::string strClassic = hostView(classicTextDocument());
    // Page status 0 with 15 letters proves that the classic twin opened and has text; without
    // this, two files failing alike would pass the comparison below.
    ASSERT_NE(std::string::npos, strClassic.find("page 0 15\n")) << strClassic;
    for (XREF_PREDICTOR ePred : {PRED_NONE, PRED_PNG_UP, PRED_PNG_PAETH, PRED_TIFF}) {
        for (bool bZlib : {false, true}) {
            SCOPED_TRACE(std::to_string(ePred) + (bZlib ? " zlib" : " stored"));
            std::string strFile = bZlib ? streamOnlyDocument(ePred, zlibCompress) : streamOnlyDocument(ePred);
            OPENED_FILE f(strFile);
            ASSERT_TRUE(walks(f));
            EXPECT_EQ(1u, f.cache().trailers().count());
            EXPECT_TRUE(f.cache().newestTrailer()->hasKey("Root"));
            PD_CACHE_NODE* pNode = f.cache().findNode(5, 0);
            ASSERT_NE(nullptr, pNode);
            // For a compressed entry nOffset holds the number of the object stream and nEnd the
            // index in it. Object 5 stands in stream 10 behind 1, 2 and 3, so its index, counted
            // from 0, is 3.
            EXPECT_EQ(PD_ENTRY_COMPRESSED, pNode->bType);
            EXPECT_EQ(10u, pNode->nOffset);
            EXPECT_EQ(3u, pNode->nEnd);
            EXPECT_EQ(strClassic, hostView(strFile));
        }
    }
}

TEST_F(XrefStreamTest, HybridFileTakesTheStreamEntriesForWhatTheTableLeftOut)
{
    std::string strFile = hybridDocument();
    OPENED_FILE f(strFile);
    // A rebuild could also arrive at the right host view, so the walk itself has to succeed before
    // the checks say anything about the hybrid section.
    ASSERT_TRUE(walks(f));
    // The table's own free entries (65535) stay; the stream adds generation 0.
    ASSERT_NE(nullptr, f.cache().findNode(3, 65535));
    EXPECT_EQ(PD_ENTRY_FREE, f.cache().findNode(3, 65535)->bType);
    // Nodes are keyed by number and generation together, so object 3 has two: the free one at
    // 65535 and this one at 0. f.get uses generation 0 by default and reaches the compressed copy.
    ASSERT_NE(nullptr, f.cache().findNode(3, 0));
    EXPECT_EQ(PD_ENTRY_COMPRESSED, f.cache().findNode(3, 0)->bType);
    EXPECT_EQ(PD_KIND_DICT, f.get(3)->kind());
    // The dictionary of the stream behind XRefStm does not join the trailer list; the one trailer
    // is that of the classic section.
    EXPECT_EQ(1u, f.cache().trailers().count());
    EXPECT_EQ(hostView(classicTextDocument()), hostView(strFile));
}

TEST_F(XrefStreamTest, HybridTableEntryWinsOverTheStreamOne)
{
    XREF_BUILDER b("%PDF-1.4\n");
    uint64_t nOne = b.object(1, "(table)");
    b.object(4, "(plain four)");
    b.objectStream(10, {{1, "(stream)"}, {2, "(two)"}});
    // The stream lists 1 as compressed too; the table lists it at its offset.
    uint64_t nStm = b.xrefStream(11, {1, 2, 10}, "/Size 12");
    // Puts the plain entry back: type 1, offset, generation. It has to come after xrefStream has
    // written the compressed entry and before classicSection writes the table, or both sections
    // would list object 1 the same way.
    b.setEntry(1, XREF_BUILDER::ENTRY{1, nOne, 0});
    uint64_t nTable = b.classicSection({0, 1, 4}, "/Size 12 /XRefStm " + std::to_string(nStm));
    OPENED_FILE f(b.finish(nTable));
    ASSERT_TRUE(walks(f));
    EXPECT_EQ("table", getText(f, 1));
    EXPECT_EQ("two", getText(f, 2));
    EXPECT_EQ("plain four", getText(f, 4));
}

// Newest first: a classic update, then a stream section, then the original
// classic table; each object comes from the newest section that lists it.
TEST_F(XrefStreamTest, PrevChainMixesClassicSectionsAndStreams)
{
    XREF_BUILDER b("%PDF-1.4\n");
    b.object(1, "(one v1)");
    b.object(2, "(two v1)");
    b.object(3, "(three v1)");
    uint64_t nOldest = b.classicSection({0, 1, 2, 3}, "/Size 4 /Root 1 0 R");
    b.objectStream(10, {{2, "(two v2)"}, {4, "(four v2)"}});
    b.object(3, "(three v2)");
    // The builder lists the latest copies, so this section has 2 and 4 as members of stream 10 and
    // 3 at the offset of its second copy. Object 1 is left out and must come from the oldest
    // table.
    uint64_t nMiddle = b.xrefStream(11, {2, 3, 4, 10, 11}, "/Size 12 /Root 1 0 R /Prev " + std::to_string(nOldest));
    b.object(4, "(four v3)");
    uint64_t nNewest = b.classicSection({4}, "/Size 12 /Root 1 0 R /Prev " + std::to_string(nMiddle));
    OPENED_FILE f(b.finish(nNewest));
    ASSERT_TRUE(walks(f));
    EXPECT_EQ(3u, f.cache().trailers().count());
    EXPECT_EQ("one v1", getText(f, 1));
    EXPECT_EQ("two v2", getText(f, 2));
    EXPECT_EQ("three v2", getText(f, 3));
    EXPECT_EQ("four v3", getText(f, 4));
    // The stream section's trailer stands in the middle of the list.
    CPD_DICT* pMiddle = static_cast<CPD_DICT*>(f.cache().trailers().at(1));
    // W belongs to the dictionary of a cross-reference stream and not to a classic trailer, so it
    // identifies the middle section.
    EXPECT_TRUE(pMiddle->hasKey("W"));
    EXPECT_EQ(static_cast<int32_t>(nOldest), getInt(pMiddle->getKey("Prev")));
}

TEST_F(XrefStreamTest, FreeEntriesOfAStreamHideOlderCopies)
{
    XREF_BUILDER b;
    b.object(1, "(one)");
    b.object(2, "(two)");
    uint64_t nOld = b.xrefStream(11, {0, 1, 2, 11}, "/Size 12");
    b.freeEntry(2, 0); // deleted in the update, generation 0 for its next use
    b.object(3, "(three)");
    // The update lists object 2 as free at generation 0, the same key under which the older
    // section has it in use. The newer entry is met first and has to stay when the walk reaches
    // the older one.
    uint64_t nNew = b.xrefStream(12, {2, 3, 12}, "/Size 13 /Prev " + std::to_string(nOld));
    OPENED_FILE f(b.finish(nNew));
    ASSERT_TRUE(walks(f));
    ASSERT_NE(nullptr, f.cache().findNode(0, 65535));
    EXPECT_EQ(PD_ENTRY_FREE, f.cache().findNode(0, 65535)->bType);
    EXPECT_EQ(PD_ENTRY_FREE, f.cache().findNode(2, 0)->bType);
    EXPECT_TRUE(lookupFails(f, 2));
    EXPECT_EQ("one", getText(f, 1));
    EXPECT_EQ("three", getText(f, 3));
}

TEST_F(XrefStreamTest, DataEndingInsideTheEntriesKeepsTheEntriesRead)
{
    XREF_BUILDER b;
    for (uint32_t i = 1; i <= 6; ++i)
        b.object(i, "(obj " + std::to_string(i) + ")");
    XREF_BUILDER::XREF_OPTIONS opt;
    opt.nCutRows = 3; // objects 4, 5 and 6 have no rows
    opt.ePred = PRED_NONE;
    uint64_t nXref = b.xrefStream(7, {1, 2, 3, 4, 5, 6}, "/Size 8", opt);
    OPENED_FILE f(b.finish(nXref));
    // Missing rows are no error for the walk: entries 1 to 3 are kept, and 4 to 6 have no node
    // although their objects lie in the file.
    ASSERT_TRUE(walks(f));
    EXPECT_NE(nullptr, f.cache().findNode(3, 0));
    EXPECT_EQ(nullptr, f.cache().findNode(4, 0));
    EXPECT_EQ("obj 2", getText(f, 2));

    // Half a row: the entry is not taken.
    XREF_BUILDER h;
    h.object(1, "(one)");
    h.object(2, "(two)");
    XREF_BUILDER::XREF_OPTIONS opt2;
    opt2.ePred = PRED_NONE;
    opt2.strIndex = "/Index [1 3]"; // one more entry than the rows hold
    // Index announces objects 1, 2 and 3, while rows are written for 1 and 2. Object 3 is this
    // section itself, so the walk has read it and it still gets no node.
    uint64_t nXref2 = h.xrefStream(3, {1, 2}, "/Size 4", opt2);
    OPENED_FILE g(h.finish(nXref2));
    ASSERT_TRUE(walks(g));
    EXPECT_NE(nullptr, g.cache().findNode(2, 0));
    EXPECT_EQ(nullptr, g.cache().findNode(3, 0));
}

// Malformed stream sections go to the reconstruction, which then has no
// trailer keyword and takes the cross-reference stream's dictionary.
TEST_F(XrefStreamTest, MalformedStreamSectionsAreRebuilt)
{
    // Each case changes the Index entry or the field widths. The dictionary text passed to
    // xrefStream has no Size, so the /Foo case leaves the reader without a count of entries.
    struct Case {
        const char* szName;
        int anW[3];
        std::string strIndex;
    } cases[] = {
        {"odd Index", {1, 4, 2}, "/Index [0 12 5]"},
        {"negative Index", {1, 4, 2}, "/Index [-1 12]"},
        {"Index not an array", {1, 4, 2}, "/Index 12"},
        {"no Size, no Index", {1, 4, 2}, "/Foo 1"},
        {"field wider than 8", {1, 9, 2}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        XREF_BUILDER b;
        b.flateStream(6, "", textContent());
        b.objectStream(10, textObjects());
        XREF_BUILDER::XREF_OPTIONS opt;
        std::copy(c.anW, c.anW + 3, opt.anW);
        opt.strIndex = c.strIndex;
        uint64_t nXref = b.xrefStream(11, {0, 1, 2, 3, 5, 6, 10, 11}, "/Root 1 0 R", opt);
        std::string strFile = b.finish(nXref);
        OPENED_FILE f(strFile);
        EXPECT_FALSE(walks(f));
        // With a field of 9 bytes the dictionary cannot serve as the trailer either, so the
        // rebuild ends with 1 and there is no trailer to look at. The other four cases have sound
        // widths and give 0.
        bool bValidW = c.anW[1] <= 8;
        ASSERT_EQ(bValidW ? 0 : 1, f.cache().readCrossReferences());
        if (!bValidW)
            continue;
        ASSERT_NE(nullptr, f.cache().newestTrailer());
        EXPECT_TRUE(f.cache().newestTrailer()->hasKey("W"));
        // Object 5 has no header of its own, so reading it shows that the rebuild looked inside
        // object stream 10.
        EXPECT_EQ(PD_KIND_DICT, f.get(5)->kind());
        EXPECT_EQ(hostView(classicTextDocument()), hostView(strFile));
    }
}

TEST_F(XrefStreamTest, BrokenStartxrefRebuildsFromObjectStreams)
{
    XREF_BUILDER b;
    b.flateStream(6, "", textContent());
    b.objectStream(10, textObjects());
    b.xrefStream(11, {0, 1, 2, 3, 5, 6, 10, 11}, "/Size 12 /Root 1 0 R");
    std::string strFile = b.finish(17); // points into the header
    OPENED_FILE f(strFile);
    // readCrossReferences turns to the rebuild when the walk fails. The section in the file is
    // intact here, but startxref does not lead to it.
    ASSERT_EQ(0, f.cache().readCrossReferences());
    PD_CACHE_NODE* pNode = f.cache().findNode(2, 0);
    ASSERT_NE(nullptr, pNode);
    EXPECT_EQ(PD_ENTRY_COMPRESSED, pNode->bType);
    EXPECT_EQ(10u, pNode->nOffset);
    EXPECT_EQ(1u, pNode->nEnd);
    EXPECT_EQ(hostView(classicTextDocument()), hostView(strFile));
}

// In a rebuild an object with its own header wins over a compressed copy,
// wherever in the file each lies.
TEST_F(XrefStreamTest, RebuildPrefersObjectsWithTheirOwnHeader)
{
    for (bool bHeaderFirst : {true, false}) {
        SCOPED_TRACE(bHeaderFirst ? "header first" : "object stream first");
        XREF_BUILDER b;
        if (bHeaderFirst)
            b.object(7, "(plain)");
        b.objectStream(10, {{7, "(compressed)"}, {8, "(eight)"}});
        if (!bHeaderFirst)
            b.object(7, "(plain)");
        // No cross-reference stream is written in this file, so the trailer keyword is what gives
        // the rebuild its trailer.
        b.raw("trailer\n<< /Size 11 >>\n");
        OPENED_FILE f(b.finish(0));
        ASSERT_EQ(0, f.cache().readCrossReferences());
        EXPECT_EQ("plain", getText(f, 7));
        EXPECT_EQ("eight", getText(f, 8));
    }
}

TEST_F(XrefStreamTest, WrongFirstMakesItsMembersFailedLookups)
{
    for (int nDelta : {-3, 100000}) {
        SCOPED_TRACE(nDelta);
        XREF_BUILDER b;
        b.object(1, "(one)");
        b.objectStream(10, {{2, "(two)"}, {3, "(three)"}}, nDelta);
        b.objectStream(12, {{4, "(four)"}});
        uint64_t nXref = b.xrefStream(11, {0, 1, 2, 3, 4, 10, 11, 12}, "/Size 13");
        OPENED_FILE f(b.finish(nXref));
        // The section is sound, so the walk succeeds and the wrong First shows up at lookup. It
        // stays within stream 10: object 1 and object 4 in stream 12 read normally.
        ASSERT_TRUE(walks(f));
        EXPECT_TRUE(lookupFails(f, 2));
        EXPECT_TRUE(lookupFails(f, 3));
        EXPECT_EQ("one", getText(f, 1));
        EXPECT_EQ("four", getText(f, 4));
        // The failure leaves the node unloaded, and a second try fails again.
        EXPECT_TRUE(lookupFails(f, 2));
    }
}

TEST_F(XrefStreamTest, CompressedLookupFailures)
{
    XREF_BUILDER b;
    b.object(1, "(one)");
    // Two members are bad in themselves: 3 is a dictionary that never closes, and 5 is a stream,
    // which an object stream may not contain.
    b.objectStream(10, {{2, "(two)"}, {3, "<< /Unclosed 1"}, {5, "<< /Length 3 >>\nstream\nabc\nendstream"}});
    b.setEntry(4, XREF_BUILDER::ENTRY{2, 1, 0});  // "object stream" 1 is a string
    b.setEntry(6, XREF_BUILDER::ENTRY{2, 99, 0}); // no such object
    b.setEntry(7, XREF_BUILDER::ENTRY{2, 10, 0}); // not a member of 10
    b.setEntry(8, XREF_BUILDER::ENTRY{2, 8, 0});  // its own object stream
    uint64_t nXref = b.xrefStream(11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}, "/Size 12");
    OPENED_FILE f(b.finish(nXref));
    ASSERT_TRUE(walks(f));
    EXPECT_EQ("two", getText(f, 2));
    // Each of these has to end in the int 0. Object 8 is the one that could recurse, because
    // finding it needs stream 8, which is object 8 again.
    for (uint32_t n : {3u, 4u, 5u, 6u, 7u, 8u})
        EXPECT_TRUE(lookupFails(f, n)) << n;
    EXPECT_EQ("two", getText(f, 2));
}

// An object recorded in one stream but kept in the stream it extends.
TEST_F(XrefStreamTest, ExtendsChainsAreFollowedWithABound)
{
    XREF_BUILDER b;
    b.objectStream(20, {{5, "(in the base)"}});
    b.objectStream(21, {{6, "(six)"}}, 0, "/Extends 20 0 R");
    b.objectStream(22, {{7, "(seven)"}}, 0, "/Extends 22 0 R"); // extends itself
    // Index 0 of stream 21 is object 6, not 5. The lookup therefore has to go on through Extends
    // to stream 20, where object 5 is kept.
    b.setEntry(5, XREF_BUILDER::ENTRY{2, 21, 0});
    // Stream 22 has one member, object 7, and extends itself, so a search for object 8 would go
    // round forever without a bound.
    b.setEntry(8, XREF_BUILDER::ENTRY{2, 22, 3});
    uint64_t nXref = b.xrefStream(30, {5, 6, 7, 8, 20, 21, 22, 30}, "/Size 31");
    OPENED_FILE f(b.finish(nXref));
    ASSERT_TRUE(walks(f));
    EXPECT_EQ("in the base", getText(f, 5));
    EXPECT_EQ("six", getText(f, 6));
    EXPECT_EQ("seven", getText(f, 7));
    EXPECT_TRUE(lookupFails(f, 8));
}

// Lookups of members of one stream reuse its decoded data.
TEST_F(XrefStreamTest, AnObjectStreamIsDecodedOncePerBatch)
{
    XREF_BUILDER b;
    std::vector<std::pair<uint32_t, std::string>> members;
    for (uint32_t i = 1; i <= 20; ++i)
        members.push_back({i, "(member " + std::to_string(i) + ")"});
    b.objectStream(30, members);
    std::vector<uint32_t> nums;
    for (uint32_t i = 1; i <= 20; ++i)
        nums.push_back(i);
    nums.push_back(30);
    uint64_t nXref = b.xrefStream(31, nums, "/Size 32");
    OPENED_FILE f(b.finish(nXref));
    ASSERT_TRUE(walks(f));
    EXPECT_EQ("member 1", getText(f, 1));
    // Reading object 1 needed stream 30 decoded. The pointer is compared again after the other 19
    // lookups: the same address means that the decoded form was kept.
    CPD_OBJECT_STREAM* pDecoded = f.cache().objectStream(30);
    ASSERT_NE(nullptr, pDecoded);
    EXPECT_EQ(20u, pDecoded->memberCount());
    for (uint32_t i = 2; i <= 20; ++i)
        EXPECT_EQ("member " + std::to_string(i), getText(f, i));
    EXPECT_EQ(pDecoded, f.cache().objectStream(30));
    // Taking the stream object out of the cache forgets its decoded data.
    CPD_OBJ* pStream = f.cache().takeObject(30, 0);
    ASSERT_NE(nullptr, pStream);
    delete pStream;
    // The loop above has loaded member 7, so it has to be taken out as well; otherwise the last
    // lookup could return the loaded object without needing stream 30 again.
    CPD_OBJ* pMember = f.cache().takeObject(7, 0);
    delete pMember;
    EXPECT_EQ("member 7", getText(f, 7));
}

// A Prev or XRefStm that leads back into the walk, or to nothing, cannot hang
// the reader: the file is rebuilt.
TEST_F(XrefStreamTest, LoopsAndBadPointersEndTheWalk)
{
    XREF_BUILDER b;
    b.object(1, "(one)");
    // Taken before the section is written, so this is where the section will start, and its Prev
    // leads back to itself.
    uint64_t nSelf = b.offset();
    b.xrefStream(2, {1, 2}, "/Size 3 /Prev " + std::to_string(nSelf));
    OPENED_FILE f(b.finish(nSelf));
    EXPECT_FALSE(walks(f));

    // One pointer leads to something else, one is no integer and one lies past the end. The header
    // is nine bytes long, so 9 is the first byte after it, where no cross-reference stream starts.
    for (const char* szStm : {"/XRefStm 9", "/XRefStm (x)", "/XRefStm 99999"}) {
        SCOPED_TRACE(szStm);
        XREF_BUILDER h("%PDF-1.4\n");
        h.object(1, "(one)");
        uint64_t nTable = h.classicSection({0, 1}, std::string("/Size 2 ") + szStm);
        OPENED_FILE g(h.finish(nTable));
        EXPECT_FALSE(walks(g));
        EXPECT_EQ(0, g.cache().readCrossReferences());
        EXPECT_EQ("one", getText(g, 1));
    }
}

namespace {

std::string hexOf(const std::string& s)
{
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    // unsigned char keeps c >> 4 within 0 to 15, where a signed byte could give a negative index.
    // Byte 0xAB becomes "ab".
    for (unsigned char c : s) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// The stream-only text document encrypted with 40-bit RC4 (empty user
// password, owner password "owner"), plus object 7, a plain string object,
// and object 8, a string inside the object stream.
std::string encryptedStreamDocument()
{
    // An empty user password is padded to the 32 padding bytes alone, so strPad also serves as the
    // padded password below.
    std::string strPad(reinterpret_cast<const char*>(kPdPasswordPadding), 32);
    std::string strId = "0123456789abcdef";
    uint8_t abOwnerDigest[16];
    std::string strOwner = "owner" + strPad.substr(0, 27);
    PD_MD5::digest(strOwner.data(), 32, abOwnerDigest);
    std::string strO = strPad;
    // O is the padded user password under RC4, keyed with the first 5 bytes, 40 bits, of the owner
    // digest.
    PD_RC4(abOwnerDigest, 5).process(reinterpret_cast<uint8_t*>(&strO[0]), 32);
    int32_t nP = -4;
    // The file key is the MD5 of padded password, O, P and ID in this order, cut to 5 bytes. The
    // reader repeats these steps from the file, so P and ID have to match what is written below.
    PD_MD5 md5;
    md5.update(strPad.data(), 32);
    md5.update(strO.data(), 32);
    // P goes in with its low byte first: -4 gives FC FF FF FF.
    uint8_t abP[4] = {uint8_t(nP), uint8_t(nP >> 8), uint8_t(nP >> 16), uint8_t(nP >> 24)};
    md5.update(abP, 4);
    md5.update(strId.data(), strId.size());
    uint8_t abDigest[16];
    md5.finish(abDigest);
    std::string strU = strPad;
    PD_RC4(abDigest, 5).process(reinterpret_cast<uint8_t*>(&strU[0]), 32);
    // The digest array is captured by value, so the builder can keep the function. RC4 combines
    // data and key stream by XOR, so decrypt with the object's key also encrypts.
    auto fnCrypt = [abDigest](uint32_t nNum, const std::string& strData) {
        std::unique_ptr<CPD_SECU_HANDLER> pHandler = CPD_SECU_HANDLER::withFileKey(2, abDigest, 5);
        std::unique_ptr<CPD_OBJECT_KEY> pKey = pHandler->objectKey(nNum, 0);
        std::string out = strData;
        if (!out.empty())
            pKey->decrypt(reinterpret_cast<uint8_t*>(&out[0]), uint32_t(out.size()));
        return out;
    };

    XREF_BUILDER b;
    b.encrypt = fnCrypt;
    b.flateStream(6, "", textContent());
    std::vector<std::pair<uint32_t, std::string>> objs = textObjects();
    // Object 8 goes in as plain text, since the encryption of stream 10 as a whole covers it.
    objs.push_back({8, "(inside the stream)"});
    b.objectStream(10, objs);
    b.object(7, "<" + hexOf(fnCrypt(7, "a plain secret")) + ">");
    // O and U are written without fnCrypt, because the reader needs them before it has a key.
    b.object(9, "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + hexOf(strO) + "> /U <" + hexOf(strU) + "> >>");
    uint64_t nXref = b.xrefStream(11, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11},
                                  "/Size 12 /Root 1 0 R /Encrypt 9 0 R /ID [<" + hexOf(strId) + "> <" +
                                      hexOf(strId) + ">]");
    return b.finish(nXref);
}

} // namespace

// The object stream is decrypted as a whole, with its own key; the objects in
// it are not decrypted again.
TEST_F(XrefStreamTest, EncryptedObjectStreamsDecryptOnce)
{
    std::string strFile = encryptedStreamDocument();
    {
        PD_TEMP_PDF file(strFile);
        PD_DOC doc;
        ASSERT_EQ(0, doc.StartRead(file.path()));
        ASSERT_NE(nullptr, doc.m_pSecuHandler);
        EXPECT_EQ("a plain secret", textOf(*doc.lookup(7, 0)));
        // A second decryption, with a key for object 8, would turn this text into noise.
        EXPECT_EQ("inside the stream", textOf(*doc.lookup(8, 0)));
        EXPECT_EQ(1u, doc.getPageCount());
    }
    EXPECT_EQ(hostView(classicTextDocument()), hostView(strFile));
}

TEST_F(XrefStreamTest, MixedChainAndExtendsFixturesOpenLikeTheClassicTwin)
{
    std::string strClassic = hostView(classicTextDocument());
    for (const std::string& strFile : {mixedChainDocument(), extendsDocument()}) {
        OPENED_FILE f(strFile);
        // hostView could look the same after a rebuild, so the walk is checked separately to show
        // that the sections themselves were readable.
        EXPECT_TRUE(walks(f));
        EXPECT_EQ(strClassic, hostView(strFile));
    }
}
