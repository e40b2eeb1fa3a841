#include "fontmatch/pd_font_names.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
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

// ---------------------------------------------------------------------------
// The evidence of a PDF font

// A text inside a name, unless the bytes after it begin with szNotBefore.
struct PD_NAME_PART
{
    const char* szText;
    const char* szNotBefore;
};

// Monospaced typefaces ...
const PD_NAME_PART g_monoParts[] = {
    {"Mono", nullptr},  {"Typewriter", nullptr}, {"Courier", nullptr}, {"Consolas", nullptr},
    {"Menlo", nullptr}, {"Monaco", nullptr},     {"NimbusMon", nullptr},
};
const char* const g_monoPrefixes[] = {"OCR", "txtt"};
// ... with slab serifs ...
const PD_NAME_PART g_slabMonoParts[] = {
    {"Courier", nullptr}, {"NimbusMon", nullptr}, {"FreeMono", nullptr}, {"Typewriter", nullptr},
};
const char* const g_slabMonoPrefixes[] = {"txtt", "LMMono"};
// ... and without (besides those with a sans word).
const PD_NAME_PART g_sansMonoParts[] = {
    {"Menlo", nullptr},          {"Consolas", nullptr},   {"Monaco", nullptr},     {"LiberationMono", nullptr},
    {"Cousine", nullptr},        {"SourceCode", nullptr}, {"RobotoMono", nullptr},
};
// Words of sans-serif typefaces, anywhere in the name (the CJK ones in UTF-8,
// and the GBK bytes of the Chinese "black" that names heiti faces).
const PD_NAME_PART g_sansParts[] = {
    {"Sans", nullptr},     {"Gothic", nullptr},  {"Grotesk", nullptr},  {"Hei", "sei"},
    {"Dotum", nullptr},    {"Gulim", nullptr},   {"KakuGo", nullptr},   {"KozGo", nullptr},
    {"MaruGo", nullptr},   {"\xE9\xBB\x91", nullptr}, {"\xE9\xBB\x92", nullptr},
    {"\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", nullptr}, {"\xBA\xDA", nullptr},
};
// Well-known sans-serif families whose names say nothing of it, in the
// family part of the name (before its first '-' or ',').
const PD_NAME_PART g_sansFamilies[] = {
    {"Arial", nullptr},     {"Helvetica", nullptr}, {"Calibri", nullptr},    {"Aptos", nullptr},
    {"Verdana", nullptr},   {"Tahoma", nullptr},    {"Segoe", nullptr},      {"Roboto", "Slab"},
    {"Myriad", nullptr},    {"Frutiger", nullptr},  {"Univers", "al"},       {"Futura", nullptr},
    {"Gill", nullptr},      {"Trebuchet", nullptr}, {"Candara", nullptr},    {"Corbel", nullptr},
    {"Geneva", nullptr},    {"Avenir", nullptr},    {"Optima", nullptr},     {"Lato", nullptr},
    {"Ubuntu", nullptr},    {"Carlito", nullptr},   {"Arimo", nullptr},      {"NimbusSan", nullptr},
    {"Swiss", nullptr},     {"Montserrat", nullptr}, {"Raleway", nullptr},   {"Impact", nullptr},
    {"Eurostile", nullptr}, {"Bahnschrift", nullptr},
};

bool hasPart(const char* szName, const PD_NAME_PART& part)
{
    size_t nLen = std::strlen(part.szText);
    for (const char* p = std::strstr(szName, part.szText); p; p = std::strstr(p + 1, part.szText)) {
        const char* szAfter = p + nLen;
        if (!part.szNotBefore || std::strncmp(szAfter, part.szNotBefore, std::strlen(part.szNotBefore)) != 0)
            return true;
    }
    return false;
}

template <size_t N>
bool hasAnyPart(const char* szName, const PD_NAME_PART (&parts)[N])
{
    for (const PD_NAME_PART& part : parts)
        if (hasPart(szName, part))
            return true;
    return false;
}

template <size_t N>
bool beginsWithAny(const char* szName, const char* const (&prefixes)[N])
{
    for (const char* szPrefix : prefixes)
        if (std::strncmp(szName, szPrefix, std::strlen(szPrefix)) == 0)
            return true;
    return false;
}

// The words of a name: it is split at every ASCII byte that is no letter or
// digit, and where a capital starts a word ("NimbusRomNo9L-MediItal": Nimbus,
// Rom, No9, L, Medi, Ital; "ITCFranklinGothic": ITC, Franklin, Gothic).
class PD_NAME_WORDS
{
public:
    explicit PD_NAME_WORDS(const char* szName) : m_nCount(0)
    {
        char* pOut = m_szBuffer;
        bool bInWord = false;
        for (const char* p = szName; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x80 && !std::isalnum(c)) {
                if (bInWord)
                    *pOut++ = 0;
                bInWord = false;
                continue;
            }
            if (bInWord && std::isupper(c)) {
                unsigned char cBefore = static_cast<unsigned char>(p[-1]);
                unsigned char cAfter = static_cast<unsigned char>(p[1]);
                if (std::islower(cBefore) || std::isdigit(cBefore) || (std::isupper(cBefore) && std::islower(cAfter))) {
                    *pOut++ = 0;
                    bInWord = false;
                }
            }
            if (!bInWord)
                m_apWords[m_nCount++] = pOut;
            bInWord = true;
            *pOut++ = static_cast<char>(c);
        }
        *pOut = 0;
    }
    int count() const { return m_nCount; }
    const char* word(int i) const { return i < m_nCount ? m_apWords[i] : ""; }

private:
    // Each byte of the name and at most one NUL after it.
    char m_szBuffer[2 * PD_NAME_BUFFER_SIZE];
    const char* m_apWords[PD_NAME_BUFFER_SIZE];
    int m_nCount;
};

// A word of a name that gives a style flag: the whole word, or with
// bPrefix its beginning; none when the next word is szNotNext.
struct PD_STYLE_TOKEN
{
    const char* szWord;
    bool bPrefix;
    const char* szNotNext;
    uint32_t dwFlag;
};

// Weight words: Semibold, Demi, Heavy and Black are bold, URW's "Medi" is
// their bold; Medium, Book and Regular are not. Any "Bold" or "bold" inside
// a word counts as well (see styleOfWords).
const PD_STYLE_TOKEN g_styleTokens[] = {
    {"Black", false, nullptr, PD_STYLE_BOLD},     {"Heavy", false, nullptr, PD_STYLE_BOLD},
    {"Blk", false, nullptr, PD_STYLE_BOLD},       {"Demi", false, "Light", PD_STYLE_BOLD},
    {"Dem", false, nullptr, PD_STYLE_BOLD},       {"Medi", false, nullptr, PD_STYLE_BOLD},
    {"Bd", false, nullptr, PD_STYLE_BOLD},        {"Sb", false, nullptr, PD_STYLE_BOLD},
    {"It", false, nullptr, PD_STYLE_ITALIC},      {"Ital", true, nullptr, PD_STYLE_ITALIC},
    {"Obli", true, nullptr, PD_STYLE_ITALIC},     {"Slant", true, nullptr, PD_STYLE_ITALIC},
    {"Inclin", true, nullptr, PD_STYLE_ITALIC},   {"Kursiv", true, nullptr, PD_STYLE_ITALIC},
    {"Light", false, nullptr, PD_STYLE_LIGHT},    {"Thin", false, nullptr, PD_STYLE_LIGHT},
    {"Hairline", false, nullptr, PD_STYLE_LIGHT}, {"Extralight", false, nullptr, PD_STYLE_LIGHT},
    {"Ultralight", false, nullptr, PD_STYLE_LIGHT}, {"Condensed", true, nullptr, PD_STYLE_CONDENSED},
    {"Cond", false, nullptr, PD_STYLE_CONDENSED}, {"Cn", false, nullptr, PD_STYLE_CONDENSED},
    {"Narrow", false, nullptr, PD_STYLE_CONDENSED}, {"Compressed", false, nullptr, PD_STYLE_CONDENSED},
};

bool tokenMatches(const PD_STYLE_TOKEN& token, const char* szWord, const char* szNext)
{
    size_t nLen = std::strlen(token.szWord);
    if (std::strncmp(szWord, token.szWord, nLen) != 0 || (!token.bPrefix && szWord[nLen] != 0))
        return false;
    return !token.szNotNext || std::strcmp(szNext, token.szNotNext) != 0;
}

// Japanese weights W6 to W12 are bold.
bool isBoldWeightCode(const char* szWord)
{
    if (szWord[0] != 'W' || !std::isdigit(static_cast<unsigned char>(szWord[1])))
        return false;
    char* pEnd = nullptr;
    long n = std::strtol(szWord + 1, &pEnd, 10);
    return *pEnd == 0 && n >= 6 && n <= 12;
}

// TeX font names: a prefix, a shape code and a point size ("CMBX10",
// "SFTI1000", "ectt1000"). The shape gives the typeface and the style.
struct PD_TEX_SHAPE
{
    const char* szShape;
    uint32_t dwStyle;
};

const uint32_t TEX_SERIF = PD_STYLE_SERIF;
const uint32_t TEX_SANS = PD_STYLE_SANS;
const uint32_t TEX_MONO = PD_STYLE_MONO | PD_STYLE_SERIF; // typewriter shapes are slab typefaces

// Computer Modern: r roman, b/bx bold, ti/sl/mi italic or slanted, ss sans, tt typewriter.
const PD_TEX_SHAPE g_cmShapes[] = {
    {"r", TEX_SERIF},   {"b", TEX_SERIF | PD_STYLE_BOLD},   {"bx", TEX_SERIF | PD_STYLE_BOLD},
    {"ti", TEX_SERIF | PD_STYLE_ITALIC},  {"sl", TEX_SERIF | PD_STYLE_ITALIC}, {"csc", TEX_SERIF},
    {"bxti", TEX_SERIF | PD_STYLE_BOLD | PD_STYLE_ITALIC}, {"bxsl", TEX_SERIF | PD_STYLE_BOLD | PD_STYLE_ITALIC},
    {"mi", TEX_SERIF | PD_STYLE_ITALIC},  {"mib", TEX_SERIF | PD_STYLE_BOLD | PD_STYLE_ITALIC},
    {"u", TEX_SERIF | PD_STYLE_ITALIC},   {"fi", TEX_SERIF | PD_STYLE_ITALIC}, {"dunh", TEX_SERIF},
    {"ff", TEX_SERIF},  {"fib", TEX_SERIF}, {"inch", TEX_SERIF}, {"vtt", TEX_SERIF},
    {"ss", TEX_SANS},   {"ssbx", TEX_SANS | PD_STYLE_BOLD}, {"ssi", TEX_SANS | PD_STYLE_ITALIC},
    {"ssdc", TEX_SANS | PD_STYLE_BOLD}, {"ssq", TEX_SANS}, {"ssqi", TEX_SANS | PD_STYLE_ITALIC},
    {"tt", TEX_MONO},   {"itt", TEX_MONO | PD_STYLE_ITALIC}, {"sltt", TEX_MONO | PD_STYLE_ITALIC},
    {"tcsc", TEX_MONO}, {"tex", TEX_MONO},
    {"sy", 0},          {"bsy", PD_STYLE_BOLD}, {"ex", 0},
};
// cm-super and EC: rm roman, bx bold, ti/sl italic, bi/bl bold italic, ss/sx/si sans, tt/it/st typewriter.
const PD_TEX_SHAPE g_ecShapes[] = {
    {"rm", TEX_SERIF},  {"bx", TEX_SERIF | PD_STYLE_BOLD}, {"ti", TEX_SERIF | PD_STYLE_ITALIC},
    {"sl", TEX_SERIF | PD_STYLE_ITALIC}, {"cc", TEX_SERIF},
    {"bi", TEX_SERIF | PD_STYLE_BOLD | PD_STYLE_ITALIC}, {"bl", TEX_SERIF | PD_STYLE_BOLD | PD_STYLE_ITALIC},
    {"xc", TEX_SERIF | PD_STYLE_BOLD},
    {"ss", TEX_SANS},   {"sx", TEX_SANS | PD_STYLE_BOLD}, {"si", TEX_SANS | PD_STYLE_ITALIC},
    {"so", TEX_SANS | PD_STYLE_BOLD | PD_STYLE_ITALIC},
    {"tt", TEX_MONO},   {"it", TEX_MONO | PD_STYLE_ITALIC}, {"st", TEX_MONO | PD_STYLE_ITALIC}, {"tc", TEX_MONO},
};

// The shape of a TeX font name; false for any other name.
bool texShapeOf(const char* szName, uint32_t* pdwStyle)
{
    if (std::strncmp(szName, "TeX-", 4) == 0)
        szName += 4;
    static const char* const s_aszPrefixes[] = {"cm", "sf", "ec", "tc", "CM", "SF", "EC", "TC"};
    bool bKnown = false;
    for (const char* szPrefix : s_aszPrefixes)
        bKnown = bKnown || std::strncmp(szName, szPrefix, 2) == 0;
    if (!bKnown)
        return false;
    char szShape[PD_NAME_BUFFER_SIZE];
    size_t n = 0;
    const char* p = szName + 2;
    for (; std::isalpha(static_cast<unsigned char>(*p)); ++p)
        szShape[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    szShape[n] = 0;
    if (n == 0 || !std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (*p)
        return false;
    bool bComputerModern = (szName[0] | 0x20) == 'c';
    const PD_TEX_SHAPE* pShapes = bComputerModern ? g_cmShapes : g_ecShapes;
    size_t nShapes = bComputerModern ? sizeof g_cmShapes / sizeof *g_cmShapes : sizeof g_ecShapes / sizeof *g_ecShapes;
    for (size_t i = 0; i < nShapes; ++i) {
        if (std::strcmp(pShapes[i].szShape, szShape) == 0) {
            *pdwStyle = pShapes[i].dwStyle;
            return true;
        }
    }
    return false;
}

// Bold, italic, light and condensed from the words of the name.
uint32_t styleOfWords(const char* szName)
{
    uint32_t dwStyle = 0;
    if (std::strstr(szName, "Bold") || std::strstr(szName, "bold"))
        dwStyle |= PD_STYLE_BOLD;
    PD_NAME_WORDS words(szName);
    for (int i = 0; i < words.count(); ++i) {
        const char* szWord = words.word(i);
        if (isBoldWeightCode(szWord))
            dwStyle |= PD_STYLE_BOLD;
        for (const PD_STYLE_TOKEN& token : g_styleTokens)
            if (tokenMatches(token, szWord, words.word(i + 1)))
                dwStyle |= token.dwFlag;
    }
    return dwStyle;
}

// The typeface marks of a name with the descriptor's Flags: monospaced first,
// then sans or serif; 0 when nothing speaks.
uint32_t natureOf(const char* szName, const PD_FONT_EVIDENCE& evidence)
{
    char szFamily[PD_NAME_BUFFER_SIZE];
    copyName(szFamily, szName, std::strcspn(szName, "-,"));
    bool bSans = hasAnyPart(szName, g_sansParts) || hasAnyPart(szFamily, g_sansFamilies) ||
                 hasAnyPart(szFamily, g_sansMonoParts);
    bool bSerifFlag = evidence.bHasFlags && (evidence.nFlags & 2);
    bool bMono = hasAnyPart(szName, g_monoParts) || beginsWithAny(szName, g_monoPrefixes) ||
                 (!evidence.bCid && evidence.bHasFlags && (evidence.nFlags & 1));
    if (bMono) {
        if (isSlabMonospace(szName))
            return PD_STYLE_MONO | PD_STYLE_SERIF;
        if (bSans)
            return PD_STYLE_MONO | PD_STYLE_SANS;
        return PD_STYLE_MONO | (bSerifFlag ? PD_STYLE_SERIF : 0);
    }
    if (bSans)
        return PD_STYLE_SANS;
    if (std::strstr(szName, "Serif") || bSerifFlag)
        return PD_STYLE_SERIF;
    return 0;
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

PD_FONT_EVIDENCE::PD_FONT_EVIDENCE()
    : szName{0}, bHasFlags(false), nFlags(0), bHasAngle(false), dItalicAngle(0.0), bHasWeight(false), dWeight(0.0),
      bCondensed(false), bCid(false)
{
}

void PD_FONT_EVIDENCE::setName(const char* szText)
{
    copyName(szName, szText ? szText : "");
}

bool isSlabMonospace(const char* szName)
{
    return szName && (hasAnyPart(szName, g_slabMonoParts) || beginsWithAny(szName, g_slabMonoPrefixes) ||
                      std::strstr(szName, "Serif"));
}

uint32_t styleFromEvidence(const PD_FONT_EVIDENCE& evidence)
{
    char szName[PD_NAME_BUFFER_SIZE];
    stripSubsetPrefix(evidence.szName, szName);
    uint32_t dwStyle = styleOfWords(szName);
    uint32_t dwShape = 0;
    // A TeX shape says all of the typeface (a symbol shape says it is none of the three).
    dwStyle |= texShapeOf(szName, &dwShape) ? dwShape : natureOf(szName, evidence);
    if (evidence.bHasFlags)
        dwStyle |= styleFromDescriptorFlags(evidence.nFlags) & PD_STYLE_FACE;
    if (evidence.bHasWeight && evidence.dWeight >= 600)
        dwStyle |= PD_STYLE_BOLD;
    if (evidence.bHasWeight && evidence.dWeight > 0 && evidence.dWeight <= 300)
        dwStyle |= PD_STYLE_LIGHT;
    if (evidence.bHasAngle && evidence.dItalicAngle != 0.0)
        dwStyle |= PD_STYLE_ITALIC;
    if (evidence.bCondensed)
        dwStyle |= PD_STYLE_CONDENSED;
    if (dwStyle & PD_STYLE_BOLD)
        dwStyle &= ~PD_STYLE_LIGHT;
    return dwStyle;
}

// ---------------------------------------------------------------------------
// Stand-ins

const PD_STAND_IN g_standIns[] = {
    {0, "Times New Roman", {"Times", "NimbusRom", "Tinos", "TeXGyreTermes", "FreeSerif", nullptr},
     {"Liberation Serif", "DejaVu Serif", nullptr}},
    {PD_STYLE_SANS, "Arial", {"Arial", "Helvetica", "NimbusSan", "Arimo", "TeXGyreHeros", "FreeSans"},
     {"Liberation Sans", "DejaVu Sans", nullptr}},
    {PD_STYLE_MONO, "Courier New", {"Courier", "NimbusMon", "Cousine", "FreeMono", "TeXGyreCursor", nullptr},
     {"Liberation Mono", "DejaVu Sans Mono", nullptr}},
    // Bitstream Vera lives on in DejaVu, with the same metrics.
    {PD_STYLE_MONO, nullptr, {"BitstreamVeraSansMono", nullptr}, {"DejaVu Sans Mono", nullptr}},
    {PD_STYLE_SANS, nullptr, {"BitstreamVeraSans", nullptr}, {"DejaVu Sans", nullptr}},
    {0, nullptr, {"BitstreamVeraSerif", nullptr}, {"DejaVu Serif", nullptr}},
};
const int PD_STAND_IN_COUNT = sizeof g_standIns / sizeof g_standIns[0];

const PD_STAND_IN* standInOf(const char* szKey)
{
    if (!szKey)
        return nullptr;
    for (const PD_STAND_IN& row : g_standIns) {
        for (const char* szWord : row.aszKeys) {
            if (szWord && std::strncmp(szKey, szWord, std::strlen(szWord)) == 0)
                return &row;
        }
    }
    return nullptr;
}
