/*
 * Rebuilds rows of samples that were stored as differences from their neighbours. setup checks the
 * parameters and fixes the row size; after that readByte and readBlock hand out m_abRow and call
 * nextRow when it is used up. nextRow pulls one encoded row and undoes it in place, with the row
 * before it kept in m_abPrev. Bad parameters or a bad row set KIND_ENDED, which lasts until the
 * next setup.
 */
#include "filters/pd_predictor.h"

#include <cstdlib>
#include <cstring>

void PD_PREDICTOR::setup(const PD_LZW_PARAMS& params)
{
    m_nPos = m_nEnd = 0;
    m_abRow.clear();
    m_abPrev.clear();
    if (params.nPredictor == 2)
        m_nKind = KIND_TIFF;
    else if (params.nPredictor >= 10 && params.nPredictor <= 15)
        m_nKind = KIND_PNG;
    else {
        m_nKind = KIND_NONE;
        return;
    }

    int nBits = params.nBitsPerComponent;
    bool bBitsOk = nBits == 1 || nBits == 2 || nBits == 4 || nBits == 8 || nBits == 16;
    // The limit of 256 colours matches the size of aLeft in undoTiff, which is indexed by
    // component.
    if (!bBitsOk || params.nColors < 1 || params.nColumns < 1 || params.nColors > 256) {
        m_nKind = KIND_ENDED;
        return;
    }
    // The product is taken in 64 bits so that it cannot wrap before the size check. One colour of
    // 1 bit over 10 columns is 10 bits, rounded up to a 2-byte row.
    uint64_t nRowBits = uint64_t(params.nColors) * uint64_t(nBits) * uint64_t(params.nColumns);
    uint64_t nRowBytes = (nRowBits + 7) / 8;
    if (nRowBytes > kMaxRowBytes) {
        m_nKind = KIND_ENDED;
        return;
    }
    m_nColors = params.nColors;
    m_nBits = nBits;
    m_nRowBytes = size_t(nRowBytes);
    m_nPixelBytes = (size_t(params.nColors) * size_t(nBits) + 7) / 8;
}

size_t PD_PREDICTOR::readBlock(PD_PULL_FN pfnPull, void* pCtx, uint8_t* pBuf, size_t n)
{
    size_t nDone = 0;
    while (nDone < n) {
        if (m_nPos >= m_nEnd && !nextRow(pfnPull, pCtx))
            break;
        size_t nTake = m_nEnd - m_nPos;
        if (nTake > n - nDone)
            nTake = n - nDone;
        memcpy(pBuf + nDone, m_abRow.data() + m_nPos, nTake);
        m_nPos += nTake;
        nDone += nTake;
    }
    return nDone;
}

bool PD_PREDICTOR::nextRow(PD_PULL_FN pfnPull, void* pCtx)
{
    if (m_nKind != KIND_TIFF && m_nKind != KIND_PNG)
        return false;
    if (m_abRow.empty()) {
        // Allocated on the first row so that an unused reader costs nothing.
        m_abRow.assign(m_nRowBytes, 0);
        m_abPrev.assign(m_nRowBytes, 0);
    } else {
        // The finished row becomes the previous one, and the older buffer is reused because the
        // pull overwrites it in full.
        m_abRow.swap(m_abPrev);
    }
    m_nPos = m_nEnd = 0;

    if (m_nKind == KIND_PNG) {
        uint8_t bFilter = 0;
        // The order matters: the filter byte stands in front of its row in the raw data. A row cut
        // short is dropped whole, as m_nEnd is still 0.
        if (pfnPull(pCtx, &bFilter, 1) != 1 ||
            pfnPull(pCtx, m_abRow.data(), m_nRowBytes) != m_nRowBytes ||
            !undoPng(bFilter)) {
            m_nKind = KIND_ENDED;
            return false;
        }
    } else {
        if (pfnPull(pCtx, m_abRow.data(), m_nRowBytes) != m_nRowBytes) {
            m_nKind = KIND_ENDED;
            return false;
        }
        undoTiff();
    }
    m_nEnd = m_nRowBytes;
    return true;
}

void PD_PREDICTOR::undoTiff()
{
    uint8_t* p = m_abRow.data();
    size_t nColors = size_t(m_nColors);
    if (m_nBits == 8) {
        // Going left to right, p[i - nColors] is already decoded when it is added. The first pixel
        // has no left neighbour and stays as stored.
        for (size_t i = nColors; i < m_nRowBytes; ++i)
            p[i] = uint8_t(p[i] + p[i - nColors]);
        return;
    }
    if (m_nBits == 16) {
        size_t nStep = nColors * 2;
        for (size_t i = nStep; i + 1 < m_nRowBytes; i += 2) {
            // Samples are joined high byte first so that the carry crosses bytes: 0x01FF + 0x0001
            // gives 0x0200.
            unsigned nLeft = unsigned(p[i - nStep]) << 8 | p[i - nStep + 1];
            unsigned nCur = unsigned(p[i]) << 8 | p[i + 1];
            unsigned nSum = (nLeft + nCur) & 0xFFFF;
            p[i] = uint8_t(nSum >> 8);
            p[i + 1] = uint8_t(nSum);
        }
        return;
    }
    // 1, 2 or 4 bits: samples packed from the most significant bit, each added
    // to the same component of the pixel before it.
    unsigned nMask = (1u << m_nBits) - 1;
    size_t nSamples = (m_nRowBytes * 8) / size_t(m_nBits);
    unsigned aLeft[256] = {0};
    for (size_t s = 0; s < nSamples; ++s) {
        size_t nBit = s * size_t(m_nBits);
        size_t nByte = nBit / 8;
        // With 4 bits, sample 0 gets shift 4 (the high half of the byte) and sample 1 gets shift
        // 0.
        unsigned nShift = unsigned(8 - m_nBits - nBit % 8);
        unsigned nVal = (p[nByte] >> nShift) & nMask;
        unsigned& nPrior = aLeft[s % nColors];
        nVal = (nVal + nPrior) & nMask;
        nPrior = nVal;
        p[nByte] = uint8_t((p[nByte] & ~(nMask << nShift)) | (nVal << nShift));
    }
}

bool PD_PREDICTOR::undoPng(uint8_t bFilter)
{
    uint8_t* p = m_abRow.data();
    const uint8_t* q = m_abPrev.data();
    size_t bpp = m_nPixelBytes;
    size_t n = m_nRowBytes;
    switch (bFilter) {
    case 0:
        break;
    case 1:
        for (size_t i = bpp; i < n; ++i)
            p[i] = uint8_t(p[i] + p[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            p[i] = uint8_t(p[i] + q[i]);
        break;
    case 3:
        for (size_t i = 0; i < n; ++i) {
            unsigned nLeft = i >= bpp ? p[i - bpp] : 0;
            // The sum is formed in unsigned, so 255 + 255 halves to 255 without losing the ninth
            // bit.
            p[i] = uint8_t(p[i] + ((nLeft + q[i]) >> 1));
        }
        break;
    case 4:
        for (size_t i = 0; i < n; ++i) {
            int a = i >= bpp ? p[i - bpp] : 0;
            int b = q[i];
            int c = i >= bpp ? q[i - bpp] : 0;
            int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
            // Ties go to a, then b, then c. For a = 10, b = 20, c = 12 the distances are 8, 2 and
            // 6, so b is the prediction.
            int nPred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            p[i] = uint8_t(p[i] + nPred);
        }
        break;
    default:
        return false;
    }
    return true;
}
