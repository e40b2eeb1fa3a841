#pragma once

#include <cstdint>

#include "objects/pd_obj.h"

// Owned holder of a borrowed value: the document keeps the catalog's "Pages"
// value in one (the catalog owns the value itself).
struct PD_VALUE_HOLDER {
    CPD_OBJ* pValue;
};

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

    // The page dictionary value (as it stands in its "Kids" array) for a
    // zero-based index. The walk trusts the "Count" totals: a kid without
    // "Kids" is a page. An index beyond the root's total, a node without
    // "Kids", totals that lead nowhere or a descent beyond MAX_DEPTH throw 0.
    static CPD_OBJ* getPage(CPD_OBJ* pRoot, uint32_t nIndex);
};
