// velmor fonts FILE [--pages P] [--format tsv|json]: the fonts of the pages.
// velmor match FILE FONTNAME: the installed file that renders a font.

#include <cstdio>
#include <cstring>

#include "velmor/kelvane.h"
#include "velmor/velmor.h"
#include "velmor_cli.h"
#include "velmor_doc.h"

int runFonts(const std::vector<std::string>& args)
{
    PD_CLI_ARGS a;
    PD_CLI_DOC doc;
    std::vector<uint32_t> pages;
    int nStatus = openDocPages("fonts", args, "--pages --format", &a, &doc, &pages);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    // The font list grows with the pages processed.
    for (uint32_t dwPage : pages) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        PdStatus status = PdGetLetters(doc.handle(), dwPage, &pLetters, &dwCount);
        if (status != PD_STATUS_OK)
            return reportError(doc.file(), "cannot read page " + std::to_string(dwPage + 1), status);
    }
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t dwFonts = 0;
    uint8_t bUndecodable = 0;
    PdStatus status = PdGetFonts(doc.handle(), &pFonts, &dwFonts, &bUndecodable);
    if (status != PD_STATUS_OK)
        return reportError(doc.file(), "cannot read the fonts", status);
    bool bJson = a.strFormat == "json";
    if (bJson)
        std::printf("{\"fonts\": [");
    else
        std::printf("index\tname\tscale_x\tscale_y\tbold\titalic\tserif\n");
    for (uint32_t i = 0; i < dwFonts; ++i) {
        const PD_FONT_INFO& f = pFonts[i];
        // The name is NUL-terminated within its 64 bytes.
        std::string strName(f.szName, strnlen(f.szName, sizeof(f.szName)));
        unsigned bBold = (f.dwStyle & PD_FONT_BOLD) ? 1 : 0;
        unsigned bItalic = (f.dwStyle & PD_FONT_ITALIC) ? 1 : 0;
        unsigned bSerif = (f.dwStyle & PD_FONT_SERIF) ? 1 : 0;
        if (bJson)
            std::printf("%s\n  {\"index\": %u, \"name\": %s, \"scale_x\": %.6g, \"scale_y\": %.6g, \"bold\": %u, "
                        "\"italic\": %u, \"serif\": %u}",
                        i ? "," : "", i, jsonString(strName).c_str(), f.dScaleX, f.dScaleY, bBold, bItalic, bSerif);
        else
            std::printf("%u\t%s\t%.6g\t%.6g\t%u\t%u\t%u\n", i, tsvField(strName).c_str(), f.dScaleX, f.dScaleY,
                        bBold, bItalic, bSerif);
    }
    KlvFree(pFonts);
    if (bJson)
        std::printf("%s], \"undecodable\": %s}\n", dwFonts ? "\n" : "", bUndecodable ? "true" : "false");
    else
        std::printf("undecodable: %s\n", bUndecodable ? "yes" : "no");
    return CLI_EXIT_OK;
}

int runMatch(const std::vector<std::string>& args)
{
    PD_CLI_ARGS a;
    int nStatus = parseDocArgs("match", args, "", 1, &a);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    PD_CLI_DOC doc;
    if ((nStatus = doc.open(a.strFile)) != CLI_EXIT_OK)
        return nStatus;
    char szPath[PD_MATCHED_PATH_SIZE] = {0};
    double dScaleX = 1.0, dScaleY = 1.0;
    uint32_t dwProgram = 0;
    PdStatus status = PdGetMatchedFontFile(doc.handle(), a.extra[0].c_str(), szPath, &dScaleX, &dScaleY, &dwProgram);
    if (status != PD_STATUS_OK)
        return reportError(doc.file(), "cannot match the font " + a.extra[0], status);
    std::printf("path: %s\nscale_x: %.6g\nscale_y: %.6g\nprogram: %u\n", szPath, dScaleX, dScaleY, dwProgram);
    return CLI_EXIT_OK;
}
