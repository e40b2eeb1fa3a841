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
    // that the affine shortcut would only save a few multiplications.
    PD_MATRIX r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += m[i * 3 + k] * other.m[k * 3 + j];
            r.m[i * 3 + j] = s;
        }
    return r;
}
