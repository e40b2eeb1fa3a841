// Streams whose Length does not match their data: the data ends at the
// stream's own "endstream", through a good table and through reconstruction,
// and the objects after such a stream are still found.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/stat.h>

#include "filters/pd_stream.h"
#include "objects/file_fixture.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"

namespace {

// Builds small PDF files around a stream whose Length or end keyword is off, opens them, and
// checks the data, the repaired length and the places of the objects behind it. Each row of kCases
// becomes a file twice, once read through its table and once without startxref, and both runs
// share the checks in checkStream. Later tests take an indirect Length, a run of thirty streams
// and whole documents opened by path. Those last ones use the public Pd calls, which is why a
// global environment runs PdInit before the tests and PdQuit after them.
std::string readAll(CPD_STREAM* pStream)
{
    CPD_READER* pReader = openReader(pStream);
    std::string strData;
    uint8_t abBuf[256];
    for (;;) {
        // Only a count of 0 ends the loop; a short read is appended and reading goes on.
        uint32_t n = readBytes(pReader, abBuf, sizeof(abBuf));
        if (!n)
            break;
        strData.append(reinterpret_cast<char*>(abBuf), n);
    }
    closeReader(pReader);
    return strData;
}

struct StreamCase {
    const char* szName;
    const char* szObject; // the text of object 4, a stream
    // Null leaves the data unchecked: with a Length of 40 and no end keyword, the bytes run on
    // past the 14 that the stream text holds.
    const char* szData;   // the data it must read as
    int32_t nLength;      // the stream's length afterwards
    bool bEndsAtEndobj;    // loading it leaves the position after "endobj"
    // False only where the overlong Length stands, since nothing marks the stream's real end
    // there.
    bool bNextFoundByScan; // object 5 is found by a scan of the file
};

const char kContent[] = "BT (hi) Tj ET"; // 13 bytes

// With an end keyword the expected length is the true one, whatever Length says: 900, 3 and -5 all
// give 13, and the line end before "endstream" is not counted. Without one, Length stands, so 5
// yields "BT (h". That stops short of "endobj", so bEndsAtEndobj is false. In EmptyDataWrongLength
// "endstream" follows the opening line directly, which makes the length 0.
const StreamCase kCases[] = {
    {"LengthTooLong", "<< /Length 900 >>\nstream\nBT (hi) Tj ET\nendstream", kContent, 13, true, true},
    {"LengthTooShort", "<< /Length 3 >>\nstream\nBT (hi) Tj ET\nendstream", kContent, 13, true, true},
    {"LengthTooShortByTheEndOfLine", "<< /Length 12 >>\nstream\nBT (hi) Tj ET\nendstream", kContent, 13,
     true, true},
    {"LengthTooLongWithCrLf", "<< /Length 60 >>\nstream\r\nBT (hi) Tj ET\r\nendstream", kContent, 13, true, true},
    {"LengthTooLongWithCr", "<< /Length 60 >>\nstream\rBT (hi) Tj ET\rendstream", kContent, 13, true, true},
    {"LengthTooShortNoEndOfLine", "<< /Length 2 >>\nstream\nBT (hi) Tj ETendstream", kContent, 13, true, true},
    {"NegativeLength", "<< /Length -5 >>\nstream\nBT (hi) Tj ET\nendstream", kContent, 13, true, true},
    {"EmptyDataWrongLength", "<< /Length 8 >>\nstream\nendstream", "", 0, true, true},
    {"LengthRightWithCrLf", "<< /Length 13 >>\nstream\r\nBT (hi) Tj ET\r\nendstream", kContent, 13, true, true},
    {"LengthRightNoEndOfLine", "<< /Length 13 >>\nstream\nBT (hi) Tj ETendstream", kContent, 13, true, true},
    // A right Length is trusted even when the data holds the keywords.
    {"LengthRightDataHoldsKeywords", "<< /Length 22 >>\nstream\nab endstream cd endobj\nendstream",
     "ab endstream cd endobj", 22, true, true},
    {"LengthRightBlankLinesBefore", "<< /Length 13 >>\nstream\nBT (hi) Tj ET\n\r\n \nendstream", kContent,
     13, true, true},
    // No end keyword of its own: the declared Length stands, and the search
    // does not run on into the next stream.
    {"MissingEndKeyword", "<< /Length 13 >>\nstream\nBT (hi) Tj ET\n", kContent, 13, true, true},
    {"MissingEndKeywordLengthTooShort", "<< /Length 5 >>\nstream\nBT (hi) Tj ET\n", "BT (h", 5, false, true},
    {"MissingEndKeywordLengthTooLong", "<< /Length 40 >>\nstream\nBT (hi) Tj ET\n", nullptr, 40, false, false},
};

// Google Test finds this by argument type and prints the case name on a failure; without it the
// struct would be dumped as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* pOut) { *pOut << c.szName; }

// Object 4 is the stream under test. A sound stream and a plain string follow it, so that a reader
// running too far into 4 would lose them.
PD_PDF_WRITER fileWith(const StreamCase& c)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    w.addObject(4, c.szObject);
    w.addStream(5, "", "after");
    w.addObject(6, "(last)");
    w.setTrailer("/Root 1 0 R");
    return w;
}

void checkStream(const StreamCase& c, OPENED_FILE& f)
{
    CPD_STREAM* pStream = getAs<CPD_STREAM>(f.get(4));
    // Read after get(4), because the length is put right when the object is loaded.
    EXPECT_EQ(uint32_t(c.nLength), pStream->m_nLength);
    if (c.szData) {
        EXPECT_EQ(c.szData, readAll(pStream));
    }
}

class StreamLength : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamLength, ThroughTheTable)
{
    const StreamCase& c = GetParam();
    PD_PDF_WRITER w = fileWith(c);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    checkStream(c, f);
    // Loading it left the object's end just after "endobj".
    if (c.bEndsAtEndobj) {
        // Looked up only after checkStream, whose get(4) loads the object and so sets nEnd.
        PD_CACHE_NODE* pNode = f.cache().findNode(4, 0);
        ASSERT_NE(nullptr, pNode);
        // The one byte between them is the newline after "endobj": if object 5 starts at 200, nEnd
        // must be 199.
        EXPECT_EQ(w.offsetOf(5), pNode->nEnd + 1);
    }
    // Holds for every case, even the overlong one, because the table gives object 5's offset
    // regardless of where 4 ends.
    EXPECT_EQ("after", readAll(getAs<CPD_STREAM>(f.get(5))));
}

TEST_P(StreamLength, ThroughReconstruction)
{
    const StreamCase& c = GetParam();
    PD_PDF_WRITER w = fileWith(c);
    // With no startxref there is no way to the table, so readCrossReferences has to rebuild the
    // entries from the file and still return 0.
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    checkStream(c, f);
    if (!c.bNextFoundByScan)
        return;
    for (uint32_t n : {5u, 6u}) {
        PD_CACHE_NODE* pNode = f.cache().findNode(n, 0);
        ASSERT_NE(nullptr, pNode) << n;
        // Checked before get(5) is called below, so the loaded state cannot come from that call.
        EXPECT_EQ(PD_CACHE_NODE::STATE_LOADED, pNode->bState) << n;
        EXPECT_EQ(w.offsetOf(n), pNode->nOffset) << n;
    }
    EXPECT_EQ("after", readAll(getAs<CPD_STREAM>(f.get(5))));
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamLength, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             // The name becomes part of the test's name, so szName must be unique
                             // among the cases and free of spaces and punctuation.
                             return std::string(info.param.szName);
                         });

TEST(StreamLengthRepair, IndirectLengthTooLongIsCorrected)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The Length lives in object 3, which is written after this stream, so a scan from the front
    // meets the stream before its length.
    w.addObject(4, "<< /Length 3 0 R >>\nstream\nBT (hi) Tj ET\nendstream");
    w.addObject(3, "5000");
    w.addObject(5, "(after)");
    w.setTrailer("/Root 1 0 R");
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    CPD_STREAM* pStream = getAs<CPD_STREAM>(f.get(4));
    EXPECT_EQ(13u, pStream->m_nLength);
    EXPECT_EQ(kContent, readAll(pStream));
    // The repair changes the stream's own length only; the number object keeps its 5000.
    EXPECT_EQ(5000, getInt(f.get(3)));
    EXPECT_EQ(w.offsetOf(5), f.cache().findNode(5, 0)->nOffset);
}

TEST(StreamLengthRepair, ManyStreamsWithoutEndKeywordsEachKeepTheirLength)
{
    // None has an end keyword: every search ends at the object's own "endobj".
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Each stream holds five digits but declares 4. For n = 27 the data is "27000" and must read
    // as "2700": the fifth digit stays out because, with no end keyword, the declared Length
    // stands.
    for (uint32_t n = 10; n < 40; ++n)
        w.addObject(n, "<< /Length 4 >>\nstream\n" + std::to_string(n * 1000) + "\n");
    w.setTrailer("/Root 1 0 R");
    w.setWriteStartxref(false);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    for (uint32_t n = 10; n < 40; ++n) {
        CPD_STREAM* pStream = getAs<CPD_STREAM>(f.get(n));
        EXPECT_EQ(4u, pStream->m_nLength) << n;
        EXPECT_EQ(std::to_string(n * 1000).substr(0, 4), readAll(pStream)) << n;
    }
}

struct Environment : ::testing::Environment {
    void SetUp() override { PdInit(); }
    void TearDown() override { PdQuit(); }
};
// The variable exists so that the call runs during static initialization, before main starts the
// tests. Google Test takes ownership of the environment, so it must not be deleted here.
const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// The open status goes out through pOpen, so a caller can tell a file that failed to open from one
// that gave no letters; both return an empty string.
std::string lettersText(const char* szPath, PdStatus* pOpen)
{
    PdHandle hDoc = 0;
    *pOpen = PdOpen(szPath, &hDoc);
    if (*pOpen != PD_STATUS_OK)
        return "";
    std::string strText;
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    // Characters of 0x80 and above become '?', so callers can search the result for ASCII text
    // only.
    if (PdGetLetters(hDoc, 0, &pLetters, &dwCount) == PD_STATUS_OK)
        for (uint32_t i = 0; i < dwCount; ++i)
            strText += pLetters[i].wUnicode < 0x80 ? char(pLetters[i].wUnicode) : '?';
    EXPECT_EQ(PD_STATUS_OK, PdClose(hDoc));
    return strText;
}

TEST(StreamLengthRepair, PageWhoseContentLengthRunsIntoItsFontOpensWithLetters)
{
    // Wrong table offsets send the file to reconstruction; the content's
    // Length reaches past the font and page objects behind it.
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The page and the font come after this object. If its 5000 bytes were taken as given, both
    // would vanish into the stream's data and no page would be left to open.
    w.addObject(5, "<< /Length 5000 >>\nstream\nBT /F1 12 Tf 72 720 Td (Hi) Tj ET\nendstream");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
                   ">> >> /Contents 5 0 R >>");
    w.addObject(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.setTrailer("/Root 1 0 R");
    // Every entry in use is shifted, so none of the five objects can be reached through the table.
    for (uint32_t n = 1; n <= 5; ++n)
        w.shiftOffset(n, 7);
    PD_TEMP_PDF file(w.build());
    PdStatus openStatus = 0;
    EXPECT_EQ("Hi", lettersText(file.path(), &openStatus));
    EXPECT_EQ(PD_STATUS_OK, openStatus);
}

TEST(StreamLengthRepair, CorpusFileWithContentLengthPastItsObjects)
{
    std::string strPath = std::string(VELMOR_CORPUS_DIR) + "/pdfjs-bug1795263.pdf";
    struct stat st;
    // A missing corpus skips the test and does not fail it, so the suite also runs where those
    // files are not installed.
    if (::stat(strPath.c_str(), &st) != 0)
        GTEST_SKIP() << "corpus not present";
    PdStatus openStatus = 0;
    std::string strText = lettersText(strPath.c_str(), &openStatus);
    ASSERT_EQ(PD_STATUS_OK, openStatus);
    EXPECT_NE(std::string::npos, strText.find("Erdgas")) << strText;
    EXPECT_NE(std::string::npos, strText.find("Wohltorf")) << strText;
}

} // namespace
