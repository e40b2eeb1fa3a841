/*
 * Climbs "Parent" links to find a page's attributes, and turns font dictionaries into font objects
 * when they are first looked up. getFont passes the inherited "Resources" to fontIn, which finds
 * the name's slot and calls replaceByFont if a plain dictionary still stands there. The defaults
 * and the font context are function statics shared by all callers.
 */
#include "content/pd_page_resources.h"

#include <cstring>

#include "content/pd_glyph_handler.h"
#include "fonts/pd_font.h"

CPD_OBJ* CPD_PAGE_RESOURCES::getParent(CPD_OBJ* pNode)
{
    CPD_DICT* pDict = tryAs<CPD_DICT>(pNode);
    return pDict ? pDict->getKey("Parent") : nullptr;
}

CPD_OBJ* CPD_PAGE_RESOURCES::getInherited(CPD_OBJ* pNode, const char* szKey)
{
    // The bound also ends a chain that loops back on itself.
    for (int nDepth = 0; pNode && nDepth < MAX_DEPTH; ++nDepth) {
        CPD_DICT* pDict = tryAs<CPD_DICT>(pNode);
        if (!pDict)
            break;
        // A key that is present ends the climb even if its value has the wrong type, so it hides
        // the ancestors' value.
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
        return fontIn(tryAs<CPD_DICT>(getInherited(pPage, "Resources")), pFontName);
    } catch (...) {
        return nullptr;
    }
}

CPD_OBJ* CPD_PAGE_RESOURCES::fontIn(CPD_DICT* pResources, const CPD_STRING* pFontName)
{
    try {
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
        // The font takes the dictionary's place: in the cache for a reference,
        // in the Font dictionary itself for a direct value. Either way later
        // lookups of the name find the same font.
        bool bReference = pValue->kind() == PD_KIND_REF;
        // The kind is read before this call: a direct pValue is the dictionary itself, which the
        // font owns afterwards.
        CPD_FONT* pFont = replaceByFont(ppSlot, pFontDict);
        if (!pFont)
            return nullptr;
        return bReference ? pValue : pFont;
    } catch (...) {
        return nullptr;
    }
}

CPD_FONT* CPD_PAGE_RESOURCES::replaceByFont(CPD_OBJ** ppSlot, CPD_DICT* pDict)
{
    std::unique_ptr<CPD_FONT> pFont = createFont(pDict, fontContext());
    if (!pFont)
        return nullptr;
    // Until the swap has returned, the unique_ptr owns the font and frees it on a throw.
    pFont->m_pSourceDict.reset(replaceResolved(ppSlot, pFont.get()));
    return pFont.release(); // the slot's holder has it now
}

const PD_FONT_CONTEXT& CPD_PAGE_RESOURCES::fontContext()
{
    static const CPD_GLYPH_RUNNER s_glyphRunner;
    // The context points at the runner, so the runner is declared first and outlives it.
    static const PD_FONT_CONTEXT s_context{&s_glyphRunner, 0};
    return s_context;
}

CPD_OBJ* CPD_PAGE_RESOURCES::defaultResources()
{
    // Shared and not const: an entry added here would show for each node without "Resources".
    static CPD_DICT s_resources;
    return &s_resources;
}

CPD_OBJ* CPD_PAGE_RESOURCES::defaultRotate()
{
    static CPD_INT s_rotate(0);
    return &s_rotate;
}
