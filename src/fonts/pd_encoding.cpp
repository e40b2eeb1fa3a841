/*
 * Turns the character codes of simple fonts into Unicode values, glyph names and texts, and
 * Unicode values back into codes. The built-in and string-number encodings read constant tables,
 * while the glyph-name and differences encodings fill their own 256 values and then build sorted
 * pairs from them for the way back. A differences encoding starts from a base, lays its names over
 * it, and can swap the base and lay the same names again. Whatever changes the values has to be
 * followed by buildReversePairs, or codeOf answers from the old ones. selectSimpleEncoding picks
 * the class from a font's Encoding entry.
 */
#include "fonts/pd_encoding.h"

#include <algorithm>
#include <cstring>

#include "fonts/pd_glyph_list.h"
#include "objects/pd_obj.h"

namespace {

// Bisection over pairs sorted by Unicode value; the pair found, or null.
template <typename PAIR>
const PAIR* searchReverse(const PAIR* pPairs, uint32_t dwCount, uint16_t wUnicode)
{
    // The bounds are signed because nHigh becomes -1 for an empty table or a value below the first
    // pair, which ends the loop. Where several pairs share a value, the one the bisection meets
    // first is returned.
    int32_t nLow = 0;
    int32_t nHigh = static_cast<int32_t>(dwCount) - 1;
    while (nLow <= nHigh)
    {
        int32_t nProbe = (nLow + nHigh) / 2;
        uint16_t wProbe = pPairs[nProbe].wUnicode;
        if (wProbe == wUnicode)
            return &pPairs[nProbe];
        if (wUnicode < wProbe)
            nHigh = nProbe - 1;
        else
            nLow = nProbe + 1;
    }
    return nullptr;
}

const PD_BUILTIN_ENCODING& builtin(PdBuiltinEncoding nTable)
{
    // A table number out of range falls back to the Standard table, so the index stays inside
    // PD_BUILTIN_ENCODINGS.
    return PD_BUILTIN_ENCODINGS[nTable < PD_BUILTIN_COUNT ? nTable : PD_BUILTIN_STANDARD];
}

} // namespace

bool builtinEncodingByName(const char* szName, PdBuiltinEncoding* pEncoding)
{
    if (szName == nullptr)
        return false;
    static const PdBuiltinEncoding s_named[] = {PD_BUILTIN_STANDARD, PD_BUILTIN_MACROMAN,
                                                PD_BUILTIN_WINANSI, PD_BUILTIN_MACEXPERT};
    for (PdBuiltinEncoding nTable : s_named)
    {
        if (std::strcmp(szName, PD_BUILTIN_ENCODINGS[nTable].szName) == 0)
        {
            // Written on a match alone: after a false return the caller's variable is as it was. A
            // null pEncoding just asks whether the name is known.
            if (pEncoding != nullptr)
                *pEncoding = nTable;
            return true;
        }
    }
    return false;
}

// --- PD_ENC_NAMED

PD_ENC_NAMED::PD_ENC_NAMED(PdBuiltinEncoding nTable)
    : m_nTable(nTable < PD_BUILTIN_COUNT ? nTable : PD_BUILTIN_STANDARD),
      m_pUnicode(builtin(m_nTable).pUnicode),
      m_dwPairCount(builtin(m_nTable).dwReverseCount),
      m_pPairs(builtin(m_nTable).pReverse)
{
}

uint16_t PD_ENC_NAMED::unicodeOf(uint32_t dwCode) const
{
    // Only the low byte counts, so code 0x141 reads as 0x41 and no code can index past the table.
    return m_pUnicode[dwCode & 0xFF];
}

uint32_t PD_ENC_NAMED::codeOf(uint16_t wUnicode) const
{
    const PD_CODE_PAIR* pPair = searchReverse(m_pPairs, m_dwPairCount, wUnicode);
    // 0 stands both for code 0 and for a value the table lacks; the caller cannot tell them apart.
    return pPair ? pPair->bCode : 0;
}

uint32_t PD_ENC_NAMED::bytesPerCode() const
{
    return 1;
}

const char* PD_ENC_NAMED::glyphNameOf(uint32_t) const
{
    return nullptr;
}

// --- PD_ENC_GLYPHS

PD_ENC_GLYPHS::PD_ENC_GLYPHS() : m_dwPairCount(0)
{
    std::memset(m_wUnicode, 0, sizeof(m_wUnicode));
    std::memset(m_pairs, 0, sizeof(m_pairs));
    clearNames();
    clearTexts();
}

void PD_ENC_GLYPHS::setListedName(uint32_t c, int32_t nListIndex)
{
    // Adding one turns a lookup's -1 into 0, the mark for no name, and stores list index 0 as 1.
    // The sum must stay below NAME_OTHER, or glyphNameOf would look for the name in m_otherNames.
    m_awName[c & 0xFF] = static_cast<uint16_t>(nListIndex + 1);
}

void PD_ENC_GLYPHS::setName(uint32_t c, const char* szName)
{
    c &= 0xFF;
    // The list's copy of a name serves as well as any other (names are
    // compared by their bytes) and costs no slot.
    int32_t nListed = lookupGlyphName(szName);
    if (szName == nullptr || nListed >= 0) {
        setListedName(c, nListed); // -1 for null: no name
        return;
    }
    // A code named again takes its old slot, even if it had a listed name in between. That keeps
    // the slots to 256 at most, so NAME_OTHER + nSlot fits in 16 bits.
    size_t nSlot = 0;
    while (nSlot < m_otherNames.size() && m_otherNames[nSlot].bCode != c)
        ++nSlot;
    if (nSlot == m_otherNames.size())
        m_otherNames.push_back({static_cast<uint8_t>(c), nullptr});
    m_otherNames[nSlot].szName = szName;
    m_awName[c] = static_cast<uint16_t>(NAME_OTHER + nSlot);
}

void PD_ENC_GLYPHS::clearNames()
{
    // Both go together: entries of m_awName from NAME_OTHER up are indexes into m_otherNames and
    // would point past its end if they stayed.
    std::memset(m_awName, 0, sizeof(m_awName));
    m_otherNames.clear();
}

PD_ENC_GLYPHS::PD_ENC_GLYPHS(const char* const szNames[256]) : PD_ENC_GLYPHS()
{
    const uint16_t* pWinAnsi = PD_BUILTIN_ENCODINGS[PD_BUILTIN_WINANSI].pUnicode;
    for (uint32_t dwCode = 0; dwCode < 256; ++dwCode)
    {
        const char* szName = szNames != nullptr ? szNames[dwCode] : nullptr;
        int32_t nIndex = lookupGlyphName(szName);
        if (nIndex >= 0)
            setListedName(dwCode, nIndex);
        // WinAnsi's value steps in only when the name is neither in the glyph list nor yields a
        // value. A listed name without a value leaves the code at 0.
        if (!assignName(dwCode, szName) && nIndex < 0)
            m_wUnicode[dwCode] = pWinAnsi[dwCode];
    }
    // Runs after the single names because it overrules the values they gave, and before the
    // reverse pairs, which are taken from the final values.
    if (szNames != nullptr)
        applyNumberedNames(szNames);
    buildReversePairs();
}

bool PD_ENC_GLYPHS::assignName(uint32_t c, const char* szName)
{
    uint16_t awUnits[PD_GLYPH_TEXT_MAX];
    uint32_t n = glyphNameText(szName, awUnits);
    // Called even when the name yields nothing: zero units wipe the value and text the code had
    // before, such as those of a base encoding.
    setText(c, awUnits, n);
    return n > 0;
}

void PD_ENC_GLYPHS::setText(uint32_t c, const uint16_t* pwUnits, uint32_t n)
{
    c &= 0xFF;
    // The single value is set for exactly one unit. For example, units 0x66 0x69 at code 70 give
    // m_wUnicode[70] = 0, a text of length 2, and bit 6 of m_adwHasText[2] (70 = 2 * 32 + 6).
    m_wUnicode[c] = n == 1 ? pwUnits[0] : 0;
    const PD_CODE_TEXT* pOld = findText(c);
    const size_t nOld = pOld ? static_cast<size_t>(pOld - m_texts.data()) : m_texts.size();
    if (n < 2) {
        if (pOld) {
            // The entry and its bit go together, since findText trusts the bit first. The units
            // themselves stay behind in m_textUnits until clearTexts.
            m_texts.erase(m_texts.begin() + nOld);
            m_adwHasText[c / 32] &= ~(1u << (c % 32));
        }
        return;
    }
    // The units are kept once: a rebase replaces the texts with its own.
    PD_CODE_TEXT text{static_cast<uint8_t>(c), static_cast<uint8_t>(n), static_cast<uint32_t>(m_textUnits.size())};
    if (pOld)
        m_texts[nOld] = text;
    else
        m_texts.push_back(text);
    m_adwHasText[c / 32] |= 1u << (c % 32);
    // The text's dwStart was taken from the size before this append, so it is the index of the
    // first unit added here. Growing the vector may move it, which is why texts keep an index and
    // not a pointer.
    m_textUnits.insert(m_textUnits.end(), pwUnits, pwUnits + n);
}

void PD_ENC_GLYPHS::clearTexts()
{
    // m_wUnicode is not touched here, so a caller that changes the base has to write all 256
    // values itself.
    m_textUnits.clear();
    m_texts.clear();
    std::memset(m_adwHasText, 0, sizeof(m_adwHasText));
}

const PD_ENC_GLYPHS::PD_CODE_TEXT* PD_ENC_GLYPHS::findText(uint32_t c) const
{
    // The bit settles the common case of no text without walking m_texts. The shift can use c
    // unmasked because 256 is a multiple of 32.
    if (!(m_adwHasText[(c & 0xFF) / 32] & (1u << (c % 32))))
        return nullptr;
    for (const PD_CODE_TEXT& text : m_texts)
        if (text.bCode == (c & 0xFF))
            return &text;
    return nullptr;
}

void PD_ENC_GLYPHS::applyNumberedNames(const char* const szNames[256])
{
    // Names such as a97 or g42 mean nothing by themselves (a97 is even a
    // dingbat of the glyph list); a font whose every name is the number of
    // its own code tells by that which code each glyph is. Decimal numbers
    // first, then hexadecimal ones, each for the whole encoding.
    for (int nBase : {10, 16}) {
        uint32_t nCount = 0;
        uint32_t nPrefix = 0;
        const char* szFirst = nullptr;
        bool bAll = true;
        for (uint32_t c = 0; c < 256 && bAll; ++c) {
            const char* szName = szNames[c];
            if (szName == nullptr || std::strcmp(szName, ".notdef") == 0)
                continue;
            PD_NUMBERED_NAME name;
            // One name that breaks the rule rules out the base for the whole encoding. G41 at code
            // 65 fails as decimal, 41 not being 65, but passes as hexadecimal, 0x41 being 65. The
            // prefix must also match the first name's in length and bytes, so a65 beside g66
            // fails.
            bAll = readNumberedName(szName, &name) &&
                   uint32_t(nBase == 10 ? name.nDecimal : name.nHex) == c &&
                   (szFirst == nullptr || (name.nPrefix == nPrefix && std::strncmp(szName, szFirst, nPrefix) == 0));
            if (szFirst == nullptr) {
                szFirst = szName;
                nPrefix = name.nPrefix;
            }
            ++nCount;
        }
        if (!bAll || nCount == 0)
            continue;
        for (uint32_t c = 0; c < 256; ++c) {
            if (szNames[c] == nullptr || std::strcmp(szNames[c], ".notdef") == 0)
                continue;
            // A control code names no character, and a glyph of these fonts
            // at the space codes has ink: what the name gave stays (the glyph
            // is still found by it).
            if (c <= 0x20 || (c >= 0x7F && c <= 0xA0))
                continue;
            // A single unit also removes a text of several units that the name may have given the
            // code.
            uint16_t wValue = static_cast<uint16_t>(c);
            setText(c, &wValue, 1);
        }
        // The first base that fits settles it; hexadecimal is tried only when decimal has failed.
        return;
    }
}

uint32_t PD_ENC_GLYPHS::textOf(uint32_t dwCode, const uint16_t** ppUnits) const
{
    // Without a text *ppUnits is left unwritten, so the count has to be looked at first. The
    // pointer given otherwise leads into m_textUnits and goes stale when a rebase clears or
    // refills it.
    const PD_CODE_TEXT* pText = findText(dwCode & 0xFF);
    if (pText == nullptr)
        return 0;
    *ppUnits = m_textUnits.data() + pText->dwStart;
    return pText->bLength;
}

void PD_ENC_GLYPHS::buildReversePairs()
{
    m_dwPairCount = 0;
    for (int nCode = 255; nCode >= 0; --nCode)
    {
        // Codes without a value get no pair, so a search for 0 finds nothing. At most 256 pairs
        // arise, which is the size of m_pairs.
        if (m_wUnicode[nCode] != 0)
        {
            m_pairs[m_dwPairCount].wUnicode = m_wUnicode[nCode];
            m_pairs[m_dwPairCount].bCode = static_cast<uint8_t>(nCode);
            ++m_dwPairCount;
        }
    }
    // Codes sharing a value may come back in any order; codeOf returns any one.
    std::sort(m_pairs, m_pairs + m_dwPairCount, [](const PD_CODE_PAIR& a, const PD_CODE_PAIR& b) {
        // searchReverse needs the order by value; the order by code makes the array the same each
        // time. If codes 32 and 160 both have 0x20, their pairs are neighbours, 32 first.
        return a.wUnicode != b.wUnicode ? a.wUnicode < b.wUnicode : a.bCode < b.bCode;
    });
}

uint16_t PD_ENC_GLYPHS::unicodeOf(uint32_t dwCode) const
{
    return m_wUnicode[dwCode & 0xFF];
}

uint32_t PD_ENC_GLYPHS::codeOf(uint16_t wUnicode) const
{
    const PD_CODE_PAIR* pPair = searchReverse(m_pairs, m_dwPairCount, wUnicode);
    return pPair ? pPair->bCode : 0;
}

uint32_t PD_ENC_GLYPHS::bytesPerCode() const
{
    return 1;
}

const char* PD_ENC_GLYPHS::glyphNameOf(uint32_t dwCode) const
{
    const uint16_t wName = m_awName[dwCode & 0xFF];
    if (wName == 0)
        return nullptr;
    // Undoes the coding of setName and setListedName: 0x8002 is m_otherNames[2], while 5 is
    // PD_GLYPH_LIST[4].
    return wName >= NAME_OTHER ? m_otherNames[wName - NAME_OTHER].szName : PD_GLYPH_LIST[wName - 1].szName;
}

// --- PD_ENC_SID

PD_ENC_SID::PD_ENC_SID()
    : m_pUnicode(PD_SID_UNICODE), m_dwPairCount(PD_SID_REVERSE_COUNT), m_pPairs(PD_SID_REVERSE),
      m_dwCodeLength(2)
{
}

uint16_t PD_ENC_SID::unicodeOf(uint32_t dwCode) const
{
    // String numbers are not cut to a byte as the codes of the 256-code tables are; a number past
    // the table has no value.
    return dwCode < PD_SID_COUNT ? m_pUnicode[dwCode] : 0;
}

uint32_t PD_ENC_SID::codeOf(uint16_t wUnicode) const
{
    const PD_SID_PAIR* pPair = searchReverse(m_pPairs, m_dwPairCount, wUnicode);
    return pPair ? pPair->dwSid : 0;
}

uint32_t PD_ENC_SID::bytesPerCode() const
{
    return m_dwCodeLength;
}

const char* PD_ENC_SID::glyphNameOf(uint32_t) const
{
    return nullptr;
}

// --- PD_ENC_IDENTITY

uint16_t PD_ENC_IDENTITY::unicodeOf(uint32_t dwCode) const
{
    // Codes above 16 bits lose their upper part: 0x12345 gives 0x2345.
    return static_cast<uint16_t>(dwCode);
}

uint32_t PD_ENC_IDENTITY::codeOf(uint16_t wUnicode) const
{
    return wUnicode;
}

uint32_t PD_ENC_IDENTITY::bytesPerCode() const
{
    return 2;
}

const char* PD_ENC_IDENTITY::glyphNameOf(uint32_t) const
{
    return nullptr;
}

// --- PD_ENC_DIFFERENCES

PD_ENC_DIFFERENCES::PD_ENC_DIFFERENCES(CPD_DICT* pDict)
    : m_bHasBase(pDict != nullptr && pDict->hasKey("BaseEncoding"))
{
    const uint16_t* pBase = nullptr;
    if (!hasBaseEncoding())
    {
        pBase = PD_BUILTIN_ENCODINGS[PD_BUILTIN_STANDARD].pUnicode;
    }
    else
    {
        // MacExpert and unknown bases start from no values at all.
        CPD_NAME* pName = tryAs<CPD_NAME>(pDict->getKey("BaseEncoding"));
        PdBuiltinEncoding nTable;
        // nTable is read only once a match has set it, which the order of these tests ensures.
        if (pName != nullptr && builtinEncodingByName(pName->text(), &nTable) && nTable != PD_BUILTIN_MACEXPERT)
            pBase = PD_BUILTIN_ENCODINGS[nTable].pUnicode;
    }
    // With no base table the zeros from the PD_ENC_GLYPHS constructor remain. Only values are
    // copied: a code that the Differences do not name has no glyph name, whatever the base.
    if (pBase != nullptr)
        std::memcpy(m_wUnicode, pBase, sizeof(m_wUnicode));
    readDifferences(pDict);
    applyDifferences();
    buildReversePairs();
}

bool PD_ENC_DIFFERENCES::hasBaseEncoding() const
{
    // Tells of the key and not of a usable table: an unknown base name still counts, and so keeps
    // both rebase methods from acting.
    return m_bHasBase;
}

void PD_ENC_DIFFERENCES::readDifferences(CPD_DICT* pDict)
{
    CPD_ARRAY* pArray = pDict != nullptr ? tryAs<CPD_ARRAY>(pDict->getKey("Differences")) : nullptr;
    if (pArray == nullptr)
        return;
    // 64 bits: an integer near the top of its range may still be advanced past.
    int64_t nCode = 0;
    for (uint32_t i = 0; i < pArray->count(); ++i)
    {
        CPD_OBJ* pElement = pArray->at(i);
        if (pElement != nullptr)
            pElement = pElement->resolve();
        if (pElement == nullptr)
            continue;
        if (pElement->kind() == PD_KIND_INT)
        {
            nCode = static_cast<CPD_INT*>(pElement)->value();
        }
        else if (pElement->kind() == PD_KIND_NAME)
        {
            if (nCode >= 0 && nCode <= 255)
            {
                const char* szName = static_cast<CPD_NAME*>(pElement)->text();
                // The name's offset is the size of m_names before the append below. An offset
                // holds while the vector grows, where a pointer would not.
                m_differences.push_back(PD_DIFFERENCE{static_cast<uint8_t>(nCode), static_cast<uint32_t>(m_names.size())});
                m_names.insert(m_names.end(), szName, szName + std::strlen(szName) + 1);
            }
            // Also counts names that land outside 0 to 255 and are dropped, so in [-1 /x /y] the
            // name y still reaches code 0.
            ++nCode;
        }
    }
}

void PD_ENC_DIFFERENCES::applyDifferences()
{
    if (m_differences.empty())
        return;
    // In array order, so the last name given to a code wins.
    for (const PD_DIFFERENCE& difference : m_differences)
    {
        const char* szName = m_names.data() + difference.nName;
        // setName may keep this pointer into m_names, so nothing may be added to m_names once the
        // names are applied.
        setName(difference.bCode, szName);
        // .notdef takes the base's value away from the code, yet stays as its glyph name.
        if (std::strcmp(szName, ".notdef") == 0)
            setText(difference.bCode, nullptr, 0);
        else
            assignName(difference.bCode, szName);
    }
    // Collected through glyphNameOf so that each code shows its last name only. Base codes come
    // out null and do not count against the numbered-name test.
    const char* aszNames[256];
    for (uint32_t c = 0; c < 256; ++c)
        aszNames[c] = glyphNameOf(c);
    applyNumberedNames(aszNames);
}

void PD_ENC_DIFFERENCES::rebaseFromCodes(uint32_t dwCount, const uint32_t* pdwSids)
{
    if (hasBaseEncoding())
        return;
    // The old names and texts have to go first, since applyDifferences writes only the codes it
    // names and leaves the others as they are.
    clearNames();
    clearTexts();
    uint32_t dwLimit = pdwSids == nullptr ? 0 : std::min<uint32_t>(dwCount, 256);
    // Codes past the given count, and string numbers past the table, get no value. A null array
    // makes the limit 0 and thus empties the whole base.
    for (uint32_t c = 0; c < 256; ++c)
        m_wUnicode[c] = c < dwLimit && pdwSids[c] < PD_SID_COUNT ? PD_SID_UNICODE[pdwSids[c]] : 0;
    applyDifferences();
    buildReversePairs();
}

void PD_ENC_DIFFERENCES::rebaseFromFont(const PD_ENCODING* pSource)
{
    if (hasBaseEncoding() || pSource == nullptr)
        return;
    // pSource has to be another object: these calls would wipe the texts that the loop below reads
    // from it.
    clearNames();
    clearTexts();
    for (int nCode = 255; nCode >= 0; --nCode) {
        const uint16_t* pUnits = nullptr;
        uint32_t n = pSource->textOf(static_cast<uint32_t>(nCode), &pUnits);
        // Only longer texts are copied as texts; for a count of 0 or 1 the value comes from
        // unicodeOf. Glyph names of pSource are not taken over.
        if (n > 1)
            setText(static_cast<uint32_t>(nCode), pUnits, n);
        else
            m_wUnicode[nCode] = pSource->unicodeOf(static_cast<uint32_t>(nCode));
    }
    applyDifferences();
    buildReversePairs();
}

// --- selection from a font's Encoding entry

PdEncodingKind selectSimpleEncoding(CPD_OBJ* pEntry, CPD_DICT* pEmptyDict, std::unique_ptr<PD_ENCODING>* ppEncoding)
{
    // Cleared at the start, so the returns below that make no object leave the caller with null.
    ppEncoding->reset();
    CPD_OBJ* pValue = pEntry != nullptr ? pEntry->resolve() : nullptr;
    // An entry that resolves to nothing is treated like an absent one.
    if (pValue == nullptr)
    {
        *ppEncoding = std::make_unique<PD_ENC_DIFFERENCES>(pEmptyDict);
        return PD_ENCKIND_ABSENT;
    }
    if (pValue->kind() == PD_KIND_DICT)
    {
        *ppEncoding = std::make_unique<PD_ENC_DIFFERENCES>(static_cast<CPD_DICT*>(pValue));
        return PD_ENCKIND_DICT;
    }
    if (pValue->kind() != PD_KIND_NAME)
        return PD_ENCKIND_INVALID;

    const char* szName = static_cast<CPD_NAME*>(pValue)->text();
    PdBuiltinEncoding nTable;
    if (builtinEncodingByName(szName, &nTable))
    {
        *ppEncoding = std::make_unique<PD_ENC_NAMED>(nTable);
        switch (nTable)
        {
        case PD_BUILTIN_MACROMAN: return PD_ENCKIND_MACROMAN;
        case PD_BUILTIN_WINANSI: return PD_ENCKIND_WINANSI;
        case PD_BUILTIN_MACEXPERT: return PD_ENCKIND_MACEXPERT;
        // builtinEncodingByName yields four tables, and the other three have their own cases, so
        // only the Standard table gets here.
        default: return PD_ENCKIND_STANDARD;
        }
    }
    if (std::strcmp(szName, "PDFDocEncoding") == 0)
        return PD_ENCKIND_PDFDOC;
    return PD_ENCKIND_OTHER_NAME;
}
