// The platform layer's file opening: only regular files, never blocking.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/pd_temp_dir.h"
#include "platform/pd_platform.h"

namespace {

// Opens the FIFO's writing end again and again until told to stop: a reader
// blocked in open would be released by it, so a faulty open returns (with a
// descriptor) instead of hanging the test.
class PD_FIFO_WRITER {
public:
    explicit PD_FIFO_WRITER(const std::string& strPath)
        : m_thread([this, strPath] {
              while (!m_bStop) {
                  int fd = ::open(strPath.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                      ::close(fd);
                  ::usleep(5000);
              }
          })
    {
    }
    ~PD_FIFO_WRITER()
    {
        m_bStop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

} // namespace

TEST(Platform, OpensRegularFilesOnly)
{
    PD_TEMP_DIR dir;
    ASSERT_TRUE(dir.ok());
    std::string strFile = dir.write("a.pdf", "%PDF-1.4\n");
    long long nSize = -1;
    PD_FILE_HANDLE hFile = openFileForRead(strFile.c_str(), &nSize);
    ASSERT_NE(PD_INVALID_FILE, hFile);
    EXPECT_EQ(9, nSize);
    char acByte = 0;
    EXPECT_EQ(1, readFile(hFile, &acByte, 1)); // reads block as usual again
    EXPECT_EQ('%', acByte);
    closeFile(hFile);

    errno = 0;
    EXPECT_EQ(PD_INVALID_FILE, openFileForRead(dir.path().c_str()));
    EXPECT_EQ(EISDIR, errno);

    std::string strFifo = dir.file("pipe.pdf");
    ASSERT_EQ(0, ::mkfifo(strFifo.c_str(), 0600));
    PD_FIFO_WRITER writer(strFifo);
    errno = 0;
    EXPECT_EQ(PD_INVALID_FILE, openFileForRead(strFifo.c_str()));
    EXPECT_EQ(EINVAL, errno);

    errno = 0;
    EXPECT_EQ(PD_INVALID_FILE, openFileForRead(dir.file("missing.pdf").c_str()));
    EXPECT_EQ(ENOENT, errno);
}
