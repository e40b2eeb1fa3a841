// velmor info FILE: what kind of file it is and how many pages it has.

#include <cstdio>

#include "velmor/velmor.h"
#include "velmor_cli.h"

int runInfo(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return reportUsage("info needs exactly one FILE");
    const std::string& strFile = args[0];
    if (!checkReadable(strFile))
        return CLI_EXIT_ERROR;
    bool bPdf = PdIsPDF(strFile.c_str()) == PD_STATUS_OK;
    std::printf("pdf: %s\n", bPdf ? "yes" : "no");
    uint32_t dwPages = 0;
    PdStatus status = PdGetPageCount(strFile.c_str(), &dwPages);
    if (status != PD_STATUS_OK) {
        std::fflush(stdout); // keep the lines in order when both streams go to one place
        return reportError(strFile, "cannot read the page count", status);
    }
    std::printf("pages: %u\n", dwPages);
    return CLI_EXIT_OK;
}
