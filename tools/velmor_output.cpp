// Where the commands' output goes: standard output, or with -o OUT a file
// made under a temporary name in OUT's folder and renamed to OUT when the
// command succeeds, so that a failed run never leaves a half-written OUT.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "moska.h" // the host library: the private temporary folder
#include "velmor/velmor.h"
#include "velmor_cli.h"

namespace {

std::string g_strOutputName = "standard output"; // for messages
std::string g_strTarget;                          // OUT, empty for standard output
bool g_bWriteFailed = false;                      // reported already

// The temporary file, for the signal handler (which may not allocate), and
// the actions it replaced.
char g_szPartial[PATH_MAX];
const int g_anSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction g_aPrevious[4];

extern "C" void removePartialAndEnd(int nSignal)
{
    ::unlink(g_szPartial);
    // The action this one replaced (the host library's, which removes its
    // temporary folder, or the default) then ends the run.
    for (int i = 0; i < 4; ++i)
        if (g_anSignals[i] == nSignal)
            ::sigaction(nSignal, &g_aPrevious[i], nullptr);
    ::raise(nSignal);
}

void removePartialOnSignals()
{
    // The host library sets its own handlers when it makes its folder; made
    // now, so that this one runs first and hands over to them.
    char szPath[PATH_MAX];
    MskGetTempFilePath(szPath, sizeof(szPath));
    for (int i = 0; i < 4; ++i) {
        ::sigaction(g_anSignals[i], nullptr, &g_aPrevious[i]);
        if (!(g_aPrevious[i].sa_flags & SA_SIGINFO) && g_aPrevious[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = removePartialAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER | SA_RESETHAND;
        ::sigaction(g_anSignals[i], &action, nullptr);
    }
}

void restoreSignals()
{
    for (int i = 0; i < 4; ++i)
        ::sigaction(g_anSignals[i], &g_aPrevious[i], nullptr);
    g_szPartial[0] = 0;
}

int writeError(int nError)
{
    if (!g_bWriteFailed)
        reportError(g_strOutputName, std::string("cannot write: ") + std::strerror(nError ? nError : EIO),
                    PD_STATUS_FAILED);
    g_bWriteFailed = true;
    return CLI_EXIT_ERROR;
}

} // namespace

int beginOutput(const std::string& strPath)
{
    if (strPath.empty() || strPath == "-")
        return CLI_EXIT_OK;
    g_strOutputName = strPath;
    size_t nSlash = strPath.rfind('/');
    std::string strFolder = nSlash == std::string::npos ? "" : strPath.substr(0, nSlash + 1);
    std::string strBase = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    struct stat st;
    if (strBase.empty() || strBase == "." || strBase == ".." ||
        (::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return reportError(strPath, "cannot write: is a folder", PD_STATUS_FAILED);
    std::string strTemplate = strFolder + "." + strBase + ".XXXXXX";
    if (strTemplate.size() >= sizeof(g_szPartial))
        return reportError(strPath, "cannot write: the name is too long", PD_STATUS_FAILED);
    char szTemplate[PATH_MAX];
    std::memcpy(szTemplate, strTemplate.c_str(), strTemplate.size() + 1);
    std::fflush(stdout);
    // The handlers first, the name they remove right after: no moment
    // where a signal would leave the file.
    removePartialOnSignals();
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    int fd = ::mkostemp(szTemplate, O_CLOEXEC);
    int nError = errno;
    if (fd >= 0)
        std::memcpy(g_szPartial, szTemplate, strTemplate.size() + 1);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0) {
        restoreSignals();
        return reportError(strPath, std::string("cannot write: ") + std::strerror(nError), PD_STATUS_FAILED);
    }
    // mkostemp makes the file for its owner only; OUT gets what a new file
    // of the user gets.
    mode_t nMask = ::umask(0);
    ::umask(nMask);
    ::fchmod(fd, 0666 & ~nMask);
    if (::dup2(fd, STDOUT_FILENO) < 0) {
        nError = errno;
        ::close(fd);
        ::unlink(g_szPartial);
        restoreSignals();
        return reportError(strPath, std::string("cannot write: ") + std::strerror(nError), PD_STATUS_FAILED);
    }
    ::close(fd);
    g_strTarget = strPath;
    return CLI_EXIT_OK;
}

bool outputWritten()
{
    if (g_bWriteFailed)
        return false;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    writeError(errno);
    return false;
}

const char* partialOutputPath()
{
    return g_strTarget.empty() ? "" : g_szPartial;
}

int finishOutput(int nStatus)
{
    bool bWritten = outputWritten();
    if (g_strTarget.empty())
        return bWritten ? nStatus : CLI_EXIT_ERROR;
    bool bKeep = bWritten && nStatus == CLI_EXIT_OK;
    if (bKeep && (::close(STDOUT_FILENO) != 0 || ::rename(g_szPartial, g_strTarget.c_str()) != 0)) {
        writeError(errno);
        bWritten = bKeep = false;
    }
    if (!bKeep)
        ::unlink(g_szPartial);
    restoreSignals();
    g_strTarget.clear();
    return bWritten ? nStatus : CLI_EXIT_ERROR;
}
