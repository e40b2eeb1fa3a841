/*
 * Decodes base-85 text one byte per call, with m_pfnState as the current step. stateGroup hands
 * out what is left of m_nGroup, then reads the next group; a short last group goes through
 * stateFinal, and both finish in atEnd.
 */
#include "filters/pd_a85_decoder.h"

#include "objects/pd_char_class.h"

CPD_A85_DECODER::CPD_A85_DECODER() { m_pfnState = stateFn(&CPD_A85_DECODER::stateGroup); }

// Returns the first byte itself, so m_nNext starts at 1 for the calls that follow.
int CPD_A85_DECODER::startGroup(unsigned nBytes)
{
    m_nCount = nBytes;
    m_nNext = 1;
    return int(m_nGroup >> 24);
}

int CPD_A85_DECODER::stateFinal()
{
    // The last, short group: hand out its bytes, then the end.
    if (m_nNext < m_nCount)
        return int((m_nGroup >> (24 - 8 * m_nNext++)) & 0xFF);
    m_pfnState = &CPD_READER::atEnd;
    return -1;
}

int CPD_A85_DECODER::stateGroup()
{
    if (m_nNext < m_nCount)
        return int((m_nGroup >> (24 - 8 * m_nNext++)) & 0xFF);

    int c;
    do
        c = readSource();
    while (c >= 0 && isWhiteByte(c));
    if (c < 0) {
        m_pfnState = &CPD_READER::atEnd;
        return -1;
    }
    if (c == 'z') {
        m_nGroup = 0;
        return startGroup(4);
    }

    uint64_t nValue = 0;
    unsigned nDigits = 0;
    for (;;) {
        if (c >= '!' && c <= 'u') {
            nValue = nValue * 85 + unsigned(c - '!');
            if (++nDigits == 5) {
                // Five digits can exceed 32 bits; such a group ends the data, and with nDigits at
                // 5 the short-group step is skipped too.
                if (nValue > 0xFFFFFFFFu)
                    break;
                m_nGroup = uint32_t(nValue);
                return startGroup(4);
            }
        } else if (!isWhiteByte(c)) {
            if (c == '~')
                readSource(); // the ">" after it
            break;
        }
        c = readSource();
        if (c < 0)
            break;
    }

    // The data ends here, possibly inside a group of 1 to 4 digits.
    if (nDigits >= 2 && nDigits <= 4) {
        // Filling with the highest digit makes up for the cut ones: digits 24, 63 give 1292118999,
        // whose top byte is 77; zeroes would give 76.
        for (unsigned i = nDigits; i < 5; ++i)
            nValue = nValue * 85 + 84;
        if (nValue <= 0xFFFFFFFFu) {
            m_nGroup = uint32_t(nValue);
            m_pfnState = stateFn(&CPD_A85_DECODER::stateFinal);
            return startGroup(nDigits - 1);
        }
    }
    m_pfnState = &CPD_READER::atEnd;
    return -1;
}
