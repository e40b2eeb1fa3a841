#include "filters/pd_flate_decoder.h"

#include <cstring>

namespace {

// Table entry: bits 0-8 the symbol, bits 9-12 the code length; 0 = no code.
// A code longer than the root bits goes through a link entry of the root
// table: bit 13 set, bits 14-17 the index bits of its subtable, bits 18-31
// where the subtable starts.
const uint32_t kRootBits = 10;
const uint32_t kLink = 1u << 13;
inline uint32_t entrySymbol(uint32_t e) { return e & 0x1FF; }
inline uint32_t entryLength(uint32_t e) { return (e >> 9) & 0xF; }
// The entry for the next bits of the stream (bits beyond the code are ignored).
inline uint32_t lookupEntry(const uint32_t* pTable, uint32_t nRootMask, uint32_t nBits)
{
    uint32_t e = pTable[nBits & nRootMask];
    if (e & kLink)
        e = pTable[(e >> 18) + ((nBits >> kRootBits) & ((1u << ((e >> 14) & 0xF)) - 1))];
    return e;
}
// Eight bytes as a little-endian number (one load on common processors).
inline uint64_t le64(const uint8_t* p)
{
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}
inline uint32_t rootMask(uint32_t nLongest) { return (1u << (nLongest < kRootBits ? nLongest : kRootBits)) - 1; }

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The fixed codes, built once. Distance symbols 30 and 31 stay unassigned.
struct PD_FIXED_TABLES {
    uint32_t aLit[512];
    uint32_t aDist[32];
    PD_FIXED_TABLES()
    {
        uint8_t abLengths[288];
        for (int i = 0; i < 288; ++i)
            abLengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        uint32_t nBits = 0;
        memcpy(aLit, pdBuildHuffmanTable(abLengths, 288, 15, &nBits).get(), sizeof(aLit));
        uint8_t abDist[30];
        memset(abDist, 5, sizeof(abDist));
        memcpy(aDist, pdBuildHuffmanTable(abDist, 30, 15, &nBits).get(), sizeof(aDist));
    }
};

const PD_FIXED_TABLES& fixedTables()
{
    static const PD_FIXED_TABLES s_tables;
    return s_tables;
}

} // namespace

std::unique_ptr<uint32_t[]> pdBuildHuffmanTable(const uint8_t* pLengths, uint32_t nCount, uint32_t nLimit,
                                                uint32_t* pnBits)
{
    uint32_t anCount[16] = {0};
    for (uint32_t i = 0; i < nCount; ++i) {
        if (pLengths[i] > nLimit)
            return nullptr;
        anCount[pLengths[i]]++;
    }
    uint32_t nShortest = 0, nLongest = 0;
    for (uint32_t len = 1; len <= nLimit; ++len) {
        if (anCount[len]) {
            if (!nShortest)
                nShortest = len;
            nLongest = len;
        }
    }
    if (!nLongest)
        return nullptr;

    uint32_t nFree = 1u << nShortest;
    for (uint32_t len = nShortest; len <= nLongest; ++len) {
        if (anCount[len] > nFree)
            return nullptr; // over-subscribed
        nFree = (nFree - anCount[len]) * 2;
    }

    uint32_t anNext[16] = {0};
    uint32_t nCode = 0;
    for (uint32_t len = 1; len <= nLongest; ++len) {
        nCode = (nCode + anCount[len - 1]) << 1;
        anNext[len] = nCode;
    }
    anNext[0] = 0;

    // Codes up to the root bits fill the root table directly; longer ones go
    // to a subtable per root index, sized by its longest code: one table of
    // 2^15 entries per block cost more to clear than to decode with.
    const uint32_t nRoot = nLongest < kRootBits ? nLongest : kRootBits;
    auto reversed = [](uint32_t nValue, uint32_t len) {
        // The low len bits of nValue (len <= 15) in reverse order.
        uint32_t v = nValue;
        v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
        v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
        v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
        v = ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
        return (v & 0xFFFFu) >> (16 - len);
    };
    // Subtables only when some code is longer than the root bits.
    const bool bSubtables = nLongest > nRoot;
    // Only the root entries that lead to a subtable are visited, in the order
    // their first long code comes: a block has a few dozen of them at most.
    uint8_t abSubBits[1u << kRootBits];
    uint32_t anSubStart[1u << kRootBits];
    uint16_t awPrefixes[1u << kRootBits];
    uint32_t nPrefixes = 0;
    uint32_t nSize = 1u << nRoot;
    if (bSubtables) {
        std::memset(abSubBits, 0, sizeof abSubBits);
        uint32_t anFirst[16];
        std::memcpy(anFirst, anNext, sizeof anFirst);
        for (uint32_t sym = 0; sym < nCount; ++sym) {
            uint32_t len = pLengths[sym];
            if (len > nRoot) {
                uint32_t nPrefix = reversed(anNext[len]++, len) & ((1u << nRoot) - 1);
                if (!abSubBits[nPrefix])
                    awPrefixes[nPrefixes++] = uint16_t(nPrefix);
                if (len - nRoot > abSubBits[nPrefix])
                    abSubBits[nPrefix] = uint8_t(len - nRoot);
            }
        }
        std::memcpy(anNext, anFirst, sizeof anNext);
        for (uint32_t k = 0; k < nPrefixes; ++k) {
            anSubStart[awPrefixes[k]] = nSize;
            nSize += 1u << abSubBits[awPrefixes[k]];
        }
    }
    std::unique_ptr<uint32_t[]> pTable(new uint32_t[nSize]);
    memset(pTable.get(), 0, nSize * sizeof(uint32_t));
    for (uint32_t k = 0; k < nPrefixes; ++k) {
        uint32_t i = awPrefixes[k];
        pTable[i] = kLink | (uint32_t(abSubBits[i]) << 14) | (anSubStart[i] << 18);
    }
    for (uint32_t sym = 0; sym < nCount; ++sym) {
        uint32_t len = pLengths[sym];
        if (!len)
            continue;
        uint32_t nRev = reversed(anNext[len]++, len);
        uint32_t nEntry = sym | (len << 9);
        uint32_t nStart = 0, nStep = 1u << len, nEnd = 1u << nRoot;
        if (len > nRoot) {
            uint32_t nPrefix = nRev & ((1u << nRoot) - 1);
            nStart = anSubStart[nPrefix];
            nEnd = nStart + (1u << abSubBits[nPrefix]);
            nStep = 1u << (len - nRoot);
            nRev >>= nRoot;
        }
        // The counts above rule out an over-subscribed set, so the codes are
        // prefix-free: no two of them fill the same entry.
        for (uint32_t i = nStart + nRev; i < nEnd; i += nStep)
            pTable[i] = nEntry;
    }
    *pnBits = nLongest;
    return pTable;
}

CPD_FLATE_DECODER::CPD_FLATE_DECODER(const PD_LZW_PARAMS& params)
    : m_params(params)
{
    // A distance reaching before the first byte copies zeros, never stale
    // memory: the part of the window not written yet is cleared when a match
    // first reaches into it (most streams never do, and clearing 32 KB for
    // every stream cost more than decoding a small one).
    m_predictor.setup(params);
    m_pfnState = stateFn(&CPD_FLATE_DECODER::stateHeader);
}

CPD_FLATE_DECODER::~CPD_FLATE_DECODER() { freeTables(); }

void CPD_FLATE_DECODER::endBlock()
{
    freeTables();
    m_pfnState = stateFn(&CPD_FLATE_DECODER::stateBlockHeader);
}

void CPD_FLATE_DECODER::freeTables()
{
    m_pOwnLit.reset();
    m_pOwnDist.reset();
    m_pLitTable = m_pDistTable = nullptr;
}

int CPD_FLATE_DECODER::nextInputSlow()
{
    if (!m_bNoReadAhead && m_pSource) {
        size_t n = m_pSource->readAhead(m_abInput, sizeof m_abInput);
        if (n > 0) {
            m_nInputLen = uint32_t(n);
            m_nInputPos = 1;
            return m_abInput[0];
        }
        m_bNoReadAhead = true;
    }
    return readSource();
}

int CPD_FLATE_DECODER::end()
{
    freeTables();
    m_pfnState = &CPD_READER::atEnd;
    return -1;
}


int CPD_FLATE_DECODER::stateHeader()
{
    int nCmf = nextInput();
    int nFlg = nCmf < 0 ? -1 : nextInput();
    if (nFlg < 0)
        return end();
    if ((nCmf & 0x0F) != 8 || (nCmf >> 4) + 8 > 15 || (nCmf * 256 + nFlg) % 31 != 0)
        return end();
    if (nFlg & 0x20) {
        // A preset dictionary id: skipped, no dictionary is applied.
        for (int i = 0; i < 4; ++i)
            if (nextInput() < 0)
                return end();
    }
    m_pfnState = stateFn(&CPD_FLATE_DECODER::stateBlockHeader);
    return runState(m_pfnState);
}

int CPD_FLATE_DECODER::stateBlockHeader()
{
    if (m_bFinal)
        return end();
    if (!needBits(3))
        return end();
    m_bFinal = uint8_t(takeBits(1));
    uint32_t nType = takeBits(2);
    if (nType == 0) {
        takeBits(m_nBitCount % 8);
        if (!needBits(32))
            return end();
        uint32_t nLen = takeBits(16);
        uint32_t nNLen = takeBits(16);
        if (nLen != (~nNLen & 0xFFFF))
            return end();
        m_nStored = nLen;
        m_pfnState = stateFn(&CPD_FLATE_DECODER::stateStored);
    } else if (nType == 1) {
        const PD_FIXED_TABLES& fixed = fixedTables();
        m_pLitTable = fixed.aLit;
        m_pDistTable = fixed.aDist;
        m_nLitBits = 9;
        m_nDistBits = 5;
        m_nLitMask = 511;
        m_nDistMask = 31;
        m_pfnState = stateFn(&CPD_FLATE_DECODER::stateCodes);
    } else if (nType == 2) {
        if (!readDynamicTables())
            return end();
        m_pfnState = stateFn(&CPD_FLATE_DECODER::stateCodes);
    } else {
        return end();
    }
    return runState(m_pfnState);
}

bool CPD_FLATE_DECODER::readDynamicTables()
{
    if (!needBits(14))
        return false;
    uint32_t nLit = takeBits(5) + 257;
    uint32_t nDist = takeBits(5) + 1;
    uint32_t nCodeLen = takeBits(4) + 4;
    if (nLit > 286 || nDist > 30)
        return false;

    uint8_t abClen[19] = {0};
    for (uint32_t i = 0; i < nCodeLen; ++i) {
        if (!needBits(3))
            return false;
        abClen[kCodeLengthOrder[i]] = uint8_t(takeBits(3));
    }
    uint32_t nClenBits = 0;
    std::unique_ptr<uint32_t[]> pClen = pdBuildHuffmanTable(abClen, 19, 7, &nClenBits);
    if (!pClen)
        return false;

    uint8_t abLengths[286 + 30];
    uint32_t nTotal = nLit + nDist;
    uint32_t n = 0;
    bool bOk = true;
    while (bOk && n < nTotal) {
        needBits(nClenBits); // fewer bits only at the end of the input
        uint32_t nAvail = m_nBitCount < nClenBits ? m_nBitCount : nClenBits;
        uint32_t e = lookupEntry(pClen.get(), rootMask(nClenBits), uint32_t(m_nBitBuf));
        uint32_t len = entryLength(e);
        if (!len || len > nAvail) {
            bOk = false;
            break;
        }
        takeBits(len);
        uint32_t sym = entrySymbol(e);
        if (sym < 16) {
            abLengths[n++] = uint8_t(sym);
            continue;
        }
        uint32_t nRepeat;
        uint8_t bValue = 0;
        if (sym == 16) {
            if (n == 0 || !needBits(2)) {
                bOk = false;
                break;
            }
            bValue = abLengths[n - 1];
            nRepeat = 3 + takeBits(2);
        } else if (sym == 17) {
            if (!needBits(3)) {
                bOk = false;
                break;
            }
            nRepeat = 3 + takeBits(3);
        } else {
            if (!needBits(7)) {
                bOk = false;
                break;
            }
            nRepeat = 11 + takeBits(7);
        }
        if (n + nRepeat > nTotal) {
            bOk = false;
            break;
        }
        memset(abLengths + n, bValue, nRepeat);
        n += nRepeat;
    }
    pClen.reset();
    if (!bOk)
        return false;

    uint32_t nLitBits = 0, nDistBits = 0;
    m_pOwnLit = pdBuildHuffmanTable(abLengths, nLit, 15, &nLitBits);
    if (!m_pOwnLit)
        return false;
    m_pOwnDist = pdBuildHuffmanTable(abLengths + nLit, nDist, 15, &nDistBits);
    if (!m_pOwnDist)
        return false; // end() frees the literal table
    m_pLitTable = m_pOwnLit.get();
    m_pDistTable = m_pOwnDist.get();
    m_nLitBits = nLitBits;
    m_nDistBits = nDistBits;
    m_nLitMask = rootMask(nLitBits);
    m_nDistMask = rootMask(nDistBits);
    return true;
}

int CPD_FLATE_DECODER::stateStored()
{
    if (m_nStored == 0) {
        // Whole bytes taken ahead of the next block may wait in the bit
        // buffer (the block started byte-aligned): they stay.
        m_nRead = m_nWrite;
        m_pfnState = stateFn(&CPD_FLATE_DECODER::stateBlockHeader);
        return runState(m_pfnState);
    }
    int c;
    if (m_nBitCount >= 8) {
        // A byte of the block already sits in the bit buffer (the header
        // fetched whole bytes, so the buffer holds whole bytes here).
        c = int(takeBits(8));
    } else {
        c = nextInput();
        if (c < 0)
            return end();
    }
    m_nStored--;
    m_abWindow[m_nWrite] = uint8_t(c);
    m_nWrite = (m_nWrite + 1) & (kWindowSize - 1);
    countWritten(1);
    m_nRead = m_nWrite; // handed out directly, nothing waits in the window
    return c;
}

int CPD_FLATE_DECODER::decodeSymbol()
{
    needBits(m_nLitBits);
    uint32_t e = lookupEntry(m_pLitTable, m_nLitMask, uint32_t(m_nBitBuf));
    uint32_t len = entryLength(e);
    if (!len || len > m_nBitCount)
        return end();
    takeBits(len);
    uint32_t sym = entrySymbol(e);
    if (sym < 256) {
        m_abWindow[m_nWrite] = uint8_t(sym);
        m_nWrite = (m_nWrite + 1) & (kWindowSize - 1);
        countWritten(1);
        return 1;
    }
    if (sym == 256) {
        endBlock();
        return 0;
    }
    return decodeMatch(sym) ? 1 : -1;
}

bool CPD_FLATE_DECODER::readMatch(uint32_t sym, uint32_t* pnLength, uint32_t* pnDist)
{
    if (sym > 285) {
        end();
        return false;
    }
    uint32_t i = sym - 257;
    if (!needBits(kLengthExtra[i])) {
        end();
        return false;
    }
    *pnLength = kLengthBase[i] + takeBits(kLengthExtra[i]);

    needBits(m_nDistBits);
    uint32_t d = lookupEntry(m_pDistTable, m_nDistMask, uint32_t(m_nBitBuf));
    uint32_t dlen = entryLength(d);
    uint32_t dsym = entrySymbol(d);
    if (!dlen || dlen > m_nBitCount || dsym > 29) {
        end();
        return false;
    }
    takeBits(dlen);
    if (!needBits(kDistExtra[dsym])) {
        end();
        return false;
    }
    *pnDist = kDistBase[dsym] + takeBits(kDistExtra[dsym]);
    return true;
}

inline void CPD_FLATE_DECODER::copyMatch(uint32_t nTo, uint32_t nDist, uint32_t nLength, size_t nFilled)
{
    if (nDist > nFilled && !m_bTailCleared) {
        // Before the window is first full, nTo is the count written.
        memset(m_abWindow + nTo, 0, kWindowSize - nTo);
        m_bTailCleared = true;
    }
    uint32_t nFrom = (nTo - nDist) & (kWindowSize - 1);
    if (nFrom + nLength <= kWindowSize && nTo + nLength <= kWindowSize) {
        if (nTo + nLength <= nFrom || nFrom + nLength <= nTo) {
            memcpy(m_abWindow + nTo, m_abWindow + nFrom, nLength);
        } else {
            // Overlapping copies go byte by byte so that a short distance
            // repeats the bytes just written.
            for (uint32_t k = 0; k < nLength; ++k)
                m_abWindow[nTo + k] = m_abWindow[nFrom + k];
        }
        return;
    }
    // Wrapping copies, the same around the end of the window.
    for (uint32_t k = 0; k < nLength; ++k) {
        m_abWindow[nTo] = m_abWindow[nFrom];
        nTo = (nTo + 1) & (kWindowSize - 1);
        nFrom = (nFrom + 1) & (kWindowSize - 1);
    }
}

bool CPD_FLATE_DECODER::decodeMatch(uint32_t sym)
{
    uint32_t nLength = 0, nDist = 0;
    if (!readMatch(sym, &nLength, &nDist))
        return false;
    copyMatch(m_nWrite, nDist, nLength, m_nFilled);
    m_nWrite = (m_nWrite + nLength) & (kWindowSize - 1);
    countWritten(nLength);
    return true;
}

// While eight compressed bytes wait in the block taken ahead, the bit buffer
// is topped up to at least 56 bits with one load, enough for a whole match; the
// bits above the count are then the next input bits, so OR-ing them in again
// later changes nothing. Otherwise bytes come one at a time and no further than
// the code needs (an inline image's data ends exactly).
inline bool CPD_FLATE_DECODER::nextCode(const PD_BLOCK_CODES& codes, uint64_t& nBitBuf, uint32_t& nBitCount,
                                        uint32_t* pSym, uint32_t* pnLength, uint32_t* pnDist)
{
    if (nBitCount < 48 && m_nInputLen - m_nInputPos >= 8) {
        nBitBuf |= le64(m_abInput + m_nInputPos) << nBitCount;
        uint32_t nTake = (63 - nBitCount) >> 3;
        m_nInputPos += nTake;
        nBitCount += 8 * nTake;
    } else {
        pullBits(nBitBuf, nBitCount, codes.nLitBits); // fewer only at the end: the length test below
    }
    uint32_t e = lookupEntry(codes.pLit, codes.nLitMask, uint32_t(nBitBuf));
    uint32_t len = entryLength(e);
    if (!len || len > nBitCount)
        return false;
    nBitBuf >>= len;
    nBitCount -= len;
    uint32_t sym = entrySymbol(e);
    *pSym = sym;
    if (sym <= 256)
        return true;
    // The match's bits are in the buffer after a word was taken; else they
    // come a byte at a time and no further than needed, as the codes of
    // literals do.
    uint32_t i = sym - 257;
    if (sym > 285 || !pullBits(nBitBuf, nBitCount, kLengthExtra[i]))
        return false;
    *pnLength = kLengthBase[i] + (uint32_t(nBitBuf) & ((1u << kLengthExtra[i]) - 1));
    nBitBuf >>= kLengthExtra[i];
    nBitCount -= kLengthExtra[i];
    pullBits(nBitBuf, nBitCount, codes.nDistBits); // fewer only at the end: the length test below
    uint32_t d = lookupEntry(codes.pDist, codes.nDistMask, uint32_t(nBitBuf));
    uint32_t dlen = entryLength(d);
    uint32_t dsym = entrySymbol(d);
    if (!dlen || dlen > nBitCount || dsym > 29)
        return false;
    nBitBuf >>= dlen;
    nBitCount -= dlen;
    if (!pullBits(nBitBuf, nBitCount, kDistExtra[dsym]))
        return false;
    *pnDist = kDistBase[dsym] + (uint32_t(nBitBuf) & ((1u << kDistExtra[dsym]) - 1));
    nBitBuf >>= kDistExtra[dsym];
    nBitCount -= kDistExtra[dsym];
    return true;
}

void CPD_FLATE_DECODER::copyFromHistory(uint8_t* pOut, size_t nAt, uint32_t nDist, uint32_t nLength,
                                        uint32_t nHistory)
{
    // The window's part is copied whole (around its end in two pieces), then
    // what follows it in pOut.
    const uint32_t nBack = uint32_t(nDist - nAt); // bytes of the match's source before pOut[0]
    if (nBack <= nHistory) {
        uint32_t nFromWindow = nLength < nBack ? nLength : nBack;
        uint32_t nFrom = (m_nWrite - nBack) & (kWindowSize - 1);
        uint32_t nFirst = kWindowSize - nFrom < nFromWindow ? kWindowSize - nFrom : nFromWindow;
        uint8_t* pTo = pOut + nAt;
        memcpy(pTo, m_abWindow + nFrom, nFirst);
        memcpy(pTo + nFirst, m_abWindow, nFromWindow - nFirst);
        for (uint32_t k = nFromWindow; k < nLength; ++k) // from pOut[0] on, repeating when the match overlaps
            pTo[k] = pOut[k - nBack];
        return;
    }
    // Byte by byte, so that a short distance repeats the bytes just written.
    // Before the stream's first byte the window gives zeros (see copyMatch).
    for (uint32_t k = 0; k < nLength; ++k) {
        int64_t nFrom = int64_t(nAt) - int64_t(nDist) + k;
        uint8_t b;
        if (nFrom >= 0)
            b = pOut[nFrom];
        else if (uint64_t(-nFrom) > nHistory)
            b = 0;
        else
            b = m_abWindow[(m_nWrite - uint32_t(-nFrom)) & (kWindowSize - 1)];
        pOut[nAt + k] = b;
    }
}

void CPD_FLATE_DECODER::keepInWindow(const uint8_t* pOut, size_t nDone)
{
    size_t nKeep = nDone < kWindowSize ? nDone : size_t(kWindowSize);
    uint32_t nTo = uint32_t((m_nWrite + (nDone - nKeep)) & (kWindowSize - 1));
    const uint8_t* pFrom = pOut + (nDone - nKeep);
    size_t nFirst = kWindowSize - nTo < nKeep ? kWindowSize - nTo : nKeep;
    memcpy(m_abWindow + nTo, pFrom, nFirst);
    memcpy(m_abWindow, pFrom + nFirst, nKeep - nFirst);
    m_nWrite = uint32_t((m_nWrite + nDone) & (kWindowSize - 1));
    m_nRead = m_nWrite;
    countWritten(nDone);
}

size_t CPD_FLATE_DECODER::decodeDirect(uint8_t* pOut, size_t n)
{
    const PD_BLOCK_CODES codes = blockCodes();
    uint64_t nBitBuf = m_nBitBuf;
    uint32_t nBitCount = m_nBitCount;
    const uint32_t nHistory = m_nFilled; // window bytes before pOut[0]
    uint32_t sym = 0;
    bool bFault = false;
    size_t nDone = 0;
    while (n - nDone >= kMaxMatch) {
        uint32_t nLength = 0, nDist = 0;
        if (!nextCode(codes, nBitBuf, nBitCount, &sym, &nLength, &nDist)) {
            bFault = true;
            break;
        }
        if (sym < 256) {
            pOut[nDone++] = uint8_t(sym);
            continue;
        }
        if (sym == 256)
            break;
        if (nDist > nDone) {
            copyFromHistory(pOut, nDone, nDist, nLength, nHistory);
        } else {
            uint8_t* pTo = pOut + nDone;
            const uint8_t* pFrom = pTo - nDist; // within pOut
            if (nDist >= nLength)
                memcpy(pTo, pFrom, nLength);
            else
                for (uint32_t k = 0; k < nLength; ++k) // a short distance repeats the bytes just written
                    pTo[k] = pFrom[k];
        }
        nDone += nLength;
    }
    m_nBitBuf = nBitBuf & ((uint64_t(1) << nBitCount) - 1);
    m_nBitCount = nBitCount;
    keepInWindow(pOut, nDone);
    if (bFault) {
        end();
    } else if (sym == 256) {
        endBlock();
    }
    return nDone;
}

size_t CPD_FLATE_DECODER::decodeCodes(uint8_t* pBuf, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        if (m_nRead != m_nWrite) {
            // Hand out what waits in the window, up to its wrap point.
            uint32_t nAvail = m_nWrite > m_nRead ? m_nWrite - m_nRead : kWindowSize - m_nRead;
            size_t nTake = n - nDone < nAvail ? n - nDone : nAvail;
            memcpy(pBuf + nDone, m_abWindow + m_nRead, nTake);
            m_nRead = uint32_t((m_nRead + nTake) & (kWindowSize - 1));
            nDone += nTake;
            continue;
        }
        if (n - nDone >= kDirectRoom) {
            nDone += decodeDirect(pBuf + nDone, n - nDone);
            if (m_pfnState != stateFn(&CPD_FLATE_DECODER::stateCodes))
                break; // a fault, or the end of the block
            continue;  // the room left is below the longest match
        }
        // Literals and matches into the window and the buffer, with the
        // decoder's state in locals: the output stores could otherwise alias
        // every field.
        const PD_BLOCK_CODES codes = blockCodes();
        uint64_t nBitBuf = m_nBitBuf;
        uint32_t nBitCount = m_nBitCount, nWrite = m_nWrite, nRead = nWrite;
        uint32_t sym = 0;
        bool bFault = false;
        size_t nWritten = 0;
        for (;;) {
            uint32_t nLength = 0, nDist = 0;
            if (!nextCode(codes, nBitBuf, nBitCount, &sym, &nLength, &nDist)) {
                bFault = true;
                break;
            }
            if (sym < 256) {
                m_abWindow[nWrite] = uint8_t(sym);
                nWrite = (nWrite + 1) & (kWindowSize - 1);
                ++nWritten;
                pBuf[nDone++] = uint8_t(sym);
                nRead = nWrite;
                if (nDone == n)
                    break;
                continue;
            }
            if (sym == 256)
                break;
            copyMatch(nWrite, nDist, nLength, m_nFilled + nWritten);
            const uint32_t nTo = nWrite;
            nWrite = (nTo + nLength) & (kWindowSize - 1);
            nWritten += nLength;
            if (nTo + nLength <= kWindowSize && n - nDone >= nLength) {
                memcpy(pBuf + nDone, m_abWindow + nTo, nLength);
                nDone += nLength;
                nRead = nWrite;
                if (nDone == n)
                    break;
                continue;
            }
            nRead = nTo; // handed out from the window: it wraps, or the room ends first
            break;
        }
        m_nBitBuf = nBitBuf & ((uint64_t(1) << nBitCount) - 1);
        m_nBitCount = nBitCount;
        m_nWrite = nWrite;
        m_nRead = nRead;
        countWritten(nWritten);
        if (bFault) {
            end();
            break;
        }
        if (sym == 256) {
            endBlock();
            break;
        }
    }
    return nDone;
}

int CPD_FLATE_DECODER::stateCodes()
{
    if (m_nRead == m_nWrite) {
        int r = decodeSymbol();
        if (r < 0)
            return -1;
        if (r == 0)
            return runState(m_pfnState);
    }
    int c = m_abWindow[m_nRead];
    m_nRead = (m_nRead + 1) & (kWindowSize - 1);
    return c;
}

size_t CPD_FLATE_DECODER::decodeBlock(uint8_t* pBuf, size_t n)
{
    size_t nDone = 0;
    const PD_STATE_FN pfnCodes = stateFn(&CPD_FLATE_DECODER::stateCodes);
    while (nDone < n) {
        if (m_pfnState == pfnCodes) {
            nDone += decodeCodes(pBuf + nDone, n - nDone);
            continue;
        }
        int c = runState(m_pfnState);
        if (c < 0)
            break;
        pBuf[nDone++] = uint8_t(c);
    }
    return nDone;
}

size_t CPD_FLATE_DECODER::pullRaw(void* pCtx, uint8_t* pBuf, size_t n)
{
    return static_cast<CPD_FLATE_DECODER*>(pCtx)->decodeBlock(pBuf, n);
}

size_t CPD_FLATE_DECODER::readBlock(uint8_t* pBuf, size_t n)
{
    if (m_predictor.isActive())
        return m_predictor.readBlock(&CPD_FLATE_DECODER::pullRaw, this, pBuf, n);
    return decodeBlock(pBuf, n);
}
