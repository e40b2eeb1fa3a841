#include "doc/pd_page_tree.h"

#include <cstring>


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
