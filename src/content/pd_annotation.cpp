/*
 * Picks the stream an annotation paints and computes the matrix that fits a form onto the
 * annotation's rectangle. The two functions share no state: the first reads only the annotation's
 * dictionary, the second needs a form whose box and matrix are already filled in.
 */
#include "content/pd_annotation.h"

#include <algorithm>

#include "content/pd_form.h"
#include "filters/pd_stream.h"
#include "objects/pd_obj.h"

namespace {

// Annotation flags that keep an annotation off the displayed page.
const int32_t FLAG_HIDDEN = 2, FLAG_NO_VIEW = 32;

} // namespace

CPD_STREAM* normalAppearance(CPD_DICT* pAnnot)
{
    CPD_INT* pFlags = tryAs<CPD_INT>(pAnnot->getKey("F"));
    if (pFlags && (pFlags->value() & (FLAG_HIDDEN | FLAG_NO_VIEW)))
        return nullptr;
    CPD_NAME* pSubtype = tryAs<CPD_NAME>(pAnnot->getKey("Subtype"));
    if (pSubtype && pSubtype->equals("Popup", 5))
        return nullptr;
    CPD_DICT* pAppearances = tryAs<CPD_DICT>(pAnnot->getKey("AP"));
    CPD_OBJ* pNormal = pAppearances ? pAppearances->getKey("N") : nullptr;
    CPD_OBJ* pResolved = pNormal ? pNormal->resolve() : nullptr;
    if (!pResolved)
        return nullptr;
    if (pResolved->kind() == PD_KIND_STREAM)
        return static_cast<CPD_STREAM*>(pResolved);
    // A dictionary of states: the one AS names.
    CPD_DICT* pStates = tryAs<CPD_DICT>(pResolved);
    CPD_NAME* pState = tryAs<CPD_NAME>(pAnnot->getKey("AS"));
    if (!pStates || !pState)
        return nullptr;
    return tryAs<CPD_STREAM>(pStates->getKey(pState->data(), pState->length()));
}

PD_MATRIX appearancePlacement(const PD_FORM& form, const double adRect[4])
{
    const double* b = form.adBBox;
    const double adCorners[8] = {b[0], b[1], b[0], b[3], b[2], b[3], b[2], b[1]};
    double dLeft = 0, dBottom = 0, dRight = 0, dTop = 0;
    // All four corners are mapped, because a Matrix that rotates or skews can make any of them the
    // outermost.
    for (int c = 0; c < 4; ++c) {
        double x, y;
        form.matrix.apply(adCorners[2 * c], adCorners[2 * c + 1], &x, &y);
        dLeft = c == 0 ? x : std::min(dLeft, x);
        dRight = c == 0 ? x : std::max(dRight, x);
        dBottom = c == 0 ? y : std::min(dBottom, y);
        dTop = c == 0 ? y : std::max(dTop, y);
    }
    // A box without extent along an axis keeps its scale there.
    double sx = dRight > dLeft ? (adRect[2] - adRect[0]) / (dRight - dLeft) : 1.0;
    double sy = dTop > dBottom ? (adRect[3] - adRect[1]) / (dTop - dBottom) : 1.0;
    // Scaling comes first, so the offset uses the scaled edge. A box from 10 to 60 on a Rect from
    // 100 to 200 gives sx 2 and offset 100 - 10 * 2 = 80: 10 lands on 100, 60 on 200.
    const double adSix[6] = {sx, 0, 0, sy, adRect[0] - dLeft * sx, adRect[1] - dBottom * sy};
    return PD_MATRIX::fromSix(adSix);
}
