#include "fonts/pd_font_truetype.h"

#include <cctype>
#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "filters/pd_stream.h"
#include "fontmatch/pd_font_names.h"
#include "fonts/pd_ft_glyph.h"
#include "fonts/pd_simple_widths.h"
#include "platform/pd_platform.h"
#include "velmor/kelvane.h"

namespace {

FT_Encoding charmapTag(FT_Face face, int i)
{
    return face->charmaps[i]->encoding;
}

bool hasCharmap(FT_Face face, FT_Encoding tag)
{
    for (int i = 0; i < face->num_charmaps; ++i)
        if (charmapTag(face, i) == tag)
            return true;
    return false;
}

// The built-in encoding of the standard Symbol or ZapfDingbats font named
// szName (the family key of the name without its subset prefix); false for
// any other name.
bool standardSymbolicEncoding(const char* szName, PdBuiltinEncoding* pTable)
{
    char szBare[PD_NAME_BUFFER_SIZE], szFamily[PD_NAME_BUFFER_SIZE];
    stripSubsetPrefix(szName, szBare);
    cutFamilyKey(szBare, szFamily);
    if (std::strcmp(szFamily, "Symbol") == 0)
        *pTable = PD_BUILTIN_SYMBOL;
    else if (std::strcmp(szFamily, "ZapfDingbats") == 0)
        *pTable = PD_BUILTIN_ZAPFDINGBATS;
    else
        return false;
    return true;
}

bool containsSymbol(const char* szName)
{
    std::string strLower(szName);
    for (char& c : strLower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return strLower.find("symbol") != std::string::npos;
}

} // namespace

CPD_FONT_TRUETYPE::CPD_FONT_TRUETYPE(CPD_DICT* pDict, bool bSubstitute)
    : CPD_FONT(PD_FONTKIND_TRUETYPE), m_face(nullptr), m_nFirstChar(0), m_nLastChar(0), m_nWidths(0),
      m_pWidths(nullptr), m_pAdvanceCache(nullptr), m_pBoxCache(nullptr), m_bTempWritten(0), m_nGlyphs(0)
{
    m_szProgram[0] = 0;
    m_szTemp[0] = 0;
    std::memset(m_abCodeGlyphKnown, 0, sizeof m_abCodeGlyphKnown);
    try {
        freeWidthSample();

        CPD_NAME* pBaseFont = tryAs<CPD_NAME>(pDict->getKey("BaseFont"));
        const char* szBaseFont = pBaseFont ? pBaseFont->text() : "";
        m_pdfDesc.setName(szBaseFont);
        m_pdfDesc.setPath(nullptr);
        m_pdfDesc.style = 0;
        m_pdfDesc.scaleX = 1.0;
        m_pdfDesc.scaleY = 1.0;
        m_pdfDesc.fontKind = fontKindOf(pDict->getKey("Subtype"));

        readEncoding(pDict);
        m_useDesc.encodingKind = PD_ENCKIND_OTHER_NAME;
        readSimpleWidths(pDict, &m_nFirstChar, &m_nLastChar, &m_pWidths, &m_nWidths);

        // The font descriptor: an embedded program (TrueType fonts only) and flags.
        CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
        bool bEmbeddedCase = false;
        if (pDesc) {
            if (m_pdfDesc.fontKind == PD_FONTKIND_TRUETYPE) {
                CPD_OBJ* pFontFile2 = pDesc->getKey("FontFile2");
                if (pFontFile2) {
                    bEmbeddedCase = true;
                    writeEmbeddedProgram(pFontFile2);
                }
            }
            CPD_INT* pFlags = tryAs<CPD_INT>(pDesc->getKey("Flags"));
            if (pFlags)
                m_pdfDesc.style = styleFromDescriptorFlags(pFlags->value());
        } else if (m_pdfDesc.fontKind != PD_FONTKIND_TRUETYPE) {
            m_nProgram = PD_PROGRAM_NO_DESCRIPTOR;
        }

        // Match an installed TrueType font by name, style and widths.
        PD_FONT_MATCH match;
        matchSimpleFont(szBaseFont, m_pdfDesc.style, this, &match);

        if (bEmbeddedCase && !bSubstitute) {
            m_useDesc.setFont(szBaseFont, m_szProgram, PD_FONTKIND_TRUETYPE, m_pdfDesc.style, 1.0);
        } else {
            double dScale = bSubstitute && match.bHasRatio ? match.dRatio : 1.0;
            m_useDesc.setFont(match.szFamily, match.szPath, PD_FONTKIND_TRUETYPE, match.dwStyle, dScale);
            copyCutString(m_szProgram, sizeof(m_szProgram), match.szPath);
        }
        m_matchDesc.setFont(match.szFamily, match.szPath, PD_FONTKIND_TRUETYPE, match.dwStyle, 1.0);

        FT_Library library = pdFreeTypeLibrary();
        if (!library || !m_szProgram[0] || FT_New_Face(library, m_szProgram, 0, &m_face) != 0) {
            m_face = nullptr;
            release();
            if (m_bEmbedded) {
                m_bFailed = 1;
                return;
            }
            pdThrowMalformed();
        }

        m_nGlyphs = m_face->num_glyphs > 0 ? static_cast<uint32_t>(m_face->num_glyphs) : 0;
        m_pAdvanceCache = newGlyphCache(m_nGlyphs, 2);
        m_pBoxCache = newGlyphCache(m_nGlyphs, 4);

        CPD_OBJ* pToUnicode = pDict->getKey("ToUnicode");
        readToUnicode(&pToUnicode);

        FT_UInt nResolution = static_cast<FT_UInt>(faceUnitsPerEm(m_face));
        FT_Set_Char_Size(m_face, 64, 64, nResolution, nResolution);

        chooseCharMap();
        // The Symbol and ZapfDingbats fonts served by a substitute without a
        // symbol map: their codes would read as standard letters ('a' for
        // alpha, 'n' for the black square). The font's own encoding is the
        // base, as its program would give it.
        PdBuiltinEncoding nBuiltin;
        if ((!bEmbeddedCase || bSubstitute) && m_useDesc.encodingKind != PD_ENCKIND_SYMBOL &&
            standardSymbolicEncoding(szBaseFont, &nBuiltin)) {
            if (isDifferencesWithoutBase(m_pdfDesc)) {
                PD_ENC_NAMED builtin(nBuiltin);
                static_cast<PD_ENC_DIFFERENCES*>(m_pdfDesc.encoding)->rebaseFromFont(&builtin);
            } else if (!pDict->getKey("Encoding") && m_pdfDesc.encodingKind == PD_ENCKIND_STANDARD) {
                m_pdfDesc.encodingKind = PD_ENCKIND_SYMBOL;
                m_pdfDesc.setEncoding(new PD_ENC_NAMED(nBuiltin));
            }
        }
        // Glyphs looked up while the encodings were being chosen may differ.
        std::memset(m_abCodeGlyphKnown, 0, sizeof m_abCodeGlyphKnown);
    } catch (...) {
        release();
        throw;
    }
}

CPD_FONT_TRUETYPE::~CPD_FONT_TRUETYPE()
{
    release();
}

void CPD_FONT_TRUETYPE::release()
{
    if (m_face) {
        FT_Done_Face(m_face);
        m_face = nullptr;
    }
    if (m_bTempWritten) {
        removeFile(m_szTemp);
        m_bTempWritten = 0;
    }
    KlvFree(m_pWidths);
    m_pWidths = nullptr;
    m_nWidths = 0;
    KlvFree(m_pAdvanceCache);
    m_pAdvanceCache = nullptr;
    KlvFree(m_pBoxCache);
    m_pBoxCache = nullptr;
    m_nGlyphs = 0;
}

void CPD_FONT_TRUETYPE::readEncoding(CPD_DICT* pDict)
{
    CPD_OBJ* pEntry = pDict->getKey("Encoding");
    if (!pEntry) {
        if (m_pdfDesc.fontKind == PD_FONTKIND_TYPE1) {
            m_pdfDesc.encodingKind = PD_ENCKIND_STANDARD;
            m_pdfDesc.setEncoding(new PD_ENC_NAMED(PD_BUILTIN_STANDARD));
        } else {
            m_pdfDesc.encodingKind = PD_ENCKIND_ABSENT;
        }
        return;
    }
    PD_ENCODING* pEncoding = nullptr;
    m_pdfDesc.encodingKind = selectSimpleEncoding(pEntry, nullptr, &pEncoding);
    m_pdfDesc.setEncoding(pEncoding);
}

void CPD_FONT_TRUETYPE::writeEmbeddedProgram(CPD_OBJ* pFontFile2)
{
    CPD_STREAM* pStream = tryAs<CPD_STREAM>(pFontFile2);
    if (!pStream)
        return;
    m_bEmbedded = 1;
    m_nProgram = PD_PROGRAM_EMBEDDED;
    makeTempFontName(PD_TEMP_TTF, m_szTemp);
    copyCutString(m_szProgram, sizeof(m_szProgram), m_szTemp);
    if (m_szTemp[0] && writeFontProgram(pStream, m_szTemp, false))
        m_bTempWritten = 1;
}

void CPD_FONT_TRUETYPE::chooseCharMap()
{
    FT_Face face = m_face;
    if (face->num_charmaps <= 0)
        return;
    m_useDesc.encodingKind = PD_ENCKIND_INVALID;
    m_useDesc.setEncoding(nullptr);

    if (!m_pdfDesc.encoding) {
        int i = (face->num_charmaps >= 2 && charmapTag(face, 0) == FT_ENCODING_UNICODE) ? 1 : 0;
        FT_Encoding tag = charmapTag(face, i);
        if (FT_Select_Charmap(face, tag) == 0) {
            PdEncodingKind nKind;
            PdBuiltinEncoding nTable;
            switch (tag) {
            case FT_ENCODING_ADOBE_STANDARD:
                nKind = PD_ENCKIND_STANDARD;
                nTable = PD_BUILTIN_STANDARD;
                break;
            case FT_ENCODING_ADOBE_CUSTOM:
            case FT_ENCODING_APPLE_ROMAN:
            case FT_ENCODING_OLD_LATIN_2:
                nKind = PD_ENCKIND_WINANSI;
                nTable = PD_BUILTIN_WINANSI;
                break;
            case FT_ENCODING_ADOBE_EXPERT:
                nKind = PD_ENCKIND_MACROMAN;
                nTable = PD_BUILTIN_MACROMAN;
                break;
            default:
                return; // symbol and Unicode maps: both sides stay without an object
            }
            m_pdfDesc.encodingKind = nKind;
            m_pdfDesc.setEncoding(new PD_ENC_NAMED(nTable));
            m_useDesc.encodingKind = nKind;
            m_useDesc.setEncoding(new PD_ENC_NAMED(nTable));
        }
    } else {
        bool bDifferencesOnly = isDifferencesWithoutBase(m_pdfDesc);
        int i = 0;
        if (bDifferencesOnly) {
            if (face->num_charmaps >= 2) {
                i = charmapTag(face, 0) == FT_ENCODING_UNICODE ? 1 : 0;
                if (m_useDesc.name && containsSymbol(m_useDesc.name)) {
                    for (int k = i; k < face->num_charmaps; ++k) {
                        if (charmapTag(face, k) == FT_ENCODING_MS_SYMBOL) {
                            i = k;
                            break;
                        }
                    }
                }
            }
        } else if (hasCharmap(face, FT_ENCODING_UNICODE) && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
            m_useDesc.encodingKind = PD_ENCKIND_UNICODE;
            m_useDesc.setEncoding(new PD_ENC_IDENTITY());
            return;
        }
        FT_Encoding tag = charmapTag(face, i);
        if (FT_Select_Charmap(face, tag) == 0) {
            switch (tag) {
            case FT_ENCODING_APPLE_ROMAN:
            case FT_ENCODING_ADOBE_CUSTOM:
            case FT_ENCODING_OLD_LATIN_2:
                m_useDesc.encodingKind = PD_ENCKIND_WINANSI;
                m_useDesc.setEncoding(new PD_ENC_NAMED(PD_BUILTIN_WINANSI));
                break;
            case FT_ENCODING_ADOBE_EXPERT:
                m_useDesc.encodingKind = PD_ENCKIND_MACROMAN;
                m_useDesc.setEncoding(new PD_ENC_NAMED(PD_BUILTIN_MACROMAN));
                break;
            case FT_ENCODING_ADOBE_STANDARD:
                m_useDesc.encodingKind = PD_ENCKIND_STANDARD;
                m_useDesc.setEncoding(new PD_ENC_NAMED(PD_BUILTIN_STANDARD));
                break;
            case FT_ENCODING_MS_SYMBOL:
                m_useDesc.encodingKind = PD_ENCKIND_SYMBOL;
                m_useDesc.setEncoding(new PD_ENC_NAMED(PD_BUILTIN_SYMBOL));
                break;
            default:
                return;
            }
            if (bDifferencesOnly)
                static_cast<PD_ENC_DIFFERENCES*>(m_pdfDesc.encoding)->rebaseFromFont(m_useDesc.encoding);
        }
    }

    // A program with a Unicode map always serves through it.
    if (hasCharmap(face, FT_ENCODING_UNICODE) && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        m_useDesc.encodingKind = PD_ENCKIND_UNICODE;
        m_useDesc.setEncoding(new PD_ENC_IDENTITY());
    }
}

uint32_t CPD_FONT_TRUETYPE::getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph)
{
    *pdwGlyph = 0;
    if (!m_pdfDesc.encoding || !m_useDesc.encoding || !m_face)
        return PD_GLYPH_NONE;
    uint32_t dwCode = codeOf(pCode);
    if (dwCode < 256 && m_abCodeGlyphKnown[dwCode]) {
        *pdwGlyph = m_adwCodeGlyph[dwCode];
        return PD_GLYPH_OK;
    }
    uint16_t wChar = m_pdfDesc.encoding->unicodeOf(dwCode);
    uint32_t dwMapCode = m_useDesc.encoding->codeOf(wChar);
    *pdwGlyph = FT_Get_Char_Index(m_face, dwMapCode);
    if (dwCode < 256) {
        m_adwCodeGlyph[dwCode] = *pdwGlyph;
        m_abCodeGlyphKnown[dwCode] = 1;
    }
    return PD_GLYPH_OK;
}

bool CPD_FONT_TRUETYPE::loadGlyph(uint32_t dwGlyph, bool bIgnoreAdvance)
{
    return dwGlyph < m_nGlyphs && loadUnscaledGlyph(m_face, dwGlyph, bIgnoreAdvance);
}

uint32_t CPD_FONT_TRUETYPE::getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    if (!m_face)
        return PD_GLYPH_LOAD_FAILED;
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return PD_GLYPH_NONE;
    if (dwGlyph >= m_nGlyphs)
        return PD_GLYPH_LOAD_FAILED;
    double* pEntry = m_pAdvanceCache + 2 * static_cast<size_t>(dwGlyph);
    if (pEntry[0] == -1.0) {
        if (!loadGlyph(dwGlyph, true))
            return PD_GLYPH_LOAD_FAILED;
        double dUnits = faceUnitsPerEm(m_face);
        pEntry[0] = m_face->glyph->metrics.horiAdvance * m_useDesc.scaleX / dUnits;
        pEntry[1] = m_face->glyph->metrics.vertAdvance * m_useDesc.scaleY / dUnits;
        // The outline is loaded already: its box comes with it.
        double* pBox = m_pBoxCache + 4 * static_cast<size_t>(dwGlyph);
        if (pBox[2] < 0.0)
            measureLoadedGlyph(m_face, m_useDesc.scaleX, m_useDesc.scaleY, pBox);
    }
    pOut->dx = pEntry[0];
    pOut->dy = pEntry[1];
    // Widths belong to codes, the cache to glyphs: codes that share a glyph
    // (often the missing glyph of a subset) keep their own widths.
    int32_t nIndex = static_cast<int32_t>(codeOf(pCode)) - m_nFirstChar;
    if (m_pWidths && nIndex >= 0 && nIndex < m_nWidths)
        pOut->dx = m_pWidths[nIndex] * 0.001;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_TRUETYPE::getFontMetrics(PD_ADVANCE* pOut)
{
    pOut->dx = m_face ? m_face->max_advance_width * m_useDesc.scaleX / faceUnitsPerEm(m_face) : 0.0;
    pOut->dy = 1.0;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_TRUETYPE::glyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
    if (!m_face)
        return PD_GLYPH_LOAD_FAILED;
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return PD_GLYPH_NONE;
    if (dwGlyph >= m_nGlyphs)
        return PD_GLYPH_LOAD_FAILED;
    double* pEntry = m_pBoxCache + 4 * static_cast<size_t>(dwGlyph);
    if (pEntry[2] < 0.0) {
        if (!loadGlyph(dwGlyph, false) || !measureLoadedGlyph(m_face, m_useDesc.scaleX, m_useDesc.scaleY, pEntry))
            return PD_GLYPH_LOAD_FAILED;
    }
    boxFromEntry(pEntry, pOut);
    return PD_GLYPH_OK;
}

PD_GLYPH_OUTLINE* CPD_FONT_TRUETYPE::glyphOutline(const uint8_t* pCode)
{
    uint32_t dwGlyph;
    if (!m_face || getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return nullptr;
    if (!loadGlyph(dwGlyph, false))
        return nullptr;
    return copyLoadedOutline(m_face, 1.0, 1.0, &m_outline);
}

int CPD_FONT_TRUETYPE::buildWidthSample(uint16_t wUnitsPerEm)
{
    return sampleSimpleWidths(newWidthSample(wUnitsPerEm), m_pdfDesc.encoding, m_nFirstChar, m_nLastChar, m_pWidths,
                              m_nWidths);
}
