// Embedded font programs: one that decodes beyond the size limit is refused
// without writing it out, and the font is served as one without a program.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filters/pd_stream.h"
#include "fonts/font_fixtures.h"
#include "fonts/pd_font.h"
#include "pd_deflate.h"
#include "pd_temp_dir.h"

namespace {

// A Flate stream over strData kept in a file of dir.
std::unique_ptr<CPD_STREAM> flateStream(const PD_TEMP_DIR& dir, const std::string& strData)
{
    std::string strPath = dir.write("data.bin", strData);
    CPD_DICT* pDict = new CPD_DICT;
    pDict->insertKey("Length", new CPD_INT(int32_t(strData.size())));
    pDict->insertKey("Filter", new CPD_NAME("FlateDecode"));
    return std::make_unique<CPD_STREAM>(pDict, strPath.c_str(), 0, nullptr);
}

} // namespace

TEST(FontProgramLimits, ProgramsBeyondTheLimitAreNeitherWrittenNorRead)
{
    PD_TEMP_DIR dir("velmor-program-limit");
    ASSERT_TRUE(dir.ok());
    std::unique_ptr<CPD_STREAM> pBomb = flateStream(dir, deflatedZeros(size_t(PD_MAX_FONT_PROGRAM) + 1));
    bool bTooLarge = false;
    std::string strOut = dir.file("bomb.ttf");
    EXPECT_FALSE(writeFontProgram(pBomb.get(), strOut.c_str(), false, &bTooLarge));
    EXPECT_TRUE(bTooLarge);
    EXPECT_FALSE(std::filesystem::exists(strOut)) << "nothing of it stays on disk";
    std::vector<uint8_t> program;
    EXPECT_FALSE(readFontProgram(pBomb.get(), &program));
    EXPECT_TRUE(program.empty());

    // Exactly the limit is a program like any other.
    std::unique_ptr<CPD_STREAM> pLimit = flateStream(dir, deflatedZeros(PD_MAX_FONT_PROGRAM));
    std::string strLimit = dir.file("limit.ttf");
    EXPECT_TRUE(writeFontProgram(pLimit.get(), strLimit.c_str(), false, &bTooLarge));
    EXPECT_FALSE(bTooLarge);
    EXPECT_EQ(uintmax_t(PD_MAX_FONT_PROGRAM), std::filesystem::file_size(strLimit));
    EXPECT_TRUE(readFontProgram(pLimit.get(), &program));
    EXPECT_EQ(size_t(PD_MAX_FONT_PROGRAM), program.size());
}

TEST(FontProgramLimits, ARefusedProgramLeavesTheFontItsLetters)
{
    // An embedded TrueType font whose program inflates past the limit: the
    // font is served from the installed fonts, and its text still shows.
    PD_PDF_WRITER w;
    fontfix::addShowingPage(w, "/F1 10 0 R", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
    w.addObject(10, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 32 "
                    "/LastChar 126 /FontDescriptor 11 0 R >>");
    w.addObject(11, "<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 /FontFile2 12 0 R >>");
    w.addStream(12, "/Filter /FlateDecode", deflatedZeros(size_t(PD_MAX_FONT_PROGRAM) + 4096));
    std::vector<PD_LETTER> letters = fontfix::firstPageLetters(w.build());
    ASSERT_EQ(5u, letters.size());
    EXPECT_EQ('H', letters[0].wUnicode);
    EXPECT_GT(letters[0].wWidth, 3u);
}
