// The platform layer: file opening (only regular files, never blocking),
// removing a folder with its files, and the checks of stale folders.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The folder and its files go; what is not the folder's own (a subfolder, the
// target of a link in it, a folder reached through a link) stays.
TEST(Platform, RemovesAFolderWithItsFiles)
{
    PD_TEMP_DIR dir;
    ASSERT_TRUE(dir.ok());
    const std::string strFolder = dir.file("folder");
    ASSERT_EQ(0, ::mkdir(strFolder.c_str(), 0700));
    // Enough long names for several reads of the folder's entries.
    for (int i = 0; i < 300; ++i)
        dir.write("folder/font-program-with-a-long-name-" + std::to_string(i) + ".ttf", "x");
    const std::string strOutside = dir.write("outside.txt", "kept");
    ASSERT_EQ(0, ::symlink(strOutside.c_str(), (strFolder + "/link").c_str()));
    EXPECT_TRUE(removeFolderAndFiles(strFolder.c_str()));
    EXPECT_FALSE(pathExists(strFolder.c_str()));
    EXPECT_TRUE(pathExists(strOutside.c_str()));

    // A subfolder keeps the folder (with the subfolder) there.
    ASSERT_EQ(0, ::mkdir(strFolder.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((strFolder + "/sub").c_str(), 0700));
    dir.write("folder/a.ttf", "x");
    EXPECT_FALSE(removeFolderAndFiles(strFolder.c_str()));
    EXPECT_FALSE(pathExists((strFolder + "/a.ttf").c_str()));
    EXPECT_TRUE(isDirectory((strFolder + "/sub").c_str()));

    // A link to a folder is not followed.
    const std::string strLink = dir.file("link-to-folder");
    ASSERT_EQ(0, ::symlink((strFolder + "/sub").c_str(), strLink.c_str()));
    dir.write("folder/sub/b.ttf", "x");
    EXPECT_FALSE(removeFolderAndFiles(strLink.c_str()));
    EXPECT_TRUE(pathExists((strFolder + "/sub/b.ttf").c_str()));
    EXPECT_FALSE(removeFolderAndFiles(dir.file("missing").c_str()));
    EXPECT_FALSE(removeFolderAndFiles(nullptr));
}

TEST(Platform, OwnFoldersAndEndedProcesses)
{
    PD_TEMP_DIR dir;
    ASSERT_TRUE(dir.ok());
    EXPECT_TRUE(isOwnFolder(dir.path().c_str()));
    EXPECT_FALSE(isOwnFolder(dir.write("file", "x").c_str()));
    const std::string strLink = dir.file("link");
    ASSERT_EQ(0, ::symlink(dir.path().c_str(), strLink.c_str()));
    EXPECT_FALSE(isOwnFolder(strLink.c_str()));
    EXPECT_FALSE(isOwnFolder(dir.file("missing").c_str()));
    if (::geteuid() != 0) {
        EXPECT_FALSE(isOwnFolder("/"));
    }

    EXPECT_FALSE(processIsGone(currentProcessId()));
    EXPECT_FALSE(processIsGone(1));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    EXPECT_FALSE(processIsGone(child)); // ended, but not yet waited for
    int nStatus = 0;
    ASSERT_EQ(child, ::waitpid(child, &nStatus, 0));
    EXPECT_TRUE(processIsGone(child));
    EXPECT_FALSE(processIsGone(0));
}
