/*
 * Finds the vertical advance and origin of a CID. The constructor takes the defaults from DW2,
 * collects ranges from W2 through readEntry() and sorts them by first CID; metricsOf() needs that
 * order for its binary search and scales thousandths to units of the font size.
 */
#include "fonts/pd_cid_vertical.h"

#include <algorithm>

#include "objects/pd_obj.h"

namespace {

// A number of DW2 or W2, integer or real; false for anything else.
bool numberOf(CPD_OBJ* pValue, double* pOut)
{
    try {
        *pOut = getNumber(pValue);
        return true;
    } catch (int) {
        return false;
    }
}

} // namespace

PD_CID_VERTICAL::PD_CID_VERTICAL(CPD_DICT* pDict)
{
    CPD_ARRAY* pDefault = tryAs<CPD_ARRAY>(pDict->getKey("DW2"));
    // Read into locals first, so a pair with one bad half changes neither default.
    double vy, w1;
    if (pDefault && pDefault->count() >= 2 && numberOf(pDefault->at(0), &vy) && numberOf(pDefault->at(1), &w1)) {
        m_dDefaultVy = vy;
        m_dDefaultW1 = w1;
    }
    CPD_ARRAY* pW2 = tryAs<CPD_ARRAY>(pDict->getKey("W2"));
    for (uint32_t i = 0; pW2 && i < pW2->count();) {
        i = readEntry(pW2, i);
        if (i == 0)
            break;
    }
    // Stable, so of entries with the same first CID the later one in W2 stays last, where
    // metricsOf() picks it.
    std::stable_sort(m_ranges.begin(), m_ranges.end(),
                     [](const PD_RANGE& a, const PD_RANGE& b) { return a.dwFirst < b.dwFirst; });
}

// c [w1 vx vy w1 vx vy ...] gives CIDs from c on; cFirst cLast w1 vx vy the
// same three for every CID of the range.
uint32_t PD_CID_VERTICAL::readEntry(const CPD_ARRAY* pW2, uint32_t i)
{
    double dFirst = 0;
    if (!numberOf(pW2->at(i), &dFirst) || dFirst < 0 || dFirst > 65535)
        return 0;
    uint32_t dwFirst = static_cast<uint32_t>(dFirst);
    if (CPD_ARRAY* pList = tryAs<CPD_ARRAY>(pW2->at(i + 1))) {
        // With c = 120, [-900 500 880 -1000 450 870] gives CID 120 the first three numbers and CID
        // 121 the others. An incomplete last triple is dropped.
        for (uint32_t j = 0; j + 2 < pList->count(); j += 3) {
            PD_RANGE r{dwFirst + j / 3, dwFirst + j / 3, 0, 0, 0};
            if (!numberOf(pList->at(j), &r.w1) || !numberOf(pList->at(j + 1), &r.vx) ||
                !numberOf(pList->at(j + 2), &r.vy))
                return 0;
            m_ranges.push_back(r);
        }
        return i + 2;
    }
    double dLast = 0;
    PD_RANGE r{dwFirst, 0, 0, 0, 0};
    if (!numberOf(pW2->at(i + 1), &dLast) || dLast < dFirst || !numberOf(pW2->at(i + 2), &r.w1) ||
        !numberOf(pW2->at(i + 3), &r.vx) || !numberOf(pW2->at(i + 4), &r.vy))
        return 0;
    // Limited before the cast, which is undefined for a double beyond the range of uint32_t.
    r.dwLast = static_cast<uint32_t>(std::min(dLast, 65535.0));
    m_ranges.push_back(r);
    return i + 5;
}

PD_VERTICAL_METRICS PD_CID_VERTICAL::metricsOf(uint32_t dwCid, double dWidth) const
{
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), dwCid,
                               [](uint32_t dw, const PD_RANGE& r) { return dw < r.dwFirst; });
    if (it != m_ranges.begin() && (it - 1)->dwLast >= dwCid) {
        const PD_RANGE& r = *(it - 1);
        return PD_VERTICAL_METRICS{r.w1 * 0.001, r.vx * 0.001, r.vy * 0.001};
    }
    // dWidth already is in units of the font size and is not scaled: a width of 0.6 gives vx 0.3.
    return PD_VERTICAL_METRICS{m_dDefaultW1 * 0.001, dWidth / 2, m_dDefaultVy * 0.001};
}
