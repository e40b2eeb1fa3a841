#include "content/pd_page_resources.h"

#include <cstring>

#include "fonts/pd_font.h"

CPD_OBJ* CPD_PAGE_RESOURCES::getParent(CPD_OBJ* pNode)
{
    CPD_DICT* pDict = tryAs<CPD_DICT>(pNode);
    return pDict ? pDict->getKey("Parent") : nullptr;
}

CPD_OBJ* CPD_PAGE_RESOURCES::getInherited(CPD_OBJ* pNode, const char* szKey)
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

CPD_OBJ* CPD_PAGE_RESOURCES::getFont(CPD_OBJ* pPage, const CPD_STRING* pFontName)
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

CPD_OBJ* CPD_PAGE_RESOURCES::defaultResources()
{
    static CPD_DICT s_resources;
    return &s_resources;
}

CPD_OBJ* CPD_PAGE_RESOURCES::defaultRotate()
{
    static CPD_INT s_rotate(0);
    return &s_rotate;
}
