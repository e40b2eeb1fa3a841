/*
 * Wraps POSIX and Linux calls for files, folders, signals, environment, modules and memory, and
 * reports failure through return values rather than exceptions of its own. File handles are plain
 * descriptors: an open or create call hands one out, reads, writes and seeks use it, and the
 * caller closes it. Loops around open, read and write restart a call that a signal interrupted
 * (EINTR). The one state kept between calls is the cleanup pointer, set by ordinary code and read
 * inside a signal handler.
 */
#include "platform/pd_platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <cstdio>
#include <stdlib.h>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

PD_FILE_HANDLE openFileForRead(const char* szPath, long long* pnSize)
{
    if (!szPath)
        return PD_INVALID_FILE;
    int fd;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly forever.
    do {
        fd = ::open(szPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return PD_INVALID_FILE;
    // Only a regular file can be read as one: a directory opens fine, and a
    // FIFO, socket or device would block or never end.
    struct stat st;
    // Collected here because close may change errno; it is put back after the descriptor is
    // released, so the caller sees EISDIR or EINVAL.
    int nError = 0;
    if (::fstat(fd, &st) != 0)
        nError = errno;
    else if (!S_ISREG(st.st_mode))
        nError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (nError) {
        ::close(fd);
        errno = nError;
        return PD_INVALID_FILE;
    }
    // O_NONBLOCK was wanted only for the open itself; the descriptor goes out in ordinary blocking
    // mode.
    int nFlags = ::fcntl(fd, F_GETFL);
    if (nFlags >= 0)
        ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
    if (pnSize)
        *pnSize = static_cast<long long>(st.st_size);
    return fd;
}

// O_EXCL makes the existence check and the creation one step, so two processes cannot both create
// the same path. The umask can only take bits away from 0600.
PD_FILE_HANDLE createNewFile(const char* szPath)
{
    if (!szPath)
        return PD_INVALID_FILE;
    int fd;
    do {
        fd = ::open(szPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? PD_INVALID_FILE : fd;
}

void closeFile(PD_FILE_HANDLE hFile)
{
    if (hFile >= 0)
        ::close(hFile);
}

// Loops until the buffer is full or read returns 0. With nCount 100 and 60 bytes left, the first
// read gives 60, the next gives 0, and the result is 60. An error after some bytes still returns
// -1, so the buffer's contents then have no known length.
long long readFile(PD_FILE_HANDLE hFile, void* pBuffer, size_t nCount)
{
    size_t nDone = 0;
    char* p = static_cast<char*>(pBuffer);
    while (nDone < nCount) {
        ssize_t n = ::read(hFile, p + nDone, nCount - nDone);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    return static_cast<long long>(nDone);
}

long long readFileAt(PD_FILE_HANDLE hFile, void* pBuffer, size_t nCount, uint64_t nOffset)
{
    // pread takes a signed offset; a value above LLONG_MAX would turn negative in the cast.
    if (nOffset > static_cast<uint64_t>(LLONG_MAX))
        return -1;
    size_t nDone = 0;
    char* p = static_cast<char*>(pBuffer);
    while (nDone < nCount) {
        ssize_t n = ::pread(hFile, p + nDone, nCount - nDone, static_cast<off_t>(nOffset + nDone));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    return static_cast<long long>(nDone);
}

bool writeFile(PD_FILE_HANDLE hFile, const void* pBuffer, size_t nCount)
{
    const char* p = static_cast<const char*>(pBuffer);
    while (nCount > 0) {
        ssize_t n = ::write(hFile, p, nCount);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may accept only part: if 4096 of 10000 bytes go out, the next round starts at
        // byte 4096 with 5904 left. After a failure, the part already written stays in the file.
        p += n;
        nCount -= static_cast<size_t>(n);
    }
    return true;
}

long long seekFile(PD_FILE_HANDLE hFile, long long nOffset, int nOrigin)
{
    // An origin that is neither current nor end counts as the beginning.
    int whence = nOrigin == PD_SEEK_CURRENT ? SEEK_CUR : nOrigin == PD_SEEK_END ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(hFile, static_cast<off_t>(nOffset), whence);
    return r < 0 ? -1 : static_cast<long long>(r);
}

long long fileSize(PD_FILE_HANDLE hFile)
{
    struct stat st;
    if (::fstat(hFile, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

// access follows symbolic links, so a link whose target is gone counts as not existing.
bool pathExists(const char* szPath)
{
    return szPath && ::access(szPath, F_OK) == 0;
}

bool isDirectory(const char* szPath)
{
    struct stat st;
    return szPath && ::stat(szPath, &st) == 0 && S_ISDIR(st.st_mode);
}

bool isReadableAndWritable(const char* szPath)
{
    return szPath && ::access(szPath, R_OK | W_OK) == 0;
}

// Checks the kind of the path with stat first and tries a real open only on a regular file, since
// permission on the file itself shows up only there. stat follows links, so a dangling link is
// reported as missing.
PdOpenProblem openProblemOf(const char* szPath, int* pnError)
{
    *pnError = 0;
    struct stat st;
    if (!szPath || ::stat(szPath, &st) != 0) {
        *pnError = szPath ? errno : ENOENT;
        if (*pnError == ENOENT || *pnError == ENOTDIR)
            return PD_OPEN_MISSING;
        return *pnError == EACCES ? PD_OPEN_DENIED : PD_OPEN_OTHER;
    }
    if (S_ISDIR(st.st_mode))
        return PD_OPEN_FOLDER;
    if (!S_ISREG(st.st_mode))
        return PD_OPEN_NOT_FILE; // never opened here: a pipe would wait for a writer
    int fd;
    do {
        fd = ::open(szPath, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *pnError = errno;
        return *pnError == EACCES || *pnError == EPERM ? PD_OPEN_DENIED : PD_OPEN_OTHER;
    }
    ::close(fd);
    return PD_OPEN_FINE;
}

namespace {

// strerror_r answers in the buffer (XSI) or through its result (GNU).
[[maybe_unused]] const char* errorTextOf(int, const char* szBuffer)
{
    return szBuffer;
}

[[maybe_unused]] const char* errorTextOf(const char* szResult, const char*)
{
    return szResult;
}

} // namespace

// The type strerror_r returns picks the errorTextOf overload at compile time: int means the text
// is in szBuffer, a pointer is the text itself. The GNU form may leave szBuffer untouched, so its
// result must be used.
std::string systemErrorText(int nError)
{
    char szBuffer[256] = {0};
    return errorTextOf(strerror_r(nError, szBuffer, sizeof(szBuffer)), szBuffer);
}

bool removeFile(const char* szPath)
{
    return szPath && ::unlink(szPath) == 0;
}

bool removeDirectory(const char* szPath)
{
    return szPath && ::rmdir(szPath) == 0;
}

bool removeFolderAndFiles(const char* szFolder)
{
    if (!szFolder)
        return false;
    int fd;
    do {
        fd = ::open(szFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // getdents64 rather than readdir, which allocates. Entries removed
        // while the folder is read may shift the rest: a second pass takes
        // what the first one missed.
        alignas(8) char buffer[4096];
        // At most three passes, ending early once one removes nothing, which also covers a folder
        // holding only subfolders. Those make the final rmdir fail.
        for (int nPass = 0; nPass < 3; ++nPass) {
            bool bRemoved = false;
            ::lseek(fd, 0, SEEK_SET);
            ssize_t n;
            while ((n = ::getdents64(fd, buffer, sizeof(buffer))) > 0) {
                for (ssize_t nAt = 0; nAt < n;) {
                    const struct dirent64* pEntry = reinterpret_cast<const struct dirent64*>(buffer + nAt);
                    // Records vary in length; d_reclen leads to the next one.
                    nAt += pEntry->d_reclen;
                    if (pEntry->d_type != DT_DIR && ::unlinkat(fd, pEntry->d_name, 0) == 0)
                        bRemoved = true;
                }
            }
            if (!bRemoved)
                break;
        }
        ::close(fd);
    }
    return ::rmdir(szFolder) == 0;
}

bool isOwnFolder(const char* szPath)
{
    struct stat st;
    return szPath && ::lstat(szPath, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Signal 0 delivers nothing and only checks the target. A process of another user fails with
// EPERM, not ESRCH, and so counts as existing. Zero and negative ids are refused because kill
// would address process groups with them.
bool processIsGone(long nPid)
{
    return nPid > 0 && ::kill(static_cast<pid_t>(nPid), 0) != 0 && errno == ESRCH;
}

namespace {

void (*g_pfnSignalCleanup)() = nullptr;

extern "C" void cleanUpAndEnd(int nSignal)
{
    // The cleanup's system calls may overwrite errno, which the interrupted code could be about to
    // read.
    int nError = errno;
    if (g_pfnSignalCleanup)
        g_pfnSignalCleanup();
    errno = nError;
    // SA_RESETHAND has put the default action back and SA_NODEFER leaves the
    // signal unblocked: raising it again ends the process at once, with the
    // status the signal would have given.
    ::raise(nSignal);
}

} // namespace

void cleanUpOnTerminatingSignals(void (*pfnCleanup)())
{
    // Stored before any handler is installed, so a signal arriving in between finds the new
    // cleanup. On a second call the handlers are no longer SIG_DFL and are skipped; only this
    // pointer changes.
    g_pfnSignalCleanup = pfnCleanup;
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction current;
        if (::sigaction(nSignal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = cleanUpAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(nSignal, &action, nullptr);
    }
}

bool listDirectory(const char* szDir, std::vector<PD_DIR_ENTRY>& entries)
{
    entries.clear();
    if (!szDir)
        return false;
    DIR* dir = ::opendir(szDir);
    if (!dir)
        return false;
    std::string strBase(szDir);
    if (!strBase.empty() && strBase.back() != '/')
        strBase += '/';
    // readdir returns null both at the end and on an error; only errno tells them apart. It is
    // cleared again after each entry because isDirectory may set it.
    errno = 0;
    while (struct dirent* ent = ::readdir(dir)) {
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0)
            continue;
        PD_DIR_ENTRY entry;
        entry.strName = ent->d_name;
        // The type from readdir saves a stat per entry. Links and unknown types need one, so a
        // link to a directory is listed as a directory.
        if (ent->d_type == DT_DIR)
            entry.bIsDirectory = true;
        else if (ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK)
            entry.bIsDirectory = isDirectory((strBase + ent->d_name).c_str());
        else
            entry.bIsDirectory = false;
        entries.push_back(entry);
        errno = 0;
    }
    bool bOk = errno == 0;
    ::closedir(dir);
    return bOk;
}

bool makePrivateDirectory(char* szTemplate)
{
    // mkdtemp creates the directory with mode 0700.
    return szTemplate && ::mkdtemp(szTemplate) != nullptr;
}

bool modulePathOf(const void* pAddress, char* szOut, size_t nSize)
{
    if (!szOut || nSize == 0)
        return false;
    szOut[0] = 0;
    Dl_info info;
    if (::dladdr(const_cast<void*>(pAddress), &info) == 0 || !info.dli_fname || !info.dli_fname[0])
        return false;
    const char* szName = info.dli_fname;
    char szResolved[PATH_MAX];
    // The loader may report a relative name; make it absolute when it can be resolved.
    if (::realpath(szName, szResolved))
        szName = szResolved;
    size_t nLen = std::strlen(szName);
    // The terminator needs room too: a path of 10 characters fits only when nSize is at least 11.
    // Otherwise szOut stays empty rather than holding a cut path.
    if (nLen >= nSize)
        return false;
    std::memcpy(szOut, szName, nLen + 1);
    return true;
}

// The pointer refers to the environment's own storage: don't free it, and copy the text if the
// variable may be set again.
const char* environmentValue(const char* szName)
{
    return szName ? ::getenv(szName) : nullptr;
}

bool setEnvironmentValue(const char* szName, const char* szValue)
{
    return szName && szValue && ::setenv(szName, szValue, 1) == 0;
}

void debuggerOutput(const char* szText)
{
    if (szText)
        std::fputs(szText, stderr);
}

long currentProcessId()
{
    return static_cast<long>(::getpid());
}

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool mapFileReadOnly(const char* szPath, PD_FILE_MAPPING* pOut)
{
    *pOut = PD_FILE_MAPPING();
    long long nSize = 0;
    PD_FILE_HANDLE hFile = openFileForRead(szPath, &nSize);
    if (hFile == PD_INVALID_FILE)
        return false;
    // mmap refuses a length of zero, so an empty file takes the failure path directly. The mapping
    // outlives the descriptor, which is closed either way.
    void* p = nSize > 0 ? ::mmap(nullptr, static_cast<size_t>(nSize), PROT_READ, MAP_PRIVATE, hFile, 0) : MAP_FAILED;
    ::close(hFile);
    if (p == MAP_FAILED)
        return false;
    pOut->pData = p;
    pOut->nSize = static_cast<size_t>(nSize);
    return true;
}

void unmapFile(PD_FILE_MAPPING* pMapping)
{
    if (pMapping->pData)
        ::munmap(const_cast<void*>(pMapping->pData), pMapping->nSize);
    *pMapping = PD_FILE_MAPPING();
}
