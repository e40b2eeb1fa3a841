#pragma once

#include "filters/pd_predictor.h"
#include "filters/pd_reader.h"

#include <cstdint>
#include <memory>

// The library's own inflater: a zlib stream wrapping deflate data, pulled from
// upstream one compressed byte at a time (so it never reads past the end of
// its own data), or in blocks when upstream's data is its own to the end, and
// handed out one decoded byte at a time. Every fault in the data ends the
// data; the bytes handed out before it stand. The Adler-32 trailer is never
// read.
class CPD_FLATE_DECODER : public CPD_READER {
public:
    explicit CPD_FLATE_DECODER(const PD_LZW_PARAMS& params);
    ~CPD_FLATE_DECODER() override;

    int readByte() override
    {
        if (m_predictor.isActive())
            return m_predictor.readByte(&CPD_FLATE_DECODER::pullRaw, this);
        // Decoded bytes wait in the window only in the codes state.
        if (m_nRead != m_nWrite) {
            int c = m_abWindow[m_nRead];
            m_nRead = (m_nRead + 1) & (kWindowSize - 1);
            return c;
        }
        return decodeByte();
    }
    size_t readBlock(uint8_t* pBuf, size_t n) override;

    enum { kWindowSize = 32768 };

private:
    int decodeByte() { return runState(m_pfnState); }
    size_t decodeBlock(uint8_t* pBuf, size_t n);
    static size_t pullRaw(void* pCtx, uint8_t* pBuf, size_t n);

    int stateHeader();
    int stateBlockHeader();
    int stateStored();
    int stateCodes();

    // Decodes one literal/length code into the window. 1: bytes were added,
    // 0: end of block (state already switched), -1: a fault (state is atEnd).
    int decodeSymbol();
    // Decodes the match of length symbol nSym into the window; false on a fault.
    bool decodeMatch(uint32_t nSym);
    // Copies a match into the window at nTo; nFilled: bytes written so far
    // (a distance reaching before the first byte copies zeros).
    void copyMatch(uint32_t nTo, uint32_t nDist, uint32_t nLength, size_t nFilled);
    // Reads the length and distance of a match; false (and the end) on a fault.
    bool readMatch(uint32_t nSym, uint32_t* pnLength, uint32_t* pnDist);
    // The codes state in bulk: stops when n bytes are stored or the state changes.
    size_t decodeCodes(uint8_t* pBuf, size_t n);
    // The tables of the current block, copied into locals by the bulk loops:
    // their output stores could otherwise alias every field.
    struct PD_BLOCK_CODES {
        const uint32_t* pLit;
        const uint32_t* pDist;
        uint32_t nLitBits, nLitMask, nDistBits, nDistMask;
    };
    PD_BLOCK_CODES blockCodes() const
    {
        return PD_BLOCK_CODES{m_pLitTable, m_pDistTable, m_nLitBits, m_nLitMask, m_nDistBits, m_nDistMask};
    }
    // The next literal/length symbol with the bit buffer in locals, and a
    // match's length and distance; false on a fault (the data is bad or ends).
    bool nextCode(const PD_BLOCK_CODES& codes, uint64_t& nBitBuf, uint32_t& nBitCount, uint32_t* pSym,
                  uint32_t* pnLength, uint32_t* pnDist);
    // The codes state straight into the caller's buffer while it has room for
    // the longest match: each byte is stored once, and matches copy from the
    // buffer itself (from the window only when they reach back before it).
    // The window then takes the last bytes handed out, as if they had passed
    // through it. Stops at the end of the block, a fault or the room's end.
    size_t decodeDirect(uint8_t* pOut, size_t n);
    // A match reaching back before pOut: nHistory window bytes precede pOut[0].
    void copyFromHistory(uint8_t* pOut, size_t nAt, uint32_t nDist, uint32_t nLength, uint32_t nHistory);
    // Puts the last bytes of pOut[0, nDone) into the window after a direct run.
    void keepInWindow(const uint8_t* pOut, size_t nDone);
    enum { kMaxMatch = 258, kDirectRoom = 1024 };
    // At least k bits in the bit buffer; false when the input ends first.
    bool needBits(uint32_t k) { return m_nBitCount >= k || pullBits(m_nBitBuf, m_nBitCount, k); }
    // Input bytes, one at a time, into a bit buffer until it holds k bits;
    // false when the input ends first.
    bool pullBits(uint64_t& nBitBuf, uint32_t& nBitCount, uint32_t k)
    {
        while (nBitCount < k) {
            int c = nextInput();
            if (c < 0)
                return false;
            nBitBuf |= uint64_t(c) << nBitCount;
            nBitCount += 8;
        }
        return true;
    }
    uint32_t takeBits(uint32_t k)
    {
        uint32_t v = uint32_t(m_nBitBuf) & ((1u << k) - 1);
        m_nBitBuf = k < 64 ? m_nBitBuf >> k : 0;
        m_nBitCount -= k;
        return v;
    }
    // Bytes written to the window, counted up to its size.
    void countWritten(size_t n)
    {
        m_nFilled = n >= kWindowSize - m_nFilled ? uint32_t(kWindowSize) : m_nFilled + uint32_t(n);
    }
    // The next compressed byte: from the block taken ahead when upstream
    // allows it, else one byte at a time (so that the data of an inline
    // image is never read past its end).
    int nextInput() { return m_nInputPos < m_nInputLen ? m_abInput[m_nInputPos++] : nextInputSlow(); }
    int nextInputSlow();
    bool readDynamicTables();
    void freeTables();
    // After the end-of-block code: the tables go, the next block header comes.
    void endBlock();
    int end();

    PD_LZW_PARAMS m_params;
    PD_PREDICTOR m_predictor;
    uint8_t m_bFinal = 0;
    uint32_t m_nBitCount = 0;
    uint64_t m_nBitBuf = 0;         // no bits above m_nBitCount outside decodeCodes
    uint32_t m_nStored = 0;
    const uint32_t* m_pLitTable = nullptr;
    const uint32_t* m_pDistTable = nullptr;
    uint32_t m_nLitBits = 0;
    uint32_t m_nDistBits = 0;
    uint32_t m_nLitMask = 0;
    uint32_t m_nDistMask = 0;
    std::unique_ptr<uint32_t[]> m_pOwnLit;  // tables built for the current block
    std::unique_ptr<uint32_t[]> m_pOwnDist;
    uint8_t m_abWindow[kWindowSize];
    uint32_t m_nWrite = 0;
    uint32_t m_nFilled = 0;         // bytes written, up to kWindowSize
    uint8_t m_abInput[1024];        // compressed bytes taken ahead
    uint32_t m_nInputPos = 0;
    uint32_t m_nInputLen = 0;
    bool m_bNoReadAhead = false;    // upstream gives no bytes early
    bool m_bTailCleared = false;    // the unwritten part of the window holds zeros
    uint32_t m_nRead = 0;
    PD_STATE_FN m_pfnState;
};

// Builds a decoding table from code lengths: a root of 2^min(bits, 10)
// entries, and for each root entry whose codes are longer a subtable it links
// to (see the .cpp). Returns the table and stores bits, the longest length,
// or null when the lengths make no code or an over-subscribed one. Exposed for
// the tests.
std::unique_ptr<uint32_t[]> pdBuildHuffmanTable(const uint8_t* pLengths, uint32_t nCount, uint32_t nLimit,
                              uint32_t* pnBits);
