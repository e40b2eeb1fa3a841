#pragma once
// The encoding of a composite font: its codes read through a CMap (a
// predefined one, an embedded one or the identity), and the Unicode values
// that its codes or their CIDs have where the font's ToUnicode map says
// nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "fonts/pd_encoding.h"

class PD_CID_CMAP;
class PD_TOUNICODE_MAP;

class PD_ENC_CMAP : public PD_ENCODING
{
public:
    explicit PD_ENC_CMAP(std::shared_ptr<const PD_CID_CMAP> pCMap);

    // The one unit textOf gives; a code no source knows keeps its own value
    // (as the identity has always read codes), 0 for a longer text or a code
    // beyond 16 bits.
    uint16_t unicodeOf(uint32_t dwCode) const override;
    // The code whose own value is wUnicode, as the identity reads it.
    uint32_t codeOf(uint16_t wUnicode) const override;
    // 1 or 2 when every code of the CMap has that length, else 0.
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;
    // A code of a CMap whose codes are UTF-16 is its own value; else the
    // collection's value of its CID. 0 when neither is known.
    uint32_t textOf(uint32_t dwCode, const uint16_t** ppUnits) const override;
    uint32_t codeLength(const uint8_t* p, uint32_t nLeft) const override;

    // The CID of the code at p; the bytes a short code at the end of a
    // string is read with are there (zeros after the string).
    uint32_t cidAt(const uint8_t* p) const;
    // The CID of a code known by its value.
    uint32_t cidOf(uint32_t dwCode) const;
    // 0 horizontal, 1 vertical, as the CMap says.
    uint32_t wMode() const;

    // The sources of values, set while the font is made: the codes are UTF-16
    // themselves (the Uni... CMaps in UCS2 and UTF16 forms) ...
    void setUnicodeCodes(bool bUnicode) { m_bUnicodeCodes = bUnicode; }
    // ... the CIDs belong to the Adobe collection strOrdering, whose map is
    // read on first need.
    void setCollection(const std::string& strOrdering) { m_strOrdering = strOrdering; }

private:
    const PD_TOUNICODE_MAP* collection() const;

    std::shared_ptr<const PD_CID_CMAP> m_pCMap;
    uint32_t m_nFixedBytes;
    bool m_bUnicodeCodes;
    std::string m_strOrdering;
    // Read on first need: most fonts have a ToUnicode map that answers every code.
    mutable std::shared_ptr<const PD_TOUNICODE_MAP> m_pCollection;
    mutable bool m_bCollectionAsked;
};
