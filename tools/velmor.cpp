// velmor: the library from the command line.
//   velmor [--fonts-dir DIR] COMMAND ARGS

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"
#include "velmor_cli.h"

namespace {

const PD_CLI_COMMAND g_commands[] = {
    {"info", "FILE", runInfo},
    {"installed-fonts", "", runInstalledFonts},
    {"letters", "FILE [--pages P] [--format tsv|json]", runLetters},
    {"text", "FILE [--pages P]", runText},
    {"fonts", "FILE [--pages P] [--format tsv|json]", runFonts},
    {"match", "FILE FONTNAME", runMatch},
    {"svg", "FILE --page N [-o OUT]", runSvg},
};

void printUsage(FILE* pOut)
{
    std::fprintf(pOut, "usage: velmor [--fonts-dir DIR] COMMAND ARGS\n\ncommands:\n");
    for (const PD_CLI_COMMAND& command : g_commands)
        std::fprintf(pOut, "  %s %s\n", command.szName, command.szUsage);
    std::fprintf(pOut, "\n--fonts-dir DIR  read the installed TrueType fonts from DIR "
                       "(default: $VELMOR_FONTS_DIR, else /usr/share/fonts/truetype)\n");
}

} // namespace

int reportError(const std::string& strFile, const std::string& strMessage, uint32_t dwStatus)
{
    std::fprintf(stderr, "velmor: %s: %s (status %u)\n", strFile.c_str(), strMessage.c_str(), dwStatus);
    return CLI_EXIT_ERROR;
}

int reportUsage(const std::string& strMessage)
{
    std::fprintf(stderr, "velmor: %s\n", strMessage.c_str());
    printUsage(stderr);
    return CLI_EXIT_USAGE;
}

bool parsePageList(const std::string& strText, uint32_t dwPageCount, std::vector<uint32_t>& pages)
{
    pages.clear();
    if (strText.empty())
        return false;
    size_t nPos = 0;
    while (nPos <= strText.size()) {
        size_t nComma = strText.find(',', nPos);
        std::string strItem = strText.substr(nPos, nComma == std::string::npos ? std::string::npos : nComma - nPos);
        size_t nDash = strItem.find('-');
        std::string strFirst = strItem.substr(0, nDash);
        std::string strLast = nDash == std::string::npos ? strFirst : strItem.substr(nDash + 1);
        auto toNumber = [](const std::string& s, uint32_t& n) {
            if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
                return false;
            n = static_cast<uint32_t>(std::stoul(s));
            return true;
        };
        uint32_t dwFirst, dwLast;
        if (!toNumber(strFirst, dwFirst) || !toNumber(strLast, dwLast) || dwFirst < 1 || dwFirst > dwLast ||
            dwLast > dwPageCount)
            return false;
        for (uint32_t p = dwFirst; p <= dwLast; ++p)
            pages.push_back(p - 1);
        if (nComma == std::string::npos)
            break;
        nPos = nComma + 1;
    }
    return true;
}

bool checkReadable(const std::string& strFile)
{
    // PdIsPDF opens the file; whether it is a PDF is asked later.
    PdIsPDF(strFile.c_str());
    switch (PdGetLastReason()) {
    case PD_REASON_NO_SUCH_FILE:
    case PD_REASON_NOT_A_FILE:
    case PD_REASON_PERMISSION_DENIED:
    case PD_REASON_CANNOT_OPEN:
        reportError(strFile, "cannot open the file", PD_STATUS_FAILED);
        return false;
    default:
        return true;
    }
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        if (args[i] == "--fonts-dir") {
            if (i + 1 >= args.size())
                return reportUsage("--fonts-dir needs a directory");
            // The library reads its fonts folder from the environment.
            setenv("VELMOR_FONTS_DIR", args[i + 1].c_str(), 1);
            i += 2;
        } else if (args[i] == "--help" || args[i] == "-h") {
            printUsage(stdout);
            return CLI_EXIT_OK;
        } else {
            return reportUsage("unknown option " + args[i]);
        }
    }
    if (i >= args.size())
        return reportUsage("no command given");
    for (const PD_CLI_COMMAND& command : g_commands) {
        if (args[i] == command.szName)
            return command.pfnRun(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
    }
    return reportUsage("unknown command " + args[i]);
}
