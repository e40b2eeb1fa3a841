/*
 * Steps through the codes of a copied string and asks the current font for each code's advance,
 * Unicode values and glyph box. setString resets the cursor, nextCode moves it, and the other
 * methods take the index it returned. That index is turned into bytes with the font's code length,
 * so the font must stay the same while a string is read. For one-byte and two-byte codes the
 * answers are kept in a memo on the font, where a bit per kind of answer tells which parts of an
 * entry are filled.
 */
#include "content/pd_text_run.h"

#include <cstring>

#include "fonts/pd_cmap.h"
#include "fonts/pd_encoding.h"

PD_TEXT_RUN::PD_TEXT_RUN()
    : m_pFont(nullptr), m_box{0, 0, 0, 0}, m_nIndex(-1), m_nLength(0), m_nSingle(1), m_wValue(0),
      m_winAnsi(PD_BUILTIN_WINANSI), m_nRoom(0)
{
}

void PD_TEXT_RUN::setString(const uint8_t* pBytes, uint32_t nLength)
{
    // Keeps the sum nLength + PADDING below from wrapping round to a small allocation.
    if (nLength > 0xFFFFFFFFu - PADDING)
        pdThrowNoMemory();
    // The buffer only grows, and its old bytes are not carried over, so pBytes must not point into
    // the present copy.
    if (!m_pBytes || m_nRoom < nLength + PADDING) {
        m_pBytes = newHostArray<uint8_t>(nLength + PADDING);
        m_nRoom = nLength + PADDING;
    }
    if (nLength)
        std::memcpy(m_pBytes.get(), pBytes, nLength);
    // Needed on a reused buffer too, where bytes of a longer string may follow. With two-byte
    // codes the string 41 42 43 reads as 0x4142, then 0x4300.
    std::memset(m_pBytes.get() + nLength, 0, PADDING);
    m_nLength = nLength;
    m_nIndex = -1;
    m_codeStarts.clear();
    m_codeLengths.clear();
}

int32_t PD_TEXT_RUN::nextVariableCode()
{
    // Codes of 1 and 2 bytes start at 0 and 1, so the next one starts at 3.
    uint32_t nNext = m_codeStarts.empty() ? 0 : m_codeStarts.back() + m_codeLengths.back();
    if (!m_pBytes || nNext >= m_nLength || m_codeStarts.size() >= uint32_t(INT32_MAX))
        return -1;
    uint32_t n = m_pFont->encoding()->codeLength(m_pBytes.get() + nNext, m_nLength - nNext);
    // A length of 0 would stop the cursor for good, and one above PADDING could read past the
    // buffer; either counts as one byte.
    if (n < 1 || n > PADDING)
        n = 1;
    m_codeStarts.push_back(nNext);
    m_codeLengths.push_back(static_cast<uint8_t>(n));
    m_nIndex = int32_t(m_codeStarts.size() - 1);
    return m_nIndex;
}

uint32_t PD_TEXT_RUN::variableCodeAt(int32_t i) const
{
    const uint8_t* p = codeBytes(i);
    // The first byte ends up highest: 81 40 gives 0x8140.
    uint32_t dwCode = 0;
    for (uint32_t k = 0; k < codeLengthAt(i); ++k)
        dwCode = (dwCode << 8) | p[k];
    return dwCode;
}

PD_CODE_MEMO* PD_TEXT_RUN::memo()
{
    if (!m_pBytes || !m_pFont || !m_pFont->encoding())
        return nullptr;
    // Codes of several lengths (0) get no memo, so their callers ask the font each time.
    if (bytesPerCode() != 1 && bytesPerCode() != 2)
        return nullptr;
    // The memo belongs to the font, so its answers serve later strings shown in the same font.
    if (!m_pFont->m_pCodeMemo) {
        PD_HOST_PTR<PD_CODE_MEMO> pMemo = newHostRecord<PD_CODE_MEMO>();
        // Only the marks and codes are set: an entry is written before it is read.
        std::memset(pMemo->abKnown, 0, sizeof pMemo->abKnown);
        for (uint32_t s = 0; s < 256; ++s)
            pMemo->awCode[s] = static_cast<uint16_t>(s);
        m_pFont->m_pCodeMemo = std::move(pMemo);
    }
    return m_pFont->m_pCodeMemo.get();
}

PD_VERTICAL_METRICS PD_TEXT_RUN::verticalOf(int32_t i)
{
    PD_VERTICAL_METRICS metrics{-1.0, 0.0, 0.88};
    if (m_pBytes && m_pFont)
        m_pFont->getVerticalMetrics(codeBytes(i), &metrics);
    return metrics;
}

PD_ADVANCE PD_TEXT_RUN::advanceOf(int32_t i)
{
    PD_ADVANCE adv{0, 0};
    if (!m_pBytes || !m_pFont)
        return adv;
    if (PD_CODE_MEMO* pMemo = memo()) {
        uint32_t s = pMemo->claim(codeAt(i));
        PD_CODE_MEMO::PD_ENTRY& entry = pMemo->aEntries[s];
        if (!(pMemo->abKnown[s] & PD_CODE_MEMO::ADVANCE)) {
            entry.adv = adv;
            // The mark is set only after the font has answered, so a throw here leaves the advance
            // unknown and it is asked for again.
            m_pFont->getAdvance(codeBytes(i), &entry.adv);
            pMemo->abKnown[s] |= PD_CODE_MEMO::ADVANCE;
        }
        return entry.adv;
    }
    m_pFont->getAdvance(codeBytes(i), &adv);
    return adv;
}

uint32_t PD_TEXT_RUN::valuesOf(int32_t i, const uint16_t** ppValues)
{
    *ppValues = &m_wValue;
    if (!m_pBytes || !m_pFont || !m_pFont->encoding())
        return 0;
    uint32_t dwCode = codeAt(i);
    PD_CODE_MEMO* pMemo = memo();
    uint32_t s = pMemo ? pMemo->claim(dwCode) : 0;
    PD_CODE_MEMO::PD_ENTRY* pEntry = pMemo ? &pMemo->aEntries[s] : nullptr;
    if (pEntry && (pMemo->abKnown[s] & PD_CODE_MEMO::VALUES))
        return pEntry->values(ppValues, m_nSingle);
    // The map's codes have 16 bits: a longer code has no entry there.
    if (m_pFont->m_pToUnicode && dwCode <= 0xFFFF) {
        const PD_TOUNICODE_MAP& map = *m_pFont->m_pToUnicode;
        const PD_TOUNICODE_ENTRY* pMapping = map.findMapping(uint16_t(dwCode));
        if (pMapping) {
            *ppValues = map.units(*pMapping);
            uint32_t nUnits = map.unitCount(*pMapping);
            // A mapping without units returns 0 and does not fall through to the encoding. It
            // stays out of the memo, where a count of 0 means the single value in wValue.
            if (pEntry && nUnits) {
                // The map's units stay where they are for the font's life.
                pEntry->pValues = *ppValues;
                pEntry->nValues = nUnits;
                pMemo->abKnown[s] |= PD_CODE_MEMO::VALUES;
            }
            return nUnits;
        }
    }
    // The font's own knowledge comes next, as the map's entries do: texts of
    // several units, or values from its CIDs and its program.
    const uint16_t* pText = nullptr;
    if (uint32_t nText = m_pFont->textOfCode(dwCode, &pText)) {
        *ppValues = pText;
        if (pEntry) {
            pEntry->pValues = pText;
            pEntry->nValues = nText;
            pMemo->abKnown[s] |= PD_CODE_MEMO::VALUES;
        }
        return nText;
    }
    // The value goes into the member because *ppValues has pointed there since the start of the
    // call.
    m_wValue = m_pFont->encoding()->unicodeOf(dwCode);
    if (pEntry) {
        pEntry->wValue = m_wValue;
        pEntry->nValues = 0;
        pMemo->abKnown[s] |= PD_CODE_MEMO::VALUES;
    }
    return m_nSingle;
}

uint16_t PD_TEXT_RUN::fallbackOf(int32_t i)
{
    if (!m_pBytes)
        return 0;
    // For one-byte codes the index is also the byte's position, checked here against the string's
    // end.
    if (!m_pFont || !m_pFont->encoding() || bytesPerCode() == 1)
        return uint32_t(i) < m_nLength ? m_winAnsi.unicodeOf(m_pBytes[i]) : 0;
    if (bytesPerCode() == 0 && codeLengthAt(i) == 1)
        return m_winAnsi.unicodeOf(*codeBytes(i));
    // A longer code serves as the value itself if it fits 16 bits: 0x8140 stays, 0x12345 gives 0.
    uint32_t dwCode = codeAt(i);
    return dwCode <= 0xFFFF ? uint16_t(dwCode) : 0;
}

uint32_t PD_TEXT_RUN::glyphBox(int32_t i)
{
    // Cleared first, so the early returns below leave no box of an earlier code behind.
    m_box = PD_GLYPH_BOX{0, 0, 0, 0};
    if (!m_pBytes)
        return BOX_NO_STRING;
    if (!m_pFont)
        return PD_GLYPH_NONE;
    if (!m_pFont->encoding())
        return BOX_NO_OUTLINE;
    // A code's box never changes for its font (Type 3 procedures run once per
    // glyph and keep their outline): the memo answers a code seen before.
    PD_CODE_MEMO* pMemo = memo();
    uint32_t s = pMemo ? pMemo->claim(codeAt(i)) : 0;
    if (pMemo && (pMemo->abKnown[s] & PD_CODE_MEMO::BOX)) {
        m_box = pMemo->aEntries[s].box;
        return pMemo->aEntries[s].dwBoxStatus;
    }
    uint32_t dwStatus = m_pFont->getLetterBox(codeBytes(i), &m_box);
    if (dwStatus != PD_GLYPH_OK)
        m_box = PD_GLYPH_BOX{0, 0, 0, 0};
    // Failures are kept as well, with their zero box, so a code without an outline is not measured
    // again.
    if (pMemo) {
        pMemo->aEntries[s].box = m_box;
        pMemo->aEntries[s].dwBoxStatus = dwStatus;
        pMemo->abKnown[s] |= PD_CODE_MEMO::BOX;
    }
    return dwStatus;
}
