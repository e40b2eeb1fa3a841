#pragma once
// Running the built velmor tool from a test: its exit status (or the signal
// that ended it) and what it wrote to each stream.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace toolrun {

struct PD_TOOL_RUN
{
    int nExit = -1;   // -1 when a signal ended it
    int nSignal = 0;
    std::string strOut;
    std::string strErr;
};

inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A path quoted for the shell.
inline std::string shellQuoted(const std::filesystem::path& path)
{
    std::string s = "'";
    for (char ch : path.string())
        s += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return s + "'";
}

// Runs "strPrefix velmor strArgs" through the shell (arguments quoted for
// it already), standard input from strInput, the streams caught in files of
// dir (standard output in strOutput instead when given; "&-" closes it).
inline PD_TOOL_RUN runTool(const std::filesystem::path& dir, const std::string& strArgs,
                           const std::string& strInput = "/dev/null", const std::string& strPrefix = "",
                           const std::string& strOutput = "")
{
    std::filesystem::path out = dir / "tool.out", err = dir / "tool.err";
    std::string strStdout = strOutput == "&-" ? strOutput : shellQuoted(strOutput.empty() ? out.string() : strOutput);
    std::string strCommand = strPrefix + " " + shellQuoted(VELMOR_TOOL) + " " + strArgs + " >" + strStdout + " 2>" +
                             shellQuoted(err) + " <" + shellQuoted(strInput);
    int nStatus = std::system(strCommand.c_str());
    PD_TOOL_RUN r;
    // The shell reports a command a signal ended as 128 + the signal.
    if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) > 128)
        r.nSignal = WEXITSTATUS(nStatus) - 128;
    else if (WIFEXITED(nStatus))
        r.nExit = WEXITSTATUS(nStatus);
    r.strOut = slurp(out);
    r.strErr = slurp(err);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    std::filesystem::remove(err, ec);
    return r;
}

// The tool started with its standard streams on the given descriptors, its
// private folder in strTmp, the four signals at their default action (or
// SIGPIPE ignored).
inline pid_t spawnTool(const std::vector<std::string>& args, const std::string& strTmp, int fdIn, int fdOut, int fdErr,
                       bool bIgnorePipe = false)
{
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::dup2(fdIn, 0);
    ::dup2(fdOut, 1);
    ::dup2(fdErr, 2);
    ::setenv("TMPDIR", strTmp.c_str(), 1);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::signal(nSignal, SIG_DFL);
    if (bIgnorePipe)
        ::signal(SIGPIPE, SIG_IGN);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELMOR_TOOL));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(VELMOR_TOOL, argv.data());
    ::_exit(127);
}

// A spawned tool, ended (SIGKILL) if a failed check leaves it running.
class PD_CHILD
{
public:
    explicit PD_CHILD(pid_t pid) : m_pid(pid) {}
    ~PD_CHILD()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return m_pid; }
    // Its wait status.
    int wait()
    {
        int nStatus = 0;
        ::waitpid(m_pid, &nStatus, 0);
        m_pid = 0;
        return nStatus;
    }

private:
    pid_t m_pid;
};

} // namespace toolrun
