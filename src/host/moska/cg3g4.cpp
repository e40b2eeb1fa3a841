#include "host/moska/cg3g4.h"

#include <cstring>
#include <new>

namespace {

// One code of the run-length tables: its bits (right-aligned), its length in
// bits and the run it stands for.
struct PD_FAX_CODE {
    uint16_t wBits;
    uint8_t bLength;
    uint16_t wRun;
};

const PD_FAX_CODE kWhiteCodes[] = {
    {0x35, 8, 0},    {0x07, 6, 1},    {0x07, 4, 2},    {0x08, 4, 3},    {0x0B, 4, 4},
    {0x0C, 4, 5},    {0x0E, 4, 6},    {0x0F, 4, 7},    {0x13, 5, 8},    {0x14, 5, 9},
    {0x07, 5, 10},   {0x08, 5, 11},   {0x08, 6, 12},   {0x03, 6, 13},   {0x34, 6, 14},
    {0x35, 6, 15},   {0x2A, 6, 16},   {0x2B, 6, 17},   {0x27, 7, 18},   {0x0C, 7, 19},
    {0x08, 7, 20},   {0x17, 7, 21},   {0x03, 7, 22},   {0x04, 7, 23},   {0x28, 7, 24},
    {0x2B, 7, 25},   {0x13, 7, 26},   {0x24, 7, 27},   {0x18, 7, 28},   {0x02, 8, 29},
    {0x03, 8, 30},   {0x1A, 8, 31},   {0x1B, 8, 32},   {0x12, 8, 33},   {0x13, 8, 34},
    {0x14, 8, 35},   {0x15, 8, 36},   {0x16, 8, 37},   {0x17, 8, 38},   {0x28, 8, 39},
    {0x29, 8, 40},   {0x2A, 8, 41},   {0x2B, 8, 42},   {0x2C, 8, 43},   {0x2D, 8, 44},
    {0x04, 8, 45},   {0x05, 8, 46},   {0x0A, 8, 47},   {0x0B, 8, 48},   {0x52, 8, 49},
    {0x53, 8, 50},   {0x54, 8, 51},   {0x55, 8, 52},   {0x24, 8, 53},   {0x25, 8, 54},
    {0x58, 8, 55},   {0x59, 8, 56},   {0x5A, 8, 57},   {0x5B, 8, 58},   {0x4A, 8, 59},
    {0x4B, 8, 60},   {0x32, 8, 61},   {0x33, 8, 62},   {0x34, 8, 63},
    {0x1B, 5, 64},   {0x12, 5, 128},  {0x17, 6, 192},  {0x37, 7, 256},  {0x36, 8, 320},
    {0x37, 8, 384},  {0x64, 8, 448},  {0x65, 8, 512},  {0x68, 8, 576},  {0x67, 8, 640},
    {0xCC, 9, 704},  {0xCD, 9, 768},  {0xD2, 9, 832},  {0xD3, 9, 896},  {0xD4, 9, 960},
    {0xD5, 9, 1024}, {0xD6, 9, 1088}, {0xD7, 9, 1152}, {0xD8, 9, 1216}, {0xD9, 9, 1280},
    {0xDA, 9, 1344}, {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536}, {0x9A, 9, 1600},
    {0x18, 6, 1664}, {0x9B, 9, 1728},
};

const PD_FAX_CODE kBlackCodes[] = {
    {0x37, 10, 0},   {0x02, 3, 1},    {0x03, 2, 2},    {0x02, 2, 3},    {0x03, 3, 4},
    {0x03, 4, 5},    {0x02, 4, 6},    {0x03, 5, 7},    {0x05, 6, 8},    {0x04, 6, 9},
    {0x04, 7, 10},   {0x05, 7, 11},   {0x07, 7, 12},   {0x04, 8, 13},   {0x07, 8, 14},
    {0x18, 9, 15},   {0x17, 10, 16},  {0x18, 10, 17},  {0x08, 10, 18},  {0x67, 11, 19},
    {0x68, 11, 20},  {0x6C, 11, 21},  {0x37, 11, 22},  {0x28, 11, 23},  {0x17, 11, 24},
    {0x18, 11, 25},  {0xCA, 12, 26},  {0xCB, 12, 27},  {0xCC, 12, 28},  {0xCD, 12, 29},
    {0x68, 12, 30},  {0x69, 12, 31},  {0x6A, 12, 32},  {0x6B, 12, 33},  {0xD2, 12, 34},
    {0xD3, 12, 35},  {0xD4, 12, 36},  {0xD5, 12, 37},  {0xD6, 12, 38},  {0xD7, 12, 39},
    {0x6C, 12, 40},  {0x6D, 12, 41},  {0xDA, 12, 42},  {0xDB, 12, 43},  {0x54, 12, 44},
    {0x55, 12, 45},  {0x56, 12, 46},  {0x57, 12, 47},  {0x64, 12, 48},  {0x65, 12, 49},
    {0x52, 12, 50},  {0x53, 12, 51},  {0x24, 12, 52},  {0x37, 12, 53},  {0x38, 12, 54},
    {0x27, 12, 55},  {0x28, 12, 56},  {0x58, 12, 57},  {0x59, 12, 58},  {0x2B, 12, 59},
    {0x2C, 12, 60},  {0x5A, 12, 61},  {0x66, 12, 62},  {0x67, 12, 63},
    {0x0F, 10, 64},  {0xC8, 12, 128}, {0xC9, 12, 192}, {0x5B, 12, 256}, {0x33, 12, 320},
    {0x34, 12, 384}, {0x35, 12, 448}, {0x6C, 13, 512}, {0x6D, 13, 576}, {0x4A, 13, 640},
    {0x4B, 13, 704}, {0x4C, 13, 768}, {0x4D, 13, 832}, {0x72, 13, 896}, {0x73, 13, 960},
    {0x74, 13, 1024}, {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216},
    {0x52, 13, 1280}, {0x53, 13, 1344}, {0x54, 13, 1408}, {0x55, 13, 1472},
    {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664}, {0x65, 13, 1728},
};

// Make-up codes for long runs, the same for both colours.
const PD_FAX_CODE kExtendedCodes[] = {
    {0x08, 11, 1792}, {0x0C, 11, 1856}, {0x0D, 11, 1920}, {0x12, 12, 1984},
    {0x13, 12, 2048}, {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240},
    {0x17, 12, 2304}, {0x1C, 12, 2368}, {0x1D, 12, 2432}, {0x1E, 12, 2496},
    {0x1F, 12, 2560},
};

const uint32_t kLookupBits = 13; // the longest run code

// A lookup entry for the next kLookupBits input bits: the code's length (0 for
// no code) and its run.
struct PD_FAX_ENTRY {
    uint16_t wRun;
    uint8_t bLength;
};

struct PD_FAX_TABLES {
    PD_FAX_ENTRY white[1u << kLookupBits];
    PD_FAX_ENTRY black[1u << kLookupBits];

    PD_FAX_TABLES()
    {
        std::memset(white, 0, sizeof(white));
        std::memset(black, 0, sizeof(black));
        for (const PD_FAX_CODE& c : kWhiteCodes)
            add(white, c);
        for (const PD_FAX_CODE& c : kBlackCodes)
            add(black, c);
        for (const PD_FAX_CODE& c : kExtendedCodes) {
            add(white, c);
            add(black, c);
        }
    }

    static void add(PD_FAX_ENTRY* pTable, const PD_FAX_CODE& c)
    {
        uint32_t nShift = kLookupBits - c.bLength;
        uint32_t nFirst = static_cast<uint32_t>(c.wBits) << nShift;
        uint32_t nLast = nFirst + (1u << nShift);
        for (uint32_t i = nFirst; i < nLast; ++i) {
            pTable[i].wRun = c.wRun;
            pTable[i].bLength = c.bLength;
        }
    }
};

const PD_FAX_TABLES& faxTables()
{
    static const PD_FAX_TABLES tables;
    return tables;
}

// Two-dimensional coding modes.
enum { MODE_PASS, MODE_HORIZONTAL, MODE_VERTICAL, MODE_BAD };

const uint32_t kEndOfLine = 0x001; // the 12-bit end-of-line code

// Sets pixels [nFrom, nTo) of a row.
void setPixels(uint8_t* pRow, int32_t nFrom, int32_t nTo)
{
    if (nFrom >= nTo)
        return;
    int32_t nFirstByte = nFrom >> 3;
    int32_t nLastByte = (nTo - 1) >> 3;
    uint8_t bHead = static_cast<uint8_t>(0xFF >> (nFrom & 7));
    uint8_t bTail = static_cast<uint8_t>(0xFF << (7 - ((nTo - 1) & 7)));
    if (nFirstByte == nLastByte) {
        pRow[nFirstByte] |= bHead & bTail;
        return;
    }
    pRow[nFirstByte] |= bHead;
    if (nLastByte > nFirstByte + 1)
        std::memset(pRow + nFirstByte + 1, 0xFF, static_cast<size_t>(nLastByte - nFirstByte - 1));
    pRow[nLastByte] |= bTail;
}

} // namespace

CG3G4::CG3G4()
    : m_pfnRead(nullptr), m_pContext(nullptr), m_nColumns(0), m_nK(0), m_bEndOfLine(false),
      m_bByteAlign(false), m_bEndOfBlock(true), m_bReady(false), m_bSourceEnded(false),
      m_dwStatus(G3G4_NOT_READY), m_dwDamagedLimit(0), m_dwDamaged(0), m_dwStride(0),
      m_qwBits(0), m_nBitCount(0), m_pRef(nullptr), m_pCur(nullptr), m_nRefCount(0),
      m_nCurCount(0), m_nCapacity(0)
{
}

CG3G4::~CG3G4()
{
    release();
}

void CG3G4::release()
{
    delete[] m_pRef;
    delete[] m_pCur;
    m_pRef = nullptr;
    m_pCur = nullptr;
    m_bReady = false;
    m_dwStatus = G3G4_NOT_READY;
}

uint32_t CG3G4::DecodeInit2(PD_G3G4_READ_FN pfnRead, void* pContext, int32_t nColumns, int32_t nK,
                            bool bEndOfLine, bool bByteAlign, bool bEndOfBlock,
                            uint32_t dwDamagedRows)
{
    release();
    if (!pfnRead || nColumns < 1 || nColumns > MAX_COLUMNS)
        return G3G4_BAD_PARAMS;

    // A valid row has at most Columns + 1 changes; zero-length runs may add a
    // few more. Room for twice that bounds the work of any row.
    m_nCapacity = 2u * static_cast<uint32_t>(nColumns) + 16;
    m_pRef = new (std::nothrow) int32_t[m_nCapacity];
    m_pCur = new (std::nothrow) int32_t[m_nCapacity];
    if (!m_pRef || !m_pCur) {
        release();
        return G3G4_BAD_PARAMS;
    }
    faxTables();

    m_pfnRead = pfnRead;
    m_pContext = pContext;
    m_nColumns = nColumns;
    m_nK = nK;
    m_bEndOfLine = bEndOfLine;
    m_bByteAlign = bByteAlign;
    m_bEndOfBlock = bEndOfBlock;
    m_dwDamagedLimit = dwDamagedRows;
    m_dwDamaged = 0;
    m_dwStride = ((static_cast<uint32_t>(nColumns) + 31) / 32) * 4;
    m_bSourceEnded = false;
    m_qwBits = 0;
    m_nBitCount = 0;

    // The row above the first one is all white.
    m_nRefCount = 0;
    m_pRef[0] = m_pRef[1] = m_pRef[2] = nColumns;
    m_nCurCount = 0;

    m_bReady = true;
    m_dwStatus = G3G4_OK;
    return G3G4_OK;
}

// Makes at least nWanted (at most 56) bits available unless the input ends first.
bool CG3G4::fillBits(uint32_t nWanted)
{
    while (m_nBitCount < nWanted && !m_bSourceEnded) {
        uint8_t b = 0;
        if (m_pfnRead(m_pContext, &b, 1) == 0) {
            m_bSourceEnded = true;
            break;
        }
        m_qwBits = (m_qwBits << 8) | b;
        m_nBitCount += 8;
    }
    return m_nBitCount >= nWanted;
}

// The next nCount bits (at most 32), zeros standing in for bits past the end.
uint32_t CG3G4::peekBits(uint32_t nCount) const
{
    uint64_t qwValue;
    if (m_nBitCount >= nCount)
        qwValue = m_qwBits >> (m_nBitCount - nCount);
    else
        qwValue = m_qwBits << (nCount - m_nBitCount);
    return static_cast<uint32_t>(qwValue & ((uint64_t(1) << nCount) - 1));
}

// Consumes an end-of-line code with any fill zeros before it. EOL_END when only
// zeros remain up to the end of the input.
int CG3G4::skipEndOfLine()
{
    fillBits(12);
    if (m_nBitCount == 0)
        return EOL_END;
    uint32_t nNext = peekBits(12);
    if (nNext == kEndOfLine) {
        dropBits(12);
        return EOL_FOUND;
    }
    if (nNext != 0)
        return EOL_NONE;
    // Twelve zeros or more: fill before an end-of-line code, or the end.
    for (;;) {
        if (!fillBits(1))
            return EOL_END;
        if (peekBits(8) == 0 && m_nBitCount >= 8) {
            dropBits(8);
            continue;
        }
        uint32_t nBit = peekBits(1);
        dropBits(1);
        if (nBit)
            return EOL_FOUND;
    }
}

// After a damaged row: moves to the next end-of-line code, leaving it unread.
void CG3G4::skipToEndOfLine()
{
    for (;;) {
        fillBits(12);
        if (m_nBitCount < 12) {
            dropBits(m_nBitCount);
            return;
        }
        if (peekBits(12) == kEndOfLine)
            return;
        dropBits(1);
    }
}

// Reads the codes of one run of the given colour (make-up codes, then a
// terminating code); -1 for a bad code, the end of the input inside a code, or
// a run that passes the end of the row starting at nStart.
int32_t CG3G4::readRun(int nColor, int32_t nStart)
{
    const PD_FAX_ENTRY* pTable = nColor ? faxTables().black : faxTables().white;
    int32_t nRun = 0;
    for (;;) {
        fillBits(kLookupBits);
        const PD_FAX_ENTRY& e = pTable[peekBits(kLookupBits)];
        if (e.bLength == 0 || e.bLength > m_nBitCount)
            return -1;
        dropBits(e.bLength);
        nRun += e.wRun;
        if (nRun > m_nColumns - nStart)
            return -1;
        if (e.wRun < 64)
            return nRun;
    }
}

bool CG3G4::addChange(int32_t nPos)
{
    // Keep room for the three sentinels.
    if (m_nCurCount + 3 >= m_nCapacity)
        return false;
    m_pCur[m_nCurCount++] = nPos;
    return true;
}

bool CG3G4::decodeRow1D()
{
    int32_t a0 = 0;
    int nColor = 0;
    for (;;) {
        int32_t nRun = readRun(nColor, a0);
        if (nRun < 0)
            return false;
        a0 += nRun;
        if (!addChange(a0))
            return false;
        nColor ^= 1;
        if (a0 == m_nColumns)
            return true;
    }
}

bool CG3G4::decodeRow2D()
{
    const int32_t* pRef = m_pRef;
    int32_t a0 = -1; // the imaginary pixel before the row
    int nColor = 0;
    uint32_t j = 0;
    while (a0 < m_nColumns) {
        // b1: the first change of the reference row right of a0 towards the
        // other colour (white-to-black changes sit at even indices); b2 the next.
        while (j > 0 && pRef[j - 1] > a0)
            --j;
        while (pRef[j] <= a0 || static_cast<int>(j & 1) != nColor)
            ++j;
        int32_t b1 = pRef[j];
        int32_t b2 = pRef[j + 1];

        fillBits(7);
        uint32_t nCode = peekBits(7);
        int nMode = MODE_BAD;
        uint32_t nLength = 0;
        int32_t nDelta = 0;
        if (nCode & 0x40) {
            nMode = MODE_VERTICAL, nLength = 1, nDelta = 0;
        } else if ((nCode >> 4) == 3) {
            nMode = MODE_VERTICAL, nLength = 3, nDelta = 1;
        } else if ((nCode >> 4) == 2) {
            nMode = MODE_VERTICAL, nLength = 3, nDelta = -1;
        } else if ((nCode >> 4) == 1) {
            nMode = MODE_HORIZONTAL, nLength = 3;
        } else if ((nCode >> 3) == 1) {
            nMode = MODE_PASS, nLength = 4;
        } else if ((nCode >> 1) == 3) {
            nMode = MODE_VERTICAL, nLength = 6, nDelta = 2;
        } else if ((nCode >> 1) == 2) {
            nMode = MODE_VERTICAL, nLength = 6, nDelta = -2;
        } else if (nCode == 3) {
            nMode = MODE_VERTICAL, nLength = 7, nDelta = 3;
        } else if (nCode == 2) {
            nMode = MODE_VERTICAL, nLength = 7, nDelta = -3;
        }
        // Extension codes (uncompressed mode) and stray end-of-line codes are
        // not row data.
        if (nMode == MODE_BAD || nLength > m_nBitCount)
            return false;
        dropBits(nLength);

        if (nMode == MODE_PASS) {
            a0 = b2;
        } else if (nMode == MODE_VERTICAL) {
            int32_t a1 = b1 + nDelta;
            if (a1 <= a0 || a1 > m_nColumns || !addChange(a1))
                return false;
            a0 = a1;
            nColor ^= 1;
        } else {
            int32_t nStart = a0 < 0 ? 0 : a0;
            int32_t nRun1 = readRun(nColor, nStart);
            if (nRun1 < 0)
                return false;
            int32_t nRun2 = readRun(nColor ^ 1, nStart + nRun1);
            if (nRun2 < 0)
                return false;
            if (!addChange(nStart + nRun1) || !addChange(nStart + nRun1 + nRun2))
                return false;
            a0 = nStart + nRun1 + nRun2;
        }
    }
    return true;
}

void CG3G4::renderRow(const int32_t* pChanges, uint32_t nCount, uint8_t* pRow) const
{
    std::memset(pRow, 0, m_dwStride);
    for (uint32_t i = 0; i < nCount; i += 2) {
        int32_t nTo = i + 1 < nCount ? pChanges[i + 1] : m_nColumns;
        setPixels(pRow, pChanges[i], nTo);
    }
}

// Hands out the decoded row and makes it the reference for the next one.
void CG3G4::finishRow(uint8_t* pRow)
{
    renderRow(m_pCur, m_nCurCount, pRow);
    int32_t* pSwap = m_pRef;
    m_pRef = m_pCur;
    m_pCur = pSwap;
    m_nRefCount = m_nCurCount;
    m_pRef[m_nRefCount] = m_pRef[m_nRefCount + 1] = m_pRef[m_nRefCount + 2] = m_nColumns;
    m_nCurCount = 0;
}

uint32_t CG3G4::DecodeBuffer(uint8_t* pRow)
{
    if (!m_bReady)
        return G3G4_NOT_READY;
    if (m_dwStatus != G3G4_OK)
        return m_dwStatus;
    if (!pRow)
        return G3G4_BAD_PARAMS;

    // Fill bits that align a row start go before any end-of-line code, so
    // aligning here is only right when there are no such codes.
    if (m_bByteAlign && !m_bEndOfLine)
        alignToByte();

    uint32_t nLines = 0;
    for (;;) {
        int nEol = skipEndOfLine();
        if (nEol == EOL_END) {
            m_dwStatus = G3G4_END_OF_DATA;
            return m_dwStatus;
        }
        if (nEol == EOL_NONE)
            break;
        ++nLines;
        if (m_bByteAlign)
            alignToByte();
        if (m_nK > 0) {
            // The tag bit follows; another end-of-line code (or fill) right after
            // it means the tag belonged to the return-to-control sequence.
            fillBits(13);
            if ((peekBits(13) & 0xFFF) > kEndOfLine)
                break;
            dropBits(m_nBitCount < 1 ? m_nBitCount : 1);
        }
    }
    if (nLines >= 2 && m_bEndOfBlock) {
        m_dwStatus = G3G4_END_OF_DATA;
        return m_dwStatus;
    }

    bool bTwoDim = m_nK < 0;
    if (m_nK > 0) {
        if (!fillBits(1)) {
            m_dwStatus = G3G4_END_OF_DATA;
            return m_dwStatus;
        }
        bTwoDim = peekBits(1) == 0;
        dropBits(1);
    }

    m_nCurCount = 0;
    bool bGood = bTwoDim ? decodeRow2D() : decodeRow1D();
    if (bGood) {
        m_dwDamaged = 0;
        finishRow(pRow);
        return G3G4_OK;
    }

    // A damaged row: with end-of-line codes to resynchronise on, repeat the row
    // before it, as often as allowed.
    if (m_bEndOfLine && m_nK >= 0 && m_dwDamaged < m_dwDamagedLimit) {
        ++m_dwDamaged;
        skipToEndOfLine();
        m_nCurCount = 0;
        renderRow(m_pRef, m_nRefCount, pRow);
        return G3G4_OK;
    }
    m_dwStatus = G3G4_BAD_DATA;
    return m_dwStatus;
}
