#include "doc/pd_page_tree.h"

#include <algorithm>
#include <cstring>

#include "objects/pd_cache.h"


uint32_t CPD_PAGE_TREE::getCount(CPD_OBJ* pNode)
{
    CPD_DICT* pDict = getAs<CPD_DICT>(pNode);
    int32_t nCount = getInt(pDict->getKey("Count"));
    return nCount > 0 ? static_cast<uint32_t>(nCount) : 0;
}

// A kid is the root itself when it is a reference to the root's object: no
// kid is loaded to find out, as a total should not cost a load of every page.
uint32_t CPD_PAGE_TREE::getPageTotal(CPD_OBJ* pRoot)
{
    const uint32_t nCount = getCount(pRoot);
    const CPD_REF* pRootRef = pRoot->kind() == PD_KIND_REF ? static_cast<const CPD_REF*>(pRoot) : nullptr;
    CPD_ARRAY* pKids = pRootRef ? tryAs<CPD_ARRAY>(getAs<CPD_DICT>(pRoot)->getKey("Kids")) : nullptr;
    if (!pKids)
        return nCount;
    auto isRoot = [pRootRef](CPD_OBJ* pKid) {
        if (!pKid || pKid->kind() != PD_KIND_REF)
            return false;
        const CPD_REF* pRef = static_cast<const CPD_REF*>(pKid);
        return pRef->m_pDoc == pRootRef->m_pDoc && pRef->m_nNum == pRootRef->m_nNum && pRef->m_nGen == pRootRef->m_nGen;
    };
    bool bListsItself = false;
    for (uint32_t i = 0; i < pKids->count() && !bListsItself; ++i)
        bListsItself = isRoot(pKids->at(i));
    if (!bListsItself)
        return nCount;
    uint64_t nTotal = 0;
    for (uint32_t i = 0; i < pKids->count(); ++i) {
        if (isRoot(pKids->at(i)))
            continue;
        try {
            CPD_DICT* pKid = getAs<CPD_DICT>(pKids->at(i));
            nTotal += pKid->getKey("Kids") ? getCount(pKid) : 1;
        } catch (int) {
        }
    }
    return static_cast<uint32_t>(std::min<uint64_t>(nTotal, UINT32_MAX));
}

CPD_OBJ* CPD_PAGE_TREE::getPage(CPD_OBJ* pRoot, uint32_t nIndex)
{
    // 64-bit totals: "Count" values of a hostile file may add up past 32 bits.
    int64_t nTotal = getPageTotal(pRoot);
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
            if (pKid == pNode)
                continue;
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

CPD_PAGE_INDEX::CPD_PAGE_INDEX() {}

CPD_PAGE_INDEX::~CPD_PAGE_INDEX() {}

void CPD_PAGE_INDEX::reset(CPD_OBJ* pRoot)
{
    m_pRoot = pRoot;
    m_nTotal = -1;
    m_bPlainWalk = false;
    m_nodes.clear();
    m_path.clear();
}

CPD_PAGE_INDEX::PD_PAGE_NODE* CPD_PAGE_INDEX::nodeOf(CPD_DICT* pDict)
{
    std::unique_ptr<PD_PAGE_NODE>& pNode = m_nodes[pDict];
    if (!pNode) {
        pNode.reset(new PD_PAGE_NODE);
        pNode->pDict = pDict;
    }
    return pNode.get();
}

// A font made from a dictionary takes its place in the cache (getFont), and a
// walk that meets it there fails where it passed before. Only a dictionary
// whose "Type" is the name Font can become a font (createFont); an indirect
// "Type" counts as one, as loading it would load what the walk does not.
bool CPD_PAGE_INDEX::mayBecomeFont(CPD_DICT* pKid)
{
    CPD_OBJ* pType = pKid->getKey("Type");
    if (!pType)
        return false;
    if (pType->kind() == PD_KIND_NAME)
        return static_cast<CPD_NAME*>(pType)->equalsText("Font");
    return pType->kind() == PD_KIND_REF;
}

uint32_t CPD_PAGE_INDEX::findKid(PD_PAGE_NODE* pNode, int64_t nDistance, uint32_t nHint)
{
    std::vector<PD_PAGE_KID>& kids = pNode->kids;
    if (nDistance < pNode->readEnd()) {
        // The next page lies in the kid of the last walk or in one beside it.
        uint32_t nCount = static_cast<uint32_t>(kids.size());
        for (uint32_t k = nHint > 0 ? nHint - 1 : 0; k < nCount && k <= nHint + 1; ++k) {
            if (nDistance < kids[k].nEnd && (k == 0 || kids[k - 1].nEnd <= nDistance))
                return k;
        }
        auto it = std::upper_bound(kids.begin(), kids.end(), nDistance,
                                   [](int64_t n, const PD_PAGE_KID& kid) { return n < kid.nEnd; });
        return static_cast<uint32_t>(it - kids.begin());
    }
    // Read on from the last kid read, as the walk from the root does: a kid
    // that throws stays unread, for the next walk to try again.
    while (pNode->readEnd() <= nDistance) {
        if (pNode->nUnread == 0)
            pdThrowMalformed();
        uint32_t i = pNode->nUnread - 1;
        CPD_OBJ* pKidValue = pNode->pKids->at(i);
        bool bLoaded = PD_OBJ_CACHE::isLoaded(pKidValue);
        CPD_DICT* pKid = getAs<CPD_DICT>(pKidValue);
        if (mayBecomeFont(pKid))
            return PLAIN_WALK;
        if (pKid == pNode->pDict) {
            // A node among its own kids holds no pages there.
        } else if (!pKid->getKey("Kids")) {
            pNode->addPage(i);
            if (!bLoaded)
                dropLater(pKidValue);
        } else {
            int64_t nKidCount = CPD_PAGE_TREE::getCount(pKid);
            if (nKidCount > 0)
                kids.push_back({pNode->readEnd() + nKidCount, nodeOf(pKid), 0});
        }
        pNode->nUnread = i;
    }
    return static_cast<uint32_t>(kids.size() - 1);
}

void CPD_PAGE_INDEX::PD_PAGE_NODE::addPage(uint32_t i)
{
    if (!kids.empty()) {
        PD_PAGE_KID& last = kids.back();
        const int64_t nRun = last.nEnd - startOf(static_cast<uint32_t>(kids.size() - 1));
        if (!last.pNode && last.nFirst - nRun == i) {
            ++last.nEnd;
            return;
        }
    }
    kids.push_back({readEnd() + 1, nullptr, i});
}

// The walk needs nothing more of a page it has read than the value in
// "Kids": a page dictionary it loaded itself goes with the pages' own
// objects. A flat tree reads every page at the first walk: those beyond
// what the cache keeps go right away.
void CPD_PAGE_INDEX::dropLater(CPD_OBJ* pKidValue)
{
    CPD_REF* pRef = pKidValue->kind() == PD_KIND_REF ? static_cast<CPD_REF*>(pKidValue) : nullptr;
    if (!pRef || !pRef->m_pDoc)
        return;
    PD_OBJ_CACHE& cache = *pRef->m_pDoc;
    cache.makeVolatile(pKidValue);
    if (cache.volatileCount() > cache.volatileKept())
        cache.trimVolatile();
}

uint32_t CPD_PAGE_INDEX::pageTotal(CPD_OBJ* pRoot)
{
    if (pRoot != m_pRoot)
        reset(pRoot);
    if (m_nTotal < 0)
        m_nTotal = CPD_PAGE_TREE::getPageTotal(pRoot);
    return static_cast<uint32_t>(m_nTotal);
}

CPD_OBJ* CPD_PAGE_INDEX::getPage(CPD_OBJ* pRoot, uint32_t nIndex)
{
    const int64_t nTotal = pageTotal(pRoot);
    if (static_cast<int64_t>(nIndex) >= nTotal)
        pdThrowMalformed();
    if (m_bPlainWalk)
        return CPD_PAGE_TREE::getPage(pRoot, nIndex);

    CPD_DICT* pRootDict = getAs<CPD_DICT>(pRoot);
    if (m_path.empty() || m_path[0].pNode->pDict != pRootDict || m_path[0].nHigh != nTotal) {
        m_path.clear();
        m_path.push_back({nodeOf(pRootDict), 0, 0, nTotal, 0});
    }
    // Distance from the top: the walk counts down from the root's total.
    const int64_t nDistance = nTotal - 1 - nIndex;
    // The deepest node of the last path whose walks take in this distance:
    // the walk from the root would come down to it the same way. The root
    // takes in every distance below its total.
    size_t nLevel = m_path.size() - 1;
    while (nDistance < m_path[nLevel].nLow || nDistance >= m_path[nLevel].nHigh)
        --nLevel;
    m_path.resize(nLevel + 1);

    for (;;) {
        PD_PAGE_LEVEL level = m_path[nLevel];
        PD_PAGE_NODE* pNode = level.pNode;
        if (!pNode->pKids) {
            CPD_ARRAY* pKids = tryAs<CPD_ARRAY>(pNode->pDict->getKey("Kids"));
            if (!pKids)
                pdThrowMalformed();
            pNode->pKids = pKids;
            pNode->nUnread = pKids->count();
        }
        uint32_t k = findKid(pNode, nDistance - level.nBase, level.nKid);
        if (k == PLAIN_WALK) {
            // From now on as the tree stands at each walk.
            reset(pRoot);
            m_bPlainWalk = true;
            return CPD_PAGE_TREE::getPage(pRoot, nIndex);
        }
        m_path[nLevel].nKid = k;
        const PD_PAGE_KID& kid = pNode->kids[k];
        if (!kid.pNode)
            return pNode->pKids->at(static_cast<uint32_t>(kid.nFirst - (nDistance - level.nBase - pNode->startOf(k))));
        if (nLevel + 1 >= CPD_PAGE_TREE::MAX_DEPTH)
            pdThrowMalformed();
        int64_t nStart = level.nBase + pNode->startOf(k);
        int64_t nEnd = level.nBase + kid.nEnd;
        m_path.push_back({kid.pNode, nStart, std::max(level.nLow, nStart), std::min(level.nHigh, nEnd), 0});
        ++nLevel;
    }
}
