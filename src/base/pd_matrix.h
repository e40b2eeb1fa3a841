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
        m[3 * r] = productElement(a, b, r, 0);
        m[3 * r + 1] = productElement(a, b, r, 1);
        m[3 * r + 2] = productElement(a, b, r, 2);
    }

    // a * b with the same sums in its first two columns; the last column is
    // set to (0, 0, 1) instead of computed: for text showing, which never
    // reads it.
    void setAffineProduct(const PD_MATRIX& a, const PD_MATRIX& b)
    {
        for (int r = 0; r < 3; ++r) {
            m[3 * r] = productElement(a, b, r, 0);
            m[3 * r + 1] = productElement(a, b, r, 1);
        }
        m[2] = 0.0;
        m[5] = 0.0;
        m[8] = 1.0;
    }

    // The translation (e, f) of a * b alone, with the same sums: for text
    // showing, whose per-glyph matrices never have their last element read.
    void setProductTranslation(const PD_MATRIX& a, const PD_MATRIX& b)
    {
        m[6] = productElement(a, b, 2, 0);
        m[7] = productElement(a, b, 2, 1);
    }

    void apply(double x, double y, double* pX, double* pY) const
    {
        *pX = x * m[0] + y * m[3] + m[6];
        *pY = x * m[1] + y * m[4] + m[7];
    }

    // Element (r, c) of a * b, summed in the order 0 + a0*b0 + a1*b1 + a2*b2.
    static double productElement(const PD_MATRIX& a, const PD_MATRIX& b, int r, int c)
    {
        const double* pA = a.m + 3 * r;
        return ((0.0 + pA[0] * b.m[c]) + pA[1] * b.m[3 + c]) + pA[2] * b.m[6 + c];
    }

    double a() const { return m[0]; }
    double b() const { return m[1]; }
    double c() const { return m[3]; }
    double d() const { return m[4]; }
    double e() const { return m[6]; }
    double f() const { return m[7]; }
};
