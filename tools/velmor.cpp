// velmor: the library from the command line.
//   velmor [--fonts-dir DIR] [--password PW] [--ignore-permissions] COMMAND [OPTIONS] ARGS

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"
#include "velmor_cli.h"
#include "velmor_doc.h"

#ifndef VELMOR_VERSION
#define VELMOR_VERSION "unknown"
#endif

namespace {

const PD_CLI_COMMAND g_commands[] = {
    {"info", "FILE", "whether FILE is a PDF, its page count, and each page's size and rotation",
     CLI_OPT_PAGES | CLI_OPT_FORMAT | CLI_OPT_OUTPUT, "text json", 1, runInfo},
    {"letters", "FILE", "one row per letter, header row first", CLI_OPT_PAGES | CLI_OPT_FORMAT | CLI_OPT_QUIET | CLI_OPT_OUTPUT,
     "tsv json", 1, runLetters},
    {"text", "FILE", "the letters as plain text, a form feed after each page", CLI_OPT_PAGES | CLI_OPT_QUIET | CLI_OPT_OUTPUT,
     "", 1, runText},
    {"fonts", "FILE", "the fonts of the pages read, then whether a font cannot be decoded",
     CLI_OPT_PAGES | CLI_OPT_FORMAT | CLI_OPT_OUTPUT, "tsv json", 1, runFonts},
    {"match", "FILE FONTNAME", "the installed font file matched to the font named FONTNAME", CLI_OPT_OUTPUT, "", 2,
     runMatch},
    {"svg", "FILE", "an SVG picture of one page's letter boxes, baselines and characters",
     CLI_OPT_PAGE | CLI_OPT_QUIET | CLI_OPT_OUTPUT, "", 1, runSvg},
    {"installed-fonts", "", "the installed font table", CLI_OPT_OUTPUT, "", 0, runInstalledFonts},
    {"batch", "IN...", "the letters of every PDF file of IN (files and folders), one output file each under OUTDIR",
     CLI_OPT_OUTDIR | CLI_OPT_BATCH | CLI_OPT_FORMAT | CLI_OPT_QUIET_PROGRESS, "tsv json", CLI_ONE_OR_MORE, runBatch},
};

// The options as usage lines show them, in the order of their bits.
struct PD_CLI_OPTION_TEXT
{
    unsigned nBit;
    const char* szUsage; // in the usage line
    const char* szName;  // in the help, with its other name
    const char* szHelp;
};
const PD_CLI_OPTION_TEXT g_optionTexts[] = {
    {CLI_OPT_PAGES, "--pages P", "--pages P",
     "the pages to read, counting from 1: N, N-M, N- (to the last), -M (from the first), joined by commas "
     "(default: every page)"},
    {CLI_OPT_OUTDIR, "-o OUTDIR", "-o, --output OUTDIR",
     "the folder of the outputs, made when missing (required): OUTDIR/NAME.tsv for a file given, "
     "OUTDIR/PATH.tsv for a file at PATH in a folder given (.json with --format json)"},
    {CLI_OPT_BATCH, "--jobs N", "--jobs N", "files read at once, each in a process of its own (default: the online cores)"},
    {CLI_OPT_FORMAT, "--format F", "--format F", nullptr},
    {CLI_OPT_BATCH, "--timeout S", "--timeout S", "seconds a file may take, 0 for no limit (default 60)"},
    {CLI_OPT_BATCH, "--max-rss MB", "--max-rss MB", "megabytes of memory a file may take, 0 for no limit (default 2048)"},
    {CLI_OPT_BATCH, "--force", "--force", "redo the files whose output is as new as they are (skipped otherwise)"},
    {CLI_OPT_BATCH, "--report FILE", "--report FILE",
     "a row per file done (file, status, reason, detail, pages, seconds, output) to FILE instead of "
     "OUTDIR/failures.tsv (- is standard output)"},
    {CLI_OPT_PAGE, "--page N", "--page N", "the page to draw (required)"},
    {CLI_OPT_QUIET, "-q", "-q, --quiet", "no warning about a page's glyphs that made no letters"},
    {CLI_OPT_QUIET_PROGRESS, "-q", "-q, --quiet", "no progress and no warnings (the summary stays)"},
    {CLI_OPT_OUTPUT, "-o OUT", "-o, --output OUT",
     "write to OUT, which is replaced only when the command succeeds (- is standard output)"},
};

// The formats of a command's --format, the default first.
std::vector<std::string> formatsOf(const PD_CLI_COMMAND& command)
{
    std::vector<std::string> formats;
    std::string strFormats = command.szFormats;
    for (size_t nAt = 0; nAt < strFormats.size();) {
        size_t nEnd = std::min(strFormats.find(' ', nAt), strFormats.size());
        formats.push_back(strFormats.substr(nAt, nEnd - nAt));
        nAt = nEnd + 1;
    }
    return formats;
}

std::string joined(const std::vector<std::string>& words, const char* szSeparator)
{
    std::string s;
    for (const std::string& word : words)
        s += (s.empty() ? "" : szSeparator) + word;
    return s;
}

std::string usageLine(const PD_CLI_COMMAND& command)
{
    std::string s = std::string("usage: velmor ") + command.szName;
    if (command.szArgs[0])
        s += std::string(" ") + command.szArgs;
    for (const PD_CLI_OPTION_TEXT& option : g_optionTexts) {
        if (!(command.nOptions & option.nBit))
            continue;
        if (option.nBit == CLI_OPT_FORMAT)
            s += " [--format " + joined(formatsOf(command), "|") + "]";
        else if (option.nBit == CLI_OPT_PAGE || option.nBit == CLI_OPT_OUTDIR)
            s += std::string(" ") + option.szUsage; // required
        else
            s += std::string(" [") + option.szUsage + "]";
    }
    return s;
}

void printToolUsage(FILE* pOut)
{
    std::fprintf(pOut, "usage: velmor [--fonts-dir DIR] [--password PW] [--ignore-permissions] COMMAND [OPTIONS] ARGS\n"
                       "       velmor --version | --help\n\ncommands:\n");
    for (const PD_CLI_COMMAND& command : g_commands)
        std::fprintf(pOut, "  %-16s %s\n", command.szName, command.szSummary);
    std::fprintf(pOut, "\noptions:\n"
                       "  --fonts-dir DIR  read the installed TrueType fonts from DIR "
                       "(default: $VELMOR_FONTS_DIR, else /usr/share/fonts/truetype)\n"
                       "  --password PW    open encrypted documents with PW as user or owner password\n"
                       "  --ignore-permissions\n"
                       "                   open encrypted documents whose permissions forbid text extraction\n"
                       "                   when the user password (empty, or PW) is right\n"
                       "  --version        the versions of the tool, the library and its extended interface\n"
                       "  -h, --help       this help; 'velmor COMMAND --help' describes a command\n");
}

void printCommandHelp(const PD_CLI_COMMAND& command)
{
    std::printf("%s\n\n%s.\n\noptions:\n", usageLine(command).c_str(), command.szSummary);
    for (const PD_CLI_OPTION_TEXT& option : g_optionTexts) {
        if (!(command.nOptions & option.nBit))
            continue;
        std::string strHelp = option.szHelp ? option.szHelp : "";
        if (option.nBit == CLI_OPT_FORMAT) {
            std::vector<std::string> formats = formatsOf(command);
            formats[0] += " (default)";
            strHelp = joined(formats, " or ");
        }
        std::printf("  %-18s %s\n", option.szName, strHelp.c_str());
    }
    std::printf("  %-18s %s\n", "-h, --help", "this help");
}

void printVersion()
{
    uint32_t dwExt = PdGetExtVersion();
    std::printf("velmor %s\nlibrary: %u (PdGetVer)\nextended interface: %u.%u.%u\n", VELMOR_VERSION, PdGetVer(),
                dwExt / 10000, dwExt / 100 % 100, dwExt % 100);
}

// getopt's name for the option it refused: the long option as written, or
// the short one.
std::string refusedOption(char** argv)
{
    std::string strArg = argv[optind - 1];
    if (strArg.rfind("--", 0) == 0)
        return strArg.substr(0, strArg.find('='));
    return std::string("-") + char(optopt);
}

// A page number: 1 to 999,999,999.
bool pageNumberOf(const std::string& s, uint32_t* pdwPage)
{
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *pdwPage = static_cast<uint32_t>(std::stoul(s));
    return *pdwPage >= 1;
}

// A whole number of at most nDigits digits.
bool wholeNumberOf(const std::string& s, size_t nDigits, uint32_t* pdwValue)
{
    if (s.empty() || s.size() > nDigits || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *pdwValue = static_cast<uint32_t>(std::stoul(s));
    return true;
}

// Seconds: a whole or decimal number, 0 or more ("1", "2.5").
bool secondsOf(const std::string& s, double* pdValue)
{
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789.") != std::string::npos ||
        s.find('.') != s.rfind('.') || s == ".")
        return false;
    *pdValue = std::strtod(s.c_str(), nullptr);
    return true;
}

const char PAGE_LIST_HELP[] = ": give N, N-M, N- or -M (pages from 1), joined by commas";

enum { CLI_CONTINUE = -1 };

// Parses a command's arguments (argv[0] is the command's name). Returns
// CLI_CONTINUE, or the exit status after printing the help or the error.
int parseCommandArgs(const PD_CLI_COMMAND& command, int argc, char** argv, PD_CLI_ARGS* pArgs)
{
    static const struct option s_all[] = {
        {"pages", required_argument, nullptr, 'p'}, {"format", required_argument, nullptr, 'f'},
        {"page", required_argument, nullptr, 'P'},  {"quiet", no_argument, nullptr, 'q'},
        {"output", required_argument, nullptr, 'o'}, {"help", no_argument, nullptr, 'h'},
        {"jobs", required_argument, nullptr, 'j'},  {"timeout", required_argument, nullptr, 't'},
        {"max-rss", required_argument, nullptr, 'm'}, {"force", no_argument, nullptr, 'F'},
        {"report", required_argument, nullptr, 'r'},
    };
    static const unsigned s_anBits[] = {CLI_OPT_PAGES, CLI_OPT_FORMAT, CLI_OPT_PAGE, CLI_OPT_QUIET | CLI_OPT_QUIET_PROGRESS,
                                        CLI_OPT_OUTPUT | CLI_OPT_OUTDIR, 0, CLI_OPT_BATCH, CLI_OPT_BATCH, CLI_OPT_BATCH,
                                        CLI_OPT_BATCH, CLI_OPT_BATCH};
    std::vector<struct option> options;
    std::string strShort = ":h"; // ':' first: a missing value is answered with ':'
    for (size_t i = 0; i < sizeof(s_all) / sizeof(s_all[0]); ++i) {
        if (s_anBits[i] && !(command.nOptions & s_anBits[i]))
            continue;
        options.push_back(s_all[i]);
        if (s_all[i].val == 'q')
            strShort += "q";
        else if (s_all[i].val == 'o')
            strShort += "o:";
    }
    options.push_back({nullptr, 0, nullptr, 0});

    const std::string strName = command.szName;
    if (command.nOptions & CLI_OPT_FORMAT)
        pArgs->strFormat = formatsOf(command)[0];
    optind = 0; // a fresh scan (glibc), the command's arguments permuted
    opterr = 0;
    int nOption;
    bool bOutDir = false;
    std::string strJobs, strTimeout, strMaxRss;
    while ((nOption = getopt_long(argc, argv, strShort.c_str(), options.data(), nullptr)) != -1) {
        switch (nOption) {
        case 'p': pArgs->strPages = optarg; pArgs->bPages = true; break;
        case 'f': pArgs->strFormat = optarg; break;
        case 'P': pArgs->strPage = optarg; break;
        case 'q': pArgs->bQuiet = true; break;
        case 'o':
            if (command.nOptions & CLI_OPT_OUTDIR) {
                pArgs->strOutDir = optarg;
                bOutDir = true;
            } else {
                pArgs->strOutput = optarg;
            }
            break;
        case 'j': strJobs = optarg; break;
        case 't': strTimeout = optarg; break;
        case 'm': strMaxRss = optarg; break;
        case 'F': pArgs->bForce = true; break;
        case 'r': pArgs->strReport = optarg; pArgs->bReport = true; break;
        case 'h': printCommandHelp(command); return CLI_EXIT_OK;
        case ':': return reportUsage(&command, strName + ": " + refusedOption(argv) + " needs a value");
        default: return reportUsage(&command, strName + ": unknown option " + refusedOption(argv));
        }
    }
    pArgs->positional.assign(argv + optind, argv + argc);
    if (command.nPositional == CLI_ONE_OR_MORE && pArgs->positional.empty())
        return reportUsage(&command, strName + ": expected " + command.szArgs + ", got 0 arguments");
    if (command.nPositional != CLI_ONE_OR_MORE && pArgs->positional.size() != command.nPositional) {
        if (command.nPositional == 0)
            return reportUsage(&command, strName + " takes no arguments");
        return reportUsage(&command, strName + ": expected " + command.szArgs + ", got " +
                                         std::to_string(pArgs->positional.size()) + " argument" +
                                         (pArgs->positional.size() == 1 ? "" : "s"));
    }
    if (command.nOptions & CLI_OPT_FORMAT) {
        std::vector<std::string> formats = formatsOf(command);
        if (std::find(formats.begin(), formats.end(), pArgs->strFormat) == formats.end())
            return reportUsage(&command, strName + ": --format is " + joined(formats, " or "));
    }
    std::vector<PD_PAGE_RANGE> ranges;
    if (pArgs->bPages && pArgs->strPages.empty())
        return reportUsage(&command, strName + ": --pages is empty" + PAGE_LIST_HELP);
    if (pArgs->bPages && !parsePageList(pArgs->strPages, &ranges))
        return reportUsage(&command, strName + ": --pages '" + pArgs->strPages + "' is no page list" + PAGE_LIST_HELP);
    if ((command.nOptions & CLI_OPT_OUTDIR) && (!bOutDir || pArgs->strOutDir.empty()))
        return reportUsage(&command, strName + " needs -o OUTDIR");
    if (!strJobs.empty() && (!wholeNumberOf(strJobs, 4, &pArgs->dwJobs) || pArgs->dwJobs == 0))
        return reportUsage(&command, strName + ": --jobs '" + strJobs + "' is no number of jobs (1 to 9999)");
    if (!strTimeout.empty() && !secondsOf(strTimeout, &pArgs->dTimeout))
        return reportUsage(&command, strName + ": --timeout '" + strTimeout + "' is no number of seconds (0: no limit)");
    if (!strMaxRss.empty() && !wholeNumberOf(strMaxRss, 7, &pArgs->dwMaxRssMb))
        return reportUsage(&command, strName + ": --max-rss '" + strMaxRss + "' is no number of megabytes (0: no limit)");
    if (pArgs->bReport && pArgs->strReport.empty())
        return reportUsage(&command, strName + ": --report is empty (- is standard output)");
    uint32_t dwPage = 0;
    if ((command.nOptions & CLI_OPT_PAGE) && pArgs->strPage.empty())
        return reportUsage(&command, strName + " needs --page N");
    if ((command.nOptions & CLI_OPT_PAGE) && !pageNumberOf(pArgs->strPage, &dwPage))
        return reportUsage(&command, strName + ": --page '" + pArgs->strPage + "' is no page number (pages from 1)");
    return CLI_CONTINUE;
}

} // namespace

bool parsePageList(const std::string& strText, std::vector<PD_PAGE_RANGE>* pRanges)
{
    pRanges->clear();
    if (strText.empty())
        return false;
    for (size_t nAt = 0; nAt <= strText.size();) {
        size_t nEnd = std::min(strText.find(',', nAt), strText.size());
        std::string strItem = strText.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        size_t nDash = strItem.find('-');
        PD_PAGE_RANGE range = {1, 0};
        if (nDash == std::string::npos) {
            if (!pageNumberOf(strItem, &range.dwFirst))
                return false;
            range.dwLast = range.dwFirst;
        } else {
            // "N-": to the last page; "-M": from the first; not "-".
            std::string strFirst = strItem.substr(0, nDash), strLast = strItem.substr(nDash + 1);
            if ((strFirst.empty() && strLast.empty()) || (!strFirst.empty() && !pageNumberOf(strFirst, &range.dwFirst)) ||
                (!strLast.empty() && !pageNumberOf(strLast, &range.dwLast)))
                return false;
            if (range.dwLast != 0 && range.dwLast < range.dwFirst)
                return false;
        }
        pRanges->push_back(range);
    }
    return true;
}

int reportError(const std::string& strFile, const std::string& strMessage, uint32_t dwStatus)
{
    std::fprintf(stderr, "velmor: %s: %s (status %u)\n", strFile.c_str(), strMessage.c_str(), dwStatus);
    return CLI_EXIT_ERROR;
}

void reportWarning(const std::string& strFile, const std::string& strMessage)
{
    std::fprintf(stderr, "velmor: %s: warning: %s\n", strFile.c_str(), strMessage.c_str());
}

int reportUsage(const PD_CLI_COMMAND* pCommand, const std::string& strMessage)
{
    std::fprintf(stderr, "velmor: %s\n", strMessage.c_str());
    if (pCommand)
        std::fprintf(stderr, "%s\n", usageLine(*pCommand).c_str());
    else
        std::fprintf(stderr, "usage: velmor [--fonts-dir DIR] [--password PW] [--ignore-permissions] COMMAND [OPTIONS] ARGS\n");
    std::fprintf(stderr, "Try 'velmor %s--help' for more.\n",
                 pCommand ? (std::string(pCommand->szName) + " ").c_str() : "");
    return CLI_EXIT_USAGE;
}

int main(int argc, char** argv)
{
    static const struct option s_global[] = {
        {"fonts-dir", required_argument, nullptr, 'F'},
        {"password", required_argument, nullptr, 'P'},
        {"ignore-permissions", no_argument, nullptr, 'I'},
        {"version", no_argument, nullptr, 'V'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // '+': the tool's options stop at the command, whose own come after it.
    opterr = 0;
    int nOption;
    while ((nOption = getopt_long(argc, argv, "+:h", s_global, nullptr)) != -1) {
        switch (nOption) {
        case 'F':
            // The library reads its fonts folder from the environment.
            setenv("VELMOR_FONTS_DIR", optarg, 1);
            break;
        case 'P': setOpenOptions(optarg, false); break;
        case 'I': setOpenOptions(nullptr, true); break;
        case 'V': printVersion(); return finishOutput(CLI_EXIT_OK);
        case 'h': printToolUsage(stdout); return finishOutput(CLI_EXIT_OK);
        case ':': return reportUsage(nullptr, refusedOption(argv) + " needs a value");
        default: return reportUsage(nullptr, "unknown option " + refusedOption(argv));
        }
    }
    if (optind >= argc)
        return reportUsage(nullptr, "no command given");
    for (const PD_CLI_COMMAND& command : g_commands) {
        if (std::strcmp(argv[optind], command.szName) != 0)
            continue;
        PD_CLI_ARGS args;
        int nStatus = parseCommandArgs(command, argc - optind, argv + optind, &args);
        if (nStatus != CLI_CONTINUE)
            return finishOutput(nStatus);
        if ((nStatus = beginOutput(args.strOutput)) != CLI_EXIT_OK)
            return nStatus;
        return finishOutput(command.pfnRun(args));
    }
    return reportUsage(nullptr, std::string("unknown command ") + argv[optind]);
}
