#include "base/pd_matrix.h"

PD_MATRIX PD_MATRIX::identity()
{
    return PD_MATRIX{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
}

PD_MATRIX PD_MATRIX::translation(double tx, double ty)
{
    return PD_MATRIX{{1, 0, 0, 0, 1, 0, tx, ty, 1}};
}

PD_MATRIX PD_MATRIX::fromSix(const double* pSix)
{
    return PD_MATRIX{{pSix[0], pSix[1], 0, pSix[2], pSix[3], 0, pSix[4], pSix[5], 1}};
}

PD_MATRIX PD_MATRIX::operator*(const PD_MATRIX& other) const
{
    // Full 3x3 product: the page matrix and the rotation are general enough
    // that the affine shortcut would only save a few multiplications.
    PD_MATRIX r;
    r.setProductRow(0, *this, other);
    r.setProductRow(1, *this, other);
    r.setProductRow(2, *this, other);
    return r;
}
