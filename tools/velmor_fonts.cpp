// velmor fonts FILE [--pages P] [--format tsv|json]: the fonts of the pages.
// velmor match FILE FONTNAME: the installed file that renders a font.

#include <cstdio>
#include <cstring>
#include <memory>

#include "velmor/kelvane.h"
#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"
#include "velmor_cli.h"
#include "velmor_doc.h"

namespace {

struct PD_FONT_RECORDS_FREE {
    void operator()(PD_FONT_INFO* pFonts) const { KlvFree(pFonts); }
};
typedef std::unique_ptr<PD_FONT_INFO[], PD_FONT_RECORDS_FREE> PD_CLI_FONTS;

// The font records after reading the pages (the list grows with the pages
// read); false after printing the error.
bool fontsOfPages(const PD_CLI_DOC& doc, const std::vector<uint32_t>& pages, PD_CLI_FONTS* pFonts,
                  uint32_t* pdwCount, bool* pbUndecodable)
{
    for (uint32_t dwPage : pages) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        if (!doc.pageLetters(dwPage, &pLetters, &dwCount))
            return false;
    }
    PD_FONT_INFO* pRecords = nullptr;
    uint8_t bUndecodable = 0;
    PdStatus status = PdGetFonts(doc.handle(), &pRecords, pdwCount, &bUndecodable);
    pFonts->reset(pRecords);
    *pbUndecodable = bUndecodable != 0;
    if (status == PD_STATUS_OK)
        return true;
    reportError(doc.file(), std::string("cannot read the fonts: ") + PdGetLastReasonText(), status);
    return false;
}

// The matched family's name, NUL-terminated within its 64 bytes.
std::string familyOf(const PD_FONT_INFO& font)
{
    return std::string(font.szName, strnlen(font.szName, sizeof(font.szName)));
}

const char* kindName(uint32_t dwKind)
{
    switch (dwKind) {
    case PD_FONT_KIND_TYPE0: return "Type0";
    case PD_FONT_KIND_TYPE1: return "Type1";
    case PD_FONT_KIND_MMTYPE1: return "MMType1";
    case PD_FONT_KIND_TYPE3: return "Type3";
    case PD_FONT_KIND_TRUETYPE: return "TrueType";
    case PD_FONT_KIND_CIDFONTTYPE0: return "CIDFontType0";
    case PD_FONT_KIND_CIDFONTTYPE2: return "CIDFontType2";
    default: return "other";
    }
}

} // namespace

int runFonts(const PD_CLI_ARGS& args)
{
    PD_CLI_DOC doc;
    std::vector<uint32_t> pages;
    int nStatus = openDocPages(args, &doc, &pages);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    PD_CLI_FONTS pFonts;
    uint32_t dwFonts = 0;
    bool bUndecodable = false;
    if (!fontsOfPages(doc, pages, &pFonts, &dwFonts, &bUndecodable))
        return CLI_EXIT_ERROR;
    bool bJson = args.strFormat == "json";
    if (bJson)
        std::printf("{\"file\": %s, \"fonts\": [", jsonString(doc.file()).c_str());
    else
        std::printf("index\tname\tscale_x\tscale_y\tbold\titalic\tserif\tpdf_name\tkind\n");
    for (uint32_t i = 0; i < dwFonts; ++i) {
        const PD_FONT_INFO& f = pFonts[i];
        PD_PDF_FONT pdf;
        PdGetPdfFont(doc.handle(), i, &pdf); // all 0 when it has nothing to say
        unsigned bBold = (f.dwStyle & PD_FONT_BOLD) ? 1 : 0;
        unsigned bItalic = (f.dwStyle & PD_FONT_ITALIC) ? 1 : 0;
        unsigned bSerif = (f.dwStyle & PD_FONT_SERIF) ? 1 : 0;
        if (bJson)
            std::printf("%s\n  {\"index\": %u, \"name\": %s, \"pdf_name\": %s, \"kind\": \"%s\", \"scale_x\": %.6g, "
                        "\"scale_y\": %.6g, \"bold\": %u, \"italic\": %u, \"serif\": %u}",
                        i ? "," : "", i, jsonString(familyOf(f)).c_str(), jsonString(pdf.szBaseFont).c_str(),
                        kindName(pdf.dwKind), f.dScaleX, f.dScaleY, bBold, bItalic, bSerif);
        else
            std::printf("%u\t%s\t%.6g\t%.6g\t%u\t%u\t%u\t%s\t%s\n", i, tsvField(familyOf(f)).c_str(), f.dScaleX,
                        f.dScaleY, bBold, bItalic, bSerif, tsvField(pdf.szBaseFont).c_str(), kindName(pdf.dwKind));
    }
    if (bJson)
        std::printf("%s], \"undecodable\": %s}\n", dwFonts ? "\n" : "", bUndecodable ? "true" : "false");
    else
        std::printf("undecodable: %s\n", bUndecodable ? "yes" : "no");
    return CLI_EXIT_OK;
}

namespace {

// The name PdGetMatchedFontFile knows for FONTNAME: FONTNAME itself when a
// font of the document declares it, else the PDF name of the first font of
// the fonts list (every page read) that is that PDF name or was matched to
// that installed family. Empty when no font has the name.
std::string matchNameOf(const PD_CLI_DOC& doc, const std::string& strName, bool* pbFailed)
{
    *pbFailed = false;
    std::vector<uint32_t> pages;
    for (uint32_t i = 0; i < doc.pageCount(); ++i)
        pages.push_back(i);
    PD_CLI_FONTS pFonts;
    uint32_t dwFonts = 0;
    bool bUndecodable = false;
    if (!fontsOfPages(doc, pages, &pFonts, &dwFonts, &bUndecodable)) {
        *pbFailed = true;
        return "";
    }
    for (int nPass = 0; nPass < 2; ++nPass) {
        // The PDF names first: a family name never hides a PDF font's own.
        for (uint32_t i = 0; i < dwFonts; ++i) {
            PD_PDF_FONT pdf;
            if (PdGetPdfFont(doc.handle(), i, &pdf) != PD_STATUS_OK || !(pdf.dwFlags & PD_PDF_FONT_MATCHABLE))
                continue;
            bool bHit = nPass == 0 ? strName == pdf.szBaseFont || strName == pdf.szMatchName
                                   : strName == familyOf(pFonts[i]);
            if (bHit)
                return pdf.szMatchName;
        }
    }
    return "";
}

} // namespace

int runMatch(const PD_CLI_ARGS& args)
{
    PD_CLI_DOC doc;
    int nStatus = doc.open(args.positional[0]);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    const std::string& strName = args.positional[1];
    char szPath[PD_MATCHED_PATH_SIZE] = {0};
    double dScaleX = 1.0, dScaleY = 1.0;
    uint32_t dwProgram = 0;
    PdStatus status = PdGetMatchedFontFile(doc.handle(), strName.c_str(), szPath, &dScaleX, &dScaleY, &dwProgram);
    if (status == PD_STATUS_OK && !szPath[0]) {
        // Not a font's own name, or one without a file: the fonts list says.
        bool bFailed = false;
        std::string strMatch = matchNameOf(doc, strName, &bFailed);
        if (bFailed)
            return CLI_EXIT_ERROR;
        if (strMatch.empty())
            return reportError(doc.file(), "no font of the document is named " + strName, PD_STATUS_FAILED);
        status = PdGetMatchedFontFile(doc.handle(), strMatch.c_str(), szPath, &dScaleX, &dScaleY, &dwProgram);
    }
    if (status != PD_STATUS_OK)
        return reportError(doc.file(), "cannot match the font " + strName + ": " + PdGetLastReasonText(), status);
    std::printf("path: %s\nscale_x: %.6g\nscale_y: %.6g\nprogram: %u\n", szPath, dScaleX, dScaleY, dwProgram);
    return CLI_EXIT_OK;
}
