#include "fontmatch/pd_font_select.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

int sampleSlotOf(uint32_t dwChar)
{
    if (dwChar >= '0' && dwChar <= '9')
        return static_cast<int>(dwChar - '0');
    if (dwChar >= 'A' && dwChar <= 'Z')
        return static_cast<int>(10 + dwChar - 'A');
    if (dwChar >= 'a' && dwChar <= 'z')
        return static_cast<int>(36 + dwChar - 'a');
    return -1;
}

namespace {

bool isUsable(int i)
{
    return g_sysFonts.pFonts[i].index != PD_SYSFONT_UNUSABLE;
}

uint32_t entryStyle(int i)
{
    const PD_SYSFONT& font = g_sysFonts.pFonts[i];
    uint32_t dwStyle = 0;
    if (font.script)
        dwStyle |= PD_STYLE_SCRIPT;
    if (font.bold)
        dwStyle |= PD_STYLE_BOLD;
    if (font.italic)
        dwStyle |= PD_STYLE_ITALIC;
    if (font.serif)
        dwStyle |= PD_STYLE_SERIF;
    return dwStyle;
}

void copyText(char* szOut, size_t nSize, const char* szIn)
{
    size_t n = std::strlen(szIn);
    if (n >= nSize)
        n = nSize - 1;
    std::memcpy(szOut, szIn, n);
    szOut[n] = 0;
}

void clearResult(PD_FONT_MATCH* pOut)
{
    pOut->nIndex = -1;
    pOut->szFamily[0] = 0;
    pOut->szPath[0] = 0;
    pOut->dwStyle = 0;
    pOut->dwKind = 5;
    pOut->bHasRatio = false;
    pOut->dRatio = 1.0;
    pOut->dScale = 1.0;
}

void fillResult(int i, PD_FONT_MATCH* pOut)
{
    clearResult(pOut);
    pOut->nIndex = i;
    copyText(pOut->szFamily, sizeof(pOut->szFamily), g_sysFonts.family[i]);
    size_t nDir = std::strlen(g_szFontsDir);
    copyText(pOut->szPath, sizeof(pOut->szPath), g_szFontsDir);
    copyText(pOut->szPath + nDir, sizeof(pOut->szPath) - nDir, g_sysFonts.fileName[i]);
    pOut->dwStyle = entryStyle(i);
}

// Marks the usable entries of the wanted style; three passes, each asking
// for less, stopping at the first that marks something. Returns the count.
int selectByStyle(uint32_t dwStyle)
{
    int nCount = g_sysFonts.nCount;
    for (int i = 0; i < nCount; ++i)
        g_sysFonts.pFonts[i].selected = 0;
    for (int nPass = 1; nPass <= 3; ++nPass) {
        uint32_t dwWanted = nPass == 1 ? (dwStyle & PD_STYLE_FACE) : (dwStyle & PD_STYLE_ITALIC);
        int nMarked = 0;
        for (int i = 0; i < nCount; ++i) {
            if (!isUsable(i))
                continue;
            const PD_SYSFONT& font = g_sysFonts.pFonts[i];
            uint32_t dwValue = 0;
            if (nPass == 1 && font.script)
                dwValue |= 8;
            if (nPass <= 2 && font.bold)
                dwValue |= 4;
            if (font.italic)
                dwValue |= 2;
            if (dwValue == dwWanted) {
                g_sysFonts.pFonts[i].selected = 1;
                ++nMarked;
            }
        }
        if (nMarked > 0)
            return nMarked;
    }
    return 0;
}

// Keeps the marked entries that pass the test; returns how many are left.
template <class TEST>
int keepMarked(int nMarked, TEST keep)
{
    if (nMarked <= 0)
        return 0;
    int nLeft = 0;
    for (int i = 0; i < g_sysFonts.nCount; ++i) {
        if (!g_sysFonts.pFonts[i].selected)
            continue;
        if (keep(i))
            ++nLeft;
        else
            g_sysFonts.pFonts[i].selected = 0;
    }
    return nLeft;
}

// Keeps the marked entries whose PostScript name holds the key and not
// "Black". An empty key is held by every name and says nothing: it keeps none.
int selectByName(const char* szKey, int nMarked)
{
    return keepMarked(nMarked, [szKey](int i) {
        const char* szPs = g_sysFonts.psName[i];
        return szKey[0] && std::strstr(szPs, szKey) && !std::strstr(szPs, "Black");
    });
}

// Keeps the marked entries of that family.
int selectByFamily(const char* szFamily, int nMarked)
{
    return keepMarked(nMarked, [szFamily](int i) { return std::strcmp(g_sysFonts.family[i], szFamily) == 0; });
}

// The family name without its spaces, as PostScript names and keys write it.
void compactFamily(const char* szFamily, char* szOut, size_t nSize)
{
    size_t n = 0;
    for (const char* p = szFamily; *p && n + 1 < nSize; ++p)
        if (*p != ' ')
            szOut[n++] = *p;
    szOut[n] = 0;
}

// Mean ratio of the PDF widths to the entry's glyph box widths, over the
// characters both sides have; false when there is no such character.
bool meanWidthRatio(int i, const PD_WIDTH_SAMPLE& sample, double* pdMean)
{
    PD_SYSFONT_METRICS& metrics = sysFontMetrics(i);
    if (metrics.unitsPerEm == 0)
        return false;
    double f = static_cast<double>(sample.unitsPerEm) / metrics.unitsPerEm;
    double dSum = 0.0;
    int nRatios = 0;
    for (int k = 0; k < PD_SYSFONT_GLYPHS; ++k) {
        metrics.ratios[k] = 0.0;
        if (metrics.widths[k] == 0)
            continue; // a glyph without extent says nothing about the width
        double dRatio = sample.widths[k] / (metrics.widths[k] * f);
        metrics.ratios[k] = dRatio;
        if (dRatio > 0.0) {
            dSum += dRatio;
            ++nRatios;
        }
    }
    if (nRatios == 0)
        return false;
    metrics.meanRatio = dSum / nRatios;
    *pdMean = metrics.meanRatio;
    return true;
}

bool isFamilyInstalled(const char* szFamily)
{
    for (int i = 0; i < g_sysFonts.nCount; ++i)
        if (isUsable(i) && std::strcmp(g_sysFonts.family[i], szFamily) == 0)
            return true;
    return false;
}

// Selects by style, then by name; when no name holds the key, by the
// installed family standing in for it (the key then becomes that family).
// Where the core family of the key's row is installed, the stand-ins take
// no part: the key, the generic word and the fallback choose as they would
// without them.
int selectByStyleAndName(char* szWork, size_t nSize, uint32_t dwStyle)
{
    int n = selectByName(szWork, selectByStyle(dwStyle));
    const PD_STAND_IN* pRow = n == 0 ? standInOf(szWork) : nullptr;
    if (!pRow || (pRow->szCoreFamily && isFamilyInstalled(pRow->szCoreFamily)))
        return n;
    for (const char* szFamily : pRow->aszFamilies) {
        if (!szFamily)
            break;
        n = selectByFamily(szFamily, selectByStyle(dwStyle));
        if (n > 0) {
            compactFamily(szFamily, szWork, nSize);
            return n;
        }
    }
    return 0;
}

// What an entry's weight and width classes say: PD_STYLE_LIGHT below the
// regular weight, PD_STYLE_CONDENSED below the normal width (0 classes, as
// a table made without them has, count as regular).
uint32_t entryAppearance(int i)
{
    const PD_SYSFONT& font = g_sysFonts.pFonts[i];
    uint32_t dwAppearance = 0;
    if (font.weightClass > 0 && font.weightClass <= 350)
        dwAppearance |= PD_STYLE_LIGHT;
    if (font.widthClass > 0 && font.widthClass < 5)
        dwAppearance |= PD_STYLE_CONDENSED;
    return dwAppearance;
}

// Of the normal width, neither light nor heavier than its bold flag says.
bool isRegularFace(int i)
{
    const PD_SYSFONT& font = g_sysFonts.pFonts[i];
    return entryAppearance(i) == 0 && (font.bold || font.weightClass < 550);
}

// The family-prefix rule: the marked entries whose PostScript name begins
// with the key's text before its first ',' and holds neither "Narrow" nor
// "Black" (none for an empty key); among them the entry of the key's own
// family wins, then the one whose weight and width match the font's, then
// the regular face, then the first in table order. -1 when none is left.
int prefixRuleChoice(const char* szKey, uint32_t dwStyle)
{
    char szPrefix[PD_NAME_BUFFER_SIZE];
    copyText(szPrefix, std::min(sizeof(szPrefix), std::strcspn(szKey, ",") + 1), szKey);
    size_t nPrefix = std::strlen(szPrefix);
    if (nPrefix == 0)
        return -1;
    const uint32_t dwAppearance = dwStyle & (PD_STYLE_LIGHT | PD_STYLE_CONDENSED);
    int nChosen = -1, nBestRank = 0;
    for (int i = 0; i < g_sysFonts.nCount; ++i) {
        const char* szPs = g_sysFonts.psName[i];
        if (!g_sysFonts.pFonts[i].selected || std::strncmp(szPs, szPrefix, nPrefix) != 0 ||
            std::strstr(szPs, "Narrow") || std::strstr(szPs, "Black"))
            continue;
        char szCompact[PD_SYSFONT_NAME_SIZE];
        compactFamily(g_sysFonts.family[i], szCompact, sizeof(szCompact));
        bool bOwnFamily = std::strcmp(szCompact, szPrefix) == 0 || std::strcmp(szPs, szPrefix) == 0;
        int nRank = (bOwnFamily ? 0 : 4) + (entryAppearance(i) == dwAppearance ? 0 : 2) + (isRegularFace(i) ? 0 : 1);
        if (nChosen < 0 || nRank < nBestRank) {
            nChosen = i;
            nBestRank = nRank;
        }
    }
    return nChosen;
}

// An entry's bold and italic state as style flags.
uint32_t boldItalicOf(int i)
{
    const PD_SYSFONT& font = g_sysFonts.pFonts[i];
    return (font.bold ? PD_STYLE_BOLD : 0u) | (font.italic ? PD_STYLE_ITALIC : 0u);
}

// The first usable entry of the family whose bold and italic state is
// dwWanted (never, when dwWanted asks for more); with bOrRegular its regular
// face when there is none such. -1 when the family has neither.
int faceOfFamily(const char* szFamily, uint32_t dwWanted, bool bOrRegular)
{
    int nRegular = -1;
    for (int i = 0; i < g_sysFonts.nCount; ++i) {
        if (!isUsable(i) || std::strcmp(g_sysFonts.family[i], szFamily) != 0)
            continue;
        uint32_t dwValue = boldItalicOf(i);
        if (dwValue == dwWanted)
            return i;
        if (bOrRegular && nRegular < 0 && dwValue == 0 && isRegularFace(i))
            nRegular = i;
    }
    return nRegular;
}

// The fallback's choice, -1 for an empty table.
int fallbackEntry(uint32_t dwStyle)
{
    // A folder with the Windows core families keeps their order, whatever the font's typeface.
    for (int r = 0; r < PD_CORE_STAND_INS; ++r) {
        int i = faceOfFamily(g_standIns[r].szCoreFamily, dwStyle & PD_STYLE_FACE, false);
        if (i >= 0)
            return i;
    }
    // Else the stand-ins: those of the font's typeface, then the others.
    uint32_t dwNature = (dwStyle & PD_STYLE_MONO) ? PD_STYLE_MONO : (dwStyle & PD_STYLE_SANS);
    for (bool bOwnNature : {true, false}) {
        for (int r = 0; r < PD_CORE_STAND_INS; ++r) {
            const PD_STAND_IN& row = g_standIns[r];
            if ((row.dwNature == dwNature) != bOwnNature)
                continue;
            for (const char* szFamily : row.aszFamilies) {
                int i = szFamily ? faceOfFamily(szFamily, dwStyle & (PD_STYLE_BOLD | PD_STYLE_ITALIC), true) : -1;
                if (i >= 0)
                    return i;
            }
        }
    }
    // A table of other families: a regular face of the requested style, else
    // of none, rather than whatever sorts first.
    const uint32_t dwWanted = dwStyle & (PD_STYLE_BOLD | PD_STYLE_ITALIC);
    int nFirst = -1, nRegular = -1;
    for (int i = 0; i < g_sysFonts.nCount; ++i) {
        if (!isUsable(i))
            continue;
        uint32_t dwValue = boldItalicOf(i);
        if (dwValue == dwWanted && isRegularFace(i))
            return i;
        if (nRegular < 0 && dwValue == 0 && isRegularFace(i))
            nRegular = i;
        if (nFirst < 0)
            nFirst = i;
    }
    return nRegular >= 0 ? nRegular : nFirst;
}

// The ratio of the PDF widths to the entry's advance widths: the median over
// the sample characters both have, rounded to hundredths, so that a family
// of the same metrics reports 1. Characters of the filler width are left
// out, unless the font's evidence (dwStyle) says monospaced: one width for
// all is then its typeface. False with fewer than 8 characters left, or none
// for a font whose evidence says condensed: its narrowness is known, a few
// characters tell by how much.
bool advanceRatio(int i, const PD_WIDTH_SAMPLE& sample, uint32_t dwStyle, double* pdScale)
{
    PD_SYSFONT_METRICS& metrics = sysFontMetrics(i);
    if (metrics.unitsPerEm == 0)
        return false;
    std::vector<int> slots;
    for (int k = 0; k < PD_SYSFONT_GLYPHS; ++k)
        if (sample.codes[k] != 0 && sample.widths[k] > 0 && metrics.advances[k] != 0)
            slots.push_back(k);
    bool bKeepFiller = (dwStyle & PD_STYLE_MONO) || sample.nFiller <= 0;
    double f = static_cast<double>(sample.unitsPerEm) / metrics.unitsPerEm;
    std::vector<double> ratios;
    for (int k : slots)
        if (bKeepFiller || sample.widths[k] != sample.nFiller)
            ratios.push_back(sample.widths[k] / (metrics.advances[k] * f));
    const size_t MIN_CHARACTERS = 8;
    if (ratios.empty() || (ratios.size() < MIN_CHARACTERS && !(dwStyle & PD_STYLE_CONDENSED)))
        return false;
    std::sort(ratios.begin(), ratios.end());
    size_t nMiddle = ratios.size() / 2;
    double dMedian = ratios.size() % 2 ? ratios[nMiddle] : (ratios[nMiddle - 1] + ratios[nMiddle]) / 2.0;
    *pdScale = std::round(dMedian * 100.0) / 100.0;
    return true;
}

// The style the host is told: the PDF font's own bold and italic, its serif
// where its evidence tells serif or sans, the entry's serif elsewhere.
uint32_t reportedStyle(uint32_t dwEvidence, uint32_t dwEntry)
{
    uint32_t dwStyle = (dwEntry & PD_STYLE_SCRIPT) | (dwEvidence & (PD_STYLE_BOLD | PD_STYLE_ITALIC));
    if (dwEvidence & (PD_STYLE_SERIF | PD_STYLE_SANS))
        return dwStyle | (dwEvidence & PD_STYLE_SERIF);
    return dwStyle | (dwEntry & PD_STYLE_SERIF);
}

} // namespace

void fallbackInstalledFont(uint32_t dwStyle, PD_FONT_MATCH* pOut)
{
    clearResult(pOut);
    int i = fallbackEntry(dwStyle);
    if (i >= 0)
        fillResult(i, pOut);
}

void matchInstalledFont(const char* szKey, uint32_t dwStyle, const PD_WIDTH_SAMPLE* pWidths, PD_FONT_MATCH* pOut)
{
    clearResult(pOut);
    char szWork[PD_NAME_BUFFER_SIZE];
    copyText(szWork, sizeof(szWork), szKey ? szKey : "");

    int n = selectByStyleAndName(szWork, sizeof(szWork), dwStyle);
    if (n == 0) {
        char szGeneric[PD_NAME_BUFFER_SIZE];
        genericFamily(szWork, szGeneric);
        copyText(szWork, sizeof(szWork), szGeneric);
        n = selectByStyleAndName(szWork, sizeof(szWork), dwStyle);
    }

    int nChosen = -1;
    std::vector<char> measured(g_sysFonts.nCount > 0 ? g_sysFonts.nCount : 0, 0);
    if (pWidths && pWidths->nWidths >= 53 && n >= 2 && pWidths->nFound > 0) {
        double dBest = 0.0;
        for (int i = 0; i < g_sysFonts.nCount; ++i) {
            if (!g_sysFonts.pFonts[i].selected || !isUsable(i))
                continue;
            double dMean = 0.0;
            if (!meanWidthRatio(i, *pWidths, &dMean))
                continue;
            measured[i] = 1;
            double dDistance = std::fabs(1.0 - dMean);
            if (dDistance < 256.0 && (nChosen < 0 || dDistance < dBest)) {
                nChosen = i;
                dBest = dDistance;
            }
        }
    }

    if (nChosen < 0 && n > 0)
        nChosen = prefixRuleChoice(szWork, dwStyle);

    if (nChosen < 0) {
        fallbackInstalledFont(dwStyle, pOut);
        return;
    }
    fillResult(nChosen, pOut);
    if (measured[nChosen]) {
        pOut->bHasRatio = true;
        pOut->dRatio = g_sysFonts.pMetrics[nChosen].meanRatio;
    }
}

void matchPdfFont(const PD_FONT_EVIDENCE& evidence, const PD_WIDTH_SAMPLE* pWidths, PD_FONT_MATCH* pOut)
{
    uint32_t dwStyle = styleFromEvidence(evidence);
    char szStripped[PD_NAME_BUFFER_SIZE];
    char szSubstitute[PD_NAME_BUFFER_SIZE];
    char szKey[PD_NAME_BUFFER_SIZE];
    stripSubsetPrefix(evidence.szName, szStripped);
    szSubstitute[0] = 0;
    // The standard names are those of simple fonts; a CID font goes by its own.
    if (!evidence.bCid)
        substituteStandardName(szStripped, szSubstitute);
    cutFamilyKey(szSubstitute[0] ? szSubstitute : szStripped, szKey);
    matchInstalledFont(szKey, dwStyle, pWidths, pOut);
    if (pOut->nIndex < 0)
        return;
    pOut->dwStyle = reportedStyle(dwStyle, pOut->dwStyle);
    double dScale = 1.0;
    if (pWidths && advanceRatio(pOut->nIndex, *pWidths, dwStyle, &dScale))
        pOut->dScale = dScale;
}
