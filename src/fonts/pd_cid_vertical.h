#pragma once
// The vertical metrics of a CID font for vertical writing (WMode 1), from its
// W2 and DW2 entries: for each CID a vertical advance w1 and a position
// vector (vx, vy) from the glyph's horizontal origin to its vertical one.

#include <cstdint>
#include <vector>

#include "fonts/pd_font.h"

class CPD_DICT;

class PD_CID_VERTICAL {
public:
    // DW2 and W2 of a CID font dictionary. A DW2 that is no pair of numbers
    // keeps the default [880 -1000]; W2 is read up to its first entry that is
    // not as it should be.
    explicit PD_CID_VERTICAL(CPD_DICT* pDict);

    // The metrics of a CID whose horizontal advance is dWidth, in units of
    // the font size. A CID that W2 does not list takes DW2, its vx half its
    // horizontal advance. Of W2 entries that overlap, the one starting last
    // at or before the CID answers for it.
    PD_VERTICAL_METRICS metricsOf(uint32_t dwCid, double dWidth) const;

private:
    struct PD_RANGE {
        uint32_t dwFirst, dwLast;
        double w1, vx, vy; // thousandths of text space
    };
    // Reads one W2 entry from element i; the index after it, or 0 when the
    // entry is not as it should be.
    uint32_t readEntry(const CPD_ARRAY* pW2, uint32_t i);

    double m_dDefaultVy = 880;
    double m_dDefaultW1 = -1000;
    std::vector<PD_RANGE> m_ranges; // sorted by first CID
};
