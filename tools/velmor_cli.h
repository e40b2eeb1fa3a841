#pragma once
// Shared pieces of the velmor command-line tool. A command is a function
// taking its parsed arguments and returning the exit status; add one by
// writing it in its own file and listing it in g_commands (velmor.cpp).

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
    CLI_OPT_OUTPUT = 16  // -o, --output OUT
};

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
};

struct PD_CLI_COMMAND
{
    const char* szName;
    const char* szArgs;      // the positional arguments, as shown in the usage text
    const char* szSummary;   // what the command prints, one line
    unsigned nOptions;       // CLI_OPT_...
    const char* szFormats;   // with CLI_OPT_FORMAT: the formats, the default first ("tsv json")
    size_t nPositional;      // the number of positional arguments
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

int runInfo(const PD_CLI_ARGS& args);
int runInstalledFonts(const PD_CLI_ARGS& args);
int runLetters(const PD_CLI_ARGS& args);
int runText(const PD_CLI_ARGS& args);
int runFonts(const PD_CLI_ARGS& args);
int runMatch(const PD_CLI_ARGS& args);
int runSvg(const PD_CLI_ARGS& args);
