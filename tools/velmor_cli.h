#pragma once
// Shared pieces of the velmor command-line tool. A command is a function
// taking its parsed arguments and returning the exit status; add one by
// writing it in its own file and listing it in g_commands (velmor.cpp).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

enum { CLI_EXIT_OK = 0, CLI_EXIT_ERROR = 1, CLI_EXIT_USAGE = 2 };

// The options a command may accept.
enum {
    CLI_OPT_PAGES = 1,   // --pages P
    CLI_OPT_FORMAT = 2,  // --format F
    CLI_OPT_PAGE = 4,    // --page N
    CLI_OPT_QUIET = 8,   // -q, --quiet
    CLI_OPT_OUTPUT = 16, // -o, --output OUT
    CLI_OPT_OUTDIR = 32, // -o, --output OUTDIR (required)
    CLI_OPT_BATCH = 64,  // --jobs N, --timeout S, --max-rss MB, --force, --report FILE
    CLI_OPT_QUIET_PROGRESS = 128 // -q, --quiet: no progress and no warnings
};

// nPositional of a command taking one argument or more.
const size_t CLI_ONE_OR_MORE = size_t(-1);

// A command's arguments after parsing.
struct PD_CLI_ARGS
{
    std::vector<std::string> positional; // FILE and what follows it
    std::string strPages;                // --pages P (bPages: given at all)
    bool bPages = false;
    std::string strFormat;               // --format F (the command's first format when absent)
    std::string strPage;                 // --page N
    std::string strOutput;               // -o OUT (empty or "-": standard output)
    bool bQuiet = false;                 // -q
    // batch's own
    std::string strOutDir;               // -o OUTDIR
    uint32_t dwJobs = 0;                 // --jobs N (0: the online cores)
    double dTimeout = 60;                // --timeout S (0: none)
    uint32_t dwMaxRssMb = 2048;          // --max-rss MB (0: none)
    bool bForce = false;                 // --force
    std::string strReport;               // --report FILE (bReport: given at all)
    bool bReport = false;
};

struct PD_CLI_COMMAND
{
    const char* szName;
    const char* szArgs;      // the positional arguments, as shown in the usage text
    const char* szSummary;   // what the command prints, one line
    unsigned nOptions;       // CLI_OPT_...
    const char* szFormats;   // with CLI_OPT_FORMAT: the formats, the default first ("tsv json")
    size_t nPositional;      // the number of positional arguments, or CLI_ONE_OR_MORE
    int (*pfnRun)(const PD_CLI_ARGS& args);
};

// "velmor: FILE: MESSAGE (status N)" on standard error; returns CLI_EXIT_ERROR.
int reportError(const std::string& strFile, const std::string& strMessage, uint32_t dwStatus);
// "velmor: FILE: warning: MESSAGE" on standard error.
void reportWarning(const std::string& strFile, const std::string& strMessage);
// "velmor: MESSAGE" and the usage line of the command (of the tool when
// null) on standard error; returns CLI_EXIT_USAGE.
int reportUsage(const PD_CLI_COMMAND* pCommand, const std::string& strMessage);

// A range of a page list, pages from 1; dwLast 0: to the last page.
struct PD_PAGE_RANGE
{
    uint32_t dwFirst;
    uint32_t dwLast;
};
// Parses a page list: N, N-M, N- (to the last page) and -M (from the first)
// joined by commas, e.g. "1-3,7,10-"; false when the text is none.
bool parsePageList(const std::string& strText, std::vector<PD_PAGE_RANGE>* pRanges);

// ---- the output (velmor_output.cpp) ----
//
// Commands write to standard output. With -o the process's standard output
// is a file under a temporary name in OUT's folder, renamed to OUT when the
// command succeeds and removed when it fails or a signal ends the run.

// Before the command runs. Returns CLI_EXIT_OK, or CLI_EXIT_ERROR after
// printing why the file cannot be made.
int beginOutput(const std::string& strPath);
// Flushes what was written; false, with the error printed (once), when
// writing failed. Commands ask after each page so that a full disk or a
// closed pipe stops the work.
bool outputWritten();
// After the command: completes or discards the output and returns the exit
// status (CLI_EXIT_ERROR when the output could not be written).
int finishOutput(int nStatus);
// Between beginOutput and finishOutput: the temporary file's path ("" for
// standard output), for a process that watches this one and must remove it
// when it kills it.
const char* partialOutputPath();

// The letters command's work: writes what runLetters writes, counting the
// pages written in *pPagesWritten (when given) as it goes.
int writeLetters(const PD_CLI_ARGS& args, std::atomic<uint32_t>* pPagesWritten);

int runInfo(const PD_CLI_ARGS& args);
int runInstalledFonts(const PD_CLI_ARGS& args);
int runLetters(const PD_CLI_ARGS& args);
int runText(const PD_CLI_ARGS& args);
int runFonts(const PD_CLI_ARGS& args);
int runMatch(const PD_CLI_ARGS& args);
int runSvg(const PD_CLI_ARGS& args);
int runBatch(const PD_CLI_ARGS& args);
