/*
 * Turns hex text into bytes, one per call: stateDigits pulls characters from the upstream reader
 * until two digits pair up, and each way of ending leaves the state pointer at atEnd.
 */
#include "filters/pd_hex_decoder.h"

#include "objects/pd_char_class.h"

CPD_HEX_DECODER::CPD_HEX_DECODER() { m_pfnState = stateFn(&CPD_HEX_DECODER::stateDigits); }

int CPD_HEX_DECODER::stateDigits()
{
    int nHigh = -1;
    for (;;) {
        int c = readSource();
        if (c < 0) {
            m_pfnState = &CPD_READER::atEnd; // a lone final digit is dropped
            return -1;
        }
        if (isWhiteByte(c))
            continue;
        if (c == '>') {
            m_pfnState = &CPD_READER::atEnd;
            // A lone digit before the end mark is the high half: "4>" gives 0x40.
            return nHigh < 0 ? -1 : nHigh << 4;
        }
        int v = hexDigitValue(c);
        if (v < 0) {
            m_pfnState = &CPD_READER::atEnd;
            return -1;
        }
        if (nHigh < 0)
            nHigh = v;
        else
            return nHigh << 4 | v;
    }
}
