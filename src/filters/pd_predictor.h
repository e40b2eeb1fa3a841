#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The five parameters shared by the FlateDecode and LZWDecode filters. A
// decoder carries its own copy, so a reader chain never depends on its stream.
struct PD_LZW_PARAMS {
    int nPredictor = 1;
    int nColors = 1;
    int nBitsPerComponent = 8;
    int nColumns = 1;
    int nEarlyChange = 1;
};

// Undoes the TIFF (2) and PNG (10 to 15) predictors one row at a time over the
// output of a decoder. The decoder hands its raw output through a pull
// function; the predictor asks it for exactly one encoded row at a time.
// Predictor 1 and values without a meaning pass the data through unchanged.
// A row that does not fit the parameters (cut short, unknown PNG row filter,
// impossible sample layout) ends the data.
class PD_PREDICTOR {
public:
    // Stores up to n raw bytes, fewer only at the end of the raw data.
    typedef size_t (*PD_PULL_FN)(void* pCtx, uint8_t* pBuf, size_t n);

    // Largest row accepted: bounds the memory a hostile parameter set costs.
    static const size_t kMaxRowBytes = size_t(1) << 24;

    PD_PREDICTOR() {}

    void setup(const PD_LZW_PARAMS& params);
    bool isActive() const { return m_nKind != KIND_NONE; }

    int readByte(PD_PULL_FN pfnPull, void* pCtx)
    {
        if (m_nPos < m_nEnd)
            return m_abRow[m_nPos++];
        if (!nextRow(pfnPull, pCtx))
            return -1;
        return m_abRow[m_nPos++];
    }

    size_t readBlock(PD_PULL_FN pfnPull, void* pCtx, uint8_t* pBuf, size_t n);

private:
    enum { KIND_NONE, KIND_TIFF, KIND_PNG, KIND_ENDED };

    bool nextRow(PD_PULL_FN pfnPull, void* pCtx);
    void undoTiff();
    bool undoPng(uint8_t bFilter);

    int m_nKind = KIND_NONE;
    int m_nColors = 1;
    int m_nBits = 8;
    size_t m_nRowBytes = 0;   // decoded bytes of one row
    size_t m_nPixelBytes = 1; // PNG: bytes of one pixel, at least 1
    std::vector<uint8_t> m_abRow;  // the row being handed out
    std::vector<uint8_t> m_abPrev; // the row before it (zero before the first)
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
};
