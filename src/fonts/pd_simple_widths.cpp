/*
 * Loads a simple font's character widths from its dictionary, then spreads them over the
 * per-character sample used for font matching. The two steps are linked only through values the
 * caller holds: first and last code, the width array and its count. A font without the array gives
 * zero filled slots.
 */
#include "fonts/pd_simple_widths.h"

#include "fontmatch/pd_font_select.h"
#include "fonts/pd_encoding.h"
#include "objects/pd_pool.h"
#include "velmor/kelvane.h"

namespace {

int16_t clampShort(int32_t n)
{
    return static_cast<int16_t>(n < -32768 ? -32768 : (n > 32767 ? 32767 : n));
}

int16_t widthValue(CPD_OBJ* pValue)
{
    CPD_OBJ* pObj = pValue ? pValue->resolve() : nullptr;
    if (!pObj)
        return 0;
    if (pObj->kind() == PD_KIND_INT)
        return clampShort(static_cast<CPD_INT*>(pObj)->value());
    if (pObj->kind() == PD_KIND_REAL) {
        double d = static_cast<CPD_REAL*>(pObj)->value();
        // Written as a negated test so that NaN is refused too; it keeps the cast below in range.
        // Integers clamp instead: 40000 becomes 32767, but 40000.0 becomes 0.
        if (!(d > -32768.0 && d < 32768.0))
            return 0;
        return static_cast<int16_t>(d);
    }
    return 0;
}

int32_t intValue(CPD_OBJ* pValue, int32_t nDefault)
{
    CPD_INT* pInt = tryAs<CPD_INT>(pValue);
    return pInt ? pInt->value() : nDefault;
}

} // namespace

void readSimpleWidths(CPD_DICT* pDict, int16_t* pnFirstChar, int16_t* pnLastChar, int16_t** ppWidths,
                      uint16_t* pnWidths)
{
    *pnFirstChar = clampShort(intValue(pDict->getKey("FirstChar"), 0));
    *pnLastChar = clampShort(intValue(pDict->getKey("LastChar"), 0));
    CPD_ARRAY* pWidths = tryAs<CPD_ARRAY>(pDict->getKey("Widths"));
    if (!pWidths)
        return;
    uint32_t nCount = pWidths->count();
    // The count leaves through a uint16_t, where 65536 would wrap to 0.
    if (nCount > 0xFFFF)
        nCount = 0xFFFF;
    int16_t* p = static_cast<int16_t*>(KlvAllocate(0, (nCount ? nCount : 1) * sizeof(int16_t)));
    if (!p)
        pdThrowNoMemory();
    *ppWidths = p;
    *pnWidths = static_cast<uint16_t>(nCount);
    for (uint32_t i = 0; i < nCount; ++i)
        p[i] = widthValue(pWidths->at(i));
}

int sampleSimpleWidths(PD_WIDTH_SAMPLE* pSample, const PD_ENCODING* pEncoding, int16_t nFirstChar,
                       int16_t nLastChar, const int16_t* pWidths, uint16_t nWidths)
{
    if (!pWidths)
        return 0;
    int nFound = 0;
    // The 32-bit counter can pass a last code of 32767 and end the loop; a reversed range runs
    // zero times.
    for (int32_t nCode = nFirstChar; nCode <= nLastChar; ++nCode) {
        // With a first code of 32, code 65 reads entry 33.
        int32_t nIndex = nCode - nFirstChar;
        if (nIndex >= nWidths)
            break; // Widths shorter than the code range: no width beyond its end
        uint32_t dwChar = pEncoding ? pEncoding->unicodeOf(static_cast<uint32_t>(nCode)) : static_cast<uint32_t>(nCode);
        int nSlot = sampleSlotOf(dwChar);
        if (nSlot < 0)
            continue;
        pSample->codes[nSlot] = static_cast<uint16_t>(dwChar);
        pSample->widths[nSlot] = pWidths[nIndex];
        ++nFound;
    }
    return nFound;
}
