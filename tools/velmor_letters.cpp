// velmor letters FILE [--pages P] [--format tsv|json]: one row per letter.
// velmor text FILE [--pages P]: the letters as plain text.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "velmor/velmor.h"
#include "velmor_cli.h"
#include "velmor_doc.h"

namespace {

// printf's formats, written out straight into one page buffer: a row per
// letter made printf, and then one write per field, most of the command's time
// on long documents.
const uint32_t kPowers[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The longest row: five 10-digit numbers, a signed baseline, two hex codes, a
// 4-byte character (or a quoted one), the font index, four 3-digit numbers,
// two flags and the separators.
const size_t kMaxRow = 5 * 11 + 8 + 4 + 2 * 5 + 5 + 11 + 4 * 4 + 2 * 2 + 1;

// Numbers below 10,000, nearly every number of a row, with the tab after
// them: digits from the left, the tab, and in the last byte the count of
// digits and tab. A field is then one 8-byte copy, with no branch on its length
// (the bytes past the tab are overwritten by what follows).
struct PD_FIELDS {
    char ac[10000][8];
    constexpr PD_FIELDS() : ac()
    {
        for (int v = 0; v < 10000; ++v) {
            int n = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : 4;
            for (int k = n - 1, r = v; k >= 0; --k, r /= 10)
                ac[v][k] = char('0' + r % 10);
            ac[v][n] = '\t';
            ac[v][7] = char(n + 1);
        }
    }
};
constexpr PD_FIELDS g_fields;

// Numbers from 10,000 on, digit by digit from the end.
char* putLong(char* p, uint32_t v)
{
    int n = 10;
    while (n > 1 && v / kPowers[n - 1] == 0)
        --n;
    for (int k = n - 1; k >= 0; --k, v /= 10)
        p[k] = char('0' + v % 10);
    return p + n;
}

// The number and a tab. Writes at least eight bytes' room: the row buffer
// always has it.
inline char* putField(char* p, uint32_t v)
{
    if (v < 10000) {
        std::memcpy(p, g_fields.ac[v], 8);
        return p + g_fields.ac[v][7];
    }
    p = putLong(p, v);
    *p++ = '\t';
    return p;
}

// Four hex digits and a tab, two digits a table entry.
struct PD_HEX2 {
    char ac[256][2];
    constexpr PD_HEX2() : ac()
    {
        const char HEX[] = "0123456789ABCDEF";
        for (int v = 0; v < 256; ++v) {
            ac[v][0] = HEX[v >> 4];
            ac[v][1] = HEX[v & 15];
        }
    }
};
constexpr PD_HEX2 g_hex2;

inline char* putHexField(char* p, uint16_t v)
{
    std::memcpy(p, g_hex2.ac[v >> 8], 2);
    std::memcpy(p + 2, g_hex2.ac[v & 0xFF], 2);
    p[4] = '\t';
    return p + 5;
}

// The character as UTF-8, quoted as tsvField does: utf8Encode never yields
// a control character, so only a double quote or a space needs it.
char* putTsvChar(char* p, uint32_t dwChar)
{
    if (dwChar > 0x20 && dwChar < 0x7F) {
        if (dwChar == '"') {
            std::memcpy(p, "\"\"\"\"", 4);
            return p + 4;
        }
        *p++ = char(dwChar);
        return p;
    }
    if (dwChar == ' ') {
        std::memcpy(p, "\" \"", 3);
        return p + 3;
    }
    char ac[4];
    int n = utf8Encode(dwChar, ac);
    for (int i = 0; i < n; ++i)
        *p++ = ac[i];
    return p;
}

// Same text as "%u\t%u\t%u\t%u\t%u\t%d\t%u\t%04X\t%04X\t%s\t%u\t%u\t%u\t%u\t%u\t%u\n";
// the page number and its tab come ready in szPage (nPage bytes, at most 11).
char* putTsvRow(char* p, const char* szPage, size_t nPage, const PD_LETTER& l)
{
    std::memcpy(p, szPage, 12);
    p += nPage;
    p = putField(p, l.wLeft);
    p = putField(p, l.wTop);
    p = putField(p, l.wWidth);
    p = putField(p, l.wHeight);
    int32_t nBaseline = l.nBaseline;
    if (nBaseline < 0)
        *p++ = '-';
    p = putField(p, nBaseline < 0 ? uint32_t(-nBaseline) : uint32_t(nBaseline));
    p = putField(p, l.bSpacesBefore);
    p = putHexField(p, l.wCode);
    p = putHexField(p, l.wUnicode);
    p = putTsvChar(p, letterChar(l));
    *p++ = '\t';
    p = putField(p, l.dwFontIndex);
    p = putField(p, l.bLigature);
    p[0] = (l.bStyle & PD_LETTER_SLANTED) ? '1' : '0';
    p[1] = '\t';
    p = putField(p + 2, l.bFontSize);
    p[0] = (l.bFlags & PD_LETTER_LINE_END) ? '1' : '0';
    p[1] = '\t';
    p[2] = (l.bFlags & PD_LETTER_SPACE_AFTER) ? '1' : '0';
    p[3] = '\n';
    return p + 4;
}

void appendJsonLetter(std::string& s, const PD_LETTER& l, bool bFirst)
{
    char szRow[512];
    std::snprintf(szRow, sizeof(szRow),
                  "%s\n    {\"left\": %u, \"top\": %u, \"width\": %u, \"height\": %u, \"baseline\": %d, "
                  "\"spaces\": %u, \"code\": \"%04X\", \"unicode\": \"%04X\", \"char\": %s, \"font\": %u, "
                  "\"ligature\": %u, \"slanted\": %u, \"size\": %u, \"line_end\": %u, \"space_after\": %u}",
                  bFirst ? "" : ",", l.wLeft, l.wTop, l.wWidth, l.wHeight, l.nBaseline, l.bSpacesBefore, l.wCode,
                  l.wUnicode, jsonString(utf8Of(letterChar(l))).c_str(), l.dwFontIndex, l.bLigature,
                  (l.bStyle & PD_LETTER_SLANTED) ? 1u : 0u, l.bFontSize, (l.bFlags & PD_LETTER_LINE_END) ? 1u : 0u,
                  (l.bFlags & PD_LETTER_SPACE_AFTER) ? 1u : 0u);
    s += szRow;
}

// A page of the JSON: its number, size and rotation and its letters.
std::string jsonPage(const PD_CLI_DOC& doc, uint32_t dwPage, const PD_LETTER* pLetters, uint32_t dwCount)
{
    PD_PAGE_BOX box;
    bool bBox = doc.pageBox(dwPage, &box);
    std::string s = "\n  {\"page\": " + std::to_string(dwPage + 1);
    s += ", \"width_pt\": " + (bBox ? jsonNumber(box.dWidth) : "null");
    s += ", \"height_pt\": " + (bBox ? jsonNumber(box.dHeight) : "null");
    s += ", \"width_px\": " + (bBox ? jsonNumber(box.dPixelWidth) : "null");
    s += ", \"height_px\": " + (bBox ? jsonNumber(box.dPixelHeight) : "null");
    s += ", \"rotation\": " + (bBox ? std::to_string(box.dwRotation) : "null");
    s += ", \"letters\": [";
    for (uint32_t i = 0; i < dwCount; ++i)
        appendJsonLetter(s, pLetters[i], i == 0);
    s += dwCount ? "\n  ]}" : "]}";
    return s;
}

} // namespace

int runLetters(const PD_CLI_ARGS& args)
{
    return writeLetters(args, nullptr);
}

int writeLetters(const PD_CLI_ARGS& args, std::atomic<uint32_t>* pPagesWritten)
{
    PD_CLI_DOC doc;
    std::vector<uint32_t> pages;
    int nStatus = openDocPages(args, &doc, &pages);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    bool bJson = args.strFormat == "json";
    if (bJson)
        std::printf("{\"file\": %s, \"pages\": [", jsonString(doc.file()).c_str());
    else
        std::printf("page\tleft\ttop\twidth\theight\tbaseline\tspaces\tcode\tunicode\tchar\tfont\tligature\tslanted\t"
                    "size\tline_end\tspace_after\n");
    // The rows of a page, written into memory that is never cleared first.
    std::unique_ptr<char[]> pRows;
    size_t nRoom = 0;
    for (size_t k = 0; k < pages.size(); ++k) {
        const uint32_t dwPage = pages[k];
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        if (!doc.pageLetters(dwPage, &pLetters, &dwCount))
            return CLI_EXIT_ERROR;
        if (!args.bQuiet)
            doc.warnDropped(dwPage);
        if (bJson) {
            std::string strPage = (k ? "," : "") + jsonPage(doc, dwPage, pLetters, dwCount);
            std::fwrite(strPage.data(), 1, strPage.size(), stdout);
        } else {
            size_t nNeeded = size_t(dwCount) * kMaxRow + 12;
            if (nNeeded > nRoom) {
                pRows.reset(new char[nNeeded]);
                nRoom = nNeeded;
            }
            char szPage[12] = {0};
            size_t nPage = size_t(putField(szPage, dwPage + 1) - szPage);
            char* p = pRows.get();
            for (uint32_t i = 0; i < dwCount; ++i)
                p = putTsvRow(p, szPage, nPage, pLetters[i]);
            std::fwrite(pRows.get(), 1, size_t(p - pRows.get()), stdout);
        }
        if (!outputWritten())
            return CLI_EXIT_ERROR;
        if (pPagesWritten)
            pPagesWritten->fetch_add(1, std::memory_order_relaxed);
    }
    if (bJson)
        std::printf("%s]}\n", pages.empty() ? "" : "\n");
    return CLI_EXIT_OK;
}

int runText(const PD_CLI_ARGS& args)
{
    PD_CLI_DOC doc;
    std::vector<uint32_t> pages;
    int nStatus = openDocPages(args, &doc, &pages);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    for (uint32_t dwPage : pages) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        if (!doc.pageLetters(dwPage, &pLetters, &dwCount))
            return CLI_EXIT_ERROR;
        if (!args.bQuiet)
            doc.warnDropped(dwPage);
        std::string strText;
        bool bLineStart = true;  // no space at the start of a line
        bool bSpacePending = false;
        for (uint32_t i = 0; i < dwCount; ++i) {
            const PD_LETTER& l = pLetters[i];
            if ((l.bSpacesBefore > 0 || bSpacePending) && !bLineStart)
                strText += ' ';
            strText += utf8Of(letterChar(l));
            bLineStart = false;
            bSpacePending = (l.bFlags & PD_LETTER_SPACE_AFTER) != 0;
            if (l.bFlags & PD_LETTER_LINE_END) {
                strText += '\n';
                bLineStart = true;
                bSpacePending = false;
            }
        }
        strText += '\f';
        std::fwrite(strText.data(), 1, strText.size(), stdout);
        if (!outputWritten())
            return CLI_EXIT_ERROR;
    }
    return CLI_EXIT_OK;
}
