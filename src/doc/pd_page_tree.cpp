#include "doc/pd_page_tree.h"

#include <cstring>

#include "fonts/pd_font.h"

uint32_t CPD_PAGE_TREE::getCount(CPD_OBJ* pNode)
{
    CPD_DICT* pDict = getAs<CPD_DICT>(pNode);
    int32_t nCount = getInt(pDict->getKey("Count"));
    return nCount > 0 ? static_cast<uint32_t>(nCount) : 0;
}

CPD_OBJ* CPD_PAGE_TREE::getPage(CPD_OBJ* pRoot, uint32_t nIndex)
{
    // 64-bit totals: "Count" values of a hostile file may add up past 32 bits.
    int64_t nTotal = getCount(pRoot);
    const int64_t nWanted = nIndex;
    if (nWanted >= nTotal)
        pdThrowMalformed();

    CPD_DICT* pNode = getAs<CPD_DICT>(pRoot);
    for (int nDepth = 0; nDepth < MAX_DEPTH; ++nDepth) {
        CPD_ARRAY* pKids = tryAs<CPD_ARRAY>(pNode->getKey("Kids"));
        if (!pKids)
            pdThrowMalformed();
        CPD_DICT* pNext = nullptr;
        // nTotal is the number of pages up to and including the current kid.
        for (uint32_t i = pKids->count(); i-- > 0;) {
            CPD_OBJ* pKidValue = pKids->at(i);
            CPD_DICT* pKid = getAs<CPD_DICT>(pKidValue);
            if (!pKid->getKey("Kids")) {
                if (nTotal == nWanted + 1)
                    return pKidValue;
                nTotal -= 1;
            } else {
                int64_t nKidCount = getCount(pKid);
                if (nTotal <= nKidCount + nWanted) {
                    pNext = pKid;
                    break;
                }
                nTotal -= nKidCount;
            }
        }
        if (!pNext)
            pdThrowMalformed();
        pNode = pNext;
    }
    pdThrowMalformed();
}

CPD_OBJ* CPD_PAGE_TREE::getParent(CPD_OBJ* pNode)
{
    CPD_DICT* pDict = tryAs<CPD_DICT>(pNode);
    return pDict ? pDict->getKey("Parent") : nullptr;
}

CPD_OBJ* CPD_PAGE_TREE::getInherited(CPD_OBJ* pNode, const char* szKey)
{
    for (int nDepth = 0; pNode && nDepth < MAX_DEPTH; ++nDepth) {
        CPD_DICT* pDict = tryAs<CPD_DICT>(pNode);
        if (!pDict)
            break;
        if (CPD_OBJ** ppSlot = pDict->getKeySlot(szKey))
            return *ppSlot;
        pNode = pDict->getKey("Parent");
    }
    if (std::strcmp(szKey, "Resources") == 0)
        return defaultResources();
    if (std::strcmp(szKey, "Rotate") == 0)
        return defaultRotate();
    return nullptr;
}

CPD_OBJ* CPD_PAGE_TREE::getFont(CPD_OBJ* pPage, const CPD_STRING* pFontName)
{
    try {
        CPD_DICT* pResources = tryAs<CPD_DICT>(getInherited(pPage, "Resources"));
        CPD_DICT* pFonts = pResources ? tryAs<CPD_DICT>(pResources->getKey("Font")) : nullptr;
        if (!pFonts || !pFontName)
            return nullptr;
        CPD_OBJ** ppSlot = pFonts->getKeySlot(pFontName->data(), pFontName->length());
        CPD_OBJ* pValue = ppSlot ? *ppSlot : nullptr;
        CPD_OBJ* pResolved = pValue ? pValue->resolve() : nullptr;
        if (pResolved && pResolved->kind() == PD_KIND_FONT)
            return pValue;
        CPD_DICT* pFontDict = tryAs<CPD_DICT>(pResolved);
        if (!pFontDict)
            return nullptr;
        CPD_FONT* pFont = createFont(pFontDict);
        if (!pFont)
            return nullptr;
        // The font takes the dictionary's place: in the cache for a reference,
        // in the Font dictionary itself for a direct value. Either way the
        // font owns the dictionary it replaced and its holder owns the font,
        // so later lookups of the name find the same font.
        bool bReference = pValue->kind() == PD_KIND_REF;
        try {
            pFont->m_pSourceDict = replaceResolved(ppSlot, pFont);
        } catch (...) {
            delete pFont;
            throw;
        }
        return bReference ? pValue : pFont;
    } catch (...) {
        return nullptr;
    }
}

CPD_OBJ* CPD_PAGE_TREE::defaultResources()
{
    static CPD_DICT s_resources;
    return &s_resources;
}

CPD_OBJ* CPD_PAGE_TREE::defaultRotate()
{
    static CPD_INT s_rotate(0);
    return &s_rotate;
}
