// What the host is told about fonts: the matched file of a font named as in
// the PDF, and the font records with the undecodable flag.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "doc/pd_matched_file.h"
#include "fonts/font_fixtures.h"
#include "fonts/pd_font.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"

using namespace fontfix;

namespace {

// Opens a generated PDF with three fonts and checks what is reported about them: the installed
// file matched to a PDF font name, and the font records built from the usage list. SetUp writes
// the font objects and then opens the document; ask wraps the file lookup for most tests, while
// the records test fills the usage list by hand. GoogleTest makes a new fixture for each test, so
// changes to one document don't reach the next. Without the Liberation fonts on the machine the
// tests are skipped.
class MatchedFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!installedFonts() || !fileExists(std::string(liberationDir()) + "LiberationSans-Regular.ttf"))
            GTEST_SKIP() << "Liberation fonts are not installed";
        // The three fonts differ in what comes with them: this one has a descriptor and an
        // embedded program, object 20 has neither, and object 21 has a descriptor without a
        // program. The tests expect program states 1, 0 and 2 for them.
        m_doc.writer().addObject(10, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans "
                                     "/FontDescriptor 11 0 R >>");
        m_doc.writer().addObject(11, "<< /Type /FontDescriptor /Flags 32 /FontFile2 12 0 R >>");
        m_doc.writer().addStream(12, "", liberation("LiberationSans-Regular.ttf"));
        m_doc.writer().addObject(20, "<< /Type /Font /Subtype /Type1 /BaseFont /LiberationSerif-Italic >>");
        m_doc.writer().addObject(21, "<< /Type /Font /Subtype /Type1 /BaseFont /LiberationSerif-Italic "
                                     "/FontDescriptor << /Flags 64 >> >>");
        // The objects have to be added before this call. If it fails, the ASSERT ends SetUp and
        // GoogleTest doesn't run the test body.
        ASSERT_TRUE(m_doc.open());
        ASSERT_EQ(3u, m_doc.fontCount());
    }

    // The starting values are ones no test expects, so an output that the call leaves unset shows
    // up as a failure.
    struct Answer
    {
        std::string strPath;
        double sx = -1, sy = -1;
        uint32_t dwState = 99;
    };
    Answer ask(const char* szName)
    {
        Answer a;
        char szPath[PD_MATCHED_PATH_SIZE];
        // The buffer starts without a terminating zero, so the call must write one even for an
        // empty path; otherwise the string copy below would read past the end.
        std::memset(szPath, 'z', sizeof(szPath));
        getMatchedFontFile(m_doc.doc(), szName, szPath, sizeof(szPath), &a.sx, &a.sy, &a.dwState);
        a.strPath = szPath;
        return a;
    }

    FontDoc m_doc{"/F1 10 0 R /F2 20 0 R /F3 21 0 R"};
};

} // namespace

TEST_F(MatchedFile, EmbeddedFontReportsTheInstalledFileAndProgramState1)
{
    Answer a = ask("ABCDEF+LiberationSans");
    EXPECT_EQ(std::string(liberationDir()) + "LiberationSans-Regular.ttf", a.strPath);
    EXPECT_EQ(1.0, a.sx);
    EXPECT_EQ(1.0, a.sy);
    EXPECT_EQ(1u, a.dwState);
}

TEST_F(MatchedFile, UnknownNamesGiveTheDefaults)
{
    // The installed family (what the font records say) and the name without
    // its subset prefix find nothing.
    for (const char* szName : {"Liberation Sans", "LiberationSans", "abcdef+LiberationSans", "", "Nope"}) {
        // A name that finds nothing still gives scales of 1.0, not 0. The lower-case prefix shows
        // that the comparison minds case.
        Answer a = ask(szName);
        EXPECT_EQ("", a.strPath) << szName;
        EXPECT_EQ(1.0, a.sx) << szName;
        EXPECT_EQ(1.0, a.sy) << szName;
        EXPECT_EQ(0u, a.dwState) << szName;
    }
}

TEST_F(MatchedFile, TwoFontsOfOneNameAnswerWithTheFirstScanned)
{
    // The Type1 font without a descriptor reports 0, the one with a
    // descriptor 2; the scan order decides which one answers.
    CPD_FONT* pFirst = nullptr;
    // Stops at the first font of that name, so the test holds whichever of the two was scanned
    // first: the answer is compared with that font's own state, not with a fixed number.
    for (uint32_t i = 0; i < m_doc.fontCount() && !pFirst; ++i)
        if (std::strcmp(m_doc.font(i)->m_pdfDesc.name.get(), "LiberationSerif-Italic") == 0)
            pFirst = m_doc.font(i);
    ASSERT_NE(nullptr, pFirst);
    Answer a = ask("LiberationSerif-Italic");
    EXPECT_EQ(pFirst->m_nProgram, a.dwState);
    EXPECT_EQ(std::string(liberationDir()) + "LiberationSerif-Italic.ttf", a.strPath);
}

TEST_F(MatchedFile, PathIsCutToTheBuffer)
{
    // Eight bytes leave room for seven characters and the terminating zero, hence the substr(0, 7)
    // below.
    char szPath[8];
    double sx, sy;
    uint32_t dwState;
    getMatchedFontFile(m_doc.doc(), "ABCDEF+LiberationSans", szPath, sizeof(szPath), &sx, &sy, &dwState);
    EXPECT_EQ(std::string(liberationDir()).substr(0, 7), szPath);
}

TEST_F(MatchedFile, FontRecordsFollowTheUsageList)
{
    PD_DOC* pDoc = m_doc.doc();
    // Both outputs start at 7 to prove that they are set to 0 even when no records are returned.
    uint32_t dwCount = 7;
    uint8_t bUndecodable = 7;
    EXPECT_TRUE(buildFontRecords(pDoc, &dwCount, &bUndecodable) == nullptr) << "no page processed yet";
    EXPECT_EQ(0u, dwCount);
    EXPECT_EQ(0, bUndecodable);

    CPD_FONT* pSerif = nullptr;
    // There is no break, so the later of the two Type1 fonts is used; both have the same BaseFont.
    for (uint32_t i = 0; i < m_doc.fontCount(); ++i)
        if (m_doc.font(i)->m_pdfDesc.fontKind == PD_FONTKIND_TYPE1)
            pSerif = m_doc.font(i);
    ASSERT_NE(nullptr, pSerif);
    struct Case
    {
        uint32_t dwGlyphs, dwNoUnicode;
        uint8_t bUndecodable;
    } cases[] = {
        {5, 5, 0},     // too few glyphs to judge
        {6, 4, 1},     // 4 of 6 is over 60 %
        {10, 6, 0},    // exactly 60 % is not over it
        {100, 61, 1},
        {0x80000000u, 0x7FFFFFFFu, 1}, // no overflow in the products
    };
    for (const Case& c : cases) {
        // Emptied on each round, or the entries of earlier cases would stay and the record count
        // would exceed 2.
        pDoc->m_pFontUsage->clear();
        PdFontUsage* pEntry = pDoc->m_pFontUsage->append(2);
        // A well-decoded font with many glyphs stands beside the one under test. For the case 6
        // and 4, both together have only 4 bad glyphs in 1006, yet the flag is expected, so fonts
        // are judged one by one and not by their sum.
        pEntry[0] = PdFontUsage{m_doc.fontNamed("ABCDEF+LiberationSans"), 1000, 0};
        pEntry[1] = PdFontUsage{pSerif, c.dwGlyphs, c.dwNoUnicode};
        PD_FONT_RECORDS pRecords = buildFontRecords(pDoc, &dwCount, &bUndecodable);
        ASSERT_TRUE(pRecords != nullptr);
        EXPECT_EQ(2u, dwCount);
        EXPECT_EQ(c.bUndecodable, bUndecodable) << c.dwGlyphs << " " << c.dwNoUnicode;
        // Records keep the order of the usage list and carry the installed family name, without
        // the subset prefix of the PDF name.
        EXPECT_STREQ("Liberation Sans", pRecords[0].szName);
        EXPECT_EQ(0u, pRecords[0].dwStyle);
        EXPECT_STREQ("Liberation Serif", pRecords[1].szName);
        EXPECT_EQ(uint32_t(PD_FONT_ITALIC | PD_FONT_SERIF), pRecords[1].dwStyle);
        EXPECT_EQ(1.0, pRecords[1].dScaleX);
        EXPECT_EQ(1.0, pRecords[1].dScaleY);
        EXPECT_EQ(0u, pRecords[1].dwReserved);
    }
    pDoc->m_pFontUsage->clear();
}
