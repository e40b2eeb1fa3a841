/*
 * Turns the bytes of a shown string into codes, and codes into CIDs. Ranges are collected per code
 * length in the order they are met; finish() then flattens them into sorted, disjoint lists and
 * derives the first-byte length masks and the shortest and longest code length. Reading codes
 * rests on those results, so it has to wait for finish(), and inherit() has to come before it.
 */
#include "fonts/pd_cid_cmap.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

PD_CID_CMAP::PD_CID_CMAP() : m_nMinBytes(0), m_nMaxBytes(0), m_nWMode(0), m_bWModeSet(false), m_bHasCids(false),
      m_bIdentity(false)
{
    std::memset(m_abLengths, 0, sizeof m_abLengths);
}

PD_CID_CMAP PD_CID_CMAP::identity(uint32_t nWMode)
{
    PD_CID_CMAP cmap;
    const uint8_t abLow[2] = {0x00, 0x00};
    const uint8_t abHigh[2] = {0xFF, 0xFF};
    cmap.addCodespaceRange(abLow, abHigh, 2);
    cmap.addCidRange(0, 0xFFFF, 2, 0);
    cmap.setWMode(nWMode);
    cmap.finish();
    cmap.m_bIdentity = true;
    return cmap;
}

void PD_CID_CMAP::addCodespaceRange(const uint8_t* pLow, const uint8_t* pHigh, uint32_t nBytes)
{
    if (nBytes < 1 || nBytes > MAX_CODE_BYTES)
        return;
    PD_CODE_SPACE space;
    std::memset(&space, 0, sizeof space);
    std::memcpy(space.abLow, pLow, nBytes);
    std::memcpy(space.abHigh, pHigh, nBytes);
    space.nBytes = nBytes;
    m_spaces.push_back(space);
}

void PD_CID_CMAP::addCidRange(uint32_t dwLow, uint32_t dwHigh, uint32_t nBytes, uint32_t dwCid)
{
    if (nBytes < 1 || nBytes > MAX_CODE_BYTES || dwLow > dwHigh)
        return;
    m_cids[nBytes - 1].push_back(PD_CID_RANGE{dwLow, dwHigh, dwCid});
    // Notdef ranges leave this flag alone: a CMap that holds nothing else is not usable().
    m_bHasCids = true;
}

void PD_CID_CMAP::addNotdefRange(uint32_t dwLow, uint32_t dwHigh, uint32_t nBytes, uint32_t dwCid)
{
    if (nBytes < 1 || nBytes > MAX_CODE_BYTES || dwLow > dwHigh)
        return;
    m_notdefs[nBytes - 1].push_back(PD_CID_RANGE{dwLow, dwHigh, dwCid});
}

// The parent's ranges go in front of this CMap's own because flatten() lets the later entry win;
// appended, they would override the child. Writing mode and ordering are taken only where this
// CMap has set none itself.
void PD_CID_CMAP::inherit(const PD_CID_CMAP& parent)
{
    m_spaces.insert(m_spaces.begin(), parent.m_spaces.begin(), parent.m_spaces.end());
    for (uint32_t n = 0; n < MAX_CODE_BYTES; ++n) {
        m_cids[n].insert(m_cids[n].begin(), parent.m_cids[n].begin(), parent.m_cids[n].end());
        m_notdefs[n].insert(m_notdefs[n].begin(), parent.m_notdefs[n].begin(), parent.m_notdefs[n].end());
    }
    m_bHasCids = m_bHasCids || parent.m_bHasCids;
    if (!m_bWModeSet)
        m_nWMode = parent.m_nWMode;
    if (m_strOrdering.empty())
        m_strOrdering = parent.m_strOrdering;
}

// Example with CID ranges: 10..20 from CID 100, then 13..15 from CID 500. The later 13..15 is
// placed first; the earlier range fills 10..12 from CID 100 and, resuming at 16, 16..20 from CID
// 106.
void PD_CID_CMAP::flatten(PD_RANGES& ranges)
{
    // Ranges of one file seldom overlap, but a CMap that uses another one
    // redefines some of its codes. The latest range is laid down first; each
    // earlier one only fills what is still free.
    std::map<uint32_t, PD_CID_RANGE> placed;
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        // Held in 64 bits: the position after a range ending at 0xFFFFFFFF would wrap to 0 in 32
        // bits, and the loop below would not end.
        uint64_t nPos = r->dwLow;
        auto it = placed.upper_bound(r->dwLow);
        if (it != placed.begin()) {
            auto prev = std::prev(it);
            if (prev->second.dwHigh >= nPos)
                nPos = uint64_t(prev->second.dwHigh) + 1;
        }
        while (nPos <= r->dwHigh) {
            uint64_t nGapEnd = r->dwHigh;
            if (it != placed.end() && it->first <= r->dwHigh)
                nGapEnd = uint64_t(it->first) - 1;
            if (nGapEnd >= nPos) {
                uint32_t dwCid = static_cast<uint32_t>(r->dwCid + (nPos - r->dwLow));
                placed.emplace(static_cast<uint32_t>(nPos),
                               PD_CID_RANGE{static_cast<uint32_t>(nPos), static_cast<uint32_t>(nGapEnd), dwCid});
            }
            if (it == placed.end() || it->first > r->dwHigh)
                break;
            nPos = uint64_t(it->second.dwHigh) + 1;
            ++it;
        }
    }
    ranges.clear();
    ranges.reserve(placed.size());
    for (const auto& entry : placed)
        ranges.push_back(entry.second);
}

void PD_CID_CMAP::finish()
{
    for (uint32_t n = 0; n < MAX_CODE_BYTES; ++n) {
        flatten(m_cids[n]);
        flatten(m_notdefs[n]);
    }
    std::memset(m_abLengths, 0, sizeof m_abLengths);
    m_nMinBytes = 0;
    m_nMaxBytes = 0;
    for (const PD_CODE_SPACE& space : m_spaces) {
        // The counter is wider than a byte, since a uint8_t would wrap after 0xFF and never pass a
        // high end of 0xFF.
        for (uint32_t b = space.abLow[0]; b <= space.abHigh[0]; ++b)
            m_abLengths[b] |= uint8_t(1u << (space.nBytes - 1));
        if (m_nMinBytes == 0 || space.nBytes < m_nMinBytes)
            m_nMinBytes = space.nBytes;
        m_nMaxBytes = std::max(m_nMaxBytes, space.nBytes);
    }
}

bool PD_CID_CMAP::usable() const
{
    return !m_spaces.empty() && m_bHasCids;
}

// Each byte is held against its own bounds, not the code as one number: with 8140..9FFC, code 8230
// fails because 30 lies below 40.
bool PD_CID_CMAP::matches(const PD_CODE_SPACE& space, const uint8_t* p) const
{
    for (uint32_t i = 0; i < space.nBytes; ++i)
        if (p[i] < space.abLow[i] || p[i] > space.abHigh[i])
            return false;
    return true;
}

uint32_t PD_CID_CMAP::codeLength(const uint8_t* p, uint32_t nLeft) const
{
    // Without a code space one byte is taken, so a caller stepping through a string still moves
    // on.
    if (m_nMinBytes == 0)
        return 1;
    uint8_t bLengths = m_abLengths[p[0]];
    // One length for this first byte (the usual case): matching or not, the
    // code has it.
    if (bLengths != 0 && (bLengths & (bLengths - 1)) == 0) {
        uint32_t n = 1;
        while (!(bLengths & (1u << (n - 1))))
            ++n;
        return std::min(n, nLeft);
    }
    // Stopping at nLeft keeps matches() from reading past the end of the string.
    for (uint32_t n = 1; n <= MAX_CODE_BYTES && n <= nLeft; ++n) {
        if (!(bLengths & (1u << (n - 1))))
            continue;
        for (const PD_CODE_SPACE& space : m_spaces)
            if (space.nBytes == n && matches(space, p))
                return n;
    }
    uint32_t n = m_nMinBytes;
    if (bLengths != 0) {
        n = 1;
        while (!(bLengths & (1u << (n - 1))))
            ++n;
    }
    return std::min(n, nLeft);
}

// Needs the sorted, disjoint ranges flatten() leaves, where a single candidate settles the answer.
// With 0x20..0x7E from CID 1, code 0x41 gives 1 + 0x21 = 34. 0xFFFFFFFF means no mapping, which
// keeps it apart from a range that really gives CID 0.
uint32_t PD_CID_CMAP::lookup(const PD_RANGES& ranges, uint32_t dwCode, bool bOffset)
{
    // The last range starting at or below the code.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), dwCode,
                               [](uint32_t v, const PD_CID_RANGE& r) { return v < r.dwLow; });
    if (it == ranges.begin())
        return 0xFFFFFFFFu;
    --it;
    if (dwCode > it->dwHigh)
        return 0xFFFFFFFFu;
    return bOffset ? it->dwCid + (dwCode - it->dwLow) : it->dwCid;
}

uint32_t PD_CID_CMAP::cid(uint32_t dwCode, uint32_t nBytes) const
{
    if (nBytes < 1 || nBytes > MAX_CODE_BYTES)
        return 0;
    uint32_t dwCid = lookup(m_cids[nBytes - 1], dwCode, true);
    if (dwCid == 0xFFFFFFFFu)
        dwCid = lookup(m_notdefs[nBytes - 1], dwCode, false);
    return dwCid == 0xFFFFFFFFu ? 0 : dwCid;
}

uint32_t PD_CID_CMAP::cidOfValue(uint32_t dwCode) const
{
    for (uint32_t n = 1; n <= MAX_CODE_BYTES; ++n) {
        // The test on n comes first because at four bytes the shift would be by 32, undefined for
        // a 32-bit value.
        if (n < MAX_CODE_BYTES && dwCode >> (8 * n) != 0)
            continue;
        uint8_t ab[MAX_CODE_BYTES];
        for (uint32_t i = 0; i < n; ++i)
            ab[i] = uint8_t(dwCode >> (8 * (n - 1 - i)));
        for (const PD_CODE_SPACE& space : m_spaces)
            if (space.nBytes == n && matches(space, ab))
                return cid(dwCode, n);
    }
    // Outside the code space: the length the value needs.
    uint32_t n = 1;
    while (n < MAX_CODE_BYTES && dwCode >> (8 * n) != 0)
        ++n;
    // Raised to the shortest length in use: where codes start at two bytes, 0x41 is looked up
    // among the 2-byte ranges.
    return cid(dwCode, std::max(n, m_nMinBytes));
}

uint32_t PD_CID_CMAP::fixedCodeBytes() const
{
    if (m_nMinBytes == m_nMaxBytes && (m_nMinBytes == 1 || m_nMinBytes == 2))
        return m_nMinBytes;
    return 0;
}
