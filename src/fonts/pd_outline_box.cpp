/*
 * Measures an outline's bounding box from points sampled along its curves instead of solving for
 * their extremes. measureOutline passes each contour to walk(), which collects points until one
 * lies on the curve; flush() then picks a line, quadratic or cubic, and the sampled points go to
 * include(). All contours share one PD_BOX_MEASURE, so the result is their union. Control points
 * inside a segment do not count themselves, so the box can fall slightly short of a curve's true
 * extreme.
 */
#include "fonts/pd_outline_box.h"

#include <cmath>
#include <cstdint>

namespace {

enum { TAG_QUADRATIC = 0, TAG_ON_CURVE = 1, TAG_CUBIC = 2 };
enum { MAX_PENDING = 6, MAX_STEPS = 32 };

struct PD_POINT {
    double x;
    double y;
};

double distance(const PD_POINT& a, const PD_POINT& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

// Steps for a control polygon of length dLength, 1 to 32.
int stepsFor(double dLength)
{
    // A length of 4 gives 8.5 and so 8 steps; from a length of about 62 the cap of 32 applies.
    double d = 4.0 * std::sqrt(dLength) + 0.5;
    // The negated test also catches a NaN length, which would otherwise reach the cast to int.
    if (!(d >= 1.0))
        return 1;
    if (d >= MAX_STEPS)
        return MAX_STEPS;
    return static_cast<int>(d);
}

class PD_BOX_MEASURE {
public:
    void include(const PD_POINT& p)
    {
        if (p.x < m_minX) m_minX = p.x;
        if (p.y < m_minY) m_minY = p.y;
        if (p.x > m_maxX) m_maxX = p.x;
        if (p.y > m_maxY) m_maxY = p.y;
    }

    void quadratic(const PD_POINT& p0, const PD_POINT& p1, const PD_POINT& p2)
    {
        include(p0);
        int n = stepsFor(distance(p0, p1) + distance(p1, p2));
        // The curve is (q2 * t + q1) * t + p0. For heights 0, 1, 0 this makes q1 2 and q2 -2, so t
        // = 0.5 gives 0.5. The ends are included as given, outside the loop.
        PD_POINT q1{2 * (p1.x - p0.x), 2 * (p1.y - p0.y)};
        PD_POINT q2{p2.x - q1.x - p0.x, p2.y - q1.y - p0.y};
        for (int j = 1; j < n; ++j) {
            double t = double(j) / n;
            include(PD_POINT{(q2.x * t + q1.x) * t + p0.x, (q2.y * t + q1.y) * t + p0.y});
        }
        include(p2);
    }

    void cubic(const PD_POINT& p0, const PD_POINT& p1, const PD_POINT& p2, const PD_POINT& p3)
    {
        include(p0);
        int n = stepsFor(distance(p0, p1) + distance(p1, p2) + distance(p2, p3));
        // c1, c2 and c3 are the factors of t, its square and its cube; added to p0 they give p3 at
        // t = 1.
        PD_POINT c1{3 * (p1.x - p0.x), 3 * (p1.y - p0.y)};
        PD_POINT c2{3 * (p2.x - p1.x) - c1.x, 3 * (p2.y - p1.y) - c1.y};
        PD_POINT c3{p3.x - p0.x - c1.x - c2.x, p3.y - p0.y - c1.y - c2.y};
        for (int j = 1; j < n; ++j) {
            double t = double(j) / n;
            include(PD_POINT{((c3.x * t + c2.x) * t + c1.x) * t + p0.x,
                             ((c3.y * t + c2.y) * t + c1.y) * t + p0.y});
        }
        include(p3);
    }

    // Flushes the pending points of one segment, which ends on the curve.
    void flush(const PD_POINT* p, int k)
    {
        // k counts the start, the control points and the end. It alone picks the curve; the tags
        // are not consulted here.
        switch (k) {
        case 2:
            include(p[0]);
            include(p[1]);
            break;
        case 3:
            quadratic(p[0], p[1], p[2]);
            break;
        case 4:
            cubic(p[0], p[1], p[2], p[3]);
            break;
        case 5: // three control points: the middle one stands for them
            quadratic(p[0], p[2], p[4]);
            break;
        case 6: {
            auto r = [](double a, double b) { return std::sqrt((a * a + b * b) / 2); };
            PD_POINT q1{r(p[1].x, p[3].x), r(p[1].y, p[3].y)};
            PD_POINT q2{r(p[2].x, p[4].x), r(p[2].y, p[4].y)};
            cubic(p[0], q1, q2, p[5]);
            break;
        }
        default:
            break;
        }
    }

    // Walks the points first..last (indices into the outline), then back to
    // first when bClose. False when a segment holds too many points.
    bool walk(const PD_GLYPH_OUTLINE& outline, int32_t nFirst, int32_t nLast, bool bClose)
    {
        PD_POINT pending[MAX_PENDING];
        int k = 0;
        pending[k++] = pointAt(outline, nFirst);
        // A closed contour has one more segment: points 0 to 3 take 4 steps, and the fourth
        // reaches i = 4, past nLast, and goes back to 0.
        int32_t nSteps = nLast - nFirst + (bClose ? 1 : 0);
        for (int32_t s = 1; s <= nSteps; ++s) {
            int32_t i = nFirst + s;
            if (i > nLast)
                i = nFirst; // the closing segment
            uint8_t bTag = outline.tags[i];
            if (bTag != TAG_QUADRATIC && bTag != TAG_ON_CURVE && bTag != TAG_CUBIC)
                continue;
            // The start, four control points and the end fill the array; a further point before
            // the segment ends makes the walk fail.
            if (k == MAX_PENDING)
                return false;
            pending[k++] = pointAt(outline, i);
            if (bTag == TAG_ON_CURVE) {
                flush(pending, k);
                // Segments share their end points, so the end of this one stays as the start of
                // the next.
                pending[0] = pending[k - 1];
                k = 1;
            }
        }
        return true;
    }

    // The comparisons are strict, so a flat line, with no height but some width, is not empty.
    bool empty() const { return m_minX > m_maxX || m_minY > m_maxY; }

    PD_GLYPH_BOX box() const
    {
        // The height is positive here and the last value is the highest y, whereas
        // measureLoadedGlyph with a positive sy stores a negative height and the lowest y.
        return PD_GLYPH_BOX{m_minX, m_maxY - m_minY, m_maxX - m_minX, m_maxY};
    }

private:
    static PD_POINT pointAt(const PD_GLYPH_OUTLINE& outline, int32_t i)
    {
        return PD_POINT{outline.points[2 * i], outline.points[2 * i + 1]};
    }

    // Each minimum starts above its maximum, so empty() holds until a point has been included.
    double m_minX = 524288.0;
    double m_minY = 524288.0;
    double m_maxX = -524288.0;
    double m_maxY = -524288.0;
};

} // namespace

PD_GLYPH_BOX measureOutline(const PD_GLYPH_OUTLINE& outline)
{
    const PD_GLYPH_BOX zero{0, 0, 0, 0};
    int32_t nPoints = outline.nPoints;
    if (nPoints < 2 || !outline.points || !outline.tags)
        return zero;
    PD_BOX_MEASURE measure;
    // Without contours, all the points form one open path, with no segment back to the start.
    if (outline.nContours <= 0) {
        if (!measure.walk(outline, 0, nPoints - 1, false))
            return zero;
    } else {
        if (!outline.contourEnds)
            return zero;
        int32_t nFirst = 0;
        for (int32_t c = 0; c < outline.nContours; ++c) {
            int32_t nLast = outline.contourEnds[c];
            // Contour ends out of order or past the points end the walk:
            // what was measured so far stands.
            if (nLast < nFirst || nLast >= nPoints)
                break;
            // A segment with too many points voids the whole box, even for contours already
            // measured, unlike a bad contour end, which keeps them.
            if (!measure.walk(outline, nFirst, nLast, true))
                return zero;
            nFirst = nLast + 1;
        }
    }
    if (measure.empty())
        return zero;
    return measure.box();
}
