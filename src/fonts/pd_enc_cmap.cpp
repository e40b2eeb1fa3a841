/*
 * Answers a font's questions about character codes from a shared CMap: how long a code is, which
 * CID it selects and what text it stands for. Text comes from the code itself when codes are
 * Unicode, otherwise by way of the CID and the collection's map, which is fetched on first need.
 */
#include "fonts/pd_enc_cmap.h"

#include "fonts/pd_cid_cmap.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_cmap_store.h"

// pCMap must not be null. The width is read through m_pCMap because the parameter has been moved
// from, which requires m_pCMap to be declared before m_nFixedBytes.
PD_ENC_CMAP::PD_ENC_CMAP(std::shared_ptr<const PD_CID_CMAP> pCMap)
    : m_pCMap(std::move(pCMap)), m_nFixedBytes(m_pCMap->fixedCodeBytes()), m_bUnicodeCodes(false),
      m_bCollectionAsked(false)
{
}

// Asks once and remembers a null answer too, so m_strOrdering has to be set before the first call.
const PD_TOUNICODE_MAP* PD_ENC_CMAP::collection() const
{
    if (!m_bCollectionAsked) {
        m_bCollectionAsked = true;
        if (!m_strOrdering.empty())
            m_pCollection = collectionUnicodeMap(m_strOrdering.c_str());
    }
    return m_pCollection.get();
}

uint32_t PD_ENC_CMAP::textOf(uint32_t dwCode, const uint16_t** ppUnits) const
{
    // Zero, lone surrogates and values above 0xFFFF are not one-unit characters, so they go
    // through the CID instead. When 0 is returned, *ppUnits is left untouched.
    if (m_bUnicodeCodes && dwCode > 0 && dwCode <= 0xFFFF && (dwCode < 0xD800 || dwCode > 0xDFFF)) {
        *ppUnits = PD_TOUNICODE_MAP::singleUnit(static_cast<uint16_t>(dwCode));
        return 1;
    }
    const PD_TOUNICODE_MAP* pMap = collection();
    if (!pMap)
        return 0;
    // CID 0 is the missing glyph: it has no character.
    uint32_t dwCid = cidOf(dwCode);
    if (dwCid == 0 || dwCid > 0xFFFF)
        return 0;
    const PD_TOUNICODE_ENTRY* pEntry = pMap->findMapping(static_cast<uint16_t>(dwCid));
    if (!pEntry)
        return 0;
    *ppUnits = pMap->units(*pEntry);
    return pMap->unitCount(*pEntry);
}

uint16_t PD_ENC_CMAP::unicodeOf(uint32_t dwCode) const
{
    const uint16_t* pUnits = nullptr;
    uint32_t n = textOf(dwCode, &pUnits);
    if (n == 1)
        return pUnits[0];
    // Text of several units does not fit the result and gives 0. A code without any text stands
    // for itself: 0x0041 gives 0x0041.
    if (n > 1 || dwCode > 0xFFFF)
        return 0;
    return static_cast<uint16_t>(dwCode);
}

// No reverse search is made; this mirrors only the fallback of unicodeOf.
uint32_t PD_ENC_CMAP::codeOf(uint16_t wUnicode) const
{
    return wUnicode;
}

uint32_t PD_ENC_CMAP::bytesPerCode() const
{
    return m_nFixedBytes;
}

const char* PD_ENC_CMAP::glyphNameOf(uint32_t) const
{
    return nullptr;
}

uint32_t PD_ENC_CMAP::codeLength(const uint8_t* p, uint32_t nLeft) const
{
    return m_pCMap->codeLength(p, nLeft);
}

// Takes no length, so the caller must provide two readable bytes for an identity CMap and up to
// MAX_CODE_BYTES when the width varies. Bytes join high first: 0x82 0xA0 becomes 0x82A0.
uint32_t PD_ENC_CMAP::cidAt(const uint8_t* p) const
{
    if (m_pCMap->isIdentity())
        return (uint32_t(p[0]) << 8) | p[1];
    uint32_t n = m_nFixedBytes ? m_nFixedBytes : m_pCMap->codeLength(p, PD_CID_CMAP::MAX_CODE_BYTES);
    uint32_t dwCode = 0;
    for (uint32_t i = 0; i < n; ++i)
        dwCode = (dwCode << 8) | p[i];
    return m_pCMap->cid(dwCode, n);
}

// With varying widths the value alone no longer tells its byte count, so the lookup goes by value.
uint32_t PD_ENC_CMAP::cidOf(uint32_t dwCode) const
{
    return m_nFixedBytes ? m_pCMap->cid(dwCode, m_nFixedBytes) : m_pCMap->cidOfValue(dwCode);
}

uint32_t PD_ENC_CMAP::wMode() const
{
    return m_pCMap->wMode();
}
