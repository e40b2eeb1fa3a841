#pragma once
// The host's fax decoder: ITU-T T.4 one- and two-dimensional and T.6 coding,
// one image row per DecodeBuffer call.

#include <cstdint>

#include "host/moska/moska.h"

// Pulls input bytes for the decoder: fills up to dwSize bytes of pBuffer and
// returns how many it stored, 0 when the input has ended.
typedef uint32_t (*PD_G3G4_READ_FN)(void* pContext, uint8_t* pBuffer, uint32_t dwSize);

class MSK_EXPORT CG3G4
{
public:
    enum {
        G3G4_OK = 0,
        G3G4_END_OF_DATA = 780,   // no further row: end of the input or end-of-block code
        G3G4_BAD_PARAMS = 781,    // DecodeInit2 refused the columns or the callback
        G3G4_NOT_READY = 782,     // DecodeBuffer before a successful DecodeInit2
        G3G4_BAD_DATA = 783       // a row could not be decoded; no further row follows
    };
    // Widest row accepted; wider images are refused by DecodeInit2.
    enum { MAX_COLUMNS = 1 << 20 };

    CG3G4();
    ~CG3G4();
    CG3G4(const CG3G4&) = delete;
    CG3G4& operator=(const CG3G4&) = delete;

    // Prepares decoding of one image. nK < 0: two-dimensional only (T.6);
    // nK = 0: one-dimensional (T.4); nK > 0: T.4 with a tag bit choosing one- or
    // two-dimensional coding per row. bEndOfLine: rows are preceded by end-of-line
    // codes. bByteAlign: every row starts on a byte boundary (with end-of-line
    // codes, the fill goes before the code). bEndOfBlock: the data ends with a
    // return-to-control or end-of-block code. dwDamagedRows: how many damaged rows
    // in a row are replaced by the row before them (only with end-of-line codes
    // and nK >= 0) before decoding stops. Returns 0 or G3G4_BAD_PARAMS.
    uint32_t DecodeInit2(PD_G3G4_READ_FN pfnRead, void* pContext, int32_t nColumns, int32_t nK,
                         bool bEndOfLine, bool bByteAlign, bool bEndOfBlock,
                         uint32_t dwDamagedRows);

    // Decodes the next row into pRow, which holds GetRowStride() bytes: one bit a
    // pixel, most significant bit first, a set bit for black, the bits after the
    // last column cleared. Returns 0 for a row, G3G4_END_OF_DATA at the end of the
    // data, another status on an error (every later call then fails too).
    uint32_t DecodeBuffer(uint8_t* pRow);

    // Bytes of one row buffer: the columns rounded up to whole 32-bit words.
    uint32_t GetRowStride() const { return m_dwStride; }

private:
    enum { EOL_NONE, EOL_FOUND, EOL_END };

    void release();
    bool fillBits(uint32_t nWanted);
    uint32_t peekBits(uint32_t nCount) const;
    void dropBits(uint32_t nCount) { m_nBitCount -= nCount; }
    void alignToByte() { m_nBitCount -= m_nBitCount % 8; }
    int skipEndOfLine();
    void skipToEndOfLine();
    int32_t readRun(int nColor, int32_t nStart);
    bool decodeRow1D();
    bool decodeRow2D();
    bool addChange(int32_t nPos);
    void renderRow(const int32_t* pChanges, uint32_t nCount, uint8_t* pRow) const;
    void finishRow(uint8_t* pRow);

    PD_G3G4_READ_FN m_pfnRead;
    void* m_pContext;
    int32_t m_nColumns;
    int32_t m_nK;
    bool m_bEndOfLine;
    bool m_bByteAlign;
    bool m_bEndOfBlock;
    bool m_bReady;
    bool m_bSourceEnded;
    uint32_t m_dwStatus;       // sticky status once decoding has stopped (0 while running)
    uint32_t m_dwDamagedLimit;
    uint32_t m_dwDamaged;      // damaged rows replaced since the last good row
    uint32_t m_dwStride;

    uint64_t m_qwBits;         // input bits, the next one at position m_nBitCount - 1
    uint32_t m_nBitCount;

    // Changing elements of the reference row and of the row being decoded:
    // ascending pixel positions where the colour flips, white first, each
    // array followed by sentinels at m_nColumns.
    int32_t* m_pRef;
    int32_t* m_pCur;
    uint32_t m_nRefCount;
    uint32_t m_nCurCount;
    uint32_t m_nCapacity;
};
