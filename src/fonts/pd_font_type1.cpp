/*
 * Builds an open FreeType face from a Type 1 font dictionary, with the tables that lead from a
 * character code to a glyph, a width and a box. The constructor settles the PDF's encoding,
 * chooses the embedded or installed program and opens it; readAfm, buildGlyphNameIndex and
 * chooseCharMap come after, since they read the face. Lookups join two encodings: m_pdfDesc turns
 * a code into a glyph name or Unicode value, and m_useDesc turns that value into a code of the
 * selected character map or charset. AFM tables, indexed by glyph, replace program widths and
 * vertical extents.
 */
#include "fonts/pd_font_type1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "filters/pd_stream.h"
#include "fonts/pd_cff.h"
#include "objects/pd_list.h"

namespace {

// FreeType's tag of Adobe's Latin-1 map: the Type 1 driver gives it to
// programs whose built-in encoding is ISOLatin1Encoding.
const uint32_t TAG_ADOBE_LATIN_1 = FT_MAKE_TAG('l', 'a', 't', '1');

const size_t AFM_LINE_SIZE = 256;

uint32_t charmapTag(FT_Face face, int i)
{
    return static_cast<uint32_t>(face->charmaps[i]->encoding);
}

// The map to select when the PDF leaves the choice to the program: the second
// when the first of several is the synthesised Unicode one.
int defaultCharmap(FT_Face face)
{
    // A lone map gives 0 whatever its tag; two maps with the Unicode one first give 1.
    return face->num_charmaps >= 2 && charmapTag(face, 0) == FT_ENCODING_UNICODE ? 1 : 0;
}

bool selectTag(FT_Face face, uint32_t dwTag)
{
    return FT_Select_Charmap(face, static_cast<FT_Encoding>(dwTag)) == 0;
}

// The integer after szKey in szLine; false when the key is missing.
bool afmInteger(const char* szLine, const char* szKey, long* pnValue)
{
    // The first occurrence of the key counts, and a key with no digits after it still succeeds
    // with the value 0. For "C 65 ; WX 722 ; N A ;" and the key "WX " the result is 722.
    const char* p = std::strstr(szLine, szKey);
    if (!p)
        return false;
    *pnValue = std::strtol(p + std::strlen(szKey), nullptr, 10);
    return true;
}

// One character metrics record of an AFM file; the name lies in a shared pool.
struct PD_AFM_RECORD
{
    uint32_t nName;
    uint16_t wWidth;
    double box[4];
};

// The AFM line's record, or false when it lacks "WX ", "; N " or " ; B ".
bool parseAfmLine(const char* szLine, PD_LIST<char>& names, PD_AFM_RECORD* pRecord)
{
    long nWidth;
    if (!afmInteger(szLine, "WX ", &nWidth))
        return false;
    const char* pName = std::strstr(szLine, "; N ");
    const char* pBox = std::strstr(szLine, " ; B ");
    if (!pName || !pBox)
        return false;
    pName += 4;
    // With an empty name the two keys share a space, so pBox lies one byte before pName. The
    // length computed below would then wrap to a huge unsigned value.
    if (pBox < pName)
        return false;
    long anBox[4] = {0, 0, 0, 0};
    char* pNext = const_cast<char*>(pBox + 5);
    // strtol moves pNext past each number it reads, so the four numbers are taken in the order
    // llx, lly, urx, ury. When nothing is left to read it returns 0 and stays where it is.
    for (long& n : anBox) {
        const char* pStart = pNext;
        n = std::strtol(pStart, &pNext, 10);
        if (*pNext == ' ')
            ++pNext;
    }
    size_t nLength = static_cast<size_t>(pBox - pName);
    // The offset is taken before the append, so it marks the new name's first byte. An offset
    // stays valid when the pool grows; readAfm adds it to the pool's start once reading is over.
    pRecord->nName = names.count();
    std::memcpy(names.append(static_cast<uint32_t>(nLength + 1)), pName, nLength);
    names[names.count() - 1] = 0;
    // The width is clamped to 16 bits instead of wrapping: -5 becomes 0 and 70000 becomes 65535.
    pRecord->wWidth = static_cast<uint16_t>(nWidth < 0 ? 0 : (nWidth > 0xFFFF ? 0xFFFF : nWidth));
    pRecord->box[0] = static_cast<double>(anBox[0]);
    // The second entry is the negated height and the fourth the lower edge: "B 15 -10 706 674" is
    // stored as {15, -684, 706, -10}. storeLoadedBox copies entries 1 and 3 in this layout.
    pRecord->box[1] = static_cast<double>(anBox[1] - anBox[3]);
    pRecord->box[2] = static_cast<double>(anBox[2]);
    pRecord->box[3] = static_cast<double>(anBox[1]);
    return true;
}

// Reads one line into szLine (cut to its first AFM_LINE_SIZE - 1 bytes, the
// rest of a longer line dropped). False at the end of the file.
bool readAfmLine(std::FILE* pFile, char* szLine)
{
    if (!std::fgets(szLine, static_cast<int>(AFM_LINE_SIZE), pFile))
        return false;
    size_t n = std::strlen(szLine);
    if (n > 0 && szLine[n - 1] == '\n')
        return true;
    int c;
    // Without this the tail of a long line would come back as a line of its own on the next call.
    // A last line without a newline ends the loop at once and still counts as read.
    while ((c = std::fgetc(pFile)) != EOF && c != '\n') {
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

CPD_FONT_TYPE1::CPD_FONT_TYPE1(CPD_DICT* pDict) : CPD_FONT_SIMPLE(PD_FONTKIND_TYPE1), m_nSidGlyphs(0)
{
    const char* szBaseFont = readBaseFont(pDict);

    std::unique_ptr<PD_ENCODING> pEncoding;
    m_pdfDesc.encodingKind = selectSimpleEncoding(pDict->getKey("Encoding"), nullptr, &pEncoding);
    m_pdfDesc.setEncoding(std::move(pEncoding));
    // Stays invalid until chooseCharMap finds an encoding that fits the opened program.
    m_useDesc.encodingKind = PD_ENCKIND_INVALID;
    m_pdfDesc.fontKind = fontKindOf(pDict->getKey("Subtype"));
    readWidths(pDict);

    CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
    if (pDesc) {
        // FontFile takes precedence; FontFile3 is looked at only when the first key is absent.
        CPD_OBJ* pProgram = pDesc->getKey("FontFile");
        if (!pProgram)
            pProgram = pDesc->getKey("FontFile3");
        if (CPD_STREAM* pStream = tryAs<CPD_STREAM>(pProgram))
            writeEmbeddedProgram(pStream, PD_TEMP_PFB);
    }

    // The match is made for embedded fonts as well: its ratio scales the embedded program, and
    // m_matchDesc is filled from it in both cases.
    PD_FONT_MATCH match = matchInstalled(readEvidence(pDict, pDesc, false));
    double dScale = match.bHasRatio ? match.dRatio : 1.0;
    PdFontKind nMatchKind = static_cast<PdFontKind>(match.dwKind);
    if (m_bEmbedded) {
        m_useDesc.setFont(szBaseFont, m_szProgram, PD_FONTKIND_TYPE1, m_pdfDesc.style, dScale);
    } else {
        m_useDesc.setFont(match.szFamily, match.szPath, nMatchKind, match.dwStyle, dScale);
        // From here on m_szProgram names the installed file, so the AFM lookup below works on one
        // path for both cases.
        copyCutString(m_szProgram, sizeof(m_szProgram), match.szPath);
    }
    m_matchDesc.setFont(match.szFamily, match.szPath, nMatchKind, match.dwStyle, match.dScale);

    CPD_OBJ* pToUnicode = pDict->getKey("ToUnicode");
    readToUnicode(&pToUnicode);

    if (!openFace()) {
        if (m_bEmbedded) {
            // Returning here leaves the name index, the character map choice and the AFM tables
            // unmade, so a font with m_bFailed set must not be asked for glyphs.
            m_bFailed = 1;
            return;
        }
        pdThrowMalformed();
    }

    // An AFM file beside the program, same name with the extension "afm".
    size_t nLength = std::strlen(m_szProgram);
    // The last three characters are replaced whatever they are, so "dir/font.pfb" becomes
    // "dir/font.afm" at the same length. A shorter path would make the offset nLength - 3 wrap.
    if (nLength >= 3) {
        char szAfm[PD_FONT_PATH_SIZE];
        std::memcpy(szAfm, m_szProgram, nLength + 1);
        std::memcpy(szAfm + nLength - 3, "afm", 3);
        // The result is not needed: without an AFM file both tables stay null, and declaredWidth
        // and storeLoadedBox test for that.
        readAfm(szAfm);
    }

    buildGlyphNameIndex();
    chooseCharMap();
    // Glyphs looked up while the encodings were being chosen may differ.
    forgetCodeGlyphs();
}

// ---------------------------------------------------------------------------
// AFM metrics and glyph names

bool CPD_FONT_TYPE1::readAfm(const char* szPath)
{
    // The face has to be open first, because AFM records are assigned to glyphs by the names the
    // face reports.
    if (!szPath || !hasFace())
        return false;
    std::FILE* pFile = std::fopen(szPath, "r");
    if (!pFile)
        return false;

    PD_LIST<PD_AFM_RECORD> records;
    PD_LIST<char> names;
    char szLine[AFM_LINE_SIZE];
    bool bInMetrics = false;
    // Parsing grows the two lists and may throw, so the file is closed on that path too before the
    // exception goes on.
    try {
        while (readAfmLine(pFile, szLine)) {
            if (!bInMetrics) {
                // The header is skipped up to and including the StartCharMetrics line; the next
                // line is the first one parsed as a record.
                bInMetrics = std::strncmp(szLine, "StartCharMetrics", 16) == 0;
                continue;
            }
            if (std::strncmp(szLine, "EndCharMetrics", 14) == 0)
                break;
            PD_AFM_RECORD record;
            if (std::strncmp(szLine, "C ", 2) == 0 && parseAfmLine(szLine, names, &record))
                records.push(record);
        }
    } catch (...) {
        std::fclose(pFile);
        throw;
    }
    std::fclose(pFile);

    // The pool's address is taken only now that no more names will be added, since the sort and
    // the search below both go through it.
    const char* pNames = names.items();
    // The order must be that of strcmp, because the bisection below compares with the same
    // function.
    std::sort(records.items(), records.items() + records.count(),
              [pNames](const PD_AFM_RECORD& a, const PD_AFM_RECORD& b) {
                  return std::strcmp(pNames + a.nName, pNames + b.nName) < 0;
              });

    m_pAfmWidths.reset();
    m_pAfmBoxes.reset();
    // Zeroed, so a glyph that is unnamed or not listed in the file keeps width 0 and an empty box.
    m_pAfmWidths = newZeroedHostArray<uint16_t>(m_nGlyphs);
    m_pAfmBoxes = newZeroedHostArray<PD_AFM_BOX>(m_nGlyphs);

    char szName[256];
    for (uint32_t g = 0; g < m_nGlyphs; ++g) {
        if (FT_Get_Glyph_Name(getFace(), g, szName, sizeof(szName)) != 0 || !szName[0])
            continue;
        int32_t nLow = 0;
        // Signed bounds let an empty list start with nHigh at -1, which skips the search.
        int32_t nHigh = static_cast<int32_t>(records.count()) - 1;
        while (nLow <= nHigh) {
            int32_t nProbe = (nLow + nHigh) / 2;
            int nCmp = std::strcmp(szName, pNames + records[nProbe].nName);
            if (nCmp == 0) {
                m_pAfmWidths[g] = records[nProbe].wWidth;
                std::memcpy(m_pAfmBoxes[g].v, records[nProbe].box, sizeof(m_pAfmBoxes[g].v));
                break;
            }
            if (nCmp < 0)
                nHigh = nProbe - 1;
            else
                nLow = nProbe + 1;
        }
    }
    // True means that the file was read, even if none of its names matched a glyph.
    return true;
}

void CPD_FONT_TYPE1::buildGlyphNameIndex()
{
    m_pGlyphNameIndex.reset();
    m_pNameBlock.reset();
    if (m_nGlyphs == 0)
        return;
    // All names go into one block, measured by a first pass.
    char szName[256];
    // A glyph whose name cannot be read counts as an empty name and still takes one byte. The
    // names ".notdef", "A" and "B" need 8 + 2 + 2 = 12 bytes.
    size_t nTotal = 0;
    for (uint32_t g = 0; g < m_nGlyphs; ++g) {
        if (FT_Get_Glyph_Name(getFace(), g, szName, sizeof(szName)) != 0)
            szName[0] = 0;
        nTotal += std::strlen(szName) + 1;
    }
    m_pNameBlock = newHostArray<char>(nTotal);
    m_pGlyphNameIndex = newHostArray<PD_GLYPH_NAME_ENTRY>(m_nGlyphs);
    size_t nUsed = 0;
    uint32_t i = 0;
    // The signed 64-bit counter can reach -1 and end the loop; an unsigned one would wrap past 0.
    // The order of filling does not matter, as the sort below decides the final one.
    for (int64_t g = static_cast<int64_t>(m_nGlyphs) - 1; g >= 0; --g, ++i) {
        if (FT_Get_Glyph_Name(getFace(), static_cast<FT_UInt>(g), szName, sizeof(szName)) != 0)
            szName[0] = 0;
        size_t n = std::strlen(szName);
        if (nUsed + n + 1 > nTotal)
            n = 0; // a name longer than in the first pass: keep inside the block
        // The clamp keeps the pointer on the block's last byte even if nUsed has run past the end,
        // so the terminator always has room.
        char* pName = m_pNameBlock.get() + std::min(nUsed, nTotal - 1);
        std::memcpy(pName, szName, n);
        pName[n] = 0;
        nUsed += n + 1;
        m_pGlyphNameIndex[i].dwGlyph = static_cast<uint32_t>(g);
        m_pGlyphNameIndex[i].szName = pName;
    }
    // Equal names are ordered by glyph index, which makes the result the same on every run
    // although std::sort is not stable.
    std::sort(m_pGlyphNameIndex.get(), m_pGlyphNameIndex.get() + m_nGlyphs,
              [](const PD_GLYPH_NAME_ENTRY& a, const PD_GLYPH_NAME_ENTRY& b) {
                  int nCmp = std::strcmp(a.szName, b.szName);
                  return nCmp != 0 ? nCmp < 0 : a.dwGlyph < b.dwGlyph;
              });
}

bool CPD_FONT_TYPE1::glyphOfName(const char* szName, uint32_t* pdwGlyph) const
{
    // Empty names are refused, otherwise the search could land on one of the unnamed glyphs, which
    // the index holds as empty strings.
    if (!m_pGlyphNameIndex || !szName || !szName[0])
        return false;
    int64_t nLow = 0;
    int64_t nHigh = static_cast<int64_t>(m_nGlyphs) - 1;
    while (nLow <= nHigh) {
        int64_t nProbe = (nLow + nHigh) / 2;
        int nCmp = std::strcmp(szName, m_pGlyphNameIndex[nProbe].szName);
        // When several glyphs share a name, the first one probed wins, not necessarily the lowest:
        // of three entries that are all equal, the probe (0 + 2) / 2 returns the middle one.
        if (nCmp == 0) {
            *pdwGlyph = m_pGlyphNameIndex[nProbe].dwGlyph;
            return true;
        }
        if (nCmp < 0)
            nHigh = nProbe - 1;
        else
            nLow = nProbe + 1;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Character maps and encodings

std::unique_ptr<PD_ENC_GLYPHS> CPD_FONT_TYPE1::encodingFromProgramNames()
{
    // The selected map gives each code's glyph, the program that glyph's name.
    const size_t NAME_SIZE = 256;
    // Each code owns a fixed slot of 256 bytes, so code 65 writes its name at offset 65 * 256 =
    // 16640 and the pointers in aszNames never overlap.
    PD_HOST_ARRAY<char> pNames = newHostArray<char>(256 * NAME_SIZE);
    const char* aszNames[256];
    for (int c = 255; c >= 0; --c) {
        aszNames[c] = nullptr;
        FT_UInt nGlyph = FT_Get_Char_Index(getFace(), static_cast<FT_ULong>(c));
        char* szName = pNames.get() + static_cast<size_t>(c) * NAME_SIZE;
        // Codes without a glyph, or whose glyph has no readable name, keep the null pointer set
        // above.
        if (nGlyph != 0 && FT_Get_Glyph_Name(getFace(), nGlyph, szName, NAME_SIZE) == 0)
            aszNames[c] = szName;
    }
    return std::make_unique<PD_ENC_GLYPHS>(aszNames);
}

bool CPD_FONT_TYPE1::usedEncodingOfTag(uint32_t dwTag, PdEncodingKind* pKind,
                                       std::unique_ptr<PD_ENCODING>* ppEncoding)
{
    // The map with this tag must already be selected, since the custom case reads the glyphs
    // through it. Tags not listed, the Unicode one among them, leave both outputs untouched, so
    // callers have to test the result.
    switch (dwTag) {
    case FT_ENCODING_ADOBE_STANDARD:
        *pKind = PD_ENCKIND_STANDARD;
        *ppEncoding = std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_STANDARD);
        return true;
    case FT_ENCODING_ADOBE_CUSTOM:
        *pKind = PD_ENCKIND_GLYPH_NAMES;
        *ppEncoding = encodingFromProgramNames();
        return true;
    case FT_ENCODING_ADOBE_EXPERT:
        *pKind = PD_ENCKIND_MACROMAN;
        *ppEncoding = std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_MACROMAN);
        return true;
    case FT_ENCODING_APPLE_ROMAN:
    case FT_ENCODING_OLD_LATIN_2:
    case TAG_ADOBE_LATIN_1:
        *pKind = PD_ENCKIND_WINANSI;
        *ppEncoding = std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_WINANSI);
        return true;
    default:
        return false;
    }
}

void CPD_FONT_TYPE1::useProgramCharset()
{
    // Set before the program is read, so the SID encoding stands even when the program turns out
    // not to be in compact font format. m_pSidGlyph is then null and findGlyphIndex leaves such
    // codes at glyph 0.
    m_useDesc.encodingKind = PD_ENCKIND_SID;
    m_useDesc.setEncoding(std::make_unique<PD_ENC_SID>());

    // Only a compact-font-format program has a charset; a Type 1 program
    // does not read as one.
    CPD_CFF_READER cff;
    if (!(m_memoryProgram.empty() ? cff.readFile(m_szProgram)
                                  : cff.read(m_memoryProgram.data(), m_memoryProgram.size())))
        return;
    // SIDs index the table directly, hence one entry more than the highest: a maximum of 390 needs
    // 391 entries. SIDs that no glyph carries stay 0, the missing glyph.
    m_nSidGlyphs = cff.maxSid() + 1;
    m_pSidGlyph = newZeroedHostArray<uint32_t>(m_nSidGlyphs);
    // FreeType numbers the glyphs of a CID-keyed program by their CIDs.
    for (int64_t g = static_cast<int64_t>(cff.glyphCount()) - 1; g >= 0; --g) {
        // Glyphs are visited from the last to the first, so of several with one SID the lowest is
        // written last and stays: if glyphs 9 and 5 share a SID, the entry ends as 5.
        uint32_t dwSid = cff.glyphSid(static_cast<uint32_t>(g));
        m_pSidGlyph[dwSid] = cff.isCidKeyed() ? dwSid : static_cast<uint32_t>(g);
    }
    // This table serves codes for which the PDF's encoding gives neither a known name nor a
    // Unicode value.
    m_pBuiltinGlyphs = newHostArray<uint32_t>(256);
    for (uint32_t c = 0; c < 256; ++c)
        m_pBuiltinGlyphs[c] = cff.codeGlyph(c);

    if (!isDifferencesWithoutBase(m_pdfDesc))
        return;
    // The program's own encoding becomes the base of the PDF's differences.
    uint32_t adwTable[256];
    std::memset(adwTable, 0, sizeof(adwTable));
    for (uint32_t g = 0; g < cff.glyphCount(); ++g) {
        uint32_t dwSid = cff.glyphSid(g);
        if (dwSid == 0)
            continue;
        // The search stops at the lowest code that carries the SID; codes matched by no glyph keep
        // 0.
        for (uint32_t c = 0; c < 256; ++c) {
            if (cff.codeSid(c) == dwSid) {
                adwTable[c] = dwSid;
                break;
            }
        }
    }
    // The cast relies on the isDifferencesWithoutBase test above, which must stay ahead of it.
    static_cast<PD_ENC_DIFFERENCES*>(m_pdfDesc.encoding.get())->rebaseFromCodes(256, adwTable);
}

void CPD_FONT_TYPE1::chooseCharMap()
{
    FT_Face face = getFace();
    // Without any character map FreeType cannot turn codes into glyphs, so the program's own
    // charset has to do it.
    if (face->num_charmaps <= 0) {
        useProgramCharset();
        return;
    }

    PdEncodingKind nKind;
    std::unique_ptr<PD_ENCODING> pEncoding;
    if (!m_pdfDesc.encoding) {
        // The PDF named no usable encoding: the program's stands for both.
        uint32_t dwTag = charmapTag(face, defaultCharmap(face));
        if (!selectTag(face, dwTag) || !usedEncodingOfTag(dwTag, &nKind, &pEncoding))
            return;
        m_useDesc.encodingKind = nKind;
        m_useDesc.setEncoding(std::move(pEncoding));
        // The first encoding object was moved into m_useDesc, so a second one is built: each
        // descriptor owns its own.
        usedEncodingOfTag(dwTag, &nKind, &pEncoding);
        m_pdfDesc.encodingKind = nKind;
        m_pdfDesc.setEncoding(std::move(pEncoding));
        return;
    }

    bool bNoBase = isDifferencesWithoutBase(m_pdfDesc);
    int i = 0;
    if (bNoBase) {
        i = defaultCharmap(face);
    } else {
        // An encoding that has its own base already gives Unicode values, so a Unicode map can be
        // asked directly. Only the first such map is tried; if it cannot be selected, the choice
        // falls back to map 0.
        for (int k = 0; k < face->num_charmaps; ++k) {
            if (charmapTag(face, k) != FT_ENCODING_UNICODE)
                continue;
            if (selectTag(face, FT_ENCODING_UNICODE)) {
                m_useDesc.encodingKind = PD_ENCKIND_UNICODE;
                m_useDesc.setEncoding(std::make_unique<PD_ENC_IDENTITY>());
                return;
            }
            break;
        }
    }
    uint32_t dwTag = charmapTag(face, i);
    if (!selectTag(face, dwTag) || !usedEncodingOfTag(dwTag, &nKind, &pEncoding))
        return;
    m_useDesc.encodingKind = nKind;
    m_useDesc.setEncoding(std::move(pEncoding));
    // Must follow setEncoding, because the used encoding just stored becomes the base for codes
    // that the Differences array does not mention.
    if (bNoBase)
        static_cast<PD_ENC_DIFFERENCES*>(m_pdfDesc.encoding.get())->rebaseFromFont(m_useDesc.encoding.get());
}

// ---------------------------------------------------------------------------
// Per-code glyph data

bool CPD_FONT_TYPE1::findGlyphIndex(uint32_t dwCode, uint32_t* pdwGlyph) const
{
    uint32_t& dwGlyph = *pdwGlyph;
    dwGlyph = 0;
    // A name finds its glyph without any character map, so glyphs that no map reaches are still
    // found here.
    if (glyphOfName(m_pdfDesc.encoding->glyphNameOf(dwCode), &dwGlyph))
        return true;
    uint16_t wUnicode = m_pdfDesc.encoding->unicodeOf(dwCode);
    FT_Face face = getFace();
    bool bHasMaps = face && face->num_charmaps > 0;
    // No Unicode value means there is nothing to look up in a map; only a program without maps has
    // the built-in table to fall back on.
    if (wUnicode == 0) {
        if (!bHasMaps && m_pBuiltinGlyphs && dwCode < 256)
            dwGlyph = m_pBuiltinGlyphs[dwCode];
        return true;
    }
    if (!m_useDesc.encoding)
        return true;
    // The value is turned back into a code of the selected map: with a WinAnsi map, U+0041 becomes
    // code 65, whatever code the PDF used for the letter.
    uint32_t dwMapCode = m_useDesc.encoding->codeOf(wUnicode);
    if (bHasMaps) {
        dwGlyph = FT_Get_Char_Index(getFace(), dwMapCode);
        // Limited to one-byte encodings, because the fallback walks exactly the codes 0 to 255.
        if (dwGlyph == 0 && m_useDesc.encoding->bytesPerCode() == 1)
            dwGlyph = glyphOfSharedValue(wUnicode, dwCode);
    } else if (m_pSidGlyph && dwMapCode < m_nSidGlyphs) {
        dwGlyph = m_pSidGlyph[dwMapCode];
    }
    return true;
}

uint32_t CPD_FONT_TYPE1::glyphOfSharedValue(uint16_t wUnicode, uint32_t dwCode) const
{
    // Several codes of the used encoding may share a value, and the one its
    // reverse search found may have no glyph: the code itself first, then any
    // other code with that value and a glyph serves.
    const PD_ENCODING* pUsed = m_useDesc.encoding.get();
    // If codes 45 and 173 share a value and the text used 173, then 173 is tried before the scan,
    // which would reach 45 first.
    if (dwCode < 256 && pUsed->unicodeOf(dwCode) == wUnicode) {
        FT_UInt nGlyph = FT_Get_Char_Index(getFace(), dwCode);
        if (nGlyph != 0)
            return nGlyph;
    }
    for (uint32_t c = 0; c < 256; ++c) {
        if (pUsed->unicodeOf(c) != wUnicode)
            continue;
        FT_UInt nGlyph = FT_Get_Char_Index(getFace(), c);
        if (nGlyph != 0)
            return nGlyph;
    }
    return 0;
}

uint32_t CPD_FONT_TYPE1::glyphAdvance(uint32_t dwGlyph, PD_ADVANCE* pOut)
{
    // Failure is reported only when glyph 0 cannot be loaded either.
    if (CPD_FONT_FREETYPE::glyphAdvance(dwGlyph, pOut) == PD_GLYPH_OK)
        return PD_GLYPH_OK;
    if (!loadGlyph(0, true))
        return PD_GLYPH_LOAD_FAILED;
    *pOut = loadedAdvance();
    return PD_GLYPH_OK;
}

double CPD_FONT_TYPE1::declaredWidth(const uint8_t* pCode, uint32_t dwGlyph, double dProgramWidth) const
{
    // AFM widths are thousandths of the em: 722 at scale 1.0 gives 0.722. A glyph outside the
    // table takes the width of glyph 0. The base class then gets this value in place of the
    // program's.
    if (m_pAfmWidths)
        dProgramWidth = m_pAfmWidths[dwGlyph < m_nGlyphs ? dwGlyph : 0] * m_useDesc.scaleX * 0.001;
    return CPD_FONT_SIMPLE::declaredWidth(pCode, dwGlyph, dProgramWidth);
}

bool CPD_FONT_TYPE1::storeLoadedBox(uint32_t dwGlyph)
{
    // The base class has to fill the entry first: only its vertical values are replaced below, and
    // the horizontal ones remain those of the outline.
    if (!CPD_FONT_FREETYPE::storeLoadedBox(dwGlyph))
        return false;
    if (m_pAfmBoxes) {
        // AFM values are in thousandths of the em, whatever the program's units.
        double sy = m_useDesc.scaleY;
        double* pEntry = boxEntry(dwGlyph);
        pEntry[1] = m_pAfmBoxes[dwGlyph].v[1] * sy * 0.001;
        pEntry[3] = m_pAfmBoxes[dwGlyph].v[3] * sy * 0.001;
    }
    return true;
}
