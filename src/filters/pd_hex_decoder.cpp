#include "filters/pd_hex_decoder.h"

#include "objects/pd_char_class.h"

namespace {
int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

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
            return nHigh < 0 ? -1 : nHigh << 4;
        }
        int v = hexValue(c);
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
