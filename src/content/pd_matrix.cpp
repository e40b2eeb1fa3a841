#include "content/pd_matrix.h"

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
    // that the affine shortcut would only save a few multiplications. Written
    // out so that the nine sums run side by side (text showing takes several
    // products per glyph); each sum keeps the order 0 + a0*b0 + a1*b1 + a2*b2.
    const double* a = m;
    const double* b = other.m;
    PD_MATRIX r;
    for (int i = 0; i < 9; i += 3) {
        r.m[i] = ((0.0 + a[i] * b[0]) + a[i + 1] * b[3]) + a[i + 2] * b[6];
        r.m[i + 1] = ((0.0 + a[i] * b[1]) + a[i + 1] * b[4]) + a[i + 2] * b[7];
        r.m[i + 2] = ((0.0 + a[i] * b[2]) + a[i + 1] * b[5]) + a[i + 2] * b[8];
    }
    return r;
}
