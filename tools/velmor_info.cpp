// velmor info FILE [--pages P] [--format text|json]: whether the file is a
// PDF, its page count, and each page's size and rotation.

#include <cstdio>

#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"
#include "velmor_cli.h"
#include "velmor_doc.h"

namespace {

std::string textNumber(double dValue)
{
    char szNumber[32];
    std::snprintf(szNumber, sizeof(szNumber), "%.6g", dValue);
    return szNumber;
}

} // namespace

int runInfo(const PD_CLI_ARGS& args)
{
    bool bJson = args.strFormat == "json";
    PD_CLI_DOC doc;
    int nStatus = doc.probe(args.positional[0]);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    // Whether the file is a PDF comes first; a document that then does not
    // open fails as it does for letters.
    if (bJson)
        std::printf("{\"file\": %s, \"pdf\": %s", jsonString(doc.file()).c_str(), doc.isPdf() ? "true" : "false");
    else
        std::printf("pdf: %s\n", doc.isPdf() ? "yes" : "no");
    std::fflush(stdout); // before any error, when both streams go to one place
    std::vector<uint32_t> pages;
    if ((nStatus = doc.load(false)) == CLI_EXIT_OK)
        nStatus = doc.selectPages(args.bPages, args.strPages, &pages);
    if (nStatus != CLI_EXIT_OK) {
        if (bJson)
            std::printf("}\n");
        return nStatus;
    }
    if (bJson)
        std::printf(", \"page_count\": %u, \"pages\": [", doc.pageCount());
    else
        std::printf("pages: %u\n", doc.pageCount());
    for (size_t i = 0; i < pages.size(); ++i) {
        PD_PAGE_BOX box;
        bool bBox = doc.pageBox(pages[i], &box);
        if (bJson) {
            std::printf("%s\n  {\"page\": %u, \"width_pt\": %s, \"height_pt\": %s, \"width_px\": %s, \"height_px\": %s, "
                        "\"rotation\": %s}",
                        i ? "," : "", pages[i] + 1, bBox ? jsonNumber(box.dWidth).c_str() : "null",
                        bBox ? jsonNumber(box.dHeight).c_str() : "null",
                        bBox ? jsonNumber(box.dPixelWidth).c_str() : "null",
                        bBox ? jsonNumber(box.dPixelHeight).c_str() : "null",
                        bBox ? std::to_string(box.dwRotation).c_str() : "null");
        } else if (bBox) {
            std::printf("page %u: %s x %s pt, %s x %s px, rotation %u\n", pages[i] + 1, textNumber(box.dWidth).c_str(),
                        textNumber(box.dHeight).c_str(), textNumber(box.dPixelWidth).c_str(),
                        textNumber(box.dPixelHeight).c_str(), box.dwRotation);
        } else {
            std::printf("page %u: no usable page box\n", pages[i] + 1);
        }
    }
    if (bJson)
        std::printf("%s]}\n", pages.empty() ? "" : "\n");
    return CLI_EXIT_OK;
}
