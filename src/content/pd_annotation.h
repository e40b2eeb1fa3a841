#pragma once
// Annotations as a page shows them: the normal appearance an annotation
// paints, and where on the page it goes.

#include "base/pd_matrix.h"

class CPD_DICT;
class CPD_STREAM;
struct PD_FORM;

// The normal appearance (AP N) of an annotation dictionary, choosing the AS
// state when N is a dictionary of states; null for hidden (flag 2) and
// no-view (flag 32) annotations, for Popups, and when there is none to paint.
// Throws what resolving the entries throws.
CPD_STREAM* normalAppearance(CPD_DICT* pAnnot);

// The matrix that takes an appearance onto the annotation's Rect (adRect,
// ordered left, bottom, right, top): the form's BBox through its Matrix gives
// a box, which is scaled and moved onto the Rect. The form is painted with
// its Matrix and then this one.
PD_MATRIX appearancePlacement(const PD_FORM& form, const double adRect[4]);
