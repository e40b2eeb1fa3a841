#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/moska/moska.h"
#include "pd_temp_dir.h"
#include "platform/pd_platform.h"
#include "support/pd_temp_dir.h"

namespace fs = std::filesystem;

namespace {

class StreamTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.ok()); }
    PD_TEMP_DIR m_dir{"velmor-stream"};
};

std::string pattern(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return s;
}

} // namespace

TEST_F(StreamTest, OpenFailureThrows)
{
    std::string strMissing = m_dir.file("missing.pdf");
    EXPECT_THROW(CFMStreamExcp(strMissing.c_str(), 2), CFMStreamError);
    CFMStreamExcp stream;
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_THROW(stream.Open(strMissing.c_str(), 2), CFMStreamError);
    EXPECT_THROW(stream.Open(m_dir.path().c_str(), 2), CFMStreamError);
    EXPECT_FALSE(stream.IsOpen());
}

TEST_F(StreamTest, ReadsAcrossTheBufferAndShortOnlyAtTheEnd)
{
    const std::string strData = pattern(200000);
    std::string strPath = m_dir.write("data.bin", strData);
    CFMStreamExcp stream(strPath.c_str(), 2);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetStreamSize(), strData.size());
    std::string strRead;
    // Odd chunk sizes cross every buffer boundary; a large one bypasses the buffer.
    const uint32_t chunks[] = {1, 7, 4095, 65536, 70001, 13};
    size_t k = 0;
    for (;;) {
        uint32_t n = chunks[k++ % 6];
        std::string buf(n, 0);
        uint32_t got = stream.Read(&buf[0], n);
        strRead.append(buf, 0, got);
        EXPECT_EQ(stream.Tell(), strRead.size());
        if (got < n) {
            EXPECT_EQ(strRead.size(), strData.size());
            break;
        }
    }
    EXPECT_EQ(strRead, strData);
    char c;
    EXPECT_EQ(stream.Read(&c, 1), 0u);
}

TEST_F(StreamTest, SeekFromEachOrigin)
{
    const std::string strData = pattern(100000);
    std::string strPath = m_dir.write("data.bin", strData);
    CFMStreamExcp stream(strPath.c_str(), 2);
    char buf[16];
    // Each case reads 16 bytes, so a relative seek starts 16 bytes on.
    struct Case { int32_t nOffset; uint32_t dwOrigin; uint32_t dwExpect; } cases[] = {
        {70000, 0, 70000}, {-21, 1, 69995}, {-10, 2, 99990}, {0, 0, 0}, {65535, 0, 65535}, {-15, 1, 65536},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stream.Seek(c.nOffset, c.dwOrigin), c.dwExpect);
        EXPECT_EQ(stream.Tell(), c.dwExpect);
        uint32_t n = stream.Read(buf, sizeof buf);
        ASSERT_EQ(n, std::min<uint32_t>(16, static_cast<uint32_t>(strData.size() - c.dwExpect)));
        EXPECT_EQ(0, std::memcmp(buf, strData.data() + c.dwExpect, n));
    }
    EXPECT_THROW(stream.Seek(-1, 0), CFMStreamError);
    EXPECT_EQ(stream.Seek(10, 2), strData.size() + 10);
    EXPECT_EQ(stream.Read(buf, sizeof buf), 0u);
}

TEST_F(StreamTest, NameSizeAndClose)
{
    std::string strPath = m_dir.write("name.pdf", "%PDF-1.4\n");
    CFMStreamExcp stream;
    stream.Open(strPath.c_str(), 2);
    char szName[1024];
    EXPECT_EQ(stream.GetStreamName(szName, 1023), static_cast<int32_t>(strPath.size()));
    EXPECT_EQ(strPath, szName);
    char szShort[5];
    stream.GetStreamName(szShort, sizeof szShort);
    EXPECT_EQ(std::string(szShort), strPath.substr(0, 4));
    EXPECT_EQ(stream.GetStreamSize(), 9u);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
    char c;
    EXPECT_THROW(stream.Read(&c, 1), CFMStreamError);
    // Reopening works after a close.
    stream.Open(strPath.c_str(), 2);
    EXPECT_EQ(stream.Read(&c, 1), 1u);
    EXPECT_EQ(c, '%');
}

TEST(TempPath, PrivateDirectoryReusedForTheProcess)
{
    char szPath[260];
    ASSERT_EQ(MskGetTempFilePath(szPath, sizeof szPath), 0u);
    std::string strPath(szPath);
    size_t nSlash = strPath.rfind('/');
    ASSERT_NE(nSlash, std::string::npos);
    std::string strDir = strPath.substr(0, nSlash);
    ASSERT_TRUE(fs::is_directory(strDir));
    EXPECT_EQ(fs::status(strDir).permissions() & fs::perms::all, fs::perms::owner_all);
    char szAgain[260];
    ASSERT_EQ(MskGetTempFilePath(szAgain, sizeof szAgain), 0u);
    EXPECT_STREQ(szPath, szAgain);
    // A buffer too small for the path is refused, not overrun.
    char szTiny[4] = {'x', 'x', 'x', 'x'};
    EXPECT_NE(MskGetTempFilePath(szTiny, sizeof szTiny), 0u);
    EXPECT_EQ(szTiny[0], 0);
    // New files there are exclusive: a second creation of the same name fails.
    std::string strFile = strDir + "/temp11111111.ttf";
    PD_FILE_HANDLE h = createNewFile(strFile.c_str());
    ASSERT_NE(h, PD_INVALID_FILE);
    closeFile(h);
    EXPECT_EQ(createNewFile(strFile.c_str()), PD_INVALID_FILE);
    EXPECT_TRUE(removeFile(strFile.c_str()));
}

namespace {

// The private folder is made once a process: each case runs in a child of
// its own, with TMPDIR set to strBase, and answers with its exit status
// (or the signal that ended it).
template <class BODY>
int inChild(const std::string& strBase, BODY body)
{
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TMPDIR", strBase.c_str(), 1);
        ::_exit(body());
    }
    int nStatus = -1;
    ::waitpid(child, &nStatus, 0);
    return nStatus;
}

// The child's private folder, made: its path, or empty.
std::string makePrivateFolder()
{
    char szPath[260];
    if (MskGetTempFilePath(szPath, sizeof szPath) != 0)
        return "";
    std::string strPath(szPath);
    return strPath.substr(0, strPath.rfind('/'));
}

// A pid that no process has: a child that has ended and been waited for.
pid_t endedPid()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int nStatus = 0;
    ::waitpid(child, &nStatus, 0);
    return child;
}

} // namespace

TEST(TempPath, FolderNamedForItsProcess)
{
    PD_TEMP_DIR base("velmor-base");
    ASSERT_TRUE(base.ok());
    int nStatus = inChild(base.path().string(), [] {
        std::string strFolder = makePrivateFolder();
        std::string strName = strFolder.substr(strFolder.rfind('/') + 1);
        std::string strStart = "velmor-" + std::to_string(::getpid()) + "-";
        return strName.size() == strStart.size() + 6 && strName.compare(0, strStart.size(), strStart) == 0 ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

// Each terminating signal removes the folder, and still ends the process.
TEST(TempPath, TerminatingSignalsRemoveTheFolder)
{
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(nSignal);
        PD_TEMP_DIR base("velmor-base");
        ASSERT_TRUE(base.ok());
        int nStatus = inChild(base.path().string(), [nSignal] {
            std::string strFolder = makePrivateFolder();
            std::ofstream(strFolder + "/temp11111111.ttf") << "font";
            ::raise(nSignal);
            return 99; // the signal did not end the process
        });
        EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == nSignal) << nStatus;
        EXPECT_TRUE(base.entries().empty());
    }
}

// A signal the process handles or ignores is its own: the folder stays while
// the process goes on (and goes at exit).
TEST(TempPath, SignalsTheProcessHandlesAreLeftToIt)
{
    PD_TEMP_DIR base("velmor-base");
    ASSERT_TRUE(base.ok());
    static volatile sig_atomic_t s_bHandled = 0;
    int nStatus = inChild(base.path().string(), [] {
        ::signal(SIGTERM, [](int) { s_bHandled = 1; });
        ::signal(SIGHUP, SIG_IGN);
        std::string strFolder = makePrivateFolder();
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        if (!s_bHandled || !fs::is_directory(strFolder))
            return 1;
        std::exit(0); // the folder goes at exit
    });
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    EXPECT_TRUE(base.entries().empty());
}

// A child forked after the folder was made leaves it to its parent, at exit
// and when a signal ends it.
TEST(TempPath, ForkedChildrenLeaveTheFolderAlone)
{
    PD_TEMP_DIR base("velmor-base");
    ASSERT_TRUE(base.ok());
    int nStatus = inChild(base.path().string(), [] {
        std::string strFolder = makePrivateFolder();
        for (int nEnd = 0; nEnd < 2; ++nEnd) {
            pid_t grandchild = ::fork();
            if (grandchild == 0) {
                if (nEnd == 1)
                    ::raise(SIGTERM);
                std::exit(0);
            }
            int nGrandchild = 0;
            ::waitpid(grandchild, &nGrandchild, 0);
            if (!fs::is_directory(strFolder))
                return 1 + nEnd;
        }
        std::exit(0);
    });
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    EXPECT_TRUE(base.entries().empty());
}

// Making the folder removes those that this user's ended processes left, and
// nothing else.
TEST(TempPath, StaleFoldersOfEndedProcessesAreRemoved)
{
    PD_TEMP_DIR base("velmor-base");
    ASSERT_TRUE(base.ok());
    const std::string strEnded = std::to_string(endedPid());
    const std::string strLive = std::to_string(::getpid()); // the child's parent
    PD_TEMP_DIR elsewhere("velmor-elsewhere");
    ASSERT_TRUE(elsewhere.ok());
    elsewhere.write("kept.ttf", "x");
    struct Entry
    {
        std::string strName;
        char cKind; // 'd' folder, 'f' file, 'l' link to elsewhere
        bool bRemoved;
    } entries[] = {
        {"velmor-" + strEnded + "-a1B2c3", 'd', true},
        {"velmor-" + strLive + "-a1B2c3", 'd', false},
        {"velmor-1-a1B2c3", 'd', false},
        {"velmor-" + strEnded + "-a1B2c", 'd', false},
        {"velmor-" + strEnded + "-a1B2c3d", 'd', false},
        {"velmor-x" + strEnded + "-a1B2c3", 'd', false},
        {"velmor--a1B2c3", 'd', false},
        {"velmor-" + strEnded + "-f1B2c3", 'f', false},
        {"velmor-" + strEnded + "-l1B2c3", 'l', false},
        {"other-" + strEnded + "-a1B2c3", 'd', false},
    };
    for (const Entry& e : entries) {
        fs::path path = base.path() / e.strName;
        if (e.cKind == 'd') {
            fs::create_directory(path);
            std::ofstream(path / "temp11111111.ttf") << "font";
        } else if (e.cKind == 'f') {
            std::ofstream(path) << "x";
        } else {
            fs::create_directory_symlink(elsewhere.path(), path);
        }
    }
    int nStatus = inChild(base.path().string(), [] { return makePrivateFolder().empty() ? 1 : 0; });
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    for (const Entry& e : entries)
        EXPECT_EQ(!e.bRemoved, fs::exists(fs::symlink_status(base.path() / e.strName))) << e.strName;
    EXPECT_TRUE(fs::exists(elsewhere.path() / "kept.ttf"));
    // The child's own folder went with it (_exit skips the exit handlers,
    // so it is still there: of a process that has ended).
    size_t nLeft = 0;
    for (const std::string& strName : base.entries())
        nLeft += strName.find("velmor-") == 0 ? 1 : 0;
    EXPECT_EQ(nLeft, 9u);
}

TEST(HostCodes, LigaturePiecesAndControls)
{
    struct Case { uint16_t wUnicode; uint16_t wCode; } cases[] = {
        {'f', 0x2066}, {'i', 0x2A69}, {'l', 0x206C}, {'I', 0x2049}, {'J', 0x204A}, {'j', 0x2A6A}, {'L', 0x204C},
        {' ', 0x2020}, {'~', 0x207E}, {0x0001, 0}, {0x000A, 0}, {0x001F, 0},
    };
    for (const Case& c : cases) {
        uint16_t wCode = 0xFFFF;
        EXPECT_EQ(MskUnicodeToHostCode(c.wUnicode, &wCode), 0u) << c.wUnicode;
        EXPECT_EQ(wCode, c.wCode) << c.wUnicode;
    }
}

TEST(HostCodes, LigaturesAndUnknownValuesHaveNoCode)
{
    const uint16_t none[] = {0xFB00, 0xFB01, 0xFB02, 0xFB03, 0xFB04, 0x0132, 0x0133, 0xF6BF, 0xF6C0,
                             0x0000, 0x007F, 0x0085, 0x009F, 0xD800, 0xDFFF, 0xE000, 0xF8E4,
                             0xFEFF, 0xFFFE, 0xFFFF};
    for (uint16_t w : none) {
        uint16_t wCode = 0x1234;
        EXPECT_NE(MskUnicodeToHostCode(w, &wCode), 0u) << std::hex << w;
        EXPECT_EQ(wCode, 0x1234) << "code untouched for " << std::hex << w;
    }
}

TEST(HostCodes, TableCoversTheScriptsWithDistinctCodes)
{
    // Latin-1, Latin Extended-A, Greek, Cyrillic and typographic characters all convert,
    // and no two characters share a code.
    const uint16_t some[] = {0x00E9, 0x00A0, 0x0141, 0x017E, 0x0391, 0x03C9, 0x0410, 0x044F, 0x2014, 0x20AC,
                             0x2122, 0x2211, 0xF8FF, 0x0192, 0x02DC, 0x2022};
    for (uint16_t w : some) {
        uint16_t wCode = 0;
        EXPECT_EQ(MskUnicodeToHostCode(w, &wCode), 0u) << std::hex << w;
    }
    std::vector<int> seen(65536, 0);
    uint32_t dwConverted = 0;
    for (uint32_t u = 0x20; u < 0x10000; ++u) {
        uint16_t wCode;
        if (MskUnicodeToHostCode(static_cast<uint16_t>(u), &wCode) == 0) {
            ++dwConverted;
            EXPECT_EQ(seen[wCode]++, 0) << "duplicate code for " << std::hex << u;
            EXPECT_NE(wCode, 0x7F7F);
        }
    }
    // Every character of the other scripts converts too: all of U+00A0..U+FFFD but the
    // table's own, the ligatures, surrogates, private use outside the table and U+FEFF.
    uint32_t dwOther = (0x2000 - 0xA0) + (0xD800 - 0x2000) + (0xFFFE - 0xF900) - 2 - 5 - 1;
    uint32_t dwTablePrivate = 3 + 27; // U+F6D9..U+F6DB and U+F8E5..U+F8FF
    EXPECT_EQ(dwConverted, 95u + dwOther + dwTablePrivate);
}

TEST(HostCodes, OtherScriptsConvertOutsideTheTableCodes)
{
    struct Case { uint16_t wUnicode; uint16_t wCode; } cases[] = {
        {0x0180, 0x0180}, {0x05D0, 0x05D0}, {0x0627, 0x0627}, {0x1200, 0x1200}, {0x2070, 0xE070},
        {0x3042, 0xF042}, {0x30A2, 0xF0A2}, {0x4E00, 0x4E00}, {0x7F7F, 0xF400}, {0xAC00, 0xAC00},
        {0xFF21, 0xFF21}, {0xFB05, 0xFB05},
    };
    for (const Case& c : cases) {
        uint16_t wCode = 0;
        EXPECT_EQ(MskUnicodeToHostCode(c.wUnicode, &wCode), 0u) << std::hex << c.wUnicode;
        EXPECT_EQ(wCode, c.wCode) << std::hex << c.wUnicode;
    }
    // The characters of the first table keep their codes.
    uint16_t wCode = 0;
    ASSERT_EQ(MskUnicodeToHostCode(0x00E9, &wCode), 0u);
    EXPECT_GE(wCode, 0x3000);
    EXPECT_LT(wCode, 0x3400);
}
