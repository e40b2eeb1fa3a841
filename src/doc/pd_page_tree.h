#pragma once

#include <cstdint>

#include "objects/pd_obj.h"

// Owned holder of a borrowed value: the document keeps the catalog's "Pages"
// value in one (the catalog owns the value itself).
struct PD_VALUE_HOLDER {
    CPD_OBJ* pValue;
};

// Walks the page tree: the catalog's "Pages" node, "Kids" arrays with "Count"
// totals, page dictionaries as leaves, and "Parent" links back up. Every walk is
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

    // The value (borrowed) of szKey in the node or its nearest ancestor. Not
    // found: an empty dictionary for "Resources", the integer 0 for "Rotate"
    // (both process-wide), else null. A "Parent" chain longer than MAX_DEPTH
    // counts as not found.
    static CPD_OBJ* getInherited(CPD_OBJ* pNode, const char* szKey);

    // The node's "Parent" value, or null (also when the node is no dictionary).
    static CPD_OBJ* getParent(CPD_OBJ* pNode);

    // The font (kind 10) for a name of the page's font resources, as it stands
    // in the "Font" dictionary, or null; never throws. A value that is still a
    // font dictionary becomes a font (createFont), which takes the dictionary's
    // place (replaceResolved) and owns it.
    static CPD_OBJ* getFont(CPD_OBJ* pPage, const CPD_STRING* pFontName);

    // The two process-wide defaults, made on first use.
    static CPD_OBJ* defaultResources();
    static CPD_OBJ* defaultRotate();
};
