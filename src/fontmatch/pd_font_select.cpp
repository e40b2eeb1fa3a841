#include "fontmatch/pd_font_select.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "fontmatch/pd_font_names.h"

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
        uint32_t dwWanted = nPass == 1 ? (dwStyle & ~PD_STYLE_SERIF) : (dwStyle & PD_STYLE_ITALIC);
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

// Keeps the marked entries whose PostScript name holds the key and not "Black".
int selectByName(const char* szKey, int nMarked)
{
    if (nMarked <= 0)
        return 0;
    int nLeft = 0;
    for (int i = 0; i < g_sysFonts.nCount; ++i) {
        if (!g_sysFonts.pFonts[i].selected)
            continue;
        const char* szPs = g_sysFonts.psName[i];
        if (!std::strstr(szPs, szKey) || std::strstr(szPs, "Black"))
            g_sysFonts.pFonts[i].selected = 0;
        else
            ++nLeft;
    }
    return nLeft;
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

// Linux systems rarely carry the three core families that PDF producers name; the
// metric-compatible Liberation families stand in for them (same advance widths).
const char* linuxAliasOf(const char* szKey)
{
    static const char* const s_szAliases[][2] = {
        {"TimesNewRoman", "LiberationSerif"}, {"Times", "LiberationSerif"},
        {"Arial", "LiberationSans"},          {"Helvetica", "LiberationSans"},
        {"CourierNew", "LiberationMono"},     {"Courier", "LiberationMono"},
    };
    for (const auto& alias : s_szAliases) {
        if (std::strncmp(szKey, alias[0], std::strlen(alias[0])) == 0)
            return alias[1];
    }
    return nullptr;
}

// Selects by style, then by name; when no name matches, tries the Linux stand-in of the key.
int selectByStyleAndName(char* szWork, size_t nSize, uint32_t dwStyle)
{
    int n = selectByName(szWork, selectByStyle(dwStyle));
    if (n == 0) {
        if (const char* szAlias = linuxAliasOf(szWork)) {
            n = selectByName(szAlias, selectByStyle(dwStyle));
            if (n > 0)
                copyText(szWork, nSize, szAlias);
        }
    }
    return n;
}

} // namespace

void fallbackInstalledFont(uint32_t dwStyle, PD_FONT_MATCH* pOut)
{
    static const char* const s_szFamilies[] = {"Times New Roman", "Arial", "Courier New",
                                               "Liberation Serif", "Liberation Sans", "Liberation Mono"};
    clearResult(pOut);
    uint32_t dwWanted = dwStyle & ~PD_STYLE_SERIF;
    for (const char* szFamily : s_szFamilies) {
        for (int i = 0; i < g_sysFonts.nCount; ++i) {
            if (!isUsable(i) || std::strcmp(g_sysFonts.family[i], szFamily) != 0)
                continue;
            const PD_SYSFONT& font = g_sysFonts.pFonts[i];
            uint32_t dwValue = (font.bold ? 4u : 0u) | (font.italic ? 2u : 0u);
            if (dwValue == dwWanted) {
                fillResult(i, pOut);
                return;
            }
        }
    }
    for (int i = 0; i < g_sysFonts.nCount; ++i) {
        if (isUsable(i)) {
            fillResult(i, pOut);
            return;
        }
    }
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

    if (nChosen < 0 && n > 0) {
        // Family-prefix rule: the PostScript name must begin with the key.
        const char* pComma = std::strchr(szWork, ',');
        size_t nPrefix = pComma ? static_cast<size_t>(pComma - szWork) : std::strlen(szWork);
        for (int i = 0; i < g_sysFonts.nCount; ++i) {
            if (g_sysFonts.pFonts[i].selected && std::strncmp(g_sysFonts.psName[i], szWork, nPrefix) != 0) {
                g_sysFonts.pFonts[i].selected = 0;
                --n;
            }
        }
        if (n >= 1) {
            for (int i = 0; i < g_sysFonts.nCount; ++i) {
                const char* szPs = g_sysFonts.psName[i];
                if (g_sysFonts.pFonts[i].selected && (std::strstr(szPs, "Narrow") || std::strstr(szPs, "Black"))) {
                    g_sysFonts.pFonts[i].selected = 0;
                    --n;
                }
            }
        }
        if (n >= 1) {
            for (int i = 0; i < g_sysFonts.nCount; ++i) {
                if (g_sysFonts.pFonts[i].selected) {
                    nChosen = i;
                    break;
                }
            }
        }
    }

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

void matchSimpleFont(const char* szBaseFont, uint32_t dwDeclaredStyle, const PD_WIDTH_SAMPLE* pWidths,
                     PD_FONT_MATCH* pOut)
{
    uint32_t dwStyle = styleFromName(szBaseFont) | dwDeclaredStyle;
    char szStripped[PD_NAME_BUFFER_SIZE];
    char szSubstitute[PD_NAME_BUFFER_SIZE];
    char szKey[PD_NAME_BUFFER_SIZE];
    stripSubsetPrefix(szBaseFont, szStripped);
    substituteStandardName(szStripped, szSubstitute);
    cutFamilyKey(szSubstitute[0] ? szSubstitute : szStripped, szKey);
    matchInstalledFont(szKey, dwStyle, pWidths, pOut);
}
