// run_measured COMMAND [ARG...]: runs the command with its output left as it
// is and prints "status user_seconds system_seconds max_rss_kib" on stderr's
// last line.
//
// The benchmark needs the peak memory of each tool on its own. A child forked
// straight from the Python script inherits the script's resident size as its
// high-water mark, so every tool seemed to need at least what the script
// holds; forked from this small program, the figure is the tool's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_measured COMMAND [ARG...]\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("run_measured: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror("run_measured: exec");
        _exit(127);
    }
    int nStatus = 0;
    struct rusage usage;
    if (wait4(pid, &nStatus, 0, &usage) < 0) {
        std::perror("run_measured: wait4");
        return 2;
    }
    int nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    std::fprintf(stderr, "\n%d %ld.%06ld %ld.%06ld %ld\n", nExit, long(usage.ru_utime.tv_sec),
                 long(usage.ru_utime.tv_usec), long(usage.ru_stime.tv_sec), long(usage.ru_stime.tv_usec),
                 usage.ru_maxrss);
    return 0;
}
