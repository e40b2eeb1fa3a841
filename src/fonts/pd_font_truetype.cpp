#include "fonts/pd_font_truetype.h"

#include <cctype>
#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "filters/pd_stream.h"
#include "fontmatch/pd_font_names.h"

namespace {

// Flags bit 3 of a font descriptor: the font's characters are not the
// standard Latin set.
const int32_t DESCRIPTOR_SYMBOLIC = 4;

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

// A tag's standard table, for the maps that have one: with bSymbol the symbol
// map too. False for any other map.
bool tableOfCharmap(FT_Encoding tag, bool bSymbol, PdEncodingKind* pKind, PdBuiltinEncoding* pTable)
{
    switch (tag) {
    case FT_ENCODING_ADOBE_STANDARD:
        *pKind = PD_ENCKIND_STANDARD;
        *pTable = PD_BUILTIN_STANDARD;
        return true;
    case FT_ENCODING_ADOBE_CUSTOM:
    case FT_ENCODING_APPLE_ROMAN:
    case FT_ENCODING_OLD_LATIN_2:
        *pKind = PD_ENCKIND_WINANSI;
        *pTable = PD_BUILTIN_WINANSI;
        return true;
    case FT_ENCODING_ADOBE_EXPERT:
        *pKind = PD_ENCKIND_MACROMAN;
        *pTable = PD_BUILTIN_MACROMAN;
        return true;
    case FT_ENCODING_MS_SYMBOL:
        *pKind = PD_ENCKIND_SYMBOL;
        *pTable = PD_BUILTIN_SYMBOL;
        return bSymbol;
    default:
        return false;
    }
}

void setTable(PD_FONT_DESC* pDesc, PdEncodingKind nKind, PdBuiltinEncoding nTable)
{
    pDesc->encodingKind = nKind;
    pDesc->setEncoding(std::make_unique<PD_ENC_NAMED>(nTable));
}

} // namespace

CPD_FONT_TRUETYPE::CPD_FONT_TRUETYPE(CPD_DICT* pDict, bool bSubstitute)
    : CPD_FONT_SIMPLE(PD_FONTKIND_TRUETYPE), m_nCodePath(CODES_THROUGH_ENCODINGS)
{
    const char* szBaseFont = readBaseFont(pDict);
    m_pdfDesc.fontKind = fontKindOf(pDict->getKey("Subtype"));

    readEncoding(pDict);
    m_useDesc.encodingKind = PD_ENCKIND_OTHER_NAME;
    readWidths(pDict);

    // The font descriptor: an embedded program (TrueType fonts only).
    CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
    bool bEmbeddedCase = false;
    bool bSymbolic = false;
    if (pDesc) {
        if (m_pdfDesc.fontKind == PD_FONTKIND_TRUETYPE) {
            CPD_OBJ* pFontFile2 = pDesc->getKey("FontFile2");
            if (pFontFile2) {
                bEmbeddedCase = true;
                if (CPD_STREAM* pStream = tryAs<CPD_STREAM>(pFontFile2))
                    writeEmbeddedProgram(pStream, PD_TEMP_TTF);
            }
        }
        CPD_INT* pFlags = tryAs<CPD_INT>(pDesc->getKey("Flags"));
        bSymbolic = pFlags && (pFlags->value() & DESCRIPTOR_SYMBOLIC) != 0;
    } else if (m_pdfDesc.fontKind != PD_FONTKIND_TRUETYPE) {
        m_nProgram = PD_PROGRAM_NO_DESCRIPTOR;
    }

    // A CID font without its program is served here too, and judged as a CID font.
    bool bCid = m_pdfDesc.fontKind == PD_FONTKIND_CIDTYPE0 || m_pdfDesc.fontKind == PD_FONTKIND_CIDTYPE2;
    PD_FONT_MATCH match = matchInstalled(readEvidence(pDict, pDesc, bCid));
    if (bEmbeddedCase && !bSubstitute) {
        m_useDesc.setFont(szBaseFont, m_szProgram, PD_FONTKIND_TRUETYPE, m_pdfDesc.style, 1.0);
    } else {
        double dScale = bSubstitute && match.bHasRatio ? match.dRatio : 1.0;
        m_useDesc.setFont(match.szFamily, match.szPath, PD_FONTKIND_TRUETYPE, match.dwStyle, dScale);
        copyCutString(m_szProgram, sizeof(m_szProgram), match.szPath);
    }
    m_matchDesc.setFont(match.szFamily, match.szPath, PD_FONTKIND_TRUETYPE, match.dwStyle, match.dScale);

    if (!openFace()) {
        if (m_bEmbedded) {
            m_bFailed = 1;
            return;
        }
        pdThrowMalformed();
    }

    CPD_OBJ* pToUnicode = pDict->getKey("ToUnicode");
    readToUnicode(&pToUnicode);

    chooseCharMap(bSymbolic);
    // The Symbol and ZapfDingbats fonts served by a substitute without a
    // symbol map: their codes would read as standard letters ('a' for
    // alpha, 'n' for the black square). The font's own encoding is the
    // base, as its program would give it.
    PdBuiltinEncoding nBuiltin;
    if ((!bEmbeddedCase || bSubstitute) && m_useDesc.encodingKind != PD_ENCKIND_SYMBOL &&
        standardSymbolicEncoding(szBaseFont, &nBuiltin)) {
        if (isDifferencesWithoutBase(m_pdfDesc)) {
            PD_ENC_NAMED builtin(nBuiltin);
            static_cast<PD_ENC_DIFFERENCES*>(m_pdfDesc.encoding.get())->rebaseFromFont(&builtin);
        } else if (!pDict->getKey("Encoding") && m_pdfDesc.encodingKind == PD_ENCKIND_STANDARD) {
            setTable(&m_pdfDesc, PD_ENCKIND_SYMBOL, nBuiltin);
        }
    }
    // Glyphs looked up while the encodings were being chosen may differ.
    forgetCodeGlyphs();
}

void CPD_FONT_TRUETYPE::readEncoding(CPD_DICT* pDict)
{
    CPD_OBJ* pEntry = pDict->getKey("Encoding");
    if (!pEntry) {
        if (m_pdfDesc.fontKind == PD_FONTKIND_TYPE1) {
            setTable(&m_pdfDesc, PD_ENCKIND_STANDARD, PD_BUILTIN_STANDARD);
        } else {
            m_pdfDesc.encodingKind = PD_ENCKIND_ABSENT;
        }
        return;
    }
    std::unique_ptr<PD_ENCODING> pEncoding;
    m_pdfDesc.encodingKind = selectSimpleEncoding(pEntry, nullptr, &pEncoding);
    m_pdfDesc.setEncoding(std::move(pEncoding));
}

void CPD_FONT_TRUETYPE::chooseCharMap(bool bSymbolic)
{
    FT_Face face = getFace();
    if (face->num_charmaps <= 0)
        return;
    m_useDesc.encodingKind = PD_ENCKIND_INVALID;
    m_useDesc.setEncoding(nullptr);
    if (bSymbolic && m_pdfDesc.encodingKind == PD_ENCKIND_ABSENT && chooseSymbolicMap())
        return;

    PdEncodingKind nKind;
    PdBuiltinEncoding nTable;
    if (!m_pdfDesc.encoding) {
        int i = (face->num_charmaps >= 2 && charmapTag(face, 0) == FT_ENCODING_UNICODE) ? 1 : 0;
        FT_Encoding tag = charmapTag(face, i);
        if (FT_Select_Charmap(face, tag) == 0) {
            // Symbol and Unicode maps: both sides stay without an object.
            if (!tableOfCharmap(tag, false, &nKind, &nTable))
                return;
            setTable(&m_pdfDesc, nKind, nTable);
            setTable(&m_useDesc, nKind, nTable);
        }
    } else {
        bool bDifferencesOnly = isDifferencesWithoutBase(m_pdfDesc);
        int i = 0;
        if (bDifferencesOnly) {
            if (face->num_charmaps >= 2) {
                i = charmapTag(face, 0) == FT_ENCODING_UNICODE ? 1 : 0;
                if (m_useDesc.name && containsSymbol(m_useDesc.name.get())) {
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
            m_useDesc.setEncoding(std::make_unique<PD_ENC_IDENTITY>());
            return;
        }
        FT_Encoding tag = charmapTag(face, i);
        if (FT_Select_Charmap(face, tag) == 0) {
            if (!tableOfCharmap(tag, true, &nKind, &nTable))
                return;
            setTable(&m_useDesc, nKind, nTable);
            if (bDifferencesOnly)
                static_cast<PD_ENC_DIFFERENCES*>(m_pdfDesc.encoding.get())->rebaseFromFont(m_useDesc.encoding.get());
        }
    }

    // A program with a Unicode map always serves through it.
    if (hasCharmap(face, FT_ENCODING_UNICODE) && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        m_useDesc.encodingKind = PD_ENCKIND_UNICODE;
        m_useDesc.setEncoding(std::make_unique<PD_ENC_IDENTITY>());
    }
}

bool CPD_FONT_TRUETYPE::chooseSymbolicMap()
{
    // Symbolic fonts read their codes in the program's own symbol table: read
    // through WinAnsi, the codes a subset numbers from 1 up would reach the
    // missing glyph. FreeType makes up a Unicode map from the glyph names of
    // a program without one (it has no cmap format): that one does not count.
    FT_Face face = getFace();
    for (int i = 0; i < face->num_charmaps; ++i)
        if (charmapTag(face, i) == FT_ENCODING_UNICODE && FT_Get_CMap_Format(face->charmaps[i]) >= 0)
            return false;
    for (FT_Encoding tag : {FT_ENCODING_MS_SYMBOL, FT_ENCODING_APPLE_ROMAN}) {
        if (!hasCharmap(face, tag) || FT_Select_Charmap(face, tag) != 0)
            continue;
        bool bSymbolMap = tag == FT_ENCODING_MS_SYMBOL;
        // WinAnsi gives the Unicode values where ToUnicode has none, as the
        // (1,0) map of a font without Encoding always had them.
        setTable(&m_pdfDesc, PD_ENCKIND_WINANSI, PD_BUILTIN_WINANSI);
        if (bSymbolMap)
            setTable(&m_useDesc, PD_ENCKIND_SYMBOL, PD_BUILTIN_SYMBOL);
        else
            setTable(&m_useDesc, PD_ENCKIND_WINANSI, PD_BUILTIN_WINANSI);
        m_nCodePath = bSymbolMap ? CODES_IN_SYMBOL_MAP : CODES_IN_MAC_MAP;
        return true;
    }
    return false;
}

bool CPD_FONT_TRUETYPE::findGlyphIndex(uint32_t dwCode, uint32_t* pdwGlyph) const
{
    if (m_nCodePath != CODES_THROUGH_ENCODINGS) {
        *pdwGlyph = FT_Get_Char_Index(getFace(), dwCode);
        // A (3,0) map holds a symbol font's codes as they are or from 0xF000 on.
        if (*pdwGlyph == 0 && m_nCodePath == CODES_IN_SYMBOL_MAP)
            *pdwGlyph = FT_Get_Char_Index(getFace(), 0xF000 + dwCode);
        return true;
    }
    if (!m_useDesc.encoding)
        return false;
    uint16_t wChar = m_pdfDesc.encoding->unicodeOf(dwCode);
    uint32_t dwMapCode = m_useDesc.encoding->codeOf(wChar);
    *pdwGlyph = FT_Get_Char_Index(getFace(), dwMapCode);
    return true;
}
