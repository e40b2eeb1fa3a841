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

// The letters of one page (0-based); false after printing the error.
bool pageLetters(const PD_CLI_DOC& doc, uint32_t dwPage, PD_LETTER** ppLetters, uint32_t* pdwCount)
{
    PdStatus status = PdGetLetters(doc.handle(), dwPage, ppLetters, pdwCount);
    if (status == PD_STATUS_OK)
        return true;
    std::fflush(stdout);
    reportError(doc.file(), "cannot read the letters of page " + std::to_string(dwPage + 1), status);
    return false;
}

// printf's formats, written out straight into one page buffer: a row per
// letter made printf, and then one write per field, most of the command's time
// on long documents.
const uint32_t kPowers[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The longest row: five 10-digit numbers, a signed baseline, two hex codes, a
// 4-byte character with its escape, the font index, four 3-digit numbers,
// two flags and the separators.
const size_t kMaxRow = 5 * 11 + 8 + 4 + 2 * 5 + 5 + 11 + 4 * 4 + 2 * 2 + 1;

// Numbers below 10,000, nearly every number of a row, as their digits from
// the left, four bytes each (the bytes past the last digit are overwritten by
// what follows).
struct PD_DIGITS4 {
    char ac[10000][4];
    constexpr PD_DIGITS4() : ac()
    {
        for (int v = 0; v < 10000; ++v) {
            int n = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : 4;
            for (int k = n - 1, r = v; k >= 0; --k, r /= 10)
                ac[v][k] = char('0' + r % 10);
        }
    }
};
constexpr PD_DIGITS4 g_digits4;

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

// Writes at least four bytes' room: the row buffer always has it.
inline char* putUnsigned(char* p, uint32_t v)
{
    if (v < 10) {
        *p = char('0' + v);
        return p + 1;
    }
    if (v < 10000) {
        std::memcpy(p, g_digits4.ac[v], 4);
        return p + (v < 100 ? 2 : v < 1000 ? 3 : 4);
    }
    return putLong(p, v);
}

char* putHex4(char* p, uint16_t v)
{
    static const char HEX[] = "0123456789ABCDEF";
    p[0] = HEX[v >> 12];
    p[1] = HEX[(v >> 8) & 15];
    p[2] = HEX[(v >> 4) & 15];
    p[3] = HEX[v & 15];
    return p + 4;
}

// The character as UTF-8, escaped as tsvField does (utf8Of never yields a
// control character, so only the backslash needs it).
char* putTsvChar(char* p, uint32_t dwChar)
{
    if (dwChar >= 0x20 && dwChar < 0x7F) {
        if (dwChar == '\\')
            *p++ = '\\';
        *p++ = char(dwChar);
        return p;
    }
    char ac[4];
    int n = utf8Encode(dwChar, ac);
    for (int i = 0; i < n; ++i)
        *p++ = ac[i];
    return p;
}

inline char* putFlag(char* p, bool b)
{
    p[0] = '\t';
    p[1] = b ? '1' : '0';
    return p + 2;
}

// Same text as "%u\t%u\t%u\t%u\t%u\t%d\t%u\t%04X\t%04X\t%s\t%u\t%u\t%u\t%u\t%u\t%u\n";
// the page number and its tab come ready in szPage (nPage bytes, at most 11).
char* putTsvRow(char* p, const char* szPage, size_t nPage, const PD_LETTER& l)
{
    std::memcpy(p, szPage, 12);
    p += nPage;
    const uint32_t adwFirst[] = {l.wLeft, l.wTop, l.wWidth, l.wHeight};
    for (uint32_t v : adwFirst) {
        p = putUnsigned(p, v);
        *p++ = '\t';
    }
    int32_t nBaseline = l.nBaseline;
    if (nBaseline < 0)
        *p++ = '-';
    p = putUnsigned(p, nBaseline < 0 ? uint32_t(-nBaseline) : uint32_t(nBaseline));
    *p++ = '\t';
    p = putUnsigned(p, l.bSpacesBefore);
    *p++ = '\t';
    p = putHex4(p, l.wCode);
    *p++ = '\t';
    p = putHex4(p, l.wUnicode);
    *p++ = '\t';
    p = putTsvChar(p, letterChar(l));
    *p++ = '\t';
    p = putUnsigned(p, l.dwFontIndex);
    *p++ = '\t';
    p = putUnsigned(p, l.bLigature);
    p = putFlag(p, (l.bStyle & PD_LETTER_SLANTED) != 0);
    *p++ = '\t';
    p = putUnsigned(p, l.bFontSize);
    p = putFlag(p, (l.bFlags & PD_LETTER_LINE_END) != 0);
    p = putFlag(p, (l.bFlags & PD_LETTER_SPACE_AFTER) != 0);
    *p++ = '\n';
    return p;
}

void printJsonRow(uint32_t dwPage, const PD_LETTER& l, bool bFirst)
{
    std::printf("%s\n  {\"page\": %u, \"left\": %u, \"top\": %u, \"width\": %u, \"height\": %u, \"baseline\": %d, "
                "\"spaces\": %u, \"code\": \"%04X\", \"unicode\": \"%04X\", \"char\": %s, \"font\": %u, "
                "\"ligature\": %u, \"slanted\": %u, \"size\": %u, \"line_end\": %u, \"space_after\": %u}",
                bFirst ? "" : ",", dwPage + 1, l.wLeft, l.wTop, l.wWidth, l.wHeight, l.nBaseline, l.bSpacesBefore,
                l.wCode, l.wUnicode, jsonString(utf8Of(letterChar(l))).c_str(), l.dwFontIndex, l.bLigature,
                (l.bStyle & PD_LETTER_SLANTED) ? 1u : 0u, l.bFontSize, (l.bFlags & PD_LETTER_LINE_END) ? 1u : 0u,
                (l.bFlags & PD_LETTER_SPACE_AFTER) ? 1u : 0u);
}

} // namespace

int runLetters(const std::vector<std::string>& args)
{
    PD_CLI_ARGS a;
    PD_CLI_DOC doc;
    std::vector<uint32_t> pages;
    int nStatus = openDocPages("letters", args, "--pages --format", &a, &doc, &pages);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    bool bJson = a.strFormat == "json";
    if (bJson)
        std::printf("[");
    else
        std::printf("page\tleft\ttop\twidth\theight\tbaseline\tspaces\tcode\tunicode\tchar\tfont\tligature\tslanted\t"
                    "size\tline_end\tspace_after\n");
    bool bFirst = true;
    // The rows of a page, written into memory that is never cleared first.
    std::unique_ptr<char[]> pRows;
    size_t nRoom = 0;
    for (uint32_t dwPage : pages) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        if (!pageLetters(doc, dwPage, &pLetters, &dwCount))
            return CLI_EXIT_ERROR;
        if (bJson) {
            for (uint32_t i = 0; i < dwCount; ++i) {
                printJsonRow(dwPage, pLetters[i], bFirst);
                bFirst = false;
            }
            continue;
        }
        size_t nNeeded = size_t(dwCount) * kMaxRow + 12;
        if (nNeeded > nRoom) {
            pRows.reset(new char[nNeeded]);
            nRoom = nNeeded;
        }
        char szPage[12] = {0};
        size_t nPage = size_t(putUnsigned(szPage, dwPage + 1) - szPage);
        szPage[nPage++] = '\t';
        char* p = pRows.get();
        for (uint32_t i = 0; i < dwCount; ++i)
            p = putTsvRow(p, szPage, nPage, pLetters[i]);
        std::fwrite(pRows.get(), 1, size_t(p - pRows.get()), stdout);
    }
    if (bJson)
        std::printf("%s]\n", bFirst ? "" : "\n");
    return CLI_EXIT_OK;
}

int runText(const std::vector<std::string>& args)
{
    PD_CLI_ARGS a;
    PD_CLI_DOC doc;
    std::vector<uint32_t> pages;
    int nStatus = openDocPages("text", args, "--pages", &a, &doc, &pages);
    if (nStatus != CLI_EXIT_OK)
        return nStatus;
    for (uint32_t dwPage : pages) {
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        if (!pageLetters(doc, dwPage, &pLetters, &dwCount))
            return CLI_EXIT_ERROR;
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
    }
    return CLI_EXIT_OK;
}
