#pragma once

#include "filters/pd_predictor.h"
#include "filters/pd_reader.h"

#include <cstdint>
#include <memory>

// Read callback of the decoding engines: stores up to nSize bytes at pBuf and
// returns how many, 0 at the end of the input.
typedef uint32_t (*PD_READ_FN)(void* pCtx, uint8_t* pBuf, uint32_t nSize);

// The callback the decoders hand to their engines: one byte from the upstream
// reader of the CPD_READER given as context, 0 at its end.
uint32_t pdReadUpstream(void* pCtx, uint8_t* pBuf, uint32_t nSize);

// The LZW engine: codes most significant bit first, 8-bit roots, the code
// width growing one code early (EarlyChange 1). Malformed data ends the data.
class PD_LZW_STATE {
public:
    PD_LZW_STATE() {}
    void setup(PD_READ_FN pfnRead, void* pCtx);

    // Stores up to n decoded bytes; 0 only at the end of the data.
    uint32_t decode(uint8_t* pOut, uint32_t n);

    // Bytes of the string being written out that are still owed.
    uint32_t owed() const { return m_nPendingCount; }
    uint8_t takeOwed()
    {
        m_nPendingCount--;
        return m_abPending[m_nPendingPos++];
    }

    enum { kTableSize = 4096 };

private:
    struct PD_LZW_ENTRY {
        uint16_t wFirst;
        uint16_t wPrefix;
        uint16_t wLast;
        uint16_t wLength;
    };

    void reset();
    bool readCode(uint32_t& nCode);
    void addEntry(uint32_t nPrefix, uint8_t bLast);
    uint32_t writeString(uint32_t nCode, uint8_t* pOut, uint32_t nRoom);
    uint32_t copyOwed(uint8_t* pOut, uint32_t nRoom);

    PD_LZW_ENTRY m_aTable[kTableSize];
    uint32_t m_nNextCode = 258;
    uint32_t m_nCodeWidth = 9;
    uint32_t m_nWidthLimit = 512;
    uint32_t m_nPrevCode = 0;
    bool m_bHavePrev = false; // no code since set-up or the last clear code

    // The string being written out, kept whole so that each owed byte costs
    // O(1) instead of a walk along the prefix links.
    uint8_t m_abPending[kTableSize];
    uint32_t m_nPendingPos = 0;
    uint32_t m_nPendingCount = 0;

    uint8_t m_abInput[1024];
    uint32_t m_nInputCount = 0;
    uint32_t m_nInputPos = 0;
    uint32_t m_nBitAcc = 0;
    uint32_t m_nBitsHeld = 0;
    PD_READ_FN m_pfnRead = nullptr;
    void* m_pReadCtx = nullptr;

    uint32_t m_nHeldCode = 0;
    bool m_bCodeHeld = false;
    bool m_bEndSeen = false;
};

class CPD_LZW_DECODER : public CPD_READER {
public:
    explicit CPD_LZW_DECODER(const PD_LZW_PARAMS& params);
    ~CPD_LZW_DECODER() override;

    int readByte() override
    {
        if (m_predictor.isActive())
            return m_predictor.readByte(&CPD_LZW_DECODER::pullRaw, this);
        if (m_pEngine->owed())
            return m_pEngine->takeOwed();
        uint8_t b;
        return m_pEngine->decode(&b, 1) ? b : -1;
    }
    size_t readBlock(uint8_t* pBuf, size_t n) override;

private:
    static size_t pullRaw(void* pCtx, uint8_t* pBuf, size_t n);

    PD_LZW_PARAMS m_params;
    std::unique_ptr<PD_LZW_STATE> m_pEngine;
    PD_PREDICTOR m_predictor;
};
