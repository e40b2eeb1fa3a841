// velmor info FILE: what kind of file it is.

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
    return CLI_EXIT_OK;
}
