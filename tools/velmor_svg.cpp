// velmor svg FILE --page N [-o OUT]: a picture of a page's letters over a
// page-sized white rectangle: each letter's box, its baseline and its
// character, so the boxes can be checked at a glance.

#include <cstdio>
#include <string>

#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"
#include "velmor_cli.h"
#include "velmor_doc.h"

namespace {

std::string xmlText(const std::string& strText)
{
    std::string s;
    for (char ch : strText) {
        switch (ch) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        default: s += ch; break;
        }
    }
    return s;
}

} // namespace

int runSvg(const PD_CLI_ARGS& args)
{
    PD_CLI_DOC doc;
    int nStatus = doc.open(args.positional[0]);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    std::vector<uint32_t> pages;
    if ((nStatus = doc.selectPages(true, args.strPage, &pages)) != CLI_EXIT_OK)
        return nStatus;
    uint32_t dwPage = pages[0];

    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    if (!doc.pageLetters(dwPage, &pLetters, &dwCount))
        return CLI_EXIT_ERROR;
    if (!args.bQuiet)
        doc.warnDropped(dwPage);

    // The displayed page's size in pixels, as the letters were placed on it.
    double dWidth = 2550, dHeight = 3300; // US Letter at 300 per inch, without a usable box
    PD_PAGE_BOX box;
    if (doc.pageBox(dwPage, &box)) {
        dWidth = box.dPixelWidth;
        dHeight = box.dPixelHeight;
    }
    std::string s;
    char szLine[512];
    std::snprintf(szLine, sizeof(szLine),
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n"
                  "<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n",
                  dWidth, dHeight, dWidth, dHeight, dWidth, dHeight);
    s += szLine;
    for (uint32_t i = 0; i < dwCount; ++i) {
        const PD_LETTER& l = pLetters[i];
        int nBaseline = l.wTop + l.nBaseline;
        std::snprintf(szLine, sizeof(szLine),
                      "<rect x=\"%u\" y=\"%u\" width=\"%u\" height=\"%u\" fill=\"none\" stroke=\"red\" "
                      "stroke-width=\"1\"/>\n"
                      "<line x1=\"%u\" y1=\"%d\" x2=\"%u\" y2=\"%d\" stroke=\"blue\" stroke-width=\"1\"/>\n",
                      l.wLeft, l.wTop, l.wWidth, l.wHeight, l.wLeft, nBaseline, l.wLeft + l.wWidth, nBaseline);
        s += szLine;
        // The character at its size in pixels, on the baseline.
        double dSize = l.bFontSize * 300.0 / 72.0;
        std::snprintf(szLine, sizeof(szLine), "<text x=\"%u\" y=\"%d\" font-size=\"%.1f\" fill=\"black\">", l.wLeft,
                      nBaseline, dSize > 0 ? dSize : double(l.wHeight));
        s += szLine;
        s += xmlText(utf8Of(letterChar(l)));
        s += "</text>\n";
    }
    s += "</svg>\n";
    std::fwrite(s.data(), 1, s.size(), stdout);
    return CLI_EXIT_OK;
}
