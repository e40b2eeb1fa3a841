// velmor installed-fonts: the installed font table, one row per font file.

#include <cstdio>

#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"
#include "velmor_cli.h"

int runInstalledFonts(const std::vector<std::string>& args)
{
    if (!args.empty())
        return reportUsage("installed-fonts takes no arguments");
    PdStatus status = PdInit();
    if (status != PD_STATUS_OK) {
        char szFolder[PD_FONTS_FOLDER_SIZE] = {0};
        PdGetFontsFolder(szFolder, sizeof(szFolder));
        std::string strDir = szFolder[0] ? std::string(szFolder) : std::string("fonts directory");
        return reportError(strDir, "no usable TrueType font", status);
    }
    std::printf("index\tusable\tfamily\tpostscript_name\tbold\titalic\tserif\tfile\n");
    uint32_t dwCount = 0;
    PdGetInstalledFontCount(&dwCount);
    for (uint32_t i = 0; i < dwCount; ++i) {
        PD_INSTALLED_FONT font;
        if (PdGetInstalledFont(i, &font) != PD_STATUS_OK)
            break;
        std::printf("%u\t%s\t%s\t%s\t%u\t%u\t%u\t%s\n", i, font.bUsable ? "yes" : "no", font.szFamily,
                    font.szPostScriptName, (font.dwStyle & PD_FONT_BOLD) ? 1u : 0u,
                    (font.dwStyle & PD_FONT_ITALIC) ? 1u : 0u, (font.dwStyle & PD_FONT_SERIF) ? 1u : 0u,
                    font.szFile);
    }
    PdQuit();
    return CLI_EXIT_OK;
}
