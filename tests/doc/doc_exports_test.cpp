// PdOpen, PdClose, PdGetPageCount and PdGetLetters: status codes, outputs and
// trace lines, on good files and on files that must never crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "api/pd_trace.h"
#include "doc/pd_doc_fixtures.h"
#include "doc/pd_page_tree.h"
#include "support/pd_temp_dir.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"

using namespace pd_fixtures;

namespace {

// Outputs are preset to this value before a call, so a later 0 proves that the call wrote it. A
// call that returned without touching its output would leave 3735928559 there, which no expected
// count here equals.
const uint32_t kUntouched = 0xDEADBEEF;

// The status and the count are kept together because the count is checked after failures too.
struct CountResult {
    PdStatus status;
    uint32_t dwCount;
};

// Puts the bytes in a temporary file that lives until the return. Nothing is asserted here, so the
// caller can expect success or failure row by row.
CountResult pageCount(const std::string& strBytes)
{
    PD_TEMP_PDF file(strBytes);
    CountResult r{0, kUntouched};
    r.status = PdGetPageCount(file.path(), &r.dwCount);
    return r;
}

// Opens the bytes as a document and, if that works, closes it again; the open status is returned
// either way. The checks are EXPECT because the ASSERT macros work only in functions returning
// void.
PdStatus openAndClose(const std::string& strBytes)
{
    PD_TEMP_PDF file(strBytes);
    PdHandle hDoc = kUntouched;
    PdStatus status = PdOpen(file.path(), &hDoc);
    // After a failure the preset handle must have become 0, and there is nothing to close.
    if (status != PD_STATUS_OK) {
        EXPECT_EQ(0u, hDoc) << "a failed open hands out no handle";
        return status;
    }
    EXPECT_NE(0u, hDoc);
    EXPECT_EQ(PD_STATUS_OK, PdClose(hDoc));
    return status;
}

// The catalog and page tree are complete, but the trailer names object 1 only as Info. The 524
// expected for this file means that a catalog present in the file does not stand in for a missing
// Root.
std::string withoutRoot()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R >>");
    w.setTrailer("/Info 1 0 R");
    return w.build();
}

// One object's whole body is a reference to itself: object 1, the catalog, when bRoot is true,
// otherwise object 2, the page tree under a good catalog. Following such a reference without a
// limit would never end.
std::string selfReference(bool bRoot)
{
    PD_PDF_WRITER w;
    if (bRoot) {
        w.addObject(1, "1 0 R");
    } else {
        w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.addObject(2, "2 0 R");
    }
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

std::string lengthBeyondTheFile()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    // The stream holds 5 bytes but declares 2^30. The page tree does not depend on it, so counting
    // still gives 1 page and opening succeeds.
    w.addStream(4, "", "BT ET", 1 << 30);
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

} // namespace

// Counting and opening have separate expected statuses because a count can succeed on a file that
// does not open. With Kids that loop, the count is 5 with status 0 while the open gives 524. A
// Count of 2147483647 over one page is likewise reported as it stands, though the open fails.
TEST(Exports, PageCountAndOpenOfGoodAndBadFiles)
{
    // Used by two rows. The second puts 5 bytes of white space in front, so every object sits 5
    // bytes further on than it was written for, and the count must still be 3.
    const std::string strFlat = flatDocument(3);
    struct Case {
        const char* szWhat;
        std::string strBytes;
        PdStatus countStatus;
        uint32_t dwCount; // when countStatus is 0
        PdStatus openStatus;
    } cases[] = {
        {"flat tree", strFlat, 0, 3, 0},
        {"nested tree", nestedDocument(), 0, 6, 0},
        {"white space before the header", "\r\n  \n" + strFlat, 0, 3, 0},
        {"tail cut off", truncatedTailDocument(), 0, 2, 0},
        {"stream Length beyond the file", lengthBeyondTheFile(), 0, 1, 0},
        {"negative Count", hugeCountDocument("-1"), 0, 0, 0},
        {"Count of 2^31 - 1 over one page", hugeCountDocument("2147483647"), 0, 2147483647u, 524},
        {"Kids that loop", kidsLoopDocument(), 0, 5, 524},
        {"root that is its own only kid", selfKidDocument(), 0, 0, 0},
        {"tree deeper than any real file", deepDocument(CPD_PAGE_TREE::MAX_DEPTH + 10), 0, 1, 524},
        {"handler that cannot be set up", unsupportedEncryptionDocument(), 0, 2, 524},
        {"empty file", "", 524, 0, 524},
        {"white space only", "\n \r\n\t \n", 524, 0, 524},
        {"garbage", std::string(3000, '\x9c') + "obj endobj <<>> xref trailer", 524, 0, 524},
        {"not a PDF", "%!PS-Adobe-3.0\n%%EOF\n", 524, 0, 524},
        {"trailer without Root", withoutRoot(), 524, 0, 524},
        {"catalog that is a reference to itself", selfReference(true), 524, 0, 524},
        {"page tree that is a reference to itself", selfReference(false), 524, 0, 524},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        CountResult r = pageCount(c.strBytes);
        EXPECT_EQ(c.countStatus, r.status);
        // A failed count must overwrite the preset value with 0.
        EXPECT_EQ(c.countStatus == 0 ? c.dwCount : 0u, r.dwCount);
        EXPECT_EQ(c.openStatus, openAndClose(c.strBytes));
    }
}

TEST(Exports, TruncatedFilesNeverCrash)
{
    // Every cut of a small file opens by repair or fails with 524.
    const std::string strFile = nestedDocument();
    // The cuts fall at 0, 7, 14 bytes and so on. The first is an empty file, and the condition
    // keeps the uncut file out.
    for (size_t nCut = 0; nCut < strFile.size(); nCut += 7) {
        SCOPED_TRACE(nCut);
        std::string strBytes = strFile.substr(0, nCut);
        CountResult r = pageCount(strBytes);
        EXPECT_TRUE(r.status == 0 || r.status == 524) << r.status;
        PdStatus status = openAndClose(strBytes);
        EXPECT_TRUE(status == 0 || status == 524) << status;
    }
}

TEST(Exports, MissingFileAndNullArguments)
{
    uint32_t dwCount = kUntouched;
    EXPECT_EQ(524u, PdGetPageCount("/nonexistent/velmor/none.pdf", &dwCount));
    EXPECT_EQ(0u, dwCount);
    PdHandle hDoc = kUntouched;
    EXPECT_EQ(524u, PdOpen("/nonexistent/velmor/none.pdf", &hDoc));
    EXPECT_EQ(0u, hDoc);
    // Both outputs already hold 0 from the calls above, so for null paths only the status is
    // checked.
    EXPECT_EQ(524u, PdOpen(nullptr, &hDoc));
    EXPECT_EQ(524u, PdGetPageCount(nullptr, &dwCount));
}

TEST(Exports, CloseAndLettersWithBadHandles)
{
    EXPECT_EQ(518u, PdClose(0));
    // Address 1 is never dereferenced. It is only a non-null start value that shows the call
    // resetting the pointer.
    PD_LETTER* pLetters = reinterpret_cast<PD_LETTER*>(1);
    uint32_t dwCount = kUntouched;
    EXPECT_EQ(518u, PdGetLetters(0, 0, &pLetters, &dwCount));
    EXPECT_EQ(nullptr, pLetters);
    EXPECT_EQ(0u, dwCount);

    PD_TEMP_PDF file(flatDocument(1));
    PdHandle hDoc = 0;
    ASSERT_EQ(0u, PdOpen(file.path(), &hDoc));
    ASSERT_EQ(0u, PdClose(hDoc));
    // hDoc still holds the number of the closed document, so this and the next call use a handle
    // that was once good, unlike the 0 above.
    EXPECT_EQ(518u, PdClose(hDoc)) << "a closed handle is unknown";
    EXPECT_EQ(518u, PdGetLetters(hDoc, 0, &pLetters, &dwCount));
}

TEST(Exports, LettersOfAnOpenDocument)
{
    PD_TEMP_PDF file(flatDocument(2));
    PdHandle hDoc = 0;
    ASSERT_EQ(0u, PdOpen(file.path(), &hDoc));
    // Indices 0 and 1 are pages; 2 and 0xFFFFFFFF lie past the end. Those are no error either: the
    // status is 0, and as no earlier page gave letters, the result stays empty.
    for (uint32_t dwPage : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        PD_LETTER* pLetters = reinterpret_cast<PD_LETTER*>(1);
        uint32_t dwCount = kUntouched;
        EXPECT_EQ(0u, PdGetLetters(hDoc, dwPage, &pLetters, &dwCount)) << dwPage;
        EXPECT_EQ(0u, dwCount) << dwPage;
        EXPECT_EQ(nullptr, pLetters) << dwPage;
    }
    EXPECT_EQ(0u, PdClose(hDoc));
}

TEST(Exports, AnIndexBeyondThePagesKeepsThePreviousLetters)
{
    PdInit();
    PD_TEMP_PDF file(textDocument());
    PdHandle hDoc = 0;
    ASSERT_EQ(0u, PdOpen(file.path(), &hDoc));
    for (uint32_t dwPage : {0u, 1u}) {
        SCOPED_TRACE(dwPage);
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        ASSERT_EQ(0u, PdGetLetters(hDoc, dwPage, &pLetters, &dwCount));
        ASSERT_GT(dwCount, 0u);
        ASSERT_NE(nullptr, pLetters);
        // A copy is needed because the next call returns the same buffer. Comparing through
        // pLetters would compare that memory with itself.
        std::vector<PD_LETTER> previous(pLetters, pLetters + dwCount);

        PD_LETTER* pAgain = reinterpret_cast<PD_LETTER*>(1);
        uint32_t dwAgain = kUntouched;
        // The document has pages 0 and 1, so 2 is the first index past the end.
        ASSERT_EQ(0u, PdGetLetters(hDoc, 2, &pAgain, &dwAgain));
        ASSERT_EQ(dwCount, dwAgain);
        EXPECT_EQ(pLetters, pAgain);
        for (uint32_t i = 0; i < dwCount; ++i)
            EXPECT_EQ(0, std::memcmp(&previous[i], &pAgain[i], sizeof(PD_LETTER))) << i;
        if (dwCount) {
            uint8_t bLast = pAgain[dwCount - 1].bFlags;
            EXPECT_TRUE(bLast & PD_LETTER_LINE_END) << "the page's last letter ends a line";
        }
    }
    // Both pages use the one font: one entry, and every letter points at it.
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t dwFonts = 0;
    uint8_t bUndecodable = 0;
    ASSERT_EQ(0u, PdGetFonts(hDoc, &pFonts, &dwFonts, &bUndecodable));
    EXPECT_EQ(1u, dwFonts);
    // The font array is released by the caller with KlvFree, while the letter arrays in these
    // tests are not freed.
    KlvFree(pFonts);
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    ASSERT_EQ(0u, PdGetLetters(hDoc, 1, &pLetters, &dwCount));
    for (uint32_t i = 0; i < dwCount; ++i) {
        // The letter's fields are packed, so the index is copied first: the macro takes its
        // arguments by reference. With one font, only index 0 passes.
        uint32_t dwFont = pLetters[i].dwFontIndex;
        EXPECT_LT(dwFont, dwFonts) << i;
    }
    EXPECT_EQ(0u, PdClose(hDoc));
}

// A document's content streams are read through the file opened with it, as
// its objects are: once the document is open its path may go away, and every
// page still gives the letters it gives with the file in place.
TEST(Exports, PagesAreReadFromTheFileOpenedWithTheDocument)
{
    PdInit();
    const std::string strDoc = textDocument();
    // The raw letter bytes of each page, pushed in page order so that the page number is the
    // index. They are copied because the document they come from is closed before the comparison.
    std::vector<std::vector<uint8_t>> expected;
    {
        PD_TEMP_PDF file(strDoc);
        PdHandle hDoc = 0;
        ASSERT_EQ(0u, PdOpen(file.path(), &hDoc));
        for (uint32_t dwPage : {0u, 1u}) {
            PD_LETTER* pLetters = nullptr;
            uint32_t dwCount = 0;
            ASSERT_EQ(0u, PdGetLetters(hDoc, dwPage, &pLetters, &dwCount));
            ASSERT_GT(dwCount, 0u) << dwPage;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(pLetters);
            expected.emplace_back(p, p + dwCount * sizeof(PD_LETTER));
        }
        EXPECT_EQ(0u, PdClose(hDoc));
    }
    PD_TEMP_PDF file(strDoc);
    PdHandle hDoc = 0;
    ASSERT_EQ(0u, PdOpen(file.path(), &hDoc));
    // The path goes after the open but before the first letters are asked for, so reading a page
    // by opening the path again would fail here.
    ASSERT_EQ(0, std::remove(file.path()));
    for (uint32_t dwPage : {0u, 1u}) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        ASSERT_EQ(0u, PdGetLetters(hDoc, dwPage, &pLetters, &dwCount));
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pLetters);
        EXPECT_EQ(expected[dwPage], std::vector<uint8_t>(p, p + dwCount * sizeof(PD_LETTER))) << dwPage;
    }
    EXPECT_EQ(0u, PdClose(hDoc));
}

TEST(Exports, SeveralDocumentsOpenAtOnce)
{
    PD_TEMP_PDF one(flatDocument(1)), three(flatDocument(3));
    PdHandle hOne = 0, hThree = 0;
    ASSERT_EQ(0u, PdOpen(one.path(), &hOne));
    ASSERT_EQ(0u, PdOpen(three.path(), &hThree));
    EXPECT_NE(hOne, hThree);
    // Closing one document must leave the other usable; index 2 is the last page of the one still
    // open.
    EXPECT_EQ(0u, PdClose(hOne));
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    EXPECT_EQ(0u, PdGetLetters(hThree, 2, &pLetters, &dwCount));
    EXPECT_EQ(0u, PdClose(hThree));
}

namespace {

// A trace directory with the host marker file: every line lands in it.
class TraceCapture {
public:
    // The marker file is created before the trace is pointed at its directory, and the path is
    // handed over with a trailing slash.
    TraceCapture()
    {
        EXPECT_TRUE(m_dir.ok());
        m_dir.write("TALLUX.!", "");
        setTraceDirectoryForTesting((m_dir.path().string() + "/").c_str());
    }
    // The body runs before m_dir is destroyed, so tracing has left the directory by then and later
    // tests do not write to it.
    ~TraceCapture() { setTraceDirectoryForTesting(nullptr); }
    // The lines written so far, addresses replaced by "P", banner left out.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::ifstream in(m_dir.file("TALLUX.!"));
        std::string line;
        // Matches lower-case hex addresses and the "(nil)" that glibc prints for a null pointer.
        // "m_pPages: 0x55d0" and "m_pPages: (nil)" both become "m_pPages: P", so the expected
        // lines do not tell null from non-null.
        const std::regex address("0x[0-9a-f]+|\\(nil\\)");
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '*')
                result.push_back(std::regex_replace(line, address, "P"));
        return result;
    }

private:
    PD_TEMP_DIR m_dir{"velmor-doc-trace"};
};

} // namespace

TEST(Exports, TraceLinesOfOpenLettersAndClose)
{
    PD_TEMP_PDF file(flatDocument(1));
    TraceCapture trace;
    PdHandle hDoc = 0;
    ASSERT_EQ(0u, PdOpen(file.path(), &hDoc));
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    ASSERT_EQ(0u, PdGetLetters(hDoc, 0, &pLetters, &dwCount));
    // The document has one page, so this call takes the invalid page path, which still returns 0.
    ASSERT_EQ(0u, PdGetLetters(hDoc, 1, &pLetters, &dwCount));
    ASSERT_EQ(0u, PdClose(hDoc));

    // The full sequence in order: the open, a page that is processed, an index that stops at
    // "invalid page", and the close with its order of destruction. A trace line added, dropped,
    // reworded or moved on these paths fails the test.
    const std::vector<std::string> expected = {
        " --- VELMOR --- PdOpen in",
        "--- PD_DOC construct in",
        " --- VELMOR --- PdOpen new pDoc: P",
        "--- PD_DOC StartRead before SetPageTree, m_pPages: P",
        "--- PD_DOC StartRead after SetPageTree, m_pPages: P",
        " --- VELMOR --- PdOpen after StartRead pDoc: P",
        " --- VELMOR --- GetLetters in",
        "--- PD_DOC processPage in, m_pPages: P",
        "--- PD_DOC processPage before get size",
        "--- PD_DOC processPage before MYTRACE",
        "--- PD_DOC processPage before processContent",
        "--- PD_DOC processContent in",
        "--- PD_DOC processContent before contents.getT",
        "--- PD_DOC processContent after contents.getT",
        "--- PD_DOC processContent after commands",
        "--- PD_DOC processContent out",
        "--- PD_DOC processPage after processContent",
        " --- VELMOR --- GetLetters out",
        " --- VELMOR --- GetLetters in",
        "--- PD_DOC processPage in, m_pPages: P",
        "--- PD_DOC processPage before get size",
        "--- PD_DOC processPage invalid page",
        " --- VELMOR --- GetLetters out",
        " --- VELMOR --- PdClose in, handle: P",
        "--- PD_DOC destruct in",
        "--- PD_DOC after delete pageBitmaps",
        "--- PD_DOC after delete pageLetters",
        "--- PD_DOC after delete secu_handler",
        "--- PD_DOC after delete parser",
        "--- PD_DOC before file close",
        "--- PD_DOC after file close",
        "--- PD_DOC after delete Catalog",
        "--- PD_DOC after delete Trailer",
        "--- PD_DOC after delete Pages",
        " --- VELMOR --- PdClose after delete handle",
        " --- VELMOR --- PdClose out",
    };
    EXPECT_EQ(expected, trace.lines());
}

TEST(Exports, TraceLinesOfAFailedOpen)
{
    PD_TEMP_PDF file("not a PDF at all");
    TraceCapture trace;
    PdHandle hDoc = 0;
    ASSERT_EQ(524u, PdOpen(file.path(), &hDoc));
    std::vector<std::string> lines = trace.lines();
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // traced.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(" --- VELMOR --- PdOpen StartRead error, pDoc: P, 1", lines.back());
    // Exactly one destruct line means that the document of the failed open was destroyed, and only
    // once. As the error line is the last, this happened before it was written.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "--- PD_DOC destruct in"));
}
