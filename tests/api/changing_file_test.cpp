// A file that shrinks while it is open: every call still returns (with 524
// or with what it could read), never spinning on bytes that are gone. Each
// case runs in a child process with an alarm, so a hang fails the test.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "pd_pdf_writer.h"
#include "pd_temp_dir.h"
#include "velmor/velmor.h"

namespace {

// Many pages whose objects lie all over a file of about 1.2 MB.
std::string bigDocument()
{
    const uint32_t nPages = 400;
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string strKids;
    for (uint32_t i = 0; i < nPages; ++i)
        strKids += std::to_string(10 + 2 * i) + " 0 R ";
    w.addObject(2, "<< /Type /Pages /Kids [" + strKids + "] /Count " + std::to_string(nPages) +
                       " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>");
    w.addObject(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string strFiller(2800, ' ');
    for (uint32_t i = 0; i < nPages; ++i) {
        w.addObject(10 + 2 * i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(11 + 2 * i) + " 0 R >>");
        w.addStream(11 + 2 * i, "",
                    "BT /F1 12 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET\n%" + strFiller + "\n");
    }
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// 0 when every page call returns within the alarm after the file was cut to
// nSize bytes, and each answer is 0 or 524.
int readsAfterCut(const std::string& strPath, off_t nSize)
{
    ::alarm(8);
    if (PdInit() != PD_STATUS_OK)
        return 2;
    PdHandle handle = 0;
    if (PdOpen(strPath.c_str(), &handle) != PD_STATUS_OK)
        return 3;
    uint32_t nPages = 0;
    if (PdGetPageCount(strPath.c_str(), &nPages) != PD_STATUS_OK || nPages != 400)
        return 4;
    if (::truncate(strPath.c_str(), nSize) != 0)
        return 5;
    for (uint32_t i = 0; i < nPages; ++i) {
        PD_LETTER* pLetters = nullptr;
        uint32_t nCount = 0;
        PdStatus nStatus = PdGetLetters(handle, i, &pLetters, &nCount);
        if (nStatus != PD_STATUS_OK && nStatus != PD_STATUS_FAILED)
            return 6;
    }
    PdClose(handle);
    return 0;
}

} // namespace

TEST(ChangingFile, CutWhileOpenNeverHangs)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    PD_TEMP_DIR dir;
    ASSERT_TRUE(dir.ok());
    const std::string strBytes = bigDocument();
    ASSERT_GT(strBytes.size(), 1000000u);
    for (off_t nSize : {off_t(0), off_t(300000), off_t(600000)}) {
        SCOPED_TRACE(nSize);
        std::string strPath = dir.write("cut.pdf", strBytes);
        EXPECT_EXIT(
            {
                int nResult = readsAfterCut(strPath, nSize);
                dir.remove();
                ::_exit(nResult);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
