/*
 * Checks the exported functions at their edges: the byte layout of the records, the header test of
 * PdIsPDF, what the outputs hold after a failure, and the trace lines that calls leave. The layout
 * and version tests stand alone, while the others use a fixture with a temporary directory for
 * their sample files. A test of the trace first calls traceHere, then makes its calls, then
 * compares what traced returns. The trace directory is state outside the fixture, so it is reset
 * after each test. None of these tests calls PdInit.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "api/pd_trace.h"
#include "support/pd_temp_dir.h"
#include "velmor/velmor.h"

namespace {

class ExportsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }
    // Without the reset, later tests would go on tracing into this test's directory.
    void TearDown() override { setTraceDirectoryForTesting(nullptr); }
    // Points the trace at the test directory with the host marker in place.
    void traceHere()
    {
        std::string strDir = m_dir.path().string() + "/";
        setTraceDirectoryForTesting(strDir.c_str());
        m_dir.write("TALLUX.!", "");
    }
    // Gives the trace without the session banner when the file starts with it, and unchanged
    // otherwise, so tests can compare from the first call's line.
    std::string traced()
    {
        std::string s = m_dir.read("TALLUX.!");
        const std::string strBanner = "\n********* Session starts: *********\n\n";
        return s.compare(0, strBanner.size(), strBanner) == 0 ? s.substr(strBanner.size()) : s;
    }
    PD_TEMP_DIR m_dir{"velmor-api"};
};

} // namespace

TEST(Records, LetterLayoutIsPackedLittleEndian)
{
    PD_LETTER letter;
    // Zeroing first gives the fields not set below, and the reserved bytes, a known value for the
    // byte comparison.
    std::memset(&letter, 0, sizeof letter);
    letter.wLeft = 0x0102;
    letter.nBaseline = -2;
    letter.bSpacesBefore = 3;
    letter.wCode = 0x2A69;
    letter.wUnicode = 0xFB01;
    letter.dwFontIndex = 0x04030201;
    letter.bLigature = 1;
    letter.bStyle = PD_LETTER_SLANTED;
    letter.bFontSize = 12;
    letter.bFlags = PD_LETTER_LINE_END | PD_LETTER_SPACE_AFTER;
    unsigned char bytes[36];
    std::memcpy(bytes, &letter, sizeof bytes);
    // Low bytes come first: 0x0102 is stored as 02 01 and -2 as FE FF. The font index starts at
    // offset 22, which is no multiple of 4, so the record has to be packed. The 5 at offset 31 is
    // both flags together.
    const unsigned char expected[36] = {0x02, 0x01, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 3, 0, 0x69, 0x2A, 0, 0, 0x01, 0xFB,
                                        0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0, 1, 0, 2, 12, 5, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
    EXPECT_EQ(sizeof(PD_LETTER), 36u);
    // An array of letters has no padding between records.
    PD_LETTER pair[2];
    EXPECT_EQ(reinterpret_cast<char*>(&pair[1]) - reinterpret_cast<char*>(&pair[0]), 36);
}

TEST(Records, FontInfoLayout)
{
    // The doubles lie at multiples of 8 and so does the record's end at 88, which keeps them
    // aligned in an array too.
    EXPECT_EQ(sizeof(PD_FONT_INFO), 88u);
    EXPECT_EQ(offsetof(PD_FONT_INFO, dScaleX), 64u);
    EXPECT_EQ(offsetof(PD_FONT_INFO, dScaleY), 72u);
    EXPECT_EQ(offsetof(PD_FONT_INFO, dwStyle), 80u);
    EXPECT_EQ(sizeof(PdHandle), 4u);
}

TEST(Exports, VersionWithoutInitAndDoNothingExports)
{
    EXPECT_EQ(PdGetVer(), 900u);
    // The arguments are arbitrary and name no open document; these four exports answer OK
    // regardless.
    EXPECT_EQ(PdGetPageInfo(1, 2, 3), PD_STATUS_OK);
    EXPECT_EQ(PdGetPage(1, 2, 3, 4, 5, 6), PD_STATUS_OK);
    EXPECT_EQ(PdGetText(1, 2, 3), PD_STATUS_OK);
    EXPECT_EQ(PdGetTextWithStartPos(1, 2, 3, 4), PD_STATUS_OK);
}

TEST_F(ExportsTest, IsPdfLooksAtTheFirstFiveBytesOnly)
{
    // The string with a NUL is built with its length, 6, because a plain literal would end at the
    // NUL and test a three-byte file instead.
    struct Case { const char* szName; std::string strData; PdStatus status; } cases[] = {
        {"header.pdf", "%PDF-1.4\n%\xE2\xE3\n1 0 obj\n", PD_STATUS_OK},
        {"bare.pdf", "%PDF-", PD_STATUS_OK},
        {"space.pdf", " %PDF-1.4\n", PD_STATUS_FAILED},
        {"newline.pdf", "\n%PDF-1.4\n", PD_STATUS_FAILED},
        {"four.pdf", "%PDF", PD_STATUS_FAILED},
        {"empty.pdf", "", PD_STATUS_FAILED},
        {"lower.pdf", "%pdf-1.4", PD_STATUS_FAILED},
        {"nul.pdf", std::string("%PD\0-1", 6), PD_STATUS_FAILED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdIsPDF(m_dir.write(c.szName, c.strData).c_str()), c.status) << c.szName;
    // Files that cannot be opened give 524 instead of an exception.
    EXPECT_EQ(PdIsPDF(m_dir.file("missing.pdf").c_str()), PD_STATUS_FAILED);
    // A directory exists but holds no bytes to read, and must fail like a missing file.
    EXPECT_EQ(PdIsPDF(m_dir.path().c_str()), PD_STATUS_FAILED);
    EXPECT_EQ(PdIsPDF(nullptr), PD_STATUS_FAILED);
}

TEST_F(ExportsTest, MissingFilesFailToOpenOrCount)
{
    std::string strMissing = m_dir.file("missing.pdf");
    // The outputs start at 77 so that a call which leaves them alone is told apart from one that
    // clears them.
    PdHandle handle = 77;
    EXPECT_EQ(PdOpen(strMissing.c_str(), &handle), PD_STATUS_FAILED);
    EXPECT_EQ(handle, 0u);
    uint32_t dwCount = 77;
    EXPECT_EQ(PdGetPageCount(strMissing.c_str(), &dwCount), PD_STATUS_FAILED);
    EXPECT_EQ(dwCount, 0u);
    std::string strText = m_dir.write("text.pdf", "not a pdf at all\n");
    handle = 77;
    EXPECT_EQ(PdOpen(strText.c_str(), &handle), PD_STATUS_FAILED);
    EXPECT_EQ(handle, 0u);
}

TEST_F(ExportsTest, NullAndUnknownHandlesAnswerAsNull)
{
    traceHere();
    for (PdHandle handle : {0u, 0x7FFFFFFFu, 12345u}) {
        // Non-null dummies make it visible that the pointers are reset to null.
        PD_LETTER dummyLetter;
        PD_LETTER* pLetters = &dummyLetter;
        uint32_t dwCount = 99;
        EXPECT_EQ(PdGetLetters(handle, 0, &pLetters, &dwCount), PD_STATUS_BAD_HANDLE);
        EXPECT_EQ(pLetters, nullptr);
        EXPECT_EQ(dwCount, 0u);

        PD_FONT_INFO dummyFont;
        PD_FONT_INFO* pFonts = &dummyFont;
        uint32_t dwFonts = 99;
        uint8_t bUndecodable = 9;
        EXPECT_EQ(PdGetFonts(handle, &pFonts, &dwFonts, &bUndecodable), PD_STATUS_BAD_HANDLE);
        EXPECT_EQ(pFonts, nullptr);
        EXPECT_EQ(dwFonts, 0u);
        EXPECT_EQ(bUndecodable, 0u);

        // The matched-file outputs stay unwritten.
        char szPath[PD_MATCHED_PATH_SIZE];
        std::memset(szPath, 'q', sizeof szPath);
        double dScaleX = 5.0, dScaleY = 6.0;
        uint32_t dwProgram = 7;
        EXPECT_EQ(PdGetMatchedFontFile(handle, "Arial", szPath, &dScaleX, &dScaleY, &dwProgram),
                  PD_STATUS_BAD_HANDLE);
        EXPECT_EQ(szPath[0], 'q');
        EXPECT_EQ(dScaleX, 5.0);
        EXPECT_EQ(dScaleY, 6.0);
        EXPECT_EQ(dwProgram, 7u);

        // The trace below shows "(nil)" for each handle, also the two non-zero ones: what is
        // printed is the result of the lookup, not the number passed in.
        EXPECT_EQ(PdClose(handle), PD_STATUS_BAD_HANDLE);
    }
    // Each function's entry line and, where it has one, its handle-error line.
    std::string strOne = " --- VELMOR --- GetLetters in\n"
                         " --- VELMOR --- GetLetters handle error \n"
                         " --- VELMOR --- GetFonts in\n"
                         " --- VELMOR --- GetFonts handle error \n"
                         " --- VELMOR --- GetMatchedFontFile in\n"
                         " --- VELMOR --- PdClose in, handle: (nil)\n";
    // One block for each of the three handles and nothing between or after them.
    // GetMatchedFontFile and PdClose add no error line.
    EXPECT_EQ(traced(), strOne + strOne + strOne);
}

TEST_F(ExportsTest, OpenAndCountTraceTheirEntry)
{
    traceHere();
    std::string strMissing = m_dir.file("missing.pdf");
    PdHandle handle;
    uint32_t dwCount;
    // Counting comes first, so its line must be at position 0. The PdOpen line is only searched
    // for, as the first call may trace more than its entry.
    PdGetPageCount(strMissing.c_str(), &dwCount);
    PdOpen(strMissing.c_str(), &handle);
    std::string strTrace = traced();
    EXPECT_EQ(strTrace.find(" --- VELMOR --- GetPageCount in\n"), 0u) << strTrace;
    EXPECT_NE(strTrace.find(" --- VELMOR --- PdOpen in\n"), std::string::npos) << strTrace;
}
