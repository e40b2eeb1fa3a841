#include "fontmatch/pd_font_names.h"

#include <cstddef>
#include <cstring>

namespace {

struct PD_STYLE_WORD
{
    const char* szWord;
    uint32_t dwFlag;
};

const PD_STYLE_WORD g_styleWords[] = {
    {"It", PD_STYLE_ITALIC},  {"Oblique", PD_STYLE_ITALIC}, {"Black", PD_STYLE_BOLD}, {"Bd", PD_STYLE_BOLD},
    {"Bold", PD_STYLE_BOLD},  {"bold", PD_STYLE_BOLD},      {"Demi", PD_STYLE_BOLD},  {"Heavy", PD_STYLE_BOLD},
    {"Sb", PD_STYLE_BOLD},    {"Serif", PD_STYLE_SERIF},
};

struct PD_SUBSTITUTE
{
    const char* szPdfWord;
    const char* szSubstitute;
};

// Scanned in order: "Times-Bold" is met before "Times-BoldItalic", and
// "Helvetica" before its styled names; only the family part matters.
const PD_SUBSTITUTE g_substitutes[] = {
    {"Times-Roman", "TimesNewRoman"},
    {"Times-Bold", "TimesNewRoman,Bold"},
    {"Times-Italic", "TimesNewRoman,Italic"},
    {"Times-BoldItalic", "TimesNewRoman,BoldItalic"},
    {"Helvetica", "Arial"},
    {"Helvetica-Bold", "Arial,Bold"},
    {"Helvetica-Oblique", "Arial,Oblique"},
    {"Helvetica-BoldOblique", "Arial,BoldOblique"},
    {"Courier", "CourierNew,"},
    {"Courier-Bold", "CourierNew,Bold"},
    {"Courier-Oblique", "CourierNew,Oblique"},
    {"Courier-BoldOblique", "CourierNew,BoldOblique"},
    {"Symbol", "Symbol"},
    {"ZapfDingbats", "Arial"},
};

const char* const g_genericFamilies[] = {
    "Monaco", "Chicago", "Bookman", "Arial",    "Courier",  "Garamond",     "Georgia",        "Times",
    "Verdana", "Helvetica", "Geneva", "Palatino", "New York", "Book Antiqua", "Century Gothic",
};

// Copies at most nLen bytes of szText (cut to the working buffer) into szOut.
void copyName(char* szOut, const char* szText, size_t nLen)
{
    if (nLen > static_cast<size_t>(PD_NAME_BUFFER_SIZE - 1))
        nLen = PD_NAME_BUFFER_SIZE - 1;
    std::memmove(szOut, szText, nLen);
    szOut[nLen] = 0;
}

void copyName(char* szOut, const char* szText)
{
    copyName(szOut, szText, std::strlen(szText));
}

} // namespace

uint32_t styleFromDescriptorFlags(int32_t nFlags)
{
    uint32_t dwFlags = static_cast<uint32_t>(nFlags);
    uint32_t dwStyle = 0;
    if (dwFlags & 0x40000)
        dwStyle |= PD_STYLE_BOLD;
    if (dwFlags & 64)
        dwStyle |= PD_STYLE_ITALIC;
    if (dwFlags & 8)
        dwStyle |= PD_STYLE_SCRIPT;
    if (dwFlags & 2)
        dwStyle |= PD_STYLE_SERIF;
    return dwStyle;
}

uint32_t styleFromName(const char* szName)
{
    if (!szName)
        return 0;
    uint32_t dwStyle = 0;
    for (const PD_STYLE_WORD& word : g_styleWords) {
        if (std::strstr(szName, word.szWord))
            dwStyle |= word.dwFlag;
    }
    return dwStyle;
}

void stripSubsetPrefix(const char* szName, char* szOut)
{
    if (!szName) {
        szOut[0] = 0;
        return;
    }
    const char* szPlus = std::strchr(szName, '+');
    copyName(szOut, szPlus ? szPlus + 1 : szName);
}

void substituteStandardName(const char* szName, char* szOut)
{
    if (szName) {
        for (const PD_SUBSTITUTE& row : g_substitutes) {
            if (std::strstr(szName, row.szPdfWord)) {
                copyName(szOut, row.szSubstitute);
                return;
            }
        }
    }
    szOut[0] = 0;
}

void cutFamilyKey(const char* szName, char* szOut)
{
    if (!szName) {
        szOut[0] = 0;
        return;
    }
    size_t nLen = std::strcspn(szName, ",");
    size_t nDot = std::strcspn(szName, ".");
    copyName(szOut, szName, nDot < nLen ? nDot : nLen);
}

void genericFamily(const char* szName, char* szOut)
{
    if (!szName) {
        szOut[0] = 0;
        return;
    }
    for (const char* szWord : g_genericFamilies) {
        if (std::strstr(szName, szWord)) {
            copyName(szOut, szWord);
            return;
        }
    }
    copyName(szOut, szName);
}

uint32_t exportStyle(uint32_t dwStyle)
{
    uint32_t dwOut = 0;
    if (dwStyle & PD_STYLE_BOLD)
        dwOut |= 1;
    if (dwStyle & PD_STYLE_ITALIC)
        dwOut |= 2;
    if (dwStyle & PD_STYLE_SERIF)
        dwOut |= 4;
    return dwOut;
}
