#pragma once
// Decoders of the two image filters: CCITT fax data through the host's fax
// decoder, one row at a time, and JPEG data, which is not decoded at all.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "filters/pd_reader.h"
#include "host/moska/cg3g4.h"

// Parameters of a CCITTFaxDecode filter, with the filter's defaults.
struct PD_CCITT_PARAMS {
    int32_t nK = 0;
    bool bEndOfLine = false;
    bool bEncodedByteAlign = false;
    int32_t nColumns = 1728;
    int32_t nRows = 0;                     // 0: no limit
    bool bEndOfBlock = true;
    bool bBlackIs1 = false;
    int32_t nDamagedRowsBeforeError = 0;
};

// Parameters of a DCTDecode filter.
struct PD_DCT_PARAMS {
    int32_t nColorTransform = 1;
};

// Hands out the decoded image one row after another, ceil(Columns / 8) bytes a
// row. Construction throws the fax decoder's status (a uint32_t) when the
// parameters are refused; once made it never throws.
class CPD_CCITT_DECODER : public CPD_READER {
public:
    explicit CPD_CCITT_DECODER(const PD_CCITT_PARAMS& params);
    ~CPD_CCITT_DECODER() override;

    int readByte() override;
    size_t readBlock(uint8_t* pBuf, size_t n) override;

    // The input callback of the fax decoder: one byte from the upstream reader
    // of the CPD_READER given as context, 0 at its end, whatever size is asked.
    static uint32_t readSourceByte(void* pContext, uint8_t* pBuffer, uint32_t dwSize);

private:
    bool nextRow();

    CG3G4 m_decoder;
    std::unique_ptr<uint8_t[]> m_pRow; // one stride, or two when rows are handed out inverted
    const uint8_t* m_pPos;    // next row byte to hand out
    const uint8_t* m_pEnd;
    uint32_t m_dwRowLimit;
    uint32_t m_dwRowsDone;
    uint32_t m_dwStride;
    uint32_t m_dwRowBytes;
    uint8_t m_bInvert;
    uint8_t m_bEnded;
};

// JPEG data is never decoded: the stream reads as empty.
class CPD_DCT_DECODER : public CPD_READER {
public:
    explicit CPD_DCT_DECODER(const PD_DCT_PARAMS& params) : m_params(params) {}

    int readByte() override { return -1; }
    size_t readBlock(uint8_t*, size_t) override { return 0; }

    const PD_DCT_PARAMS& params() const { return m_params; }

private:
    PD_DCT_PARAMS m_params;
};
