/*
 * Expands LZW codes into bytes and, when a predictor is set, passes them through it. Control runs
 * by demand: a read on the decoder calls decode, which takes codes from a bit accumulator that is
 * filled through the pdReadUpstream callback. Each code becomes a whole string in m_abPending;
 * what the caller has no room for stays owed and goes out first on the next call. Table, code
 * width and previous code restart together at a clear code, while the unread input bits carry on.
 */
#include "filters/pd_lzw_decoder.h"

#include <cstring>

namespace {
const uint32_t kClearCode = 256;
const uint32_t kEndCode = 257;
} // namespace

uint32_t pdReadUpstream(void* pCtx, uint8_t* pBuf, uint32_t nSize)
{
    if (!nSize)
        return 0;
    // The source is looked up on each call, so the upstream link may be attached after the decoder
    // is built. One byte is delivered whatever nSize is.
    CPD_READER* pReader = static_cast<CPD_READER*>(pCtx);
    int c = pReader->m_pSource ? pReader->m_pSource->readByte() : -1;
    if (c < 0)
        return 0;
    pBuf[0] = uint8_t(c);
    return 1;
}

void PD_LZW_STATE::setup(PD_READ_FN pfnRead, void* pCtx)
{
    m_pfnRead = pfnRead;
    m_pReadCtx = pCtx;
    for (uint32_t i = 0; i < 256; ++i)
        m_aTable[i] = PD_LZW_ENTRY{uint16_t(i), uint16_t(i), uint16_t(i), 1};
    reset();
    // Input state is cleared here and not in reset(), because after a clear code in mid-stream the
    // bits already held belong to the next codes.
    m_nInputCount = m_nInputPos = 0;
    m_nBitAcc = m_nBitsHeld = 0;
    m_bCodeHeld = false;
    m_bEndSeen = false;
}

void PD_LZW_STATE::reset()
{
    m_nCodeWidth = 9;
    m_nWidthLimit = 512;
    m_nNextCode = 258;
    memset(m_aTable + 256, 0, sizeof(PD_LZW_ENTRY) * (kTableSize - 256));
    m_nPrevCode = 0;
    m_bHavePrev = false;
    m_nPendingCount = m_nPendingPos = 0;
}

bool PD_LZW_STATE::readCode(uint32_t& nCode)
{
    // Bytes enter at the low end and codes leave at the high end. With width 9, bytes 0x80 0x0B
    // make 16 held bits: the top 9 give code 256 and the low 7 (value 11) stay for the next code.
    while (m_nBitsHeld < m_nCodeWidth) {
        if (m_nInputPos >= m_nInputCount) {
            m_nInputPos = 0;
            m_nInputCount = m_pfnRead(m_pReadCtx, m_abInput, 1000);
            if (m_nInputCount > sizeof(m_abInput))
                m_nInputCount = 0;
            if (!m_nInputCount)
                return false;
        }
        m_nBitAcc = (m_nBitAcc << 8) | m_abInput[m_nInputPos++];
        m_nBitsHeld += 8;
    }
    m_nBitsHeld -= m_nCodeWidth;
    nCode = (m_nBitAcc >> m_nBitsHeld) & ((1u << m_nCodeWidth) - 1);
    m_nBitAcc &= (1u << m_nBitsHeld) - 1;
    if (nCode == kEndCode)
        m_bEndSeen = true;
    return true;
}

void PD_LZW_STATE::addEntry(uint32_t nPrefix, uint8_t bLast)
{
    if (m_nNextCode >= kTableSize)
        return; // full until the next clear code
    const PD_LZW_ENTRY& prefix = m_aTable[nPrefix];
    m_aTable[m_nNextCode] =
        PD_LZW_ENTRY{prefix.wFirst, uint16_t(nPrefix), bLast, uint16_t(prefix.wLength + 1)};
    m_nNextCode++;
    // Adding entry 510 moves m_nNextCode to 511, one below the limit of 512, so the next code is
    // read with 10 bits. The width stays at 12 once reached.
    if (m_nNextCode == m_nWidthLimit - 1 && m_nCodeWidth < 12) {
        m_nCodeWidth++;
        m_nWidthLimit *= 2;
    }
}

uint32_t PD_LZW_STATE::copyOwed(uint8_t* pOut, uint32_t nRoom)
{
    uint32_t n = m_nPendingCount < nRoom ? m_nPendingCount : nRoom;
    memcpy(pOut, m_abPending + m_nPendingPos, n);
    m_nPendingPos += n;
    m_nPendingCount -= n;
    return n;
}

uint32_t PD_LZW_STATE::writeString(uint32_t nCode, uint8_t* pOut, uint32_t nRoom)
{
    uint32_t nLen = m_aTable[nCode].wLength;
    if (nLen > kTableSize)
        nLen = kTableSize;
    // Prefix links lead from the last byte to the first, so the buffer is filled backwards.
    // Overwriting it is allowed because decode comes here only when nothing is owed.
    for (uint32_t i = nLen; i > 0; --i) {
        const PD_LZW_ENTRY& e = m_aTable[nCode];
        m_abPending[i - 1] = uint8_t(e.wLast);
        nCode = e.wPrefix;
    }
    m_nPendingPos = 0;
    m_nPendingCount = nLen;
    return copyOwed(pOut, nRoom);
}

uint32_t PD_LZW_STATE::decode(uint8_t* pOut, uint32_t n)
{
    if (m_bEndSeen && !m_nPendingCount)
        return 0;
    uint32_t nDone = copyOwed(pOut, n);
    while (nDone < n) {
        if (m_bEndSeen)
            return nDone;
        uint32_t nCode;
        if (m_bCodeHeld) {
            nCode = m_nHeldCode;
            m_bCodeHeld = false;
        } else if (!readCode(nCode)) {
            m_bEndSeen = true; // the input ended inside a code
            return nDone;
        }
        if (nCode == kEndCode)
            return nDone;
        if (nCode == kClearCode) {
            do {
                // The reset comes before the next read, since the code after a clear code is 9
                // bits wide again.
                reset();
                if (!readCode(nCode)) {
                    m_bEndSeen = true;
                    return nDone;
                }
            } while (nCode == kClearCode);
            if (nCode == kEndCode)
                return nDone;
        }
        if (!m_bHavePrev) {
            // The first code after set-up or a clear code is a root.
            if (nCode > 255) {
                m_bEndSeen = true;
                return nDone;
            }
            nDone += writeString(nCode, pOut + nDone, n - nDone);
        } else if (nCode < m_nNextCode) {
            nDone += writeString(nCode, pOut + nDone, n - nDone);
            addEntry(m_nPrevCode, uint8_t(m_aTable[nCode].wFirst));
        } else {
            // The code names the entry that is about to be made: the previous string plus its own
            // first byte. Codes 65, 258 after a clear show it: 258 does not exist yet, so it is
            // added as "AA" and then written. The entry must exist before writeString walks it.
            addEntry(m_nPrevCode, uint8_t(m_aTable[m_nPrevCode].wFirst));
            nCode = m_nNextCode - 1;
            nDone += writeString(nCode, pOut + nDone, n - nDone);
        }
        m_nPrevCode = nCode;
        m_bHavePrev = true;
    }
    // Look one code ahead so that the end code is seen with the last bytes.
    if (!m_bCodeHeld && !m_bEndSeen) {
        uint32_t nCode;
        if (!readCode(nCode))
            m_bEndSeen = true;
        else if (nCode != kEndCode) {
            // This code has already left the accumulator, so it must be kept for the next call. It
            // was read after addEntry, hence with the right width; a held clear code takes effect
            // when it is picked up.
            m_nHeldCode = nCode;
            m_bCodeHeld = true;
        }
    }
    return nDone;
}

CPD_LZW_DECODER::CPD_LZW_DECODER(const PD_LZW_PARAMS& params)
    : m_params(params), m_pEngine(new PD_LZW_STATE)
{
    m_pEngine->setup(&pdReadUpstream, this);
    m_predictor.setup(params);
}

CPD_LZW_DECODER::~CPD_LZW_DECODER() {}

size_t CPD_LZW_DECODER::pullRaw(void* pCtx, uint8_t* pBuf, size_t n)
{
    PD_LZW_STATE* pEngine = static_cast<CPD_LZW_DECODER*>(pCtx)->m_pEngine.get();
    size_t nDone = 0;
    while (nDone < n) {
        uint32_t nAsk = n - nDone > 0x10000 ? 0x10000 : uint32_t(n - nDone);
        uint32_t nGot = pEngine->decode(pBuf + nDone, nAsk);
        if (!nGot)
            break;
        nDone += nGot;
    }
    return nDone;
}

size_t CPD_LZW_DECODER::readBlock(uint8_t* pBuf, size_t n)
{
    // A predictor that has ended still counts as active, so the reader then gives no data instead
    // of falling back to raw bytes.
    if (m_predictor.isActive())
        return m_predictor.readBlock(&CPD_LZW_DECODER::pullRaw, this, pBuf, n);
    return pullRaw(this, pBuf, n);
}
