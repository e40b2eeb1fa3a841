// Replays every saved fuzz reproducer (fuzz/regressions/) through the calls
// the fuzz target makes, so that the ordinary and sanitizer test builds check
// them too, without clang.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pd_pdf_writer.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"

namespace {

// Every file of the folder, those of its subfolders too with bDeep.
void collectFiles(const std::string& strDir, std::vector<std::string>& files, bool bDeep)
{
    DIR* pDir = ::opendir(strDir.c_str());
    if (!pDir)
        return;
    while (dirent* pEntry = ::readdir(pDir)) {
        if (pEntry->d_name[0] == '.')
            continue;
        std::string strPath = strDir + "/" + pEntry->d_name;
        struct stat st;
        if (::stat(strPath.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && bDeep)
            collectFiles(strPath, files, true);
        else if (S_ISREG(st.st_mode))
            files.push_back(strPath);
    }
    ::closedir(pDir);
}

std::vector<std::string> regressionFiles()
{
    // The whole-file target's: the folder itself and slow/. The other
    // folders hold the inputs of the other targets (filter chains, CMaps,
    // font programs, page contents), which fuzz/smoke.sh replays.
    std::vector<std::string> files;
    std::string strDir = std::string(VELMOR_SOURCE_DIR) + "/fuzz/regressions";
    collectFiles(strDir, files, false);
    collectFiles(strDir + "/slow", files, true);
    return files;
}

} // namespace

TEST(FuzzRegressions, EverySavedInputFinishesWithAStatus)
{
    PdInit();
    std::vector<std::string> files = regressionFiles();
    if (files.empty())
        GTEST_SKIP() << "no saved reproducers";
    for (const std::string& strPath : files) {
        SCOPED_TRACE(strPath);
        std::ifstream in(strPath, std::ios::binary);
        std::string strBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PD_TEMP_PDF file(strBytes);
        uint32_t dwPages = 0;
        PdStatus countStatus = PdGetPageCount(file.path(), &dwPages);
        EXPECT_TRUE(countStatus == 0 || countStatus == 524) << countStatus;
        PdHandle hDoc = 0;
        PdStatus openStatus = PdOpen(file.path(), &hDoc);
        EXPECT_TRUE(openStatus == 0 || openStatus == 524) << openStatus;
        if (openStatus != 0)
            continue;
        uint32_t dwAsk = dwPages < 16 ? dwPages : 16;
        for (uint32_t i = 0; i <= dwAsk; ++i) {
            PD_LETTER* pLetters = nullptr;
            uint32_t dwCount = 0;
            PdStatus status = PdGetLetters(hDoc, i, &pLetters, &dwCount);
            EXPECT_TRUE(status == 0 || status == 524) << status;
            PD_FONT_INFO* pFonts = nullptr;
            uint32_t dwFonts = 0;
            uint8_t bUndecodable = 0;
            if (PdGetFonts(hDoc, &pFonts, &dwFonts, &bUndecodable) == 0 && pFonts)
                KlvFree(pFonts);
        }
        EXPECT_EQ(0u, PdClose(hDoc));
    }
}
