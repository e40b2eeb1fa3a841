#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "objects/pd_obj.h"

// Walks the page tree: the catalog's "Pages" node, "Kids" arrays with "Count"
// totals and page dictionaries as leaves (the "Parent" links back up are
// CPD_PAGE_RESOURCES's). Every walk is
// bounded by MAX_DEPTH, so a tree that loops or points back up ends as a failed
// lookup instead of a hang.
class CPD_PAGE_TREE {
public:
    // Far deeper than any real page tree (which stays within a few levels).
    enum { MAX_DEPTH = 256 };

    // The integer "Count" of a node (resolved); not a dictionary or no integer
    // "Count" throws 0. A negative total counts as no pages.
    static uint32_t getCount(CPD_OBJ* pNode);
    // The pages of the tree: the root's "Count", unless its "Kids" list the
    // root itself. Such a kid adds no pages (the walks pass over a node met
    // among its own kids), and the total is then what the other kids hold: a
    // page each, a node its "Count", a kid that fails to load none. Throws as
    // getCount for a root that is not a dictionary.
    static uint32_t getPageTotal(CPD_OBJ* pRoot);

    // The page dictionary value (as it stands in its "Kids" array) for a
    // zero-based index below getPageTotal. The walk trusts the "Count"
    // totals: a kid without "Kids" is a page, and a node among its own kids
    // is passed over. An index beyond the root's total, a node without
    // "Kids", totals that lead nowhere or a descent beyond MAX_DEPTH throw 0.
    // Walks from the root every time: CPD_PAGE_INDEX remembers its walks.
    static CPD_OBJ* getPage(CPD_OBJ* pRoot, uint32_t nIndex);
};

// The walks of CPD_PAGE_TREE::getPage over one tree, remembered, so that a
// document's pages are found in constant time each, amortised, instead of by
// reading a root's "Kids" from its end for every page.
//
// The walk counts pages down from the top: a node whose walk starts with n
// pages to come holds its last kid's pages at distances [0, w) from there, the
// kid before at [w, w + w'), and so on, whatever its own "Count" says. So each
// node is read once, from its last kid on and only as far as a walk has needed,
// into the distances where its kids end; a page is then the kid of the node
// that holds its distance, and the walk's path is kept, so that the next page,
// nearly always in the same node, is found without going back to the root.
// The answers, failures included, are those of CPD_PAGE_TREE::getPage: each
// lookup loads what the walk from the root would load, in the same order, a
// kid that fails to load is tried again by the next walk that reaches it, and
// a tree with a kid that a font could replace later (see mayBecomeFont) is
// walked from the root every time. The index keeps pointers to the nodes and
// "Kids" arrays the cache holds, which it reads outside any page (the cache
// keeps them until the document closes); of a page it keeps only its place in
// "Kids", and a page dictionary that its walk loaded goes with the pages' own
// objects (PD_OBJ_CACHE::trimVolatile). Getting a page may unload such
// objects: its callers hold none of a page's objects across it.
class CPD_PAGE_INDEX {
public:
    CPD_PAGE_INDEX();
    ~CPD_PAGE_INDEX();
    CPD_PAGE_INDEX(const CPD_PAGE_INDEX&) = delete;
    CPD_PAGE_INDEX& operator=(const CPD_PAGE_INDEX&) = delete;

    // CPD_PAGE_TREE::getPage(pRoot, nIndex): the same value or the same
    // exception. Another root than the last one starts the index afresh.
    CPD_OBJ* getPage(CPD_OBJ* pRoot, uint32_t nIndex);
    // CPD_PAGE_TREE::getPageTotal(pRoot), read once for a root.
    uint32_t pageTotal(CPD_OBJ* pRoot);

private:
    struct PD_PAGE_NODE;

    // A kid with pages, or a run of page kids read one after the other, in
    // walk order: its pages end at distance nEnd from its node's top and
    // start where the entry before it ends (or at 0). A flat node of 100,000
    // pages is then one entry instead of one a page.
    struct PD_PAGE_KID {
        int64_t nEnd;
        PD_PAGE_NODE* pNode;   // null for a run of pages
        uint32_t nFirst;       // a run: its first page is kid nFirst of "Kids", the next nFirst - 1...
    };

    // A node as far as the walks have read it.
    struct PD_PAGE_NODE {
        CPD_DICT* pDict;
        CPD_ARRAY* pKids = nullptr;   // null until a walk first enters the node
        uint32_t nUnread = 0;         // kids [0, nUnread) not read yet
        std::vector<PD_PAGE_KID> kids; // read kids with pages (a node kid with no pages is passed)
        int64_t readEnd() const { return kids.empty() ? 0 : kids.back().nEnd; }
        int64_t startOf(uint32_t k) const { return k > 0 ? kids[k - 1].nEnd : 0; }
        // Records page kid i, read next: the run before grows when i follows it.
        void addPage(uint32_t i);
    };

    // One node of the last walk's path. Distances count from the root's top.
    struct PD_PAGE_LEVEL {
        PD_PAGE_NODE* pNode;
        int64_t nBase;         // distance of the node's top
        int64_t nLow, nHigh;   // the distances whose walk passes through here
        uint32_t nKid;         // the kid the last walk took
    };

    enum { PLAIN_WALK = 0xFFFFFFFFu };

    PD_PAGE_NODE* nodeOf(CPD_DICT* pDict);
    // Index into pNode->kids of the kid holding distance nDistance (nHint
    // first), reading kids as the walk does; PLAIN_WALK when a kid read may
    // become a font.
    uint32_t findKid(PD_PAGE_NODE* pNode, int64_t nDistance, uint32_t nHint);
    static bool mayBecomeFont(CPD_DICT* pKid);
    static void dropLater(CPD_OBJ* pKidValue);
    void reset(CPD_OBJ* pRoot);

    CPD_OBJ* m_pRoot = nullptr;
    int64_t m_nTotal = -1; // the root's page total; -1 until read
    bool m_bPlainWalk = false;
    std::unordered_map<const CPD_DICT*, std::unique_ptr<PD_PAGE_NODE>> m_nodes;
    std::vector<PD_PAGE_LEVEL> m_path; // levels of the last walk, the root first
};

// Owned holder of a borrowed value: the document keeps the catalog's "Pages"
// value in one (the catalog owns the value itself), with what the page walks
// have learnt of the tree below it.
struct PD_VALUE_HOLDER {
    CPD_OBJ* pValue;
    CPD_PAGE_INDEX pageIndex;

    // CPD_PAGE_TREE::getPage(pValue, nIndex), remembered.
    CPD_OBJ* getPage(uint32_t nIndex) { return pageIndex.getPage(pValue, nIndex); }
    // The document's page count: CPD_PAGE_TREE::getPageTotal(pValue).
    uint32_t pageTotal() { return pageIndex.pageTotal(pValue); }
};
