// velmor batch IN... -o OUTDIR [--jobs N] [--format tsv|json] [--timeout S]
//     [--max-rss MB] [--force] [--report FILE] [-q]
//
// The letters of many files. This process reads the installed fonts once
// (PdInit) and then forks a child per file, at most N at a time. A child
// opens its one file and writes what `velmor letters FILE --format F -o OUT`
// writes, so a crash, a hang or a blow-up of memory fails that file alone,
// and the start of a process (exec, loading, the font scan) is paid once per
// batch instead of once per file.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "velmor/velmor.h"
#include "velmor_cli.h"
#include "velmor_doc.h"

// RLIMIT_AS would starve the sanitizers, which reserve terabytes of address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMOR_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELMOR_NO_ADDRESS_LIMIT 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

// One input file and where its letters go.
struct PD_BATCH_FILE
{
    std::string strInput;
    std::string strOutput;
};

enum { FILE_NOT_DONE, FILE_OK, FILE_SKIPPED, FILE_FAILED };

struct PD_BATCH_RESULT
{
    int nState = FILE_NOT_DONE;
    std::string strReason; // error, timeout, memory, crashed
    std::string strDetail;
    uint32_t dwPages = 0;
    double dSeconds = 0;
};

// What a child tells its parent while it runs, in memory both share.
struct PD_BATCH_SLOT
{
    std::atomic<uint32_t> dwPages;
    char szPartial[PATH_MAX]; // the temporary output, set before the first page
};

enum { KILLED_NOT, KILLED_TIMEOUT, KILLED_MEMORY, KILLED_STOP };

struct PD_BATCH_CHILD
{
    pid_t pid = 0;
    size_t nFile = 0;
    size_t nSlot = 0;
    int fdErr = -1; // the read end of the child's standard error
    std::string strErr;
    double dStart = 0;
    int nKilled = KILLED_NOT;
};

volatile sig_atomic_t g_nStopSignals = 0;

extern "C" void countStopSignal(int)
{
    g_nStopSignals = g_nStopSignals + 1;
}

double monotonicSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::string secondsText(double d)
{
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%g", d);
    return sz;
}

bool endsWithPdf(const std::string& strName)
{
    if (strName.size() < 4)
        return false;
    std::string strEnd = strName.substr(strName.size() - 4);
    for (char& ch : strEnd)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return strEnd == ".pdf";
}

// The resident memory of a process in kilobytes (0 when it cannot be read).
uint64_t residentKb(pid_t pid)
{
    char szPath[64];
    std::snprintf(szPath, sizeof(szPath), "/proc/%d/status", int(pid));
    int fd = ::open(szPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char acBuffer[4096];
    ssize_t n = ::read(fd, acBuffer, sizeof(acBuffer) - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    acBuffer[n] = 0;
    const char* p = std::strstr(acBuffer, "\nVmRSS:");
    return p ? std::strtoull(p + 7, nullptr, 10) : 0;
}

// The host library's private folders of a process killed before it could
// remove its own ("velmor-PID-XXXXXX" under $TMPDIR, else /tmp).
void removeHostFolders(pid_t pid)
{
    const char* szTmp = std::getenv("TMPDIR");
    std::string strTmp = szTmp && szTmp[0] ? szTmp : "/tmp";
    std::string strPrefix = "velmor-" + std::to_string(pid) + "-";
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(strTmp, ec)) {
        if (entry.path().filename().string().rfind(strPrefix, 0) == 0) {
            std::error_code ecRemove;
            fs::remove_all(entry.path(), ecRemove);
        }
    }
}

// The walk of the inputs: the PDF files of each folder given (a name ending
// in .pdf in any case, regular files and links to them, sorted by their path
// inside the folder; links to folders are not followed and the output folder
// is left out), and each file given as it is.
class PD_BATCH_INPUTS
{
public:
    PD_BATCH_INPUTS(const std::string& strOutDir, const std::string& strExtension)
        : m_strOutDir(strOutDir), m_strExtension(strExtension)
    {
        struct stat st;
        if (::stat(strOutDir.c_str(), &st) == 0) {
            m_outDev = st.st_dev;
            m_outIno = st.st_ino;
        }
    }

    void add(const std::string& strIn)
    {
        struct stat st;
        if (::stat(strIn.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            m_files.push_back({strIn, (fs::path(m_strOutDir) / fs::path(strIn).filename()).string() + m_strExtension});
            return;
        }
        if (isOutDir(st))
            return;
        std::vector<std::string> relative;
        walk(strIn, "", &relative);
        std::sort(relative.begin(), relative.end());
        for (const std::string& strRelative : relative)
            m_files.push_back({(fs::path(strIn) / strRelative).string(),
                               (fs::path(m_strOutDir) / strRelative).string() + m_strExtension});
    }

    const std::vector<PD_BATCH_FILE>& files() const { return m_files; }
    // The folders that could not be read: (folder, why).
    const std::vector<std::pair<std::string, std::string>>& unreadable() const { return m_unreadable; }

private:
    bool isOutDir(const struct stat& st) const { return st.st_dev == m_outDev && st.st_ino == m_outIno; }

    void walk(const std::string& strRoot, const std::string& strRelative, std::vector<std::string>* pRelative)
    {
        std::string strFolder = strRelative.empty() ? strRoot : (fs::path(strRoot) / strRelative).string();
        std::error_code ec;
        fs::directory_iterator it(strFolder, ec);
        if (ec) {
            m_unreadable.push_back({strFolder, "cannot read the folder: " + ec.message()});
            return;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const std::string strName = it->path().filename().string();
            const std::string strPath = strRelative.empty() ? strName : strRelative + "/" + strName;
            struct stat st;
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                if (!isOutDir(st))
                    walk(strRoot, strPath, pRelative);
            } else if (endsWithPdf(strName) && ::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                pRelative->push_back(strPath);
            }
        }
        if (ec)
            m_unreadable.push_back({strFolder, "cannot read the folder: " + ec.message()});
    }

    std::string m_strOutDir;
    std::string m_strExtension;
    dev_t m_outDev = 0;
    ino_t m_outIno = 0;
    std::vector<PD_BATCH_FILE> m_files;
    std::vector<std::pair<std::string, std::string>> m_unreadable;
};

// Whether the output exists and is as new as its input or newer.
bool upToDate(const PD_BATCH_FILE& file)
{
    struct stat in, out;
    if (::stat(file.strInput.c_str(), &in) != 0 || ::stat(file.strOutput.c_str(), &out) != 0)
        return false;
    if (out.st_mtim.tv_sec != in.st_mtim.tv_sec)
        return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
    return out.st_mtim.tv_nsec >= in.st_mtim.tv_nsec;
}

// The child: one file's letters into its output, then the exit status.
[[noreturn]] void runChild(const PD_CLI_ARGS& batchArgs, const PD_BATCH_FILE& file, PD_BATCH_SLOT* pSlot,
                           int fdErr, pid_t parent)
{
    // Ends with the batch, even one killed by SIGKILL.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(CLI_EXIT_ERROR);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::signal(nSignal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(fdErr, STDERR_FILENO);
    ::close(fdErr);
#ifndef VELMOR_NO_ADDRESS_LIMIT
    if (batchArgs.dwMaxRssMb) {
        // The parent watches resident memory; this stops the allocations
        // that would run far past it between two looks. Address space runs
        // ahead of what is resident (reserved capacity, mapped files), hence
        // the room.
        rlim_t nLimit = rlim_t(batchArgs.dwMaxRssMb) << 20;
        nLimit += std::max<rlim_t>(nLimit, rlim_t(512) << 20);
        struct rlimit limit = {nLimit, nLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
    std::error_code ec;
    fs::path folder = fs::path(file.strOutput).parent_path();
    if (!folder.empty())
        fs::create_directories(folder, ec);
    PD_CLI_ARGS args;
    args.positional.push_back(file.strInput);
    args.strFormat = batchArgs.strFormat;
    args.bQuiet = batchArgs.bQuiet;
    int nStatus = beginOutput(file.strOutput);
    if (nStatus == CLI_EXIT_OK) {
        std::snprintf(pSlot->szPartial, sizeof(pSlot->szPartial), "%s", partialOutputPath());
        nStatus = finishOutput(writeLetters(args, &pSlot->dwPages));
    }
    std::fflush(nullptr);
    std::exit(nStatus);
}

// The whole run.
class PD_BATCH_RUN
{
public:
    PD_BATCH_RUN(const PD_CLI_ARGS& args, std::vector<PD_BATCH_FILE> files)
        : m_args(args), m_files(std::move(files)), m_results(m_files.size())
    {
        m_bTerminal = !args.bQuiet && ::isatty(STDERR_FILENO);
        long nCores = ::sysconf(_SC_NPROCESSORS_ONLN);
        m_nJobs = args.dwJobs ? args.dwJobs : size_t(std::max(1L, nCores));
        m_nJobs = std::max<size_t>(1, std::min(m_nJobs, m_files.size()));
    }
    ~PD_BATCH_RUN()
    {
        if (m_pSlots)
            ::munmap(m_pSlots, m_nJobs * sizeof(PD_BATCH_SLOT));
    }

    // Runs every file; false when the run was stopped by a signal.
    bool run();
    // A failure found before the run (an unreadable folder).
    void addFailure(const std::string& strFile, const std::string& strDetail)
    {
        m_early.push_back({strFile, strDetail});
    }
    int finish(bool bStopped);

private:
    void startNext();
    void finishChild(PD_BATCH_CHILD& child, int nWaitStatus);
    void drain(PD_BATCH_CHILD& child);
    void forwardWarnings(PD_BATCH_CHILD& child);
    void watchLimits();
    void stopChildren(int nSignal);
    void fileDone(size_t nFile);
    void printLine(const std::string& strLine);
    void drawProgress(bool bNow);
    void clearProgress();
    uint32_t pagesSoFar() const;
    std::string errorDetail(const PD_BATCH_CHILD& child, int nExit) const;
    bool writeTable(const std::string& strPath, const std::string& strHeader, bool bAll);

    const PD_CLI_ARGS& m_args;
    std::vector<PD_BATCH_FILE> m_files;
    std::vector<PD_BATCH_RESULT> m_results;
    std::vector<std::pair<std::string, std::string>> m_early; // (folder, detail)
    std::vector<PD_BATCH_CHILD> m_children;
    std::vector<bool> m_slotUsed;
    PD_BATCH_SLOT* m_pSlots = nullptr;
    size_t m_nJobs = 1;
    size_t m_nNext = 0;     // the next file to start
    size_t m_nFinished = 0; // files done, skipped or failed
    uint32_t m_dwPagesDone = 0; // of the children that ended
    double m_dStart = 0;
    double m_dLastDraw = 0;
    bool m_bTerminal = false;
    size_t m_nDrawn = 0; // the length of the progress line on the terminal
};

bool PD_BATCH_RUN::run()
{
    m_dStart = monotonicSeconds();
    void* pShared = ::mmap(nullptr, m_nJobs * sizeof(PD_BATCH_SLOT), PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (pShared == MAP_FAILED) {
        reportError("batch", std::string("cannot share memory with the children: ") + std::strerror(errno),
                    PD_STATUS_FAILED);
        return false;
    }
    m_pSlots = static_cast<PD_BATCH_SLOT*>(pShared);
    m_slotUsed.assign(m_nJobs, false);

    // SIGINT, SIGTERM and SIGHUP stop the run: the children are ended, the
    // summary printed. A second one while they end kills them at once.
    struct sigaction action, previous[3];
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = countStopSignal;
    sigemptyset(&action.sa_mask);
    const int anStop[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ::sigaction(anStop[i], &action, &previous[i]);
    struct sigaction ignore, previousPipe;
    std::memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previousPipe); // a closed standard error must not end the batch

    int nStopsSeen = 0;
    double dKillAt = 0;
    while (m_nNext < m_files.size() || !m_children.empty()) {
        if (g_nStopSignals > nStopsSeen) {
            // The first: SIGTERM, whose handler in the child removes its
            // partial output; then SIGKILL after two seconds or a second signal.
            bool bFirst = nStopsSeen == 0;
            nStopsSeen = g_nStopSignals;
            stopChildren(bFirst ? SIGTERM : SIGKILL);
            dKillAt = bFirst ? monotonicSeconds() + 2 : 0;
        }
        if (nStopsSeen && dKillAt && monotonicSeconds() > dKillAt) {
            stopChildren(SIGKILL);
            dKillAt = 0;
        }
        while (!nStopsSeen && m_children.size() < m_nJobs && m_nNext < m_files.size())
            startNext();
        if (nStopsSeen && m_children.empty())
            break;

        std::vector<struct pollfd> fds;
        for (const PD_BATCH_CHILD& child : m_children)
            fds.push_back({child.fdErr, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 50);
        for (PD_BATCH_CHILD& child : m_children) {
            drain(child);
            forwardWarnings(child);
        }
        for (;;) {
            int nWaitStatus = 0;
            pid_t pid = ::waitpid(-1, &nWaitStatus, WNOHANG);
            if (pid <= 0)
                break;
            auto it = std::find_if(m_children.begin(), m_children.end(),
                                   [pid](const PD_BATCH_CHILD& c) { return c.pid == pid; });
            if (it == m_children.end())
                continue;
            finishChild(*it, nWaitStatus);
            m_children.erase(it);
        }
        watchLimits();
        drawProgress(false);
    }

    for (int i = 0; i < 3; ++i)
        ::sigaction(anStop[i], &previous[i], nullptr);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    return nStopsSeen == 0;
}

void PD_BATCH_RUN::startNext()
{
    size_t nFile = m_nNext++;
    const PD_BATCH_FILE& file = m_files[nFile];
    if (!m_args.bForce && upToDate(file)) {
        m_results[nFile].nState = FILE_SKIPPED;
        fileDone(nFile);
        return;
    }
    size_t nSlot = size_t(std::find(m_slotUsed.begin(), m_slotUsed.end(), false) - m_slotUsed.begin());
    PD_BATCH_SLOT* pSlot = &m_pSlots[nSlot];
    pSlot->dwPages.store(0);
    pSlot->szPartial[0] = 0;
    int afd[2];
    if (::pipe2(afd, O_CLOEXEC) != 0) {
        m_results[nFile] = {FILE_FAILED, "error", std::string("cannot start: ") + std::strerror(errno), 0, 0};
        fileDone(nFile);
        return;
    }
    std::fflush(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(afd[0]);
        for (const PD_BATCH_CHILD& other : m_children)
            ::close(other.fdErr);
        runChild(m_args, file, pSlot, afd[1], parent);
    }
    ::close(afd[1]);
    if (pid < 0) {
        m_results[nFile] = {FILE_FAILED, "error", std::string("cannot start: ") + std::strerror(errno), 0, 0};
        ::close(afd[0]);
        fileDone(nFile);
        return;
    }
    ::fcntl(afd[0], F_SETFL, O_NONBLOCK);
    PD_BATCH_CHILD child;
    child.pid = pid;
    child.nFile = nFile;
    child.nSlot = nSlot;
    child.fdErr = afd[0];
    child.dStart = monotonicSeconds();
    m_slotUsed[nSlot] = true;
    m_children.push_back(child);
}

void PD_BATCH_RUN::drain(PD_BATCH_CHILD& child)
{
    char acBuffer[4096];
    for (;;) {
        ssize_t n = ::read(child.fdErr, acBuffer, sizeof(acBuffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // Enough to hold the messages; a flood (a sanitizer's report) keeps its end.
        child.strErr.append(acBuffer, size_t(n));
        if (child.strErr.size() > 65536)
            child.strErr.erase(0, child.strErr.size() - 65536);
    }
}

// The warnings of a child are passed on as they come, whole lines; the rest
// waits for the end of the child.
void PD_BATCH_RUN::forwardWarnings(PD_BATCH_CHILD& child)
{
    size_t nAt = 0;
    std::string strKept;
    for (size_t nEnd; (nEnd = child.strErr.find('\n', nAt)) != std::string::npos; nAt = nEnd + 1) {
        std::string strLine = child.strErr.substr(nAt, nEnd - nAt);
        if (strLine.rfind("velmor: ", 0) == 0 && strLine.find(": warning: ") != std::string::npos)
            printLine(strLine);
        else
            strKept += strLine + "\n";
    }
    child.strErr = strKept + child.strErr.substr(nAt);
}

std::string PD_BATCH_RUN::errorDetail(const PD_BATCH_CHILD& child, int nExit) const
{
    // The tool's message, "velmor: FILE: MESSAGE (status N)": its MESSAGE
    // and status, the last one the child wrote.
    const std::string strPrefix = "velmor: " + m_files[child.nFile].strInput + ": ";
    std::string strDetail;
    size_t nAt = 0;
    for (size_t nEnd; nAt < child.strErr.size(); nAt = nEnd + 1) {
        nEnd = child.strErr.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = child.strErr.size();
        std::string strLine = child.strErr.substr(nAt, nEnd - nAt);
        if (strLine.rfind(strPrefix, 0) == 0)
            strDetail = strLine.substr(strPrefix.size());
        else if (strLine.rfind("velmor: ", 0) == 0)
            strDetail = strLine.substr(8);
    }
    return strDetail.empty() ? "exit status " + std::to_string(nExit) : strDetail;
}

void PD_BATCH_RUN::finishChild(PD_BATCH_CHILD& child, int nWaitStatus)
{
    drain(child);
    forwardWarnings(child);
    ::close(child.fdErr);
    PD_BATCH_SLOT& slot = m_pSlots[child.nSlot];
    m_slotUsed[child.nSlot] = false;
    PD_BATCH_RESULT& result = m_results[child.nFile];
    result.dwPages = slot.dwPages.exchange(0); // counted once: the child is still listed
    result.dSeconds = monotonicSeconds() - child.dStart;
    m_dwPagesDone += result.dwPages;
    const bool bOk = WIFEXITED(nWaitStatus) && WEXITSTATUS(nWaitStatus) == CLI_EXIT_OK;
    if (!bOk) {
        // A child that fails removes its files itself, unless a signal or
        // a sanitizer's report ended it.
        if (slot.szPartial[0])
            ::unlink(slot.szPartial);
        removeHostFolders(child.pid);
    }
    if (bOk) {
        result.nState = FILE_OK;
    } else if (child.nKilled == KILLED_STOP) {
        result = PD_BATCH_RESULT(); // not done: the next run does it
        return;
    } else {
        result.nState = FILE_FAILED;
        if (child.nKilled == KILLED_TIMEOUT) {
            result.strReason = "timeout";
            result.strDetail = "timeout after " + secondsText(m_args.dTimeout) + " s";
        } else if (child.nKilled == KILLED_MEMORY) {
            result.strReason = "memory";
            result.strDetail = "memory above " + std::to_string(m_args.dwMaxRssMb) + " MB";
        } else if (WIFSIGNALED(nWaitStatus)) {
            result.strReason = "crashed";
            result.strDetail = "crashed (signal " + std::to_string(WTERMSIG(nWaitStatus)) + ")";
        } else {
            result.strReason = "error";
            result.strDetail = errorDetail(child, WEXITSTATUS(nWaitStatus));
        }
        // What the child wrote besides its message (a sanitizer's report).
        if (!m_args.bQuiet && result.strReason == "error") {
            for (size_t nAt = 0, nEnd; nAt < child.strErr.size(); nAt = nEnd + 1) {
                nEnd = std::min(child.strErr.find('\n', nAt), child.strErr.size());
                std::string strLine = child.strErr.substr(nAt, nEnd - nAt);
                if (strLine.rfind("velmor: ", 0) != 0)
                    printLine(strLine);
            }
        }
    }
    fileDone(child.nFile);
}

void PD_BATCH_RUN::watchLimits()
{
    double dNow = monotonicSeconds();
    for (PD_BATCH_CHILD& child : m_children) {
        if (child.nKilled != KILLED_NOT)
            continue;
        if (m_args.dTimeout > 0 && dNow - child.dStart > m_args.dTimeout)
            child.nKilled = KILLED_TIMEOUT;
        else if (m_args.dwMaxRssMb && residentKb(child.pid) > uint64_t(m_args.dwMaxRssMb) * 1024)
            child.nKilled = KILLED_MEMORY;
        if (child.nKilled != KILLED_NOT)
            ::kill(child.pid, SIGKILL);
    }
}

void PD_BATCH_RUN::stopChildren(int nSignal)
{
    for (PD_BATCH_CHILD& child : m_children) {
        if (child.nKilled == KILLED_NOT || child.nKilled == KILLED_STOP) {
            child.nKilled = KILLED_STOP;
            ::kill(child.pid, nSignal);
        }
    }
}

uint32_t PD_BATCH_RUN::pagesSoFar() const
{
    uint32_t dwPages = m_dwPagesDone;
    for (const PD_BATCH_CHILD& child : m_children)
        dwPages += m_pSlots[child.nSlot].dwPages.load(std::memory_order_relaxed);
    return dwPages;
}

// A file's end: on a terminal the progress line is redrawn (and a failure
// printed above it); elsewhere a line per file.
void PD_BATCH_RUN::fileDone(size_t nFile)
{
    ++m_nFinished;
    const PD_BATCH_RESULT& result = m_results[nFile];
    if (m_args.bQuiet)
        return;
    const std::string& strFile = m_files[nFile].strInput;
    if (m_bTerminal) {
        if (result.nState == FILE_FAILED)
            printLine("velmor: " + strFile + ": " + result.strDetail);
        drawProgress(true);
        return;
    }
    char szPages[64];
    std::snprintf(szPages, sizeof(szPages), "%u page%s, %.2f s", result.dwPages, result.dwPages == 1 ? "" : "s",
                  result.dSeconds);
    std::string strWhat = result.nState == FILE_OK        ? std::string("ok (") + szPages + ")"
                          : result.nState == FILE_SKIPPED ? std::string("skipped (up to date)")
                                                          : "failed: " + result.strDetail;
    printLine("velmor: batch: [" + std::to_string(m_nFinished) + "/" + std::to_string(m_files.size()) + "] " + strFile +
              ": " + strWhat);
}

void PD_BATCH_RUN::printLine(const std::string& strLine)
{
    clearProgress();
    std::fprintf(stderr, "%s\n", strLine.c_str());
    if (m_bTerminal)
        drawProgress(true);
}

void PD_BATCH_RUN::clearProgress()
{
    if (m_nDrawn) {
        std::fprintf(stderr, "\r%*s\r", int(m_nDrawn), "");
        m_nDrawn = 0;
    }
}

void PD_BATCH_RUN::drawProgress(bool bNow)
{
    double dNow = monotonicSeconds();
    if (!m_bTerminal || (!bNow && dNow - m_dLastDraw < 0.2))
        return;
    m_dLastDraw = dNow;
    double dElapsed = std::max(dNow - m_dStart, 1e-3);
    uint32_t dwPages = pagesSoFar();
    char szLine[256];
    int n = std::snprintf(szLine, sizeof(szLine), "velmor: batch: %zu/%zu files, %u pages, %.1f pages/s", m_nFinished,
                          m_files.size(), dwPages, dwPages / dElapsed);
    if (m_nFinished > 0 && m_nFinished < m_files.size()) {
        long nEta = long(dElapsed / double(m_nFinished) * double(m_files.size() - m_nFinished) + 0.5);
        std::snprintf(szLine + n, sizeof(szLine) - size_t(n), ", ETA %ld:%02ld", nEta / 60, nEta % 60);
    }
    std::string strLine = szLine;
    size_t nPad = m_nDrawn > strLine.size() ? m_nDrawn - strLine.size() : 0;
    std::fprintf(stderr, "\r%s%*s", strLine.c_str(), int(nPad), "");
    std::fflush(stderr);
    m_nDrawn = strLine.size() + nPad;
}

// A TSV table through the tool's output (a temporary file renamed when
// complete): the failures (bAll false) or a row per file done.
bool PD_BATCH_RUN::writeTable(const std::string& strPath, const std::string& strHeader, bool bAll)
{
    if (beginOutput(strPath) != CLI_EXIT_OK)
        return false;
    std::printf("%s\n", strHeader.c_str());
    if (!bAll)
        for (const auto& early : m_early)
            std::printf("%s\terror\t%s\n", tsvField(early.first).c_str(), tsvField(early.second).c_str());
    for (size_t i = 0; i < m_files.size(); ++i) {
        const PD_BATCH_RESULT& r = m_results[i];
        if (bAll ? r.nState == FILE_NOT_DONE : r.nState != FILE_FAILED)
            continue;
        const std::string strFile = tsvField(m_files[i].strInput);
        if (!bAll) {
            std::printf("%s\t%s\t%s\n", strFile.c_str(), r.strReason.c_str(), tsvField(r.strDetail).c_str());
            continue;
        }
        const char* szState = r.nState == FILE_OK ? "ok" : r.nState == FILE_SKIPPED ? "skipped" : "failed";
        std::printf("%s\t%s\t%s\t%s\t%u\t%.3f\t%s\n", strFile.c_str(), szState, r.strReason.c_str(),
                    tsvField(r.strDetail).c_str(), r.dwPages, r.dSeconds, tsvField(m_files[i].strOutput).c_str());
    }
    return finishOutput(CLI_EXIT_OK) == CLI_EXIT_OK;
}

int PD_BATCH_RUN::finish(bool bStopped)
{
    clearProgress();
    size_t nOk = 0, nFailed = m_early.size(), nSkipped = 0, nNotDone = 0;
    for (const PD_BATCH_RESULT& r : m_results) {
        nOk += r.nState == FILE_OK;
        nFailed += r.nState == FILE_FAILED;
        nSkipped += r.nState == FILE_SKIPPED;
        nNotDone += r.nState == FILE_NOT_DONE;
    }
    bool bWritten = m_args.bReport
                        ? writeTable(m_args.strReport, "file\tstatus\treason\tdetail\tpages\tseconds\toutput", true)
                        : writeTable((fs::path(m_args.strOutDir) / "failures.tsv").string(), "file\treason\tdetail",
                                     false);
    double dSeconds = monotonicSeconds() - m_dStart;
    uint32_t dwPages = pagesSoFar();
    std::fprintf(stderr, "velmor: batch: %zu file%s ok, %zu failed, %zu skipped, %u page%s, %.1f s, %.1f pages/s%s\n",
                 nOk, nOk == 1 ? "" : "s", nFailed, nSkipped, dwPages, dwPages == 1 ? "" : "s", dSeconds,
                 dSeconds > 0 ? dwPages / dSeconds : 0.0,
                 bStopped ? (", stopped: " + std::to_string(nNotDone) + " not done").c_str() : "");
    return bWritten && !bStopped && nFailed == 0 ? CLI_EXIT_OK : CLI_EXIT_ERROR;
}

} // namespace

int runBatch(const PD_CLI_ARGS& args)
{
    for (const std::string& strIn : args.positional)
        if (strIn == "-")
            return reportUsage(nullptr, "batch: reads files and folders, not standard input");
    std::error_code ec;
    fs::create_directories(args.strOutDir, ec);
    if (ec || !fs::is_directory(args.strOutDir))
        return reportError(args.strOutDir, "cannot make the folder: " + (ec ? ec.message() : "not a folder"),
                           PD_STATUS_FAILED);

    PD_BATCH_INPUTS inputs(args.strOutDir, "." + args.strFormat);
    for (const std::string& strIn : args.positional)
        inputs.add(strIn);
    // Two inputs writing one output would each replace the other's.
    std::map<std::string, std::string> outputs;
    for (const PD_BATCH_FILE& file : inputs.files()) {
        auto inserted = outputs.insert({file.strOutput, file.strInput});
        if (!inserted.second)
            return reportUsage(nullptr, "batch: " + inserted.first->second + " and " + file.strInput +
                                            " would both write " + file.strOutput);
    }

    // The installed fonts, read once here, are every child's.
    PdStatus status = PdInit();
    if (status != PD_STATUS_OK)
        return reportError("batch", PdGetLastReasonText(), status);
    PD_BATCH_RUN run(args, inputs.files());
    for (const auto& folder : inputs.unreadable()) {
        run.addFailure(folder.first, folder.second);
        if (!args.bQuiet)
            reportError(folder.first, folder.second, PD_STATUS_FAILED);
    }
    bool bCompleted = run.run();
    int nStatus = run.finish(!bCompleted);
    PdQuit();
    return nStatus;
}
