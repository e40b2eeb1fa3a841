#pragma once
// A page's inherited attributes and its font resources: what the content of a
// page needs from the page tree above it.

#include <cstdint>

#include "objects/pd_obj.h"

class CPD_FONT;
struct PD_FONT_CONTEXT;

class CPD_PAGE_RESOURCES {
public:
    // Far longer than any real "Parent" chain (a few levels).
    enum { MAX_DEPTH = 256 };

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
    // The same for the "Font" dictionary of a resource dictionary (null: no font).
    static CPD_OBJ* fontIn(CPD_DICT* pResources, const CPD_STRING* pFontName);

    // Makes the font for pDict, a font dictionary standing in *ppSlot, and
    // puts the font in its place (replaceResolved): the font owns the
    // dictionary, the slot's holder the font. Null, the slot unchanged, when
    // no font can be made; throws what the lookups throw.
    static CPD_FONT* replaceByFont(CPD_OBJ** ppSlot, CPD_DICT* pDict);

    // What page content makes its fonts with: Type 3 glyph procedures run
    // through glyph handlers. Process-wide and immutable.
    static const PD_FONT_CONTEXT& fontContext();

    // The two process-wide defaults, made on first use.
    static CPD_OBJ* defaultResources();
    static CPD_OBJ* defaultRotate();
};
