// velmor installed-fonts: the installed font table, one row per font file.

#include <cstdio>

#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"
#include "velmor_cli.h"
#include "velmor_doc.h"

// Opens no document, so it pairs PdInit and PdQuit itself instead of leaving that to PD_CLI_DOC.
int runInstalledFonts(const PD_CLI_ARGS&)
{
    PdStatus status = PdInit();
    if (status != PD_STATUS_OK) {
        char szFolder[PD_FONTS_FOLDER_SIZE] = {0};
        PdGetFontsFolder(szFolder, sizeof(szFolder));
        // The error names the folder searched, or a general phrase when the buffer is still empty.
        std::string strDir = szFolder[0] ? std::string(szFolder) : std::string("fonts directory");
        return reportError(strDir, "no usable TrueType font", status);
    }
    std::printf("index\tusable\tfamily\tpostscript_name\tbold\titalic\tserif\tfile\n");
    // Starts at 0, so the table has just its header if the call below sets no count.
    uint32_t dwCount = 0;
    PdGetInstalledFontCount(&dwCount);
    for (uint32_t i = 0; i < dwCount; ++i) {
        PD_INSTALLED_FONT font;
        // A record that cannot be read ends the table early; the exit status stays CLI_EXIT_OK.
        if (PdGetInstalledFont(i, &font) != PD_STATUS_OK)
            break;
        std::printf("%u\t%s\t%s\t%s\t%u\t%u\t%u\t%s\n", i, font.bUsable ? "yes" : "no",
                    tsvField(font.szFamily).c_str(), tsvField(font.szPostScriptName).c_str(),
                    (font.dwStyle & PD_FONT_BOLD) ? 1u : 0u, (font.dwStyle & PD_FONT_ITALIC) ? 1u : 0u,
                    (font.dwStyle & PD_FONT_SERIF) ? 1u : 0u, tsvField(font.szFile).c_str());
    }
    PdQuit();
    return CLI_EXIT_OK;
}
