#pragma once

// 3x3 matrices in row order (a, b, 0), (c, d, 0), (e, f, 1), applied to row
// vectors: (x, y) maps to (x*a + y*c + e, x*b + y*d + f). A product A * B
// applies A first. Content operators give their six numbers in the order
// a b c d e f.
struct PD_MATRIX {
    double m[9];

    static PD_MATRIX identity();
    static PD_MATRIX translation(double tx, double ty);
    // The matrix of the six operand values a b c d e f.
    static PD_MATRIX fromSix(const double* pSix);

    // A * B: this matrix first, then other.
    PD_MATRIX operator*(const PD_MATRIX& other) const;

    // Row r (0, 1 or 2) of a * b. A row of a product depends on the same row of
    // a alone, so text showing redoes only the translation row per glyph. Each
    // sum keeps the order 0 + a0*b0 + a1*b1 + a2*b2.
    void setProductRow(int r, const PD_MATRIX& a, const PD_MATRIX& b)
    {
        const int i = 3 * r;
        const double* pA = a.m;
        const double* pB = b.m;
        m[i] = ((0.0 + pA[i] * pB[0]) + pA[i + 1] * pB[3]) + pA[i + 2] * pB[6];
        m[i + 1] = ((0.0 + pA[i] * pB[1]) + pA[i + 1] * pB[4]) + pA[i + 2] * pB[7];
        m[i + 2] = ((0.0 + pA[i] * pB[2]) + pA[i + 1] * pB[5]) + pA[i + 2] * pB[8];
    }

    // a * b with the same sums in its first two columns; the last column is
    // set to (0, 0, 1) instead of computed: for text showing, which never
    // reads it.
    void setAffineProduct(const PD_MATRIX& a, const PD_MATRIX& b)
    {
        for (int i = 0; i < 9; i += 3) {
            const double* pA = a.m + i;
            m[i] = ((0.0 + pA[0] * b.m[0]) + pA[1] * b.m[3]) + pA[2] * b.m[6];
            m[i + 1] = ((0.0 + pA[0] * b.m[1]) + pA[1] * b.m[4]) + pA[2] * b.m[7];
        }
        m[2] = 0.0;
        m[5] = 0.0;
        m[8] = 1.0;
    }

    // The translation (e, f) of a * b alone, with the same sums: for text
    // showing, whose per-glyph matrices never have their last element read.
    void setProductTranslation(const PD_MATRIX& a, const PD_MATRIX& b)
    {
        const double* pA = a.m;
        const double* pB = b.m;
        m[6] = ((0.0 + pA[6] * pB[0]) + pA[7] * pB[3]) + pA[8] * pB[6];
        m[7] = ((0.0 + pA[6] * pB[1]) + pA[7] * pB[4]) + pA[8] * pB[7];
    }

    void apply(double x, double y, double* pX, double* pY) const
    {
        *pX = x * m[0] + y * m[3] + m[6];
        *pY = x * m[1] + y * m[4] + m[7];
    }

    double a() const { return m[0]; }
    double b() const { return m[1]; }
    double c() const { return m[3]; }
    double d() const { return m[4]; }
    double e() const { return m[6]; }
    double f() const { return m[7]; }
};
