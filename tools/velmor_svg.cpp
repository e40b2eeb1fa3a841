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

// The displayed page's size in pixels, as the letters were placed on it;
// false when the page has no usable box.
bool pageSize(PdHandle handle, uint32_t dwPage, double* pdWidth, double* pdHeight)
{
    PD_PAGE_BOX box;
    if (PdGetPageBox(handle, dwPage, &box) != PD_STATUS_OK)
        return false;
    *pdWidth = box.dPixelWidth;
    *pdHeight = box.dPixelHeight;
    return *pdWidth > 0 && *pdHeight > 0;
}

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

int runSvg(const std::vector<std::string>& args)
{
    PD_CLI_ARGS a;
    int nStatus = parseDocArgs("svg", args, "--page -o", 0, &a);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    if (a.strPage.empty())
        return reportUsage("svg needs --page N");
    PD_CLI_DOC doc;
    if ((nStatus = doc.open(a.strFile)) != CLI_EXIT_OK)
        return nStatus;
    std::vector<uint32_t> pages;
    if (a.strPage.find_first_of(",-") != std::string::npos)
        return reportUsage("svg draws one page: --page N");
    if ((nStatus = doc.selectPages(a.strPage, &pages)) != CLI_EXIT_OK)
        return nStatus;
    uint32_t dwPage = pages[0];

    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    PdStatus status = PdGetLetters(doc.handle(), dwPage, &pLetters, &dwCount);
    if (status != PD_STATUS_OK)
        return reportError(doc.file(), "cannot read the letters of page " + a.strPage, status);

    double dWidth = 0, dHeight = 0;
    if (!pageSize(doc.handle(), dwPage, &dWidth, &dHeight)) {
        dWidth = 2550; // US Letter at 300 per inch
        dHeight = 3300;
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

    if (a.strOutput.empty() || a.strOutput == "-") {
        std::fwrite(s.data(), 1, s.size(), stdout);
        return CLI_EXIT_OK;
    }
    std::FILE* pOut = std::fopen(a.strOutput.c_str(), "wb");
    if (!pOut)
        return reportError(a.strOutput, "cannot write the file", PD_STATUS_FAILED);
    bool bOk = std::fwrite(s.data(), 1, s.size(), pOut) == s.size();
    bOk = std::fclose(pOut) == 0 && bOk;
    if (!bOk)
        return reportError(a.strOutput, "cannot write the file", PD_STATUS_FAILED);
    return CLI_EXIT_OK;
}
