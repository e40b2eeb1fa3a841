// Paths that are not regular files get the failure status at once: a FIFO
// would otherwise block the caller in open until some writer came. Each call
// runs in a child process with an alarm, so a blocking open fails the test
// instead of hanging it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/pd_temp_dir.h"
#include "velmor/velmor.h"

namespace {

// 0 when every export refuses the path with 524 within five seconds.
int refusedAtOnce(const std::string& strPath)
{
    ::alarm(5);
    if (PdInit() != PD_STATUS_OK)
        return 2;
    uint32_t nPages = 7;
    PdHandle handle = 0;
    bool bRefused = PdIsPDF(strPath.c_str()) == PD_STATUS_FAILED &&
                    PdGetPageCount(strPath.c_str(), &nPages) == PD_STATUS_FAILED &&
                    PdOpen(strPath.c_str(), &handle) == PD_STATUS_FAILED && handle == 0;
    return bRefused ? 0 : 1;
}

// Leaves the death-test child with refusedAtOnce's answer. The child ran the
// test up to here and made a folder of its own, which _exit would leave behind.
[[noreturn]] void exitRefused(PD_TEMP_DIR& dir, const std::string& strPath)
{
    int nCode = refusedAtOnce(strPath);
    dir.remove();
    ::_exit(nCode);
}

} // namespace

TEST(SpecialFiles, FifoAndFolderAreRefusedAtOnce)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    PD_TEMP_DIR dir;
    ASSERT_TRUE(dir.ok());
    std::string strFifo = dir.file("pipe.pdf");
    ASSERT_EQ(0, ::mkfifo(strFifo.c_str(), 0600));
    EXPECT_EXIT(exitRefused(dir, strFifo), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exitRefused(dir, dir.path().string()), ::testing::ExitedWithCode(0), "");
}
