// velmor installed-fonts: the installed font table, one row per font file.

#include <cstdio>

#include "fontmatch/pd_installed_fonts.h"
#include "velmor/velmor.h"
#include "velmor_cli.h"

int runInstalledFonts(const std::vector<std::string>& args)
{
    if (!args.empty())
        return reportUsage("installed-fonts takes no arguments");
    PdStatus status = PdInit();
    if (status != PD_STATUS_OK) {
        std::string strDir = g_szFontsDir[0] ? std::string(g_szFontsDir) : std::string("fonts directory");
        return reportError(strDir, "no usable TrueType font", status);
    }
    std::printf("index\tusable\tfamily\tpostscript_name\tbold\titalic\tserif\tfile\n");
    for (int i = 0; i < g_sysFonts.nCount; ++i) {
        const PD_SYSFONT& font = g_sysFonts.pFonts[i];
        std::printf("%d\t%s\t%s\t%s\t%u\t%u\t%u\t%s\n", i, font.index == PD_SYSFONT_UNUSABLE ? "no" : "yes",
                    g_sysFonts.family[i], g_sysFonts.psName[i], font.bold, font.italic, font.serif,
                    g_sysFonts.fileName[i]);
    }
    PdQuit();
    return CLI_EXIT_OK;
}
