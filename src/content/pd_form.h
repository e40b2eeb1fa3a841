#pragma once
// Form XObjects as content painting needs them: their matrix, box and own
// resources read once per handler, and the bounds on forms painted inside
// forms.

#include <cstdint>
#include <unordered_map>

#include "base/pd_matrix.h"

class CPD_DICT;
class CPD_OBJ;
class CPD_STREAM;

struct PD_FORM {
    CPD_STREAM* pStream;  // borrowed
    PD_MATRIX matrix;     // Matrix; the identity when absent or not six numbers
    double adBBox[4];     // BBox with its corners ordered: left, bottom, right, top
    bool bBBox;           // BBox is four numbers
    CPD_DICT* pResources; // the form's own Resources, or null
};

// The four numbers of a box value ordered left, bottom, right, top; false,
// with adBox unset, when it is no array of four numbers. Resolving may throw
// what the lookups throw.
bool readOrderedBox(CPD_OBJ* pValue, double adBox[4]);

// The forms a handler has met, each read on its first use: a form painted
// many times (a logo, table cells) has its entries looked up once.
class PD_FORM_CACHE {
public:
    // The form a stream paints (the caller has checked that it is one).
    // Throws what resolving its entries throws; the form is then read again
    // on the next use.
    const PD_FORM& find(CPD_STREAM* pStream);

private:
    std::unordered_map<const CPD_STREAM*, PD_FORM> m_forms;
};

// A stream's Subtype is Form, or with bUntyped also absent (annotation
// appearances often have none).
bool isFormStream(CPD_STREAM* pStream, bool bUntyped);

// The forms being painted, outermost first. A form met again inside itself
// (directly or through others) and a form beyond MAX_DEPTH levels are not
// entered, so hostile content cannot recurse without end.
class PD_FORM_NEST {
public:
    enum { MAX_DEPTH = 32 };
    enum PD_ENTRY { ENTERED, TOO_DEEP, REPEATED };

    PD_FORM_NEST() : m_nDepth(0) {}

    // ENTERED, with the form now innermost, or why it is not entered.
    PD_ENTRY enter(const CPD_STREAM* pForm);
    // Leaves the innermost form.
    void leave()
    {
        if (m_nDepth > 0)
            --m_nDepth;
    }
    uint32_t depth() const { return m_nDepth; }

private:
    const CPD_STREAM* m_apActive[MAX_DEPTH];
    uint32_t m_nDepth;
};
