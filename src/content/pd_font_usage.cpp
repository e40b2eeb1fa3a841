/*
 * Keeps one usage entry per font by comparing what the values resolve to, so a font reached
 * through different references shares one entry.
 */
#include "content/pd_font_usage.h"

#include "objects/pd_obj.h"

static CPD_OBJ* resolved(CPD_OBJ* pValue)
{
    return pValue ? pValue->resolve() : nullptr;
}

int32_t PD_FONT_USAGE_LIST::find(CPD_OBJ* pFont)
{
    // A null font also finds an entry whose value resolves to null.
    CPD_OBJ* pTarget = resolved(pFont);
    for (uint32_t i = 0; i < m_nCount; ++i)
        if (resolved(m_pItems[i].pFont) == pTarget)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t PD_FONT_USAGE_LIST::findOrAdd(CPD_OBJ* pFont)
{
    int32_t nIndex = find(pFont);
    if (nIndex >= 0)
        return nIndex;
    PdFontUsage* pEntry = append(1);
    pEntry->pFont = pFont;
    pEntry->dwGlyphs = 0;
    pEntry->dwNoUnicode = 0;
    return static_cast<int32_t>(m_nCount - 1);
}
