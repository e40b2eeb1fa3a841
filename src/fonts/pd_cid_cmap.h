#pragma once
// The code reading of a composite font: code space ranges tell how many
// bytes each code of a shown string has, CID ranges give each code its CID.
// Predefined CMaps, embedded CMap streams and the identity all read this way.

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/pd_encoding.h"

class PD_CID_CMAP
{
public:
    enum { MAX_CODE_BYTES = PD_MAX_CODE_BYTES };

    PD_CID_CMAP();

    // The identity: 2-byte codes that are their own CIDs, in writing mode nWMode.
    static PD_CID_CMAP identity(uint32_t nWMode);

    // Building: the ranges of a CMap as its parser meets them, then finish().
    // Codes are big-endian values of nBytes (1 to 4) bytes; a range whose
    // ends have another length is refused.
    void addCodespaceRange(const uint8_t* pLow, const uint8_t* pHigh, uint32_t nBytes);
    // Codes dwLow..dwHigh get CIDs dwCid, dwCid + 1, ...
    void addCidRange(uint32_t dwLow, uint32_t dwHigh, uint32_t nBytes, uint32_t dwCid);
    // Codes dwLow..dwHigh that no CID range maps get dwCid.
    void addNotdefRange(uint32_t dwLow, uint32_t dwHigh, uint32_t nBytes, uint32_t dwCid);
    void setWMode(uint32_t nWMode) { m_nWMode = nWMode; m_bWModeSet = true; }
    // Everything pParent (finished) defines, beneath what this CMap defines
    // itself, as "usecmap" brings it in.
    void inherit(const PD_CID_CMAP& parent);
    // Puts the ranges in order, a later definition of a code over an earlier
    // one. The CMap is read-only afterwards.
    void finish();

    // A code space and at least one CID mapping: a CMap to read codes with.
    bool usable() const;
    // Length of the code at p, nLeft (at least 1) bytes being left: the
    // shortest code space range it matches; a code that matches none takes
    // the length of the shortest range its first byte falls in, else the
    // shortest range's. Never more than nLeft.
    uint32_t codeLength(const uint8_t* p, uint32_t nLeft) const;
    // The CID of a code of nBytes bytes; 0 (notdef) when nothing maps it.
    uint32_t cid(uint32_t dwCode, uint32_t nBytes) const;
    // The CID of a code known by its value alone: the shortest length whose
    // code space holds the value reads it (codes of two lengths never share
    // a value in a valid code space).
    uint32_t cidOfValue(uint32_t dwCode) const;
    // 1 or 2 when every code has that length, else 0.
    uint32_t fixedCodeBytes() const;
    uint32_t maxCodeBytes() const { return m_nMaxBytes; }
    // 0 horizontal, 1 vertical.
    uint32_t wMode() const { return m_nWMode; }
    // Made by identity(): every code is its own CID.
    bool isIdentity() const { return m_bIdentity; }

    // The collection a predefined CMap belongs to ("Japan1" for Adobe-Japan1),
    // empty when unknown.
    std::string m_strOrdering;

private:
    struct PD_CODE_SPACE
    {
        uint8_t abLow[MAX_CODE_BYTES];
        uint8_t abHigh[MAX_CODE_BYTES];
        uint32_t nBytes;
    };
    struct PD_CID_RANGE
    {
        uint32_t dwLow;
        uint32_t dwHigh;
        uint32_t dwCid;
    };
    typedef std::vector<PD_CID_RANGE> PD_RANGES;

    bool matches(const PD_CODE_SPACE& space, const uint8_t* p) const;
    static uint32_t lookup(const PD_RANGES& ranges, uint32_t dwCode, bool bOffset);
    // Ranges in insertion order to disjoint ranges in code order, later over earlier.
    static void flatten(PD_RANGES& ranges);

    std::vector<PD_CODE_SPACE> m_spaces;
    PD_RANGES m_cids[MAX_CODE_BYTES];    // by code length
    PD_RANGES m_notdefs[MAX_CODE_BYTES];
    // Per first byte: bit n - 1 set when a code space range of n bytes holds it.
    uint8_t m_abLengths[256];
    uint32_t m_nMinBytes;
    uint32_t m_nMaxBytes;
    uint32_t m_nWMode;
    bool m_bWModeSet;
    bool m_bHasCids;
    bool m_bIdentity;
};
